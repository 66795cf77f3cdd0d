// The flatten plan: the one pass that decides, per page and per annotation,
// what a run flattens and with which appearance, what stays interactive, and
// which objects leave the output. The writer consumes the result without
// looking at the annotations' roles again.
#include "plan/plan.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "doc/load.h"
#include "doc/values.h"
#include "plan/appearance.h"
#include "plan/refs.h"
#include "syntax/array.h"
#include "syntax/dict.h"
#include "syntax/error.h"
#include "syntax/scan.h"
#include "syntax/vec.h"
#include "syntax/warn.h"

namespace quorvel {

namespace {

// Limits on the work hostile input can cause.
constexpr int64_t kMaxFields = 1024;      // /Fields entries walked
constexpr int64_t kFieldStack = 120;      // pending field-tree nodes
constexpr int64_t kMaxKids = 4096;        // /Kids read per node
constexpr int64_t kAnnotsFirstCap = 512;  // room for /Annots numbers at first; grows
constexpr int kMaxParentHops = 32;        // the annotation and 31 ancestors

// What the plan learns from one annotation's own dictionary. It depends on
// the object alone, so an annotation listed again (on the same page or on
// another) is examined once: a hostile file can list one large annotation
// thousands of times.
struct annot_facts {
  bool present = false;    // found, with a dictionary
  bool qualifies = false;  // an annotation at all
  plan_item item{};
};

// Per-run scratch lists, taken from the heap once instead of living on the
// stack: the /Fields numbers, the field stack, a node's kids, and a page's
// /Annots numbers.
struct plan_scratch {
  int64_t* fields = nullptr;
  int64_t* stack = nullptr;
  int64_t* kids = nullptr;
  int64_t* annots = nullptr;
  int64_t annots_cap = 0;
  std::unordered_map<int64_t, annot_facts> seen;  // per annotation object
  std::unordered_set<int64_t> kept_refs;          // annotations listed on pages not flattened
  ~plan_scratch() {
    std::free(fields);
    std::free(stack);
    std::free(kids);
    std::free(annots);
  }
  bool init() {
    fields = static_cast<int64_t*>(std::malloc(kMaxFields * sizeof(int64_t)));
    stack = static_cast<int64_t*>(std::malloc(kFieldStack * sizeof(int64_t)));
    kids = static_cast<int64_t*>(std::malloc(kMaxKids * sizeof(int64_t)));
    annots_cap = kAnnotsFirstCap;
    annots = static_cast<int64_t*>(std::malloc(annots_cap * sizeof(int64_t)));
    return fields && stack && kids && annots;
  }
};

inline bool span_of(const doc& d, int64_t num, dict_span* s) {
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  return e && entry_span(d.data, d.size, e, s);
}

inline int64_t find_in(const dict_span& s, const char* key) {
  return find_name(s.text, s.end, s.start, s.end, key);
}

// Step 1: in the modes that flatten fields, the form dictionary object and
// every object reached from /Fields through /Kids are left out of the output.
// A number missing from the index is still marked, an object without a
// dictionary is not, and marked nodes are not walked again, which also stops
// cycles.
void mark_field_tree(const doc& d, flatten_plan* pl, plan_scratch* w) {
  uint8_t* omit = pl->omit;
  if (pl->form.obj > 0 && pl->form.obj <= d.max_obj) omit[pl->form.obj] = 1;
  int64_t n = collect_ref_list(d, pl->form.span, "Fields", w->fields, kMaxFields);
  for (int64_t f = 0; f < n; f++) {
    int64_t depth = 0;
    w->stack[depth++] = w->fields[f];
    while (depth > 0) {
      int64_t num = w->stack[--depth];
      if (num < 1 || num > d.max_obj || omit[num]) continue;
      const obj_entry* e = obj_lookup(&d.obj_index, num);
      // A listed object without a dictionary is no field, and it may well be
      // something else that is needed (a stream's indirect /Length, say):
      // leaving it out would break the object that uses it.
      dict_span fs;
      if (e && !entry_span(d.data, d.size, e, &fs)) continue;
      omit[num] = 1;
      if (!e) continue;
      int64_t k = parse_kids(d, e, w->kids, kMaxKids);
      for (int64_t i = 0; i < k && depth < kFieldStack; i++) w->stack[depth++] = w->kids[i];
    }
  }
}

// Where the name values of the dictionary's /Subtype keys start (the byte
// after their '/'). The subtype table has 18 rows and the type test asks
// too: finding the keys once instead of once per question matters on pages
// with many annotations. With more keys than fit, `overflow` sends the
// questions to the plain search, which gives the same answers.
struct subtype_names {
  int64_t pos[8];
  int count = 0;
  bool overflow = false;
};

subtype_names find_subtype_names(const dict_span& s) {
  subtype_names n;
  for (int64_t p = find_in(s, "Subtype"); p >= 0;
       p = find_name(s.text, s.end, p + 1, s.end, "Subtype")) {
    int64_t q = skip_ws(s.text, p + 8, s.end);
    if (q + 1 >= s.end || s.text[q] != '/') continue;
    if (n.count == 8) {
      n.overflow = true;
      break;
    }
    n.pos[n.count++] = q + 1;
  }
  return n;
}

// text_has_subtype() of the span, answered from the names found.
bool subtype_names_have(const dict_span& s, const subtype_names& n, const char* value) {
  if (n.overflow) return text_has_subtype(s.text, s.end, s.start, value) != 0;
  int64_t v = static_cast<int64_t>(std::strlen(value));
  for (int i = 0; i < n.count; i++) {
    int64_t q = n.pos[i];
    if (q + v > s.end || std::memcmp(s.text + q, value, static_cast<size_t>(v)) != 0) continue;
    if (q + v < s.end && is_alnum(static_cast<unsigned char>(s.text[q + v]))) continue;
    return true;
  }
  return false;
}

// Whether the dictionary declares itself an annotation: some /Type whose value
// is the name /Annot, else a /Subtype /Annot.
int annot_type_test(const dict_span& s, const subtype_names& names) {
  for (int64_t p = find_in(s, "Type"); p >= 0; p = find_name(s.text, s.end, p + 1, s.end, "Type")) {
    int64_t q = skip_ws(s.text, p + 5, s.end);
    if (q + 6 <= s.end && std::memcmp(s.text + q, "/Annot", 6) == 0 &&
        (q + 6 == s.end || !is_alnum(static_cast<unsigned char>(s.text[q + 6]))))
      return 1;
  }
  return subtype_names_have(s, names, "Annot");
}

int64_t subtype_code(const dict_span& s, const subtype_names& names) {
  for (const subtype_row& row : kSubtypes)
    if (subtype_names_have(s, names, row.name)) return row.code;
  return kSubNone;
}

// The first /key whose value is a positive integer (a reference's object
// number, or a plain number); -1 when none.
int64_t positive_int_value(const dict_span& s, const char* key) {
  int64_t k = static_cast<int64_t>(std::strlen(key));
  for (int64_t p = find_in(s, key); p >= 0; p = find_name(s.text, s.end, p + 1, s.end, key)) {
    int64_t q = skip_ws(s.text, p + 1 + k, s.end);
    if (q >= s.end || !is_digit(static_cast<unsigned char>(s.text[q]))) continue;
    int64_t v = parse_int_at(s.text, s.end, &q);
    if (v > 0) return v;
  }
  return -1;
}

// The widget test: the annotation or one of at most 31 ancestors along
// /Parent has a field type /FT.
int widget_test(const doc& d, int64_t annot, const dict_span& s) {
  if (find_in(s, "FT") >= 0) return 1;
  int64_t num = annot;
  for (int hops = 0;;) {
    dict_span ps;
    if (!span_of(d, num, &ps)) return 0;
    if (find_in(ps, "FT") >= 0) return 1;
    int64_t parent = positive_int_value(ps, "Parent");
    if (parent < 0) return 0;
    if (++hops == kMaxParentHops) return 0;
    num = parent;
  }
}

// The annotation flags /F: the first /F whose value is an integer. Viewers
// never show an annotation with the Hidden bit (2) set.
int hidden_flag(const dict_span& s) {
  for (int64_t p = find_in(s, "F"); p >= 0; p = find_name(s.text, s.end, p + 1, s.end, "F")) {
    int64_t q = skip_ws(s.text, p + 2, s.end);
    if (q >= s.end) break;
    unsigned char c = static_cast<unsigned char>(s.text[q]);
    if (!is_digit(c) && c != '-') continue;
    int64_t v = parse_int_at(s.text, s.end, &q);
    return v >= 0 && (v & 2) ? 1 : 0;
  }
  return 0;
}

// The normal appearance of the annotation: /AP as a reference to an appearance
// dictionary object, or inline.
int64_t choose_appearance(const doc& d, const dict_span& s, const char* state) {
  int64_t p = find_in(s, "AP");
  if (p < 0) return -1;
  int64_t q = skip_ws(s.text, p + 3, s.end);
  if (q >= s.end) return -1;
  if (is_digit(static_cast<unsigned char>(s.text[q]))) {
    int64_t r = parse_int_at(s.text, s.end, &q);
    dict_span as;
    if (r <= 0 || !span_of(d, r, &as)) return -1;
    return pick_ap_from_dict(d, as, state);
  }
  if (q + 1 < s.end && s.text[q] == '<' && s.text[q + 1] == '<')
    return pick_ap_from_dict(d, dict_span{s.text, q, s.end}, state);
  return -1;
}

bool keep_on_page(page_plan* pp, int64_t annot) {
  return vec_push(&pp->kept, &pp->kept_count, &pp->kept_capacity, annot, int32_t{16});
}

annot_facts examine_annotation(const doc& d, int64_t a) {
  annot_facts f;
  dict_span s;
  if (!span_of(d, a, &s)) return f;  // missing, or no dictionary: skipped
  f.present = true;
  plan_item& item = f.item;
  item.annot_obj = a;
  item.ap_obj = -1;
  const subtype_names names = find_subtype_names(s);
  item.is_annot_type = annot_type_test(s, names);
  item.subtype = subtype_code(s, names);
  item.is_field = widget_test(d, a, s);
  xywh rect{};
  item.rect_ok = entry_box(d, s, "Rect", &rect);
  if (item.rect_ok) {
    item.x = rect.x;
    item.y = rect.y;
    item.w = rect.w;
    item.h = rect.h;
  }
  item.has_v = find_in(s, "V") >= 0;
  item.hidden = hidden_flag(s);
  char* state = dict_name_value(s.text, s.end, s.start, "AS");
  if (!state) state = dict_name_value(s.text, s.end, s.start, "V");
  item.ap_obj = choose_appearance(d, s, state);
  std::free(state);
  read_item_geometry(d, &item);

  // An entry qualifies as an annotation when it says so, has a known subtype,
  // belongs to a field, or simply has a /Subtype name (a /Popup written
  // without the optional /Type, say): such an entry must never vanish from
  // its page, so it is kept or flattened like any other.
  f.qualifies = item.is_annot_type || item.subtype != kSubNone || item.is_field;
  if (!f.qualifies) {
    char* name = dict_name_value(s.text, s.end, s.start, "Subtype");
    f.qualifies = name != nullptr;
    std::free(name);
  }
  return f;
}

// What the plan knows of annotation a, examined on first use.
const annot_facts& facts_of(const doc& d, int64_t a, plan_scratch* w) {
  auto it = w->seen.find(a);
  if (it == w->seen.end()) it = w->seen.emplace(a, examine_annotation(d, a)).first;
  return it->second;
}

// Step 3 for one annotation of page plan pp. False when memory runs out.
bool plan_annotation(const doc& d, flatten_plan* pl, page_plan* pp, int64_t a, plan_scratch* w) {
  const annot_facts& f = facts_of(d, a, w);
  if (!f.present || !f.qualifies) return true;  // not an annotation: left alone
  bool flatten = f.item.is_field ? pl->mode != kModeAnnotations : pl->mode != kModeForms;
  if (flatten && pl->opt.keep_links && f.item.subtype == kSubLink) flatten = false;
  if (!flatten) return keep_on_page(pp, a);

  pp->annots_changed = 1;
  pp->needs_content = 1;
  // The object leaves the output, unless something that stays still refers
  // to it: a page that is not flattened, or the form's field tree when the
  // form stays.
  const bool form_stays = pl->form.found && !pl->remove_form;
  bool referenced = w->kept_refs.count(a) != 0 || (f.item.is_field && form_stays);
  if (a >= 0 && a <= d.max_obj && !referenced) pl->omit[a] = 1;
  return vec_push(&pl->plan_items, &pl->plan_item_count, &pl->plan_item_capacity, f.item,
                  int32_t{16});
}

bool page_selected(const plan_options& o, int64_t page_number) {
  if (o.pages.empty()) return true;
  for (const page_range& r : o.pages)
    if (page_number >= r.first && page_number <= r.last) return true;
  return false;
}

// Reads all /Annots numbers of a page into w->annots (growing it as needed).
// Returns the count, or a negative value when the page has no readable list.
int64_t read_all_annots(const doc& d, const dict_span& s, plan_scratch* w, bool* oom) {
  for (;;) {
    int64_t n = collect_ref_list(d, s, "Annots", w->annots, w->annots_cap);
    if (n < w->annots_cap) return n;
    // The list may go on: read it again with room for more.
    int64_t cap = w->annots_cap * 8;
    void* p = std::realloc(w->annots, static_cast<size_t>(cap) * sizeof(int64_t));
    if (!p) {
      *oom = true;
      return n;
    }
    w->annots = static_cast<int64_t*>(p);
    w->annots_cap = cap;
  }
}

}  // namespace

int plan_prepare(const doc& d, const plan_options& opt, flatten_plan* p) {
  *p = flatten_plan{};
  p->opt = opt;
  p->mode = opt.mode;
  find_acroform(d, &p->form);
  p->omit = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(d.max_obj) + 1, 1));
  int64_t slots = d.pages.count > 0 ? d.pages.count : 1;
  p->page_plans =
      static_cast<page_plan*>(std::calloc(static_cast<size_t>(slots), sizeof(page_plan)));
  if (!p->omit || !p->page_plans) {
    set_error("out of memory");
    return -1;
  }
  p->page_plan_count = slots;
  return 0;
}

