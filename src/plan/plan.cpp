// The flatten plan: the one pass that decides, per page and per annotation,
// what a run flattens and with which appearance, what stays interactive, and
// which objects leave the output. The writer consumes the result without
// looking at the annotations' roles again.
#include "plan/plan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "doc/load.h"
#include "doc/page_contents.h"
#include "doc/values.h"
#include "plan/appearance.h"
#include "plan/geometry.h"
#include "plan/refs.h"
#include "plan/top_keys.h"
#include "plan/values.h"
#include "plan/widget.h"
#include "syntax/array.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/error.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "syntax/scan_internal.h"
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

// Threads: below this many pages they cost more than they save; chosen by
// the machine, at most this many; never more than a reader index holds.
constexpr uint32_t kMinPagesForThreads = 64;
constexpr unsigned kMaxAutoThreads = 8;
constexpr unsigned kMaxReaders = 64;
// Pages read per round. The records of a round's annotations wait for the
// plan until the round ends, so a round bounds their memory; with threads
// it is long enough for every thread to get a fair share of pages.
constexpr uint32_t kRoundPages = 64;
constexpr uint32_t kRoundPagesPerThread = 32;

// What the plan knows of an annotation object, by object number: the facts
// of its own dictionary (they depend on the object alone, so one listed
// again, on the same page or another, is examined once: a hostile file can
// list one large annotation thousands of times), where its examined record
// waits, and the item made for it.
struct seen_annot {
  int32_t item = -1;    // index in plan_items of the item made for it; -1: none yet
  int32_t rec = -1;     // its record in the reader's records of the round
  uint8_t reader = 0;   // the reader that examined it
  uint8_t met = 0;      // a page has listed it to the plan
  uint8_t present = 0;  // found, with a dictionary
  uint8_t qualifies = 0;
  uint8_t is_field = 0;
  uint8_t subtype = 0;
};

// A generated appearance of an examined widget, waiting for its font and
// its place in the plan.
struct pending_gen {
  gen_ap g;
  res_dict font_res;
};

// One thread's reading: its scratch, and the records of the annotations it
// examined this round (each item's gen, when negative, is -1 - its place in
// gens).
struct annot_reader {
  top_keys keys;          // the entries of the annotation examined
  object_keys ancestors;  // ...and of the fields above it
  node_rotations rotations;
  std::vector<plan_item> recs;
  std::vector<pending_gen> gens;
  bool oom = false;
};

// Where an item of the round is copied from (a record, a held item, or an
// item of an earlier round), and the rotation of its page.
struct item_src {
  const plan_item* src;
  int32_t rotate;
};

// What a round learns of one page: its rotation and /Annots numbers.
struct page_listing {
  int32_t rotate = 0;
  std::vector<int64_t> annots;
};

// Per-run scratch lists, taken from the heap once instead of living on the
// stack: the /Fields numbers, the field stack, a node's kids.
enum : uint8_t { kLeft, kFlattened, kDamaged };

