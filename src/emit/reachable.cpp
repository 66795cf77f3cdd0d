#include "emit/reachable.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "emit/page_rewrite.h"
#include "emit/resources.h"
#include "emit/run_builder.h"
#include "plan/gen_ap.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

// Below this many Form XObject records, threads cost more than they save
// when finding what the records carry over.
constexpr size_t kMinRecordsForThreads = 4096;

// Calls f(n) for each reference in the value whose key (its '/') is at k.
template <class F>
void refs_of_value_at(const dict_span& s, const char* key, int64_t k, F&& f) {
  int64_t q = skip_ws(s.text, k + 1 + static_cast<int64_t>(std::strlen(key)), s.end);
  int64_t e = q < s.end ? value_end(s.text, s.end, q) : -1;
  if (e > q) for_each_ref_number(s.text, q, e, f);
}

// Calls f(n) for each reference in the values of the top-level keys (at
// most four) of the dictionary span, found in one walk over its entries.
// Each key is where top_level_key() finds it: the first top-level one, or,
// in a dictionary that cannot be walked up to it, the first one anywhere.
template <class F>
void refs_of_values(const dict_span& s, const char* const* keys, int n, F&& f) {
  int64_t found[4] = {-1, -1, -1, -1};
  size_t lens[4] = {0, 0, 0, 0};
  n = n < 4 ? n : 4;
  for (int i = 0; i < n; i++) lens[i] = std::strlen(keys[i]);
  int left = n;
  int r = walk_top(s.text, s.end, s.start, [&](int64_t p, int64_t pe, int64_t, int64_t) {
    for (int i = 0; i < n; i++)
      if (found[i] < 0 && key_is(s.text, p, pe, keys[i], lens[i])) {
        found[i] = p;
        left--;
      }
    return left == 0;
  });
  for (int i = 0; i < n; i++) {
    int64_t k = found[i];
    if (k < 0 && r < 0) k = top_level_key(s.text, s.end, s.start, keys[i]);
    if (k >= 0) refs_of_value_at(s, keys[i], k, f);
  }
}

// Calls f(n) for each object Form XObject record r carries over from its
// appearance stream: what its /Resources, /Matrix, /Filter and
// /DecodeParms name. A generated one names its font: an object of the
// input, or an inline dictionary whose references count too. Reads only.
template <class F>
void refs_carried_by(const writer& w, int32_t r, F&& f) {
  static const char* const kCarried[] = {"Resources", "Matrix", "Filter", "DecodeParms"};
  const doc& d = *w.d;
  const flatten_plan& pl = *w.plan;
  const xobj_rec& rec = w.xobjs[r];
  if (rec.shared) return;  // an earlier record copies the same appearance
  const plan_item& it = pl.plan_items[rec.item];
  if (it.gen > 0 && static_cast<size_t>(it.gen) <= pl.gen_aps.size()) {
    const gen_font& g = pl.gen_fonts[static_cast<size_t>(pl.gen_aps[it.gen - 1].font)];
    if (g.obj > 0) f(g.obj);
    if (!g.inline_dict.empty())
      for_each_ref_number(g.inline_dict.data(), 0, static_cast<int64_t>(g.inline_dict.size()), f);
    return;
  }
  const obj_entry* a = obj_lookup(&d.obj_index, rec.ap_obj);
  dict_span s;
  if (a && entry_span(d.data, d.size, a, &s)) refs_of_values(s, kCarried, 4, f);
}

struct walker {
  writer* w;
  const doc& d;
  std::vector<uint8_t> reached;
  std::vector<int64_t> todo;
  std::vector<int64_t> page_of;  // object number -> page index, -1