void plan_free(flatten_plan* p) {
  std::free(p->omit);
  if (p->page_plans)
    for (int64_t i = 0; i < p->page_plan_count; i++) std::free(p->page_plans[i].kept);
  std::free(p->page_plans);
  std::free(p->plan_items);
  *p = flatten_plan{};
}

namespace {

// Pages that are not flattened keep their annotations as they are. Their
// references are gathered so that nothing they list leaves the output, and
// the form stays while a widget of it stays on such a page. False when
// memory runs out.
bool gather_kept_pages(const doc& d, flatten_plan* pl, plan_scratch* w, bool* widget_stays) {
  *widget_stays = false;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    if (page_selected(pl->opt, int64_t{p} + 1)) continue;
    dict_span s;
    if (!span_of(d, d.pages.items[p].page_num, &s)) continue;
    bool oom = false;
    int64_t n = read_all_annots(d, s, w, &oom);
    if (oom) return false;
    for (int64_t i = 0; i < n; i++) {
      int64_t a = w->annots[i];
      w->kept_refs.insert(a);
      const annot_facts& f = facts_of(d, a, w);
      if (f.present && f.qualifies && f.item.is_field) *widget_stays = true;
    }
  }
  return true;
}

// Selected page numbers past the last page are reported, once per range.
void warn_missing_pages(const doc& d, const plan_options& o) {
  const int64_t count = d.pages.count;
  for (const page_range& r : o.pages)
    if (r.first > count)
      add_warning("page %ld does not exist: the document has %ld pages", static_cast<long>(r.first),
                  static_cast<long>(count));
}

}  // namespace