struct plan_scratch {
  int64_t* fields = nullptr;
  int64_t* stack = nullptr;
  int64_t* kids = nullptr;
  std::vector<seen_annot> seen;                   // max_obj + 1, by object number
  std::unique_ptr<std::atomic<uint8_t>[]> taken;  // max_obj + 1: examined (or being examined)
  // Examined on a page that is not flattened, not (yet) planned.
  std::unordered_map<int64_t, plan_item> held;
  std::unordered_set<int64_t> kept_refs;  // annotations listed on pages not flattened
  std::unordered_set<int64_t> missing;    // listed numbers beyond every object, warned of
  // Per page: kFlattened (its annotations are planned), kLeft (not selected)
  // or kDamaged (its dictionary cannot be rewritten: copied as it stands).
  std::vector<uint8_t> flattened;
  std::vector<annot_reader> readers;
  std::vector<page_listing> round;
  std::vector<item_src> srcs;      // the round's items, from plan_items[round_item] on
  int32_t round_item = 0;          // the first item of the round
  std::vector<int64_t> held_used;  // held items planned this round, released when it ends
  widget_ctx widgets;              // what widget decisions share
  ~plan_scratch() {
    std::free(fields);
    std::free(stack);
    std::free(kids);
  }
  bool init(const doc& d, unsigned reader_count) {
    fields = static_cast<int64_t*>(std::malloc(kMaxFields * sizeof(int64_t)));
    stack = static_cast<int64_t*>(std::malloc(kFieldStack * sizeof(int64_t)));
    kids = static_cast<int64_t*>(std::malloc(kMaxKids * sizeof(int64_t)));
    const size_t objects = static_cast<size_t>(d.max_obj) + 1;
    taken.reset(new (std::nothrow) std::atomic<uint8_t>[objects]());
    try {
      seen.resize(objects);
      readers.resize(reader_count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return fields && stack && kids && taken;
  }
};

inline bool span_of(const doc& d, int64_t num, dict_span* s) {
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  return e && entry_span(d.data, d.size, e, s);
}

// Whether the object is one the output cannot do without, whatever a form
// or a page's /Annots lists: the catalog, a node or a page of the page tree
// (as the loader tells them), or a stream, which no field or annotation is
// (it may be a page's content). A hostile form that lists one among its
// fields must not take it out of the document.
bool must_stay(const doc& d, const obj_entry& e) {
  return e.num() == d.root_obj || e.is_stream() ||
         obj_type(d.data, d.size, &e, e.text(), e.text_len()) != 0;
}

// Whether the dictionary (read into *k) is a field or a widget by its own
// entries: a field has a name, a type, a value, flags, a parent or kids; a
// widget says so. A font or a resource dictionary that a hostile form lists
// among its fields has none of these, and the pages that draw with it still
// need it.
bool field_like(const dict_span& s, top_keys* k) {
  top_keys_read(s, k);
  for (const char* key : {"FT", "T", "TU", "TM", "V", "DV", "Ff", "Parent", "Kids"})
    if (tk_get(*k, key).found()) return true;
  const key_value st = tk_get(*k, "Subtype");
  return st.found() && st.end - st.pos >= 7 && std::memcmp(s.text + st.pos, "/Widget", 7) == 0 &&
         (st.end - st.pos == 7 || !is_name_char(at(s.text, st.pos + 7)));
}

// Step 1: in the modes that flatten fields, the form dictionary object and
// every object reached from /Fields through /Kids are left out of the output.
// A number missing from the index is still marked; an object without a
// dictionary, one that must stay, or one that is no field (field_like()) is
// not (nor walked), and marked nodes are not walked again, which also stops
// cycles. The marks go to `omit` (max_obj + 1 flags, none set before).
void mark_field_tree(const doc& d, const form_loc& form, uint8_t* omit, plan_scratch* w) {
  const obj_entry* fe = form.obj > 0 ? obj_lookup(&d.obj_index, form.obj) : nullptr;
  if (fe && form.obj <= d.max_obj && !must_stay(d, *fe)) omit[form.obj] = 1;
  top_keys keys;
  int64_t n = collect_ref_list(d, form.span, "Fields", w->fields, kMaxFields);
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
      if (e && (!entry_span(d.data, d.size, e, &fs) || must_stay(d, *e) || !field_like(fs, &keys)))
        continue;
      omit[num] = 1;
      if (!e) continue;
      int64_t k = field_kids(d, e, w->kids, kMaxKids);
      for (int64_t i = 0; i < k && depth < kFieldStack; i++) w->stack[depth++] = w->kids[i];
    }
  }
}

// The name values of the dictionary's own /Subtype entries: their
// characters after the '/', in the dictionary's text or, for a name held in
// an object of its own («/Subtype 12 0 R»), in that object's. The subtype
// table has 18 rows and the type test asks too: finding the entries once
// instead of once per question matters on pages with many annotations.
struct subtype_names {
  struct name {
    const char* text;
    int64_t pos, end;
  };
  name names[8];
  int count = 0;
};

// The name a value is, written in place or held in an object of its own;
// false for any other value.
bool own_name(const doc& d, const top_keys& k, const key_value& v, subtype_names::name* out) {
  pdf_value r = resolve(d, pdf_value{k.text, v.pos, v.end, nullptr});
  if (!r.found() || r.text[r.pos] != '/') return false;
  *out = subtype_names::name{r.text, r.pos + 1, r.end};
  return true;
}

subtype_names find_subtype_names(const doc& d, const top_keys& k) {
  subtype_names n;
  for (key_value v = tk_get(k, "Subtype"); v.found() && n.count < 8;
       v = tk_next(k, "Subtype", v.pos))
    if (own_name(d, k, v, &n.names[n.count])) n.count++;
  return n;
}

// Whether the name is `value` (not a prefix of a longer alphanumeric word).
bool name_is_word(const subtype_names::name& n, const char* value) {
  int64_t v = static_cast<int64_t>(std::strlen(value));
  if (n.pos + v > n.end || std::memcmp(n.text + n.pos, value, static_cast<size_t>(v)) != 0)
    return false;
  return n.pos + v == n.end || !is_alnum(static_cast<unsigned char>(n.text[n.pos + v]));
}

// Whether one of the names is `value`.
bool subtype_names_have(const subtype_names& n, const char* value) {
  for (int i = 0; i < n.count; i++)
    if (name_is_word(n.names[i], value)) return true;
  return false;
}

// Whether the dictionary declares itself an annotation: an own /Type whose
// value is the name /Annot (in place or held in an object of its own), else
// a /Subtype /Annot.
int annot_type_test(const doc& d, const top_keys& k, const subtype_names& names) {
  subtype_names::name t;
  for (key_value v = tk_get(k, "Type"); v.found(); v = tk_next(k, "Type", v.pos))
    if (own_name(d, k, v, &t) && name_is_word(t, "Annot")) return 1;
  return subtype_names_have(names, "Annot");
}