  void reach(int64_t num) {
    if (num < 1 || num > d.max_obj || reached[static_cast<size_t>(num)]) return;
    if (w->plan->omit && w->plan->omit[num]) return;
    reached[static_cast<size_t>(num)] = 1;
    todo.push_back(num);
  }
  void scan(const char* t, int64_t from, int64_t to) {
    for_each_ref_number(t, from, to, [&](int64_t n) { reach(n); });
  }
  // The text the output holds for object num, scanned.
  void scan_object(int64_t num) {
    if (const char* ov = ov_find(w, num)) return scan(ov, 0, static_cast<int64_t>(std::strlen(ov)));
    int64_t p = page_of[static_cast<size_t>(num)];
    if (p >= 0 && w->pages[p].new_page_text) {
      const char* t = w->pages[p].new_page_text;
      return scan(t, 0, static_cast<int64_t>(std::strlen(t)));
    }
    const obj_entry* e = obj_lookup(&d.obj_index, num);
    if (!e) return;
    if (num == d.root_obj && w->plan->remove_form) {
      if (char* cat = catalog_without_form(d, e)) {
        scan(cat, 0, static_cast<int64_t>(std::strlen(cat)));
        std::free(cat);
        return;
      }
    }
    if (e->in_objstm()) return scan(e->text(), 0, e->text_len());
    if (e->is_stream()) {
      // The dictionary only: references are no part of stream data.
      if (e->dict_pos() >= 0 && e->dict_end() > e->dict_pos())
        scan(d.data, e->dict_pos(), e->dict_end());
      return;
    }
    if (e->hdr_pos() >= 0 && e->endobj_pos() > e->hdr_pos()) {
      int64_t kw = find_kw(d.data, d.size, e->hdr_pos(), "obj");
      if (kw >= 0 && kw < e->endobj_pos()) scan(d.data, kw + 3, e->endobj_pos());
    }
  }
};

}  // namespace

std::vector<uint8_t> reachable_objects(writer* w) {
  const doc& d = *w->d;
  walker k{w,
           d,
           std::vector<uint8_t>(static_cast<size_t>(d.max_obj) + 1, 0),
           {},
           std::vector<int64_t>(static_cast<size_t>(d.max_obj) + 1, -1)};
  for (uint32_t p = 0; p < d.pages.count; p++) {
    int64_t num = w->plan->page_plans[p].page_obj;
    if (num >= 1 && num <= d.max_obj && k.page_of[static_cast<size_t>(num)] < 0)
      k.page_of[static_cast<size_t>(num)] = p;
  }
  k.reach(d.root_obj < 1 ? 1 : d.root_obj);
  k.reach(d.info_obj);
  // What the added Form XObjects carry over from their appearance streams:
  // for a form of many widgets, found on threads, each reading its share of
  // the records; reaching is one set whatever the order.
  auto reach = [&k](int64_t n) { k.reach(n); };
  const size_t records = w->xobj_count > 0 ? static_cast<size_t>(w->xobj_count) : 0;
  const unsigned parts = builder_threads(w->threads, records, kMinRecordsForThreads);
  if (parts <= 1) {
    for (size_t r = 0; r < records; r++) refs_carried_by(*w, static_cast<int32_t>(r), reach);
  } else {
    obj_lookup(&d.obj_index, 0);  // its table built before threads read it
    std::vector<std::vector<int64_t>> found(parts);
    std::vector<char> redo(parts, 0);
    for_parts(records, parts, [&](size_t first, size_t last, unsigned part) {
      std::vector<int64_t>& mine = found[part];
      try {
        for (size_t r = first; r < last; r++)
          refs_carried_by(*w, static_cast<int32_t>(r), [&mine](int64_t n) { mine.push_back(n); });
      } catch (const std::bad_alloc&) {
        redo[part] = 1;  // read again below, without a list
      }
    });
    for (unsigned part = 0; part < parts; part++) {
      if (!redo[part]) {
        for (int64_t n : found[part]) k.reach(n);
        continue;
      }
      for (size_t r = records * part / parts; r < records * (part + 1) / parts; r++)
        refs_carried_by(*w, static_cast<int32_t>(r), reach);
    }
  }
  while (!k.todo.empty()) {
    int64_t num = k.todo.back();
    k.todo.pop_back();
    k.scan_object(num);
  }
  return std::move(k.reached);
}

}  // namespace quorvel