int fl_plan(const doc& d, flatten_plan* pl) {
  plan_scratch w;
  if (!w.init()) {
    set_error("out of memory");
    return -1;
  }
  bool widget_stays = false;
  if (!pl->opt.pages.empty()) {
    warn_missing_pages(d, pl->opt);
    if (!gather_kept_pages(d, pl, &w, &widget_stays)) {
      set_error("out of memory");
      return -1;
    }
  }
  pl->remove_form = pl->mode != kModeAnnotations && pl->form.found && !widget_stays;
  if (pl->remove_form) mark_field_tree(d, pl, &w);

  node_rotations rotations;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    page_plan* pp = &pl->page_plans[p];
    pp->page_obj = d.pages.items[p].page_num;
    pp->first_item = pl->plan_item_count;
    dict_span s;
    if (!span_of(d, pp->page_obj, &s)) return -1;
    if (!page_selected(pl->opt, int64_t{p} + 1)) continue;  // left as it is
    pp->rotate = page_rotation(d, s, &rotations);
    bool oom = false;
    int64_t n = read_all_annots(d, s, &w, &oom);
    if (oom) {
      set_error("out of memory");
      return -1;
    }
    for (int64_t i = 0; i < n; i++) {
      if (!plan_annotation(d, pl, pp, w.annots[i], &w)) {
        set_error("out of memory");
        return -1;
      }
    }
    pp->item_count = pl->plan_item_count - pp->first_item;
    for (int64_t i = pp->first_item; i < pl->plan_item_count; i++)
      pl->plan_items[i].page_rotate = pp->rotate;
  }
  return 0;
}

}  // namespace quorvel