int64_t subtype_code(const subtype_names& names) {
  for (const subtype_row& row : kSubtypes)
    if (subtype_names_have(names, row.name)) return row.code;
  return kSubNone;
}

// The widget test: the annotation or one of at most 31 ancestors along
// /Parent has a field type /FT of its own.
int widget_test(const doc& d, const top_keys& keys, object_keys* scratch) {
  if (tk_get(keys, "FT").found()) return 1;
  const top_keys* cur = &keys;
  for (int hops = 0;;) {
    int64_t parent = tk_positive_int(*cur, "Parent");
    if (parent < 0) return 0;
    if (++hops == kMaxParentHops) return 0;
    cur = object_keys_read(d, parent, scratch);
    if (!cur) return 0;
    if (tk_get(*cur, "FT").found()) return 1;
  }
}

// The annotation flags /F: the first own /F whose value is an integer,
// written in place or held in an object of its own. Viewers never show an
// annotation with the Hidden bit (2) set.
int hidden_flag(const doc& d, const top_keys& k) {
  for (key_value kv = tk_get(k, "F"); kv.found(); kv = tk_next(k, "F", kv.pos)) {
    pdf_value v = resolve(d, pdf_value{k.text, kv.pos, kv.end, nullptr});
    if (!v.found()) continue;
    unsigned char c = static_cast<unsigned char>(v.text[v.pos]);
    if (!is_digit(c) && c != '-') continue;
    int64_t q = v.pos;
    int64_t f = parse_int_at(v.text, v.end, &q);
    return f >= 0 && (f & 2) ? 1 : 0;
  }
  return 0;
}

bool keep_on_page(page_plan* pp, int64_t annot) {
  return vec_push(&pp->kept, &pp->kept_count, &pp->kept_capacity, annot, int32_t{16});
}

// The facts examine_annotation() learns beyond the item.
struct annot_facts {
  bool present = false;    // found, with a dictionary
  bool qualifies = false;  // an annotation at all
  bool generated = false;  // a widget whose appearance is generated: *g, *font_res set
};

// Reads annotation a into *item. Reads the document only, so that readers
// on several threads examine annotations at once; a generated appearance
// comes back in *g, without its font and its place in the plan.
annot_facts examine_annotation(const doc& d, const widget_ctx& wc, int64_t a, annot_reader* r,
                               plan_item* out, gen_ap* g, res_dict* font_res) {
  annot_facts f;
  dict_span s;
  if (!span_of(d, a, &s)) return f;  // missing, or no dictionary: skipped
  f.present = true;
  plan_item& item = *out;
  item = plan_item{};
  item.annot_obj = static_cast<int32_t>(a);
  item.ap_obj = -1;
  top_keys& k = r->keys;
  top_keys_read(s, &k);
  const subtype_names names = find_subtype_names(d, k);
  item.is_annot_type = static_cast<uint8_t>(annot_type_test(d, k, names));
  item.subtype = static_cast<uint8_t>(subtype_code(names));
  item.is_field = static_cast<uint8_t>(widget_test(d, k, &r->ancestors));
  // The rectangle decides whether a widget's appearance is generated and
  // whether the item is placed; the writer reads it again to draw with.
  xywh rect{};
  item.rect_ok = read_rect(d, k, &rect);
  item.has_v = tk_get(k, "V").found();
  item.hidden = static_cast<uint8_t>(hidden_flag(d, k));
  if (item.is_field) {
    f.generated = widget_appearance(wc, a, k, &r->ancestors, rect, &item, g, font_res);
  } else {
    std::string state;
    if (!value_name(resolve(d, value_of(k, "AS")), &state))
      value_name(resolve(d, value_of(k, "V")), &state);
    item.ap_obj = choose_appearance(d, k, state.c_str());
  }
  // An appearance stream that the file does not have is no appearance: a
  // Form XObject made from it would be one the output names but never holds.
  if (item.ap_obj > 0 && !obj_lookup(&d.obj_index, item.ap_obj)) {
    item.missing_ap = static_cast<int32_t>(std::min<int64_t>(item.ap_obj, INT32_MAX));
    item.ap_obj = -1;
  }
  // A generated appearance is placed by its widget's own rotation (/MK /R)
  // alone: its NoRotate flag is not read.
  if (!f.generated) item.no_rotate = no_rotate_flag(d, k);
  item.placed = (item.ap_obj > 0 || f.generated) && rect.w > 0 && rect.h > 0;

  // An entry qualifies as an annotation when it says so, has a known subtype,
  // belongs to a field, or simply has a /Subtype name (a /Popup written
  // without the optional /Type, say): such an entry must never vanish from
  // its page, so it is kept or flattened like any other.
  f.qualifies = item.is_annot_type || item.subtype != kSubNone || item.is_field || names.count > 0;
  return f;
}

