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
#include "plan/top_keys.h"
#include "plan/values.h"
#include "plan/widget.h"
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

// An annotation object as the plan remembers it once examined.
struct seen_annot {
  bool present = false;
  bool qualifies = false;
  bool is_field = false;
  int64_t subtype = 0;
  int64_t item = -1;  // index in plan_items of the item made for it; -1: none yet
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
  // What is known of each annotation object met so far. The full facts are
  // kept only until the annotation is planned: from then on its item in the
  // plan serves (a document has as many annotations as items, and holding
  // each twice would double the plan's memory).
  std::unordered_map<int64_t, seen_annot> seen;
  std::unordered_map<int64_t, annot_facts> held;  // examined, not (yet) planned
  annot_facts fresh;                              // the annotation examined last
  std::unordered_set<int64_t> kept_refs;          // annotations listed on pages not flattened
  top_keys keys;                                  // the entries of the annotation examined
  top_keys parent_keys;                           // ...and of an ancestor of it
  widget_ctx widgets;                             // what widget decisions share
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
      int64_t k = field_kids(d, e, w->kids, kMaxKids);
      for (int64_t i = 0; i < k && depth < kFieldStack; i++) w->stack[depth++] = w->kids[i];
    }
  }
}

// Where the name values of the dictionary's own /Subtype entries start (the
// byte after their '/'). The subtype table has 18 rows and the type test
// asks too: finding the entries once instead of once per question matters
// on pages with many annotations.
struct subtype_names {
  int64_t pos[8];
  int count = 0;
};

subtype_names find_subtype_names(const top_keys& k) {
  subtype_names n;
  for (key_value v = tk_get(k, "Subtype"); v.found() && n.count < 8;
       v = tk_next(k, "Subtype", v.pos))
    if (v.pos + 1 < k.len && k.text[v.pos] == '/') n.pos[n.count++] = v.pos + 1;
  return n;
}

// Whether one of the names is `value` (not a prefix of a longer
// alphanumeric word).
bool subtype_names_have(const top_keys& k, const subtype_names& n, const char* value) {
  int64_t v = static_cast<int64_t>(std::strlen(value));
  for (int i = 0; i < n.count; i++) {
    int64_t q = n.pos[i];
    if (q + v > k.len || std::memcmp(k.text + q, value, static_cast<size_t>(v)) != 0) continue;
    if (q + v < k.len && is_alnum(static_cast<unsigned char>(k.text[q + v]))) continue;
    return true;
  }
  return false;
}

// Whether the dictionary declares itself an annotation: an own /Type whose
// value is the name /Annot, else a /Subtype /Annot.
int annot_type_test(const top_keys& k, const subtype_names& names) {
  for (key_value v = tk_get(k, "Type"); v.found(); v = tk_next(k, "Type", v.pos)) {
    int64_t q = v.pos;
    if (q + 6 <= k.len && std::memcmp(k.text + q, "/Annot", 6) == 0 &&
        (q + 6 == k.len || !is_alnum(static_cast<unsigned char>(k.text[q + 6]))))
      return 1;
  }
  return subtype_names_have(k, names, "Annot");
}

int64_t subtype_code(const top_keys& k, const subtype_names& names) {
  for (const subtype_row& row : kSubtypes)
    if (subtype_names_have(k, names, row.name)) return row.code;
  return kSubNone;
}

// The widget test: the annotation or one of at most 31 ancestors along
// /Parent has a field type /FT of its own.
int widget_test(const doc& d, const top_keys& keys, top_keys* scratch) {
  if (tk_get(keys, "FT").found()) return 1;
  const top_keys* cur = &keys;
  for (int hops = 0;;) {
    int64_t parent = tk_positive_int(*cur, "Parent");
    if (parent < 0) return 0;
    if (++hops == kMaxParentHops) return 0;
    dict_span ps;
    if (!span_of(d, parent, &ps)) return 0;
    top_keys_read(ps, scratch);
    cur = scratch;
    if (tk_get(*cur, "FT").found()) return 1;
  }
}

// The annotation flags /F: the first own /F whose value is an integer.
// Viewers never show an annotation with the Hidden bit (2) set.
int hidden_flag(const top_keys& k) {
  for (key_value v = tk_get(k, "F"); v.found(); v = tk_next(k, "F", v.pos)) {
    unsigned char c = static_cast<unsigned char>(k.text[v.pos]);
    if (!is_digit(c) && c != '-') continue;
    int64_t q = v.pos;
    int64_t f = parse_int_at(k.text, v.end, &q);
    return f >= 0 && (f & 2) ? 1 : 0;
  }
  return 0;
}

bool keep_on_page(page_plan* pp, int64_t annot) {
  return vec_push(&pp->kept, &pp->kept_count, &pp->kept_capacity, annot, int32_t{16});
}

