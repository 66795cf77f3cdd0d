#include "emit/reachable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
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
// Below this many objects, threads cost more than they save when reading
// the objects the output does not reach.
constexpr size_t kMinObjectsForThreads = 65536;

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

// The page each page object number belongs to (the first such page), -1
// for other numbers.
std::vector<int64_t> pages_by_number(const writer& w) {
  const doc& d = *w.d;
  std::vector<int64_t> page_of(static_cast<size_t>(d.max_obj) + 1, -1);
  for (uint32_t p = 0; p < d.pages.count; p++) {
    int64_t num = w.plan->page_plans[p].page_obj;
    if (num >= 1 && num <= d.max_obj && page_of[static_cast<size_t>(num)] < 0)
      page_of[static_cast<size_t>(num)] = p;
  }
  return page_of;
}

// Calls f(n) for the input objects that the text page p's rewritten
// dictionary will be made from names, without making it (the exact path
// makes it only as it writes the page): what the page's own dictionary
// names, less the values of its own /Annots when the list changes and of its
// own /Contents when a new content stream replaces them, and the
// annotations kept. The rewrite adds nothing else of the input's but what
// resource objects it copies name, which are written and named in their own
// right, so nothing it names is missed; a dictionary that cannot be walked is
// read whole, which only names more.
template <class F>
void refs_of_page_again(writer* w, uint32_t p, F&& f) {
  const doc& d = *w->d;
  const page_plan& pp = w->plan->page_plans[p];
  const obj_entry* e = obj_lookup(&d.obj_index, pp.page_obj);
  dict_span s;
  if (!e || !entry_span(d.data, d.size, e, &s)) return;
  const bool new_contents = pp.needs_content && !w->pages[p].keep_contents;
  if (pp.annots_changed)
    for (int32_t i = 0; i < pp.kept_count; i++) f(pp.kept[i]);
  if (!pp.annots_changed && !new_contents) return for_each_ref_number(s.text, s.start, s.end, f);
  int64_t from = s.start;
  int r = walk_top(s.text, s.end, s.start, [&](int64_t k, int64_t ke, int64_t, int64_t ve) {
    if ((pp.annots_changed && key_is(s.text, k, ke, "Annots", 6)) ||
        (new_contents && key_is(s.text, k, ke, "Contents", 8))) {
      for_each_ref_number(s.text, from, k, f);
      from = ve;
    }
    return false;
  });
  if (r < 0) from = s.start;
  for_each_ref_number(s.text, from, s.end, f);
}

// Calls f(n) for each reference in the text the output holds for input
// object num: its replacement text, its rewritten page dictionary (see
// refs_of_page_again() for one the exact path makes only as it writes it),
// the catalog without its form, or the object as it stands.
template <class F>
void refs_of_output_text(writer* w, const std::vector<int64_t>& page_of, int64_t num, F&& f) {
  const doc& d = *w->d;
  auto scan = [&f](const char* t, int64_t from, int64_t to) {
    for_each_ref_number(t, from, to, f);
  };
  if (const char* ov = ov_find(w, num)) return scan(ov, 0, static_cast<int64_t>(std::strlen(ov)));
  int64_t p = page_of[static_cast<size_t>(num)];
  if (p >= 0 && w->pages[p].new_page_text) {
    const char* t = w->pages[p].new_page_text;
    return scan(t, 0, static_cast<int64_t>(std::strlen(t)));
  }
  if (p >= 0 && w->pages[p].made_again) return refs_of_page_again(w, static_cast<uint32_t>(p), f);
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
  // The text the output holds for object num, scanned.
  void scan_object(int64_t num) {
    refs_of_output_text(w, page_of, num, [&](int64_t n) { reach(n); });
  }
  // Reaches everything the objects reached so far lead to.
  void walk() {
    while (!todo.empty()) {
      int64_t num = todo.back();
      todo.pop_back();
      scan_object(num);
    }
  }
};

// Calls f(n) for each input object the added Form XObjects carry over from
// their appearance streams: for a form of many widgets, found on threads,
// each reading its share of the records; f is called on the calling thread.
template <class F>
void refs_of_added_objects(writer* w, F&& f) {
  const doc& d = *w->d;
  const size_t records = w->xobj_count > 0 ? static_cast<size_t>(w->xobj_count) : 0;
  const unsigned parts = builder_threads(w->threads, records, kMinRecordsForThreads);
  if (parts <= 1) {
    for (size_t r = 0; r < records; r++) refs_carried_by(*w, static_cast<int32_t>(r), f);
    return;
  }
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
      for (int64_t n : found[part]) f(n);
      continue;
    }
    for (size_t r = records * part / parts; r < records * (part + 1) / parts; r++)
      refs_carried_by(*w, static_cast<int32_t>(r), f);
  }
}

// A walk that starts from the trailer's /Root and /Info.
walker walk_from_trailer(writer* w) {
  const doc& d = *w->d;
  walker k{
      w, d, std::vector<uint8_t>(static_cast<size_t>(d.max_obj) + 1, 0), {}, pages_by_number(*w)};
  k.reach(d.root_obj < 1 ? 1 : d.root_obj);
  k.reach(d.info_obj);
  return k;
}

}  // namespace

std::vector<uint8_t> reachable_objects(writer* w) {
  walker k = walk_from_trailer(w);
  refs_of_added_objects(w, [&k](int64_t n) { k.reach(n); });
  k.walk();
  return std::move(k.reached);
}