void note_facts(seen_annot* s, const annot_facts& f, const plan_item& item) {
  s->present = f.present;
  s->qualifies = f.qualifies;
  s->is_field = item.is_field;
  s->subtype = item.subtype;
}

// Gives a generated appearance its font and its place in the plan.
void add_generated(plan_scratch* w, pending_gen* p, plan_item* item) {
  p->g.font = widget_font(&w->widgets, p->g, p->font_res);
  w->widgets.aps->push_back(std::move(p->g));
  item->gen = static_cast<int32_t>(w->widgets.aps->size());
}

// Whether the run flattens an annotation with these facts.
bool flattens(const flatten_plan& pl, const seen_annot& s) {
  bool flatten = s.is_field ? pl.mode != kModeAnnotations : pl.mode != kModeForms;
  return flatten && !(pl.opt.keep_links && s.subtype == kSubLink);
}

// Step 3 for one annotation of page plan pp, whose facts are known: the
// next item goes to plan_items[plan_item_count], for which there is room.
// False when memory runs out.
bool plan_annotation(const doc& d, flatten_plan* pl, page_plan* pp, int64_t a, plan_scratch* w) {
  if (a < 1) return true;
  // An annotation the file does not have (cut away with the end of a file
  // cut short, say) is said once, whichever pages list it; it is left
  // alone, a reference PDF reads as null.
  auto say_missing = [a] {
    add_warning("the annotation %lld is missing", static_cast<long long>(a));
  };
  if (a > d.max_obj) {  // no object of the index
    if (!far_lookup(d, a) && w->missing.insert(a).second) say_missing();
    return true;
  }
  seen_annot& f = w->seen[static_cast<size_t>(a)];
  const bool first_meeting = !f.met;
  f.met = 1;
  if (first_meeting && !obj_lookup(&d.obj_index, a)) say_missing();
  if (!f.present || !f.qualifies) return true;  // not an annotation: left alone
  if (!flattens(*pl, f)) return keep_on_page(pp, a);

  pp->annots_changed = 1;
  pp->needs_content = 1;
  // The object leaves the output, unless something that stays still refers
  // to it: a page that is not flattened, or the form's field tree when the
  // form stays.
  const bool form_stays = pl->form.found && !pl->remove_form;
  bool referenced =
      (!w->kept_refs.empty() && w->kept_refs.count(a) != 0) || (f.is_field && form_stays);
  if (!referenced && !pl->omit[a]) {
    const obj_entry* e = obj_lookup(&d.obj_index, a);
    if (e && !must_stay(d, *e)) pl->omit[a] = 1;
  }
  // The item: as examined in this round, as held since a page not flattened
  // met it, or a copy of the one planned for an earlier listing. It is
  // copied into plan_items when the round ends.
  const plan_item* src;
  if (f.item >= w->round_item) {
    src = w->srcs[static_cast<size_t>(f.item - w->round_item)].src;
  } else if (f.item >= 0) {
    src = &pl->plan_items[f.item];
  } else if (first_meeting) {
    annot_reader& r = w->readers[f.reader];
    plan_item& rec = r.recs[static_cast<size_t>(f.rec)];
    if (rec.gen < 0) add_generated(w, &r.gens[static_cast<size_t>(-1 - rec.gen)], &rec);
    src = &rec;
  } else {
    auto h = w->held.find(a);
    if (h == w->held.end()) return true;  // cannot happen: a qualifying one is held
    src = &h->second;
    w->held_used.push_back(a);
  }
  if (src->missing_ap)
    add_warning("the appearance stream %lld of annotation %lld is missing",
                static_cast<long long>(src->missing_ap), static_cast<long long>(a));
  w->srcs.push_back(item_src{src, pp->rotate});
  f.item = pl->plan_item_count++;
  return true;
}

bool page_selected(const plan_options& o, int64_t page_number) {
  if (o.pages.empty()) return true;
  for (const page_range& r : o.pages)
    if (page_number >= r.first && page_number <= r.last) return true;
  return false;
}

// Whether every reference of the page's /Contents value is written «N G R»,
// its R standing alone: one without its generation («8 R») or glued to what
// follows («8 0 R-CropBox») is read as one here, but not by other readers,
// and compact output cannot give it its new number.
bool whole_refs(const content_refs& r) {
  if (r.kind != content_refs::single && r.kind != content_refs::array) return true;
  const char* t = r.text;
  for (int64_t q = r.value_pos; q >= 0 && q < r.value_end;) {
    if (!is_digit(at(t, q))) {
      q++;
      continue;
    }
    parse_int_at(t, r.value_end, &q);
    q = ref_tail(t, r.value_end, q, true);
    if (q < 0 || (q < r.text_end && !is_pdf_ws(at(t, q)) && !is_delim(at(t, q)))) return false;
  }
  return true;
}