annot_facts examine_annotation(const doc& d, int64_t a, plan_scratch* w) {
  annot_facts f;
  dict_span s;
  if (!span_of(d, a, &s)) return f;  // missing, or no dictionary: skipped
  f.present = true;
  plan_item& item = f.item;
  item.annot_obj = a;
  item.ap_obj = -1;
  top_keys& k = w->keys;
  top_keys_read(s, &k);
  const subtype_names names = find_subtype_names(k);
  item.is_annot_type = annot_type_test(k, names);
  item.subtype = subtype_code(k, names);
  item.is_field = widget_test(d, k, &w->parent_keys);
  xywh rect{};
  key_value rv = tk_get(k, "Rect");
  // Read from the entry itself, so that no nested /Rect answers for it; an
  // array held by another object counts.
  value_span rect_value;
  item.rect_ok = rv.found() && value_at(d, s.text, s.end, rv.pos, &rect_value) &&
                 box_xywh_at(rect_value.text, rect_value.end, rect_value.pos, &rect);
  if (item.rect_ok) {
    item.x = rect.x;
    item.y = rect.y;
    item.w = rect.w;
    item.h = rect.h;
  }
  item.has_v = tk_get(k, "V").found();
  item.hidden = hidden_flag(k);
  if (item.is_field) {
    plan_widget_appearance(&w->widgets, a, k, &item);
  } else {
    std::string state;
    if (!value_name(value_of(k, "AS"), &state)) value_name(value_of(k, "V"), &state);
    item.ap_obj = choose_appearance(d, k, state.c_str());
  }
  if (item.gen == 0) read_item_geometry(d, &k, &item);

  // An entry qualifies as an annotation when it says so, has a known subtype,
  // belongs to a field, or simply has a /Subtype name (a /Popup written
  // without the optional /Type, say): such an entry must never vanish from
  // its page, so it is kept or flattened like any other.
  f.qualifies = item.is_annot_type || item.subtype != kSubNone || item.is_field || names.count > 0;
  return f;
}

// What the plan knows of annotation a, examined on first use; then its full
// facts are in w->fresh and *fresh (when asked) is set. `hold` keeps them in
// w->held until it is planned.
seen_annot& seen_of(const doc& d, int64_t a, plan_scratch* w, bool hold, bool* fresh = nullptr) {
  if (fresh) *fresh = false;
  auto it = w->seen.find(a);
  if (it != w->seen.end()) return it->second;
  if (fresh) *fresh = true;
  w->fresh = examine_annotation(d, a, w);
  const annot_facts& f = w->fresh;
  seen_annot s;
  s.present = f.present;
  s.qualifies = f.qualifies;
  s.is_field = f.item.is_field != 0;
  s.subtype = f.item.subtype;
  if (hold && f.present && f.qualifies) w->held.emplace(a, f);
  return w->seen.emplace(a, s).first->second;
}

// Step 3 for one annotation of page plan pp. False when memory runs out.
bool plan_annotation(const doc& d, flatten_plan* pl, page_plan* pp, int64_t a, plan_scratch* w) {
  bool first_meeting;
  seen_annot& f = seen_of(d, a, w, false, &first_meeting);
  if (!f.present || !f.qualifies) return true;  // not an annotation: left alone
  bool flatten = f.is_field ? pl->mode != kModeAnnotations : pl->mode != kModeForms;
  if (flatten && pl->opt.keep_links && f.subtype == kSubLink) flatten = false;
  if (!flatten) return keep_on_page(pp, a);

  pp->annots_changed = 1;
  pp->needs_content = 1;
  // The object leaves the output, unless something that stays still refers
  // to it: a page that is not flattened, or the form's field tree when the
  // form stays.
  const bool form_stays = pl->form.found && !pl->remove_form;
  bool referenced = w->kept_refs.count(a) != 0 || (f.is_field && form_stays);
  if (a >= 0 && a <= d.max_obj && !referenced) pl->omit[a] = 1;
  // The item: as examined just now, as held since an earlier page met it, or
  // a copy of the one planned for an earlier listing.
  plan_item item;
  if (f.item >= 0) {
    item = pl->plan_items[f.item];
  } else if (first_meeting) {
    item = w->fresh.item;
  } else {
    auto h = w->held.find(a);
    if (h == w->held.end()) return true;  // cannot happen: a qualifying one is held
    item = h->second.item;
    w->held.erase(h);
  }
  const int64_t index = pl->plan_item_count;
  if (!vec_push(&pl->plan_items, &pl->plan_item_count, &pl->plan_item_capacity, item, int32_t{16}))
    return false;
  f.item = index;
  return true;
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
      const seen_annot& f = seen_of(d, a, w, true);
      if (f.present && f.qualifies && f.is_field) *widget_stays = true;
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
  widget_ctx_init(&w.widgets, d, pl->form, pl->opt.generate, &pl->gen_aps, &pl->gen_fonts);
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