std::vector<uint8_t> stale_objects(writer* w) {
  const doc& d = *w->d;
  const uint8_t* omit = w->plan->omit;
  const size_t size = static_cast<size_t>(d.max_obj) + 1;
  // A number the index lacks named nothing in the input either: only the
  // objects the run leaves out make a reference stale, and numbers beyond
  // the largest a PDF may use, which the output never names (the content of
  // such an object moved into a new stream).
  auto left_out = [&](int64_t num) {
    if (num > kLargestObjectNumber) return true;
    return num >= 1 && num <= d.max_obj && omit && omit[num] && obj_lookup(&d.obj_index, num);
  };
  bool any = w->plan->contents_renamed != 0;
  for (uint32_t i = 0; i < d.obj_index.count && !any; i++)
    any = left_out(d.obj_index.items[i].num());
  if (!any) return {};

  // What the output reaches from the trailer and the pages (each of them,
  // even one the catalog's tree would not lead to) stays, whatever it names.
  walker k = walk_from_trailer(w);
  for (uint32_t p = 0; p < d.pages.count; p++) k.reach(w->plan->page_plans[p].page_obj);
  k.walk();
  auto rest = [&](int64_t m) {
    return m >= 1 && m <= d.max_obj && !(omit && omit[m]) && !k.reached[static_cast<size_t>(m)];
  };

  // The rest is copied as it stands (exact output keeps what nothing uses),
  // except what leads, through the rest alone, to an object left out: an
  // object naming one (an /Annots array of a rewritten page, the /Fields
  // of a removed form), and whatever names such an object in turn (a field
  // that only its removed widgets named, holding its /Kids in an array of
  // their own). A large document is read on threads, each reading its
  // share of the index (none of the rest is a page or the catalog, whose
  // texts are made).
  struct share {
    std::vector<std::pair<int64_t, int64_t>> named_by;  // (named, namer), both of the rest
    std::vector<int64_t> naming;                        // objects naming one left out
    bool redo = false;
  };
  auto read_share = [&](size_t first, size_t last, share* out) {
    for (size_t i = first; i < last; i++) {
      const int64_t num = d.obj_index.items[i].num();
      if (!rest(num)) continue;
      bool names_left_out = false;
      refs_of_output_text(w, k.page_of, num, [&](int64_t m) {
        if (left_out(m))
          names_left_out = true;
        else if (rest(m))
          out->named_by.emplace_back(m, num);
      });
      if (names_left_out) out->naming.push_back(num);
    }
  };
  const size_t count = d.obj_index.count;
  const unsigned parts = builder_threads(w->threads, count, kMinObjectsForThreads);
  std::vector<share> shares(parts);
  if (parts <= 1) {
    read_share(0, count, &shares[0]);
  } else {
    obj_lookup(&d.obj_index, 0);  // its table built before threads read it
    for_parts(count, parts, [&](size_t first, size_t last, unsigned part) {
      try {
        read_share(first, last, &shares[part]);
      } catch (const std::bad_alloc&) {
        shares[part].redo = true;  // read again below, on this thread
      }
    });
    for (unsigned part = 0; part < parts; part++) {
      if (!shares[part].redo) continue;
      shares[part] = share{};
      read_share(count * part / parts, count * (part + 1) / parts, &shares[part]);
    }
  }
  std::vector<uint8_t> stale(size, 0);
  std::vector<std::pair<int64_t, int64_t>> named_by;
  std::vector<int64_t> todo;
  for (share& sh : shares) {
    for (int64_t num : sh.naming)
      if (!stale[static_cast<size_t>(num)]) {
        stale[static_cast<size_t>(num)] = 1;
        todo.push_back(num);
      }
    if (named_by.empty())
      named_by.swap(sh.named_by);
    else
      named_by.insert(named_by.end(), sh.named_by.begin(), sh.named_by.end());
    sh = share{};
  }
  if (todo.empty()) return {};
  std::sort(named_by.begin(), named_by.end());
  while (!todo.empty()) {
    const int64_t m = todo.back();
    todo.pop_back();
    auto it = std::lower_bound(named_by.begin(), named_by.end(), std::make_pair(m, int64_t{-1}));
    for (; it != named_by.end() && it->first == m; ++it) {
      if (stale[static_cast<size_t>(it->second)]) continue;
      stale[static_cast<size_t>(it->second)] = 1;
      todo.push_back(it->second);
    }
  }

  // The added Form XObjects carry over what their appearance streams'
  // /Resources (...) name: that stays too, and what it names. Only a stale
  // appearance (or one left out) can carry over a stale object: one the walk
  // reached has had its dictionary read, and one of the rest that is not
  // stale leads to nothing stale. A generated appearance names its font.
  auto keep = [&](int64_t m) {
    if (m < 1 || m > d.max_obj || !stale[static_cast<size_t>(m)]) return;
    stale[static_cast<size_t>(m)] = 0;
    todo.push_back(m);
  };
  for (int32_t r = 0; r < w->xobj_count; r++) {
    const xobj_rec& rec = w->xobjs[r];
    const int64_t ap = rec.ap_obj;
    const bool generated = rec.item >= 0 && w->plan->plan_items[rec.item].gen > 0;
    if (generated ||
        (ap >= 1 && ap <= d.max_obj && ((omit && omit[ap]) || stale[static_cast<size_t>(ap)])))
      refs_carried_by(*w, r, keep);
  }
  while (!todo.empty()) {
    const int64_t m = todo.back();
    todo.pop_back();
    refs_of_output_text(w, k.page_of, m, keep);
  }
  return stale;
}

}  // namespace quorvel