// Whether the page's own /Contents names an object that the output cannot
// name the way the page does: one numbered beyond the largest number a PDF
// may use (which the loader keeps aside, or cannot read, or does not find),
// one whose generation no cross-reference entry holds, or one named without
// its generation. Such a page gets a new content stream holding its
// streams' content, so that what they draw is not lost with the reference.
bool contents_renamed(const doc& d, const content_refs& r) {
  if (!whole_refs(r)) return true;
  for (int64_t num : r.nums) {
    if (num > kLargestObjectNumber) return true;
    const obj_entry* e = obj_lookup(&d.obj_index, num);
    if (e && e->gen_beyond()) return true;
  }
  return false;
}

// Whether the page's /Contents names an object the file does not have (one
// cut away with the end of a file cut short, say) or one that is no stream
// (a dictionary whose "stream" was cut away, say), with a warning for each
// such object, on every page whether it is flattened or not. Readers reject
// a content array with an element that is no stream (some then show
// nothing of the page), so such a page gets a new content stream that
// holds the content of the streams that are there. (A number too large to
// read has a warning of its own when the content is gathered.)
bool contents_missing(const doc& d, const content_refs& r) {
  bool missing = false;
  for (int64_t num : r.nums) {
    if (num >= kUnreadableNumber || far_lookup(d, num)) continue;
    const obj_entry* e = obj_lookup(&d.obj_index, num);
    if (e && e->is_stream()) continue;
    add_warning(e ? "the page content object %lld is not a stream"
                  : "the page content object %lld is missing",
                static_cast<long long>(num));
    missing = true;
  }
  return missing;
}

// Reads all /Annots numbers of a page into *out (empty when the page has no
// readable list).
void read_all_annots(const doc& d, const dict_span& s, std::vector<int64_t>* out) {
  size_t cap = std::max<size_t>(kAnnotsFirstCap, out->capacity());
  for (;;) {
    out->resize(cap);
    int64_t n = collect_ref_list(d, s, "Annots", out->data(), static_cast<int64_t>(cap));
    if (n < static_cast<int64_t>(cap)) {
      out->resize(n > 0 ? static_cast<size_t>(n) : 0);
      return;
    }
    // The list may go on: read it again with room for more.
    cap *= 8;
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

// Examines annotation a on the calling thread, its generated appearance
// placed in the plan at once, for a page that is not flattened: a
// qualifying one is held until a flattened page lists it too.
void examine_held(const doc& d, int64_t a, plan_scratch* w) {
  if (a < 1 || a > d.max_obj) return;
  seen_annot& s = w->seen[static_cast<size_t>(a)];
  if (s.met) return;
  s.met = 1;
  w->taken[a].store(1, std::memory_order_relaxed);
  annot_reader& r = w->readers[0];
  plan_item item;
  pending_gen p;
  annot_facts f = examine_annotation(d, w->widgets, a, &r, &item, &p.g, &p.font_res);
  if (f.generated) add_generated(w, &p, &item);
  note_facts(&s, f, item);
  if (f.present && f.qualifies) w->held.emplace(a, item);
}

// Where the page's dictionary closes, when the writer can take it as a
// text to rewrite (page_rewrite.h); -1 when it cannot (it does not close).
int64_t dict_close(const dict_span& s) {
  if (s.start + 1 >= s.end || s.text[s.start] != '<' || s.text[s.start + 1] != '<') return -1;
  return skip_dictionary(s.text, s.end, s.start);
}

// Whether the writer can rewrite the page's dictionary with its drawings:
// it replaces the page's own entries, so each must be a key and a value to
// the dictionary's close (a content stream written inside it, which the
// writer moves out, aside). On a damaged one (it does not close, a key lost
// its slash, a value its delimiter) the drawings could be lost.
bool rewritable(const doc& d, const dict_span& s) {
  const int64_t close = dict_close(s);
  if (close < 0) return false;
  auto none = [](int64_t, int64_t, int64_t, int64_t) { return false; };
  return walk_top(s.text, close, s.start, none) == 0 ||
         page_content_refs(d, s).kind == content_refs::inline_stream;
}

// Which pages have their annotations planned: the selected ones, unless
// their dictionary cannot be rewritten (rewritable()). Such a page is
// copied as it stands with every annotation it lists, said once: flattened,
// its drawings would be lost with the annotations. True when some page is left so.
bool choose_flattened(const doc& d, const flatten_plan& pl, plan_scratch* w) {
  w->flattened.assign(d.pages.count, kLeft);
  bool left = false;
  std::vector<int64_t> annots;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    dict_span s;
    const bool selected = page_selected(pl.opt, int64_t{p} + 1);
    if (span_of(d, d.pages.items[p].page_num, &s) && !rewritable(d, s)) {
      read_all_annots(d, s, &annots);
      if (selected && !annots.empty())
        add_warning(
            "page %lld cannot be rewritten (its dictionary is damaged): its "
            "annotations are left as they are",
            static_cast<long long>(p) + 1);
      w->flattened[p] = kDamaged;
      left = true;
      continue;
    }
    if (selected) w->flattened[p] = kFlattened;
    left = left || !selected;
  }
  return left;
}

// Pages that are not flattened keep their annotations as they are. Their
// references are gathered so that nothing they list leaves the output, and
// the form stays while a widget of it stays on such a page.
void gather_kept_pages(const doc& d, plan_scratch* w, bool* widget_stays) {
  *widget_stays = false;
  std::vector<int64_t> annots;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    if (w->flattened[p] == kFlattened) continue;
    dict_span s;
    if (!span_of(d, d.pages.items[p].page_num, &s)) continue;
    read_all_annots(d, s, &annots);
    for (int64_t a : annots) {
      w->kept_refs.insert(a);
      examine_held(d, a, w);
      if (a < 1 || a > d.max_obj) continue;
      const seen_annot& f = w->seen[static_cast<size_t>(a)];
      if (f.present && f.qualifies && f.is_field) *widget_stays = true;
    }
  }
}

// Selected page numbers past the last page are reported, once per range.
void warn_missing_pages(const doc& d, const plan_options& o) {
  const int64_t count = d.pages.count;
  for (const page_range& r : o.pages)
    if (r.first > count)
      add_warning("page %ld does not exist: the document has %ld %s", static_cast<long>(r.first),
                  static_cast<long>(count), count == 1 ? "page" : "pages");
}

// Helper threads that run one job at a time on every reader, the calling
// thread being reader 0: the readers share the work through counters of
// their own, so that any number of them finishes it.
class reader_pool {
 public:
  using job = std::function<void(unsigned)>;

  explicit reader_pool(unsigned readers) {
    try {
      for (unsigned t = 1; t < readers; t++) threads_.emplace_back([this, t] { loop(t); });
    } catch (const std::exception&) {
      // Fewer threads than asked: those that run do the work.
    }
  }
  ~reader_pool() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    go_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // Runs j on every reader; returns when all have finished.
  void run(const job& j) {
    if (!threads_.empty()) {
      std::lock_guard<std::mutex> lock(m_);
      job_ = &j;
      busy_ = threads_.size();
      generation_++;
    }
    go_.notify_all();
    j(0);
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  void loop(unsigned reader) {
    uint64_t seen = 0;
    for (;;) {
      const job* j;
      {
        std::unique_lock<std::mutex> lock(m_);
        go_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        j = job_;
      }
      (*j)(reader);
      std::lock_guard<std::mutex> lock(m_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable go_, done_;
  const job* job_ = nullptr;
  uint64_t generation_ = 0;
  size_t busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Items copied per share of the copying work.
constexpr size_t kCopyShare = 1024;

// Copies the round's items into plan_items, shares taken from *next.
void copy_items(flatten_plan* pl, const plan_scratch& w, std::atomic<size_t>* next) {
  const size_t n = w.srcs.size();
  plan_item* out = pl->plan_items + w.round_item;
  for (size_t i = next->fetch_add(kCopyShare); i < n; i = next->fetch_add(kCopyShare)) {
    const size_t end = std::min(n, i + kCopyShare);
    for (size_t k = i; k < end; k++) {
      out[k] = *w.srcs[k].src;
      out[k].page_rotate = static_cast<int16_t>(w.srcs[k].rotate);
    }
  }
}

// The field tree of a form that leaves the document is marked on a thread
// of its own while the pages are read (its marks kept apart, since the
// pages' plan marks objects meanwhile, and merged at the end), or at once on
// the calling thread when the run has one.
class field_tree_marks {
 public:
  field_tree_marks(const doc& d, flatten_plan* pl, plan_scratch* w, bool threaded)
      : d_(d), pl_(pl) {
    if (!pl->remove_form) return;
    if (threaded) {
      marks_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(d.max_obj) + 1, 1));
      if (marks_) {
        try {
          thread_ = std::thread([this, w] { mark_field_tree(d_, pl_->form, marks_, w); });
          return;
        } catch (const std::exception&) {
        }
        std::free(marks_);
        marks_ = nullptr;
      }
    }
    mark_field_tree(d, pl->form, pl->omit, w);
  }
  // Waits for the marks and adds them to the plan's.
  ~field_tree_marks() {
    if (!marks_) return;
    thread_.join();
    for (int64_t i = 0; i <= d_.max_obj; i++) pl_->omit[i] |= marks_[i];
    std::free(marks_);
  }

 private:
  const doc& d_;
  flatten_plan* pl_;
  uint8_t* marks_ = nullptr;
  std::thread thread_;
};

unsigned reader_count(const doc& d, const plan_options& o) {
  if (o.threads == 1 || d.pages.count < 2) return 1;
  unsigned n = o.threads > 0 ? static_cast<unsigned>(o.threads)
                             : std::min(kMaxAutoThreads, std::thread::hardware_concurrency());
  if (o.threads <= 0 && d.pages.count < kMinPagesForThreads) n = 1;
  return std::max(1u, std::min(n, kMaxReaders));
}

// A round's first pass, on one reader: pages are taken one by one from
// *next, each page's /Annots read, and every annotation not examined before
// examined into the reader's records.
void read_round(const doc& d, plan_scratch* w, uint32_t first, uint32_t count,
                std::atomic<uint32_t>* next, unsigned reader) {
  annot_reader& r = w->readers[reader];
  try {
    for (uint32_t i = next->fetch_add(1); i < count; i = next->fetch_add(1)) {
      const uint32_t p = first + i;
      page_listing& out = w->round[i];
      out.annots.clear();
      out.rotate = 0;
      dict_span s;
      if (!span_of(d, d.pages.items[p].page_num, &s)) continue;
      if (w->flattened[p] != kFlattened) continue;
      out.rotate = page_rotation(d, s, &r.rotations);
      read_all_annots(d, s, &out.annots);
      for (int64_t a : out.annots) {
        if (a < 1 || a > d.max_obj || w->taken[a].exchange(1, std::memory_order_relaxed)) continue;
        plan_item item;
        pending_gen g;
        annot_facts f = examine_annotation(d, w->widgets, a, &r, &item, &g.g, &g.font_res);
        seen_annot& seen = w->seen[static_cast<size_t>(a)];
        note_facts(&seen, f, item);
        if (!f.present || !f.qualifies) continue;
        if (f.generated) {
          r.gens.push_back(std::move(g));
          item.gen = -static_cast<int32_t>(r.gens.size());
        }
        seen.reader = static_cast<uint8_t>(reader);
        seen.rec = static_cast<int32_t>(r.recs.size());
        r.recs.push_back(item);
      }
    }
  } catch (const std::bad_alloc&) {
    r.oom = true;
  }
}

// Makes room in plan_items for `more` items beyond those planned, exactly:
// the count is known once a round is read.
bool reserve_items(flatten_plan* pl, int64_t more) {
  return more >= 0 && vec_reserve_exact(
                          &pl->plan_items, &pl->plan_item_capacity,
                          static_cast<uint64_t>(pl->plan_item_count) + static_cast<uint64_t>(more));
}

// The items and kept entries a round's pages add, from the facts of their
// annotations; the kept lists are made exactly as long. False when memory
// runs out.
bool size_round(const doc& d, flatten_plan* pl, plan_scratch* w, uint32_t first, uint32_t count) {
  int64_t items = 0;
  for (uint32_t i = 0; i < count; i++) {
    int32_t kept = 0;
    for (int64_t a : w->round[i].annots) {
      if (a < 1 || a > d.max_obj) continue;
      const seen_annot& f = w->seen[static_cast<size_t>(a)];
      if (!f.present || !f.qualifies) continue;
      if (flattens(*pl, f))
        items++;
      else
        kept++;
    }
    page_plan* pp = &pl->page_plans[first + i];
    if (!vec_reserve_exact(&pp->kept, &pp->kept_capacity, static_cast<uint64_t>(kept)))
      return false;
  }
  return reserve_items(pl, items);
}

// The object the top-level /key of the dictionary refers to, or 0.
int64_t ref_of_key(const dict_span& s, const char* key) {
  const int64_t k = top_level_key(s.text, s.end, s.start, key);
  if (k < 0) return 0;
  int64_t q = skip_ws(s.text, k + 1 + static_cast<int64_t>(std::strlen(key)), s.end);
  const int64_t n = q < s.end && is_digit(at(s.text, q)) ? read_ref(s.text, s.end, &q) : -1;
  return n > 0 ? n : 0;
}

// An annotation that stays on a page stays in the document, even when a
// hostile form lists it among its fields (a Link in /Fields, say), which
// marked it for leaving out with the field tree: the page would otherwise
// name an object the output lacks, and the annotation would be lost
// without a word. So does the resource dictionary of a page or of a node
// above it that such a form lists (one with field entries of its own): the
// pages still draw with it.
void keep_what_pages_keep(const doc& d, flatten_plan* pl, const plan_scratch& w) {
  auto keep = [&](int64_t a) {
    if (a >= 1 && a <= d.max_obj) pl->omit[a] = 0;
  };
  for (int64_t p = 0; p < pl->page_plan_count; p++) {
    const page_plan& pp = pl->page_plans[p];
    for (int32_t i = 0; i < pp.kept_count; i++) keep(pp.kept[i]);
  }
  for (int64_t a : w.kept_refs) keep(a);
  if (!pl->remove_form) return;  // no field tree leaves the output
  std::unordered_set<int64_t> nodes;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    int64_t num = d.pages.items[p].page_num;
    for (int depth = 0; depth < 64 && num > 0; depth++) {
      dict_span s;
      if (!span_of(d, num, &s)) break;
      keep(ref_of_key(s, "Resources"));
      num = ref_of_key(s, "Parent");
      if (num > 0 && !nodes.insert(num).second) break;  // a node whose ancestors are done
    }
  }
}

}  // namespace

int fl_plan(const doc& d, flatten_plan* pl) {
  const unsigned threads = reader_count(d, pl->opt);
  plan_scratch w;
  if (!w.init(d, threads)) {
    set_error("out of memory");
    return -1;
  }
  // The object index answers lookups from a table built on first use: it is
  // built now, before threads read it.
  obj_lookup(&d.obj_index, 0);
  widget_ctx_init(&w.widgets, d, pl->form, pl->opt.generate, &pl->gen_aps, &pl->gen_fonts);
  bool widget_stays = false;
  try {
    if (!pl->opt.pages.empty()) warn_missing_pages(d, pl->opt);
    if (choose_flattened(d, *pl, &w)) gather_kept_pages(d, &w, &widget_stays);
  } catch (const std::bad_alloc&) {
    set_error("out of memory");
    return -1;
  }
  pl->remove_form = pl->mode != kModeAnnotations && pl->form.found && !widget_stays;
  // An XFA form is drawn by its XML data, which is not read here: what is
  // flattened is the pages' static content (often only a "Please wait"
  // placeholder) and any AcroForm widgets beside it, so the run says so.
  if (pl->mode != kModeAnnotations && pl->form.found &&
      top_level_key(pl->form.span.text, pl->form.span.end, pl->form.span.start, "XFA") >= 0)
    add_warning("the form's XFA data is not drawn; pages show only their static content");
  reader_pool pool(threads);
  field_tree_marks marks(d, pl, &w, threads > 1);

  // Each round: the pages' annotations are read and examined (on threads
  // when there are several), then planned in page order on this thread,
  // which applies every rule that depends on what came before, and the
  // items copied into the plan.
  const uint32_t round_pages = std::max(kRoundPages, kRoundPagesPerThread * threads);
  int status = 0;  // -1 once a page cannot be read: the plan ends there
  for (uint32_t first = 0; first < d.pages.count && status == 0; first += round_pages) {
    const uint32_t count = std::min(round_pages, d.pages.count - first);
    std::atomic<uint32_t> next_page{0};
    try {
      if (w.round.size() < count) w.round.resize(count);
      w.srcs.clear();
      w.round_item = pl->plan_item_count;
    } catch (const std::bad_alloc&) {
      set_error("out of memory");
      return -1;
    }
    pool.run([&](unsigned r) { read_round(d, &w, first, count, &next_page, r); });
    bool ok = true;
    for (annot_reader& r : w.readers) ok &= !r.oom;
    if (!ok || !size_round(d, pl, &w, first, count)) {
      set_error("out of memory");
      return -1;
    }
    try {
      for (uint32_t i = 0; i < count && status == 0; i++) {
        const uint32_t p = first + i;
        page_plan* pp = &pl->page_plans[p];
        pp->page_obj = d.pages.items[p].page_num;
        pp->first_item = pl->plan_item_count;
        dict_span s;
        if (!span_of(d, pp->page_obj, &s)) {
          status = -1;
          break;
        }
        // Selected or not, a page whose content the output cannot name as
        // the page does gets a new content stream.
        // (One whose dictionary does not close is copied as it stands: no
        // new content can be given to it.)
        const content_refs refs = page_content_refs(d, s);
        const bool closes = dict_close(s) >= 0;
        if (contents_renamed(d, refs) && closes) pp->needs_content = pl->contents_renamed = 1;
        if (contents_missing(d, refs) && closes) pp->needs_content = 1;
        if (w.flattened[p] != kFlattened) continue;  // left as it is
        pp->rotate = w.round[i].rotate;
        for (int64_t a : w.round[i].annots) {
          if (!plan_annotation(d, pl, pp, a, &w)) {
            set_error("out of memory");
            return -1;
          }
        }
        pp->item_count = pl->plan_item_count - pp->first_item;
      }
    } catch (const std::bad_alloc&) {
      set_error("out of memory");
      return -1;
    }
    std::atomic<size_t> next_item{0};
    pool.run([&](unsigned) { copy_items(pl, w, &next_item); });
    for (annot_reader& r : w.readers) {
      r.recs.clear();
      r.gens.clear();
    }
    for (int64_t a : w.held_used) w.held.erase(a);
    w.held_used.clear();
  }
  if (status == 0) keep_what_pages_keep(d, pl, w);
  return status;
}

}  // namespace quorvel
