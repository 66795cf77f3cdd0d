// Page resource merging: the names a rewritten page's new content uses are
// added to the resources the page uses, inline in its dictionary or through
// replacement texts (overrides) of the resource objects it refers to.
#include "emit/resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/heap_text.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "syntax/vec.h"

namespace quorvel {

namespace {

// How far up the page tree a page's inherited resources are looked for.
constexpr int kMaxInheritLevels = 64;

// One entry text «/Key value», split: the key without its slash, and the
// value without surrounding whitespace (both point into the entry).
struct entry_parts {
  const char* key;
  size_t klen;
  const char* val;
  size_t vlen;
};

bool split_entry(const char* entry, entry_parts* out) {
  int64_t elen = static_cast<int64_t>(std::strlen(entry));
  if (elen < 2 || entry[0] != '/') return false;
  int64_t ke = name_token_end(entry, elen, 0);
  int64_t vs = skip_ws(entry, ke, elen);
  int64_t ve = elen;
  while (ve > vs && is_pdf_ws(static_cast<unsigned char>(entry[ve - 1]))) ve--;
  if (ke < 2 || ve == vs) return false;
  *out =
      entry_parts{entry + 1, static_cast<size_t>(ke - 1), entry + vs, static_cast<size_t>(ve - vs)};
  return true;
}

// Whether the dictionary at ds in t[0, len) already has an entry with the
// entry's key. A dictionary must not hold a key twice: with the same value
// the entry is there already, and with another value the one present is what
// the page's own content means by that name. A dictionary that cannot be
// walked is searched flat for the key.
bool dict_has_key(const char* t, int64_t len, int64_t ds, const entry_parts& e) {
  if (ds >= len) return false;
  // Quick rejection without walking: the key's bytes, with its slash, ending
  // where a name ends. Resource dictionaries shared by many pages grow long,
  // and most entries are new.
  const char* pat = e.key - 1;  // the entry's '/'
  size_t plen = e.klen + 1;
  bool candidate = false;
  for (const char* from = t + ds; !candidate;) {
    size_t left = static_cast<size_t>(t + len - from);
    const void* hit = memmem(from, left, pat, plen);
    if (!hit) break;
    int64_t after = (static_cast<const char*>(hit) - t) + static_cast<int64_t>(plen);
    candidate = after >= len || !is_name_char(at(t, after));
    from = static_cast<const char*>(hit) + 1;
  }
  if (!candidate) return false;

  int r = walk_top(t, len, ds, [&](int64_t p, int64_t pe, int64_t, int64_t) {
    return key_is(t, p, pe, e.key, e.klen);
  });
  if (r >= 0) return r == 1;
  char small[64];
  char* key = e.klen < sizeof small ? small : static_cast<char*>(std::malloc(e.klen + 1));
  if (!key) return true;  // cannot tell: adding nothing keeps the dictionary valid
  std::memcpy(key, e.key, e.klen);
  key[e.klen] = '\0';
  bool found = find_name(t, len, ds, len, key) >= 0;
  if (key != small) std::free(key);
  return found;
}

// A growable heap text for building additions; a failed growth marks it bad
// and further appends do nothing.
struct htext {
  char* s = nullptr;
  size_t len = 0;
  size_t cap = 0;
  bool bad = false;
  htext() = default;
  htext(const htext&) = delete;
  htext& operator=(const htext&) = delete;
  ~htext() { std::free(s); }
  void add(const char* p, size_t n) {
    if (bad) return;
    if (!vec_reserve(&s, &cap, len + n + 1, size_t{64})) {
      bad = true;
      return;
    }
    std::memcpy(s + len, p, n);
    len += n;
    s[len] = '\0';
  }
  void add(const char* z) { add(z, std::strlen(z)); }
  bool usable() const { return !bad && len > 0; }
  // Hands the text over to the caller (null when unusable).
  char* release() {
    char* r = usable() ? s : nullptr;
    if (!r) std::free(s);
    s = nullptr;
    len = cap = 0;
    return r;
  }
};

// The keys of a list of entries seen so far, in a table open to every slot:
// a page's list of a few hundred entries takes no allocation, where a node
// per key would cost one each.
class key_set {
 public:
  explicit key_set(int n) {
    size_t cap = 16;
    while (cap < 2 * static_cast<size_t>(n > 0 ? n : 0)) cap <<= 1;
    if (cap <= kOnStack) {
      slots_ = on_stack_;
    } else {
      heap_.resize(cap);
      slots_ = heap_.data();
    }
    for (size_t i = 0; i < cap; i++) slots_[i] = slot{nullptr, 0};
    mask_ = cap - 1;
  }
  // False when the key was seen before.
  bool insert(const char* key, size_t len) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t k = 0; k < len; k++)
      h = (h ^ static_cast<unsigned char>(key[k])) * 1099511628211ull;
    for (size_t i = static_cast<size_t>(h) & mask_;; i = (i + 1) & mask_) {
      slot& sl = slots_[i];
      if (!sl.key) {
        sl = slot{key, len};
        return true;
      }
      if (sl.len == len && std::memcmp(sl.key, key, len) == 0) return false;
    }
  }

 private:
  struct slot {
    const char* key;
    size_t len;
  };
  static constexpr size_t kOnStack = 512;
  slot on_stack_[kOnStack];  // only the slots in use are set
  std::vector<slot> heap_;
  slot* slots_;
  size_t mask_;
};

// The entries of one category that are to be added: those whose key is
// neither in the dictionary at ds (t[0, len), when given) nor taken by an
// earlier entry of the list, appended to out as « E » each (the first one of a new category
// without its leading blank, see res_merge). Returns how many were taken.
int collect_new_entries(const char* t, int64_t len, int64_t ds, const char* const* entries, int n,
                        bool first_bare, htext* out) {
  int taken = 0;
  key_set seen(n);
  for (int i = 0; i < n; i++) {
    entry_parts e;
    if (!split_entry(entries[i], &e)) continue;
    if (t && dict_has_key(t, len, ds, e)) continue;
    // A key given twice in the list is taken once: the first entry wins.
    if (!seen.insert(e.key, e.klen)) continue;
    if (!(first_bare && taken == 0)) out->add(" ");
    out->add(entries[i]);
    out->add(" ");
    taken++;
  }
  return taken;
}

int32_t ov_pos(const writer* w, int64_t num, bool* found) {
  int32_t lo = 0, hi = w->ov_count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (w->ov_objs[mid] < num)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = lo < w->ov_count && w->ov_objs[lo] == num;
  return lo;
}

// Stores text (owned) as num's override, replacing a listed text.
void ov_set(writer* w, int64_t num, char* text) {
  bool found;
  int32_t i = ov_pos(w, num, &found);
  if (found) {
    std::free(w->ov_texts[i]);
    w->ov_texts[i] = text;
  } else {
    ov_add(w, num, text);
  }
}

// Queues one entry for resource object num (kind 0) or category object num
// (kind 1). When memory runs out the entry is lost, as a failed merge would
// lose it.
void defer_pair(writer* w, int64_t num, int32_t kind, const char* category, const char* entry) {
  if (!category || !entry) return;
  size_t cl = std::strlen(category), el = std::strlen(entry);
  char* pair = static_cast<char*>(std::malloc(cl + el + 2));
  if (!pair) return;
  std::memcpy(pair, category, cl + 1);
  std::memcpy(pair + cl + 1, entry, el + 1);
  res_pending r{num, kind, w->pend_count, pair};
  if (!vec_push(&w->pend, &w->pend_count, &w->pend_capacity, r, int32_t{64})) std::free(pair);
}

// A heap copy of object num's resource dictionary to extend: its listed
// override, else its dictionary from the input. Null when the object is
// missing, has no dictionary, or is a stream (writing its dictionary alone
// in place of the object would drop its data).
char* object_dict_copy(const writer* w, int64_t num) {
  if (const char* listed = ov_find(w, num)) return heap_strdup(listed);
  const doc& d = *w->d;
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  if (!e || e->is_stream()) return nullptr;
  dict_span s;
  if (!entry_span(d.data, d.size, e, &s)) return nullptr;
  return dict_text_at(s.text, s.end, skip_ws(s.text, s.start, s.end));
}

// The object the resource value at q (a digit) refers to, when it is a
// reference «N G R» to a dictionary that can be extended (its entries walked
// to its close); 0 otherwise (a number, or a reference to an object the file
// lacks, that is no dictionary or a damaged one: such a value names no
// resources a reader finds, and an addition to it would be lost; or to a
// page or a page-tree node, whose own text the writer makes).
int64_t resource_object_at(const writer* w, const char* t, int64_t end, int64_t q) {
  int64_t n = parse_int_at(t, end, &q);
  if (n <= 0 || ref_tail(t, end, q, true) < 0) return 0;
  if (ov_find(w, n)) return n;
  const doc& d = *w->d;
  const obj_entry* e = obj_lookup(&d.obj_index, n);
  dict_span s;
  if (!e || e->is_stream() || !entry_span(d.data, d.size, e, &s)) return 0;
  if (obj_type(d.data, d.size, e, e->text(), e->text_len()) != 0) return 0;
  const int64_t b = skip_ws(s.text, s.start, s.end);
  return walk_top(s.text, s.end, b, [](int64_t, int64_t, int64_t, int64_t) { return false; }) == 0
             ? n
             : 0;
}

// Extends resource object num with all pairs. The result replaces the
// object's listed text, or becomes its first override; an unchanged copy is
// not listed.
void extend_resource_object(writer* w, int64_t num, const res_pair* pairs, int count) {
  if (w->pend_defer) {
    for (int i = 0; i < count; i++) defer_pair(w, num, 0, pairs[i].category, pairs[i].entry);
    return;
  }
  char* t = object_dict_copy(w, num);
  if (!t) return;
  size_t before = std::strlen(t);
  bool listed = ov_find(w, num) != nullptr;
  t = res_merge(w, t, pairs, count);
  if (!t) return;
  // Additions only lengthen the text; the same length means nothing was
  // added (and a category object extended on the way was listed by itself).
  if (!listed && std::strlen(t) == before && !ov_find(w, num)) {
    std::free(t);
    return;
  }
  ov_set(w, num, t);
}

// Adds the n entries to the category object num, as in «/XObject 30 0 R».
void extend_category_object(writer* w, int64_t num, const char* category,
                            const char* const* entries, int n) {
  if (w->pend_defer) {
    for (int i = 0; i < n; i++) defer_pair(w, num, 1, category, entries[i]);
    return;
  }
  char* t = object_dict_copy(w, num);
  if (!t) return;
  htext add;
  collect_new_entries(t, static_cast<int64_t>(std::strlen(t)), 0, entries, n, false, &add);
  size_t before = std::strlen(t);
  if (add.usable()) t = dict_append_before_close(t, add.s);
  if (std::strlen(t) == before) {
    std::free(t);
    return;
  }
  ov_set(w, num, t);
}

// The object number of the reference value of the top-level key in the
// dictionary span, or -1.
int64_t ref_value(const dict_span& s, const char* key) {
  int64_t p = top_level_key(s.text, s.end, s.start, key);
  if (p < 0) return -1;
  int64_t q = skip_ws(s.text, p + 1 + static_cast<int64_t>(std::strlen(key)), s.end);
  if (q >= s.end || !is_digit(at(s.text, q))) return -1;
  return parse_int_at(s.text, s.end, &q);
}

// What the walk up the page tree asks of a node, found once per node: a
// flat page tree has one node whose /Kids lists every page, and reading its
// keys again for each page would cost the length of that list per page.
const tree_node& node_keys(writer* w, int64_t num) {
  auto it = w->tree_nodes.find(num);
  if (it != w->tree_nodes.end()) return it->second;
  tree_node n;
  const doc& d = *w->d;
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  if (e && entry_span(d.data, d.size, e, &n.span)) {
    n.ok = true;
    const dict_span& s = n.span;
    int64_t parent_key = -1;
    int walked = walk_top(s.text, s.end, s.start, [&](int64_t p, int64_t pe, int64_t, int64_t) {
      if (n.resources_key < 0 && key_is(s.text, p, pe, "Resources", 9)) n.resources_key = p;
      if (parent_key < 0 && key_is(s.text, p, pe, "Parent", 6)) parent_key = p;
      return n.resources_key >= 0 && parent_key >= 0;
    });
    if (walked < 0) {  // not walkable: as top_level_key() answers then
      n.resources_key = find_name(s.text, s.end, s.start, s.end, "Resources");
      parent_key = find_name(s.text, s.end, s.start, s.end, "Parent");
    }
    if (parent_key >= 0) {
      int64_t q = skip_ws(s.text, parent_key + 7, s.end);
      if (q < s.end && is_digit(at(s.text, q))) n.parent = parse_int_at(s.text, s.end, &q);
    }
  }
  return w->tree_nodes.emplace(num, n).first->second;
}

// Calls f(span, position of its top-level /Resources key or -1) for each
// ancestor of the page along /Parent, nearest first, until f returns true:
// at most 64 of them, a cycle or an ancestor that is missing or has no
// dictionary ending the walk. Returns whether f did.
template <class F>
bool walk_ancestors(writer* w, const dict_span& page, F f) {
  int64_t seen[kMaxInheritLevels];
  int nseen = 0;
  int64_t parent = ref_value(page, "Parent");
  while (parent > 0 && nseen < kMaxInheritLevels) {
    for (int i = 0; i < nseen; i++)
      if (seen[i] == parent) return false;
    seen[nseen++] = parent;
    const tree_node& n = node_keys(w, parent);
    if (!n.ok) return false;
    if (f(n.span, n.resources_key)) return true;
    parent = n.parent;
  }
  return false;
}

// Gives the page the resource dictionary res (owned) as its own /Resources:
// a present value (one that names no usable resources) is replaced, else the
// entry is added.
char* set_page_resources(char* page_text, char* res) {
  if (!res) return page_text;
  int64_t plen = static_cast<int64_t>(std::strlen(page_text));
  int64_t k = top_level_key(page_text, plen, 0, "Resources");
  if (k >= 0) {
    int64_t q = skip_ws(page_text, k + 10, plen);
    int64_t e = q < plen ? value_end(page_text, plen, q) : -1;
    if (e > q) page_text = text_splice(page_text, q, e, res);
  } else if (char* add = heap_printf(" /Resources %s", res)) {
    page_text = dict_append_before_close(page_text, add);
    std::free(add);
  }
  std::free(res);
  return page_text;
}

// A page without usable resources of its own: the pairs go to the resources
// it inherits, or to a new inline dictionary of its own. A page that names
// resources which are none (`own_value`: /Resources 5, or a reference to a
// missing object) is given the inherited ones, as readers that pass over
// such a value read the page: a value left in place would hide them, and
// the pairs with them, from readers that take the page's own.
char* inherited_resources(writer* w, char* page_text, const dict_span& page, const res_pair* pairs,
                          int count, bool own_value) {
  char* result = page_text;
  bool done = walk_ancestors(w, page, [&](const dict_span& s, int64_t k) {
    if (k < 0) return false;
    int64_t q = skip_ws(s.text, k + 10, s.end);
    if (q < s.end && is_digit(at(s.text, q))) {
      const int64_t n = resource_object_at(w, s.text, s.end, q);
      if (n <= 0) return false;
      extend_resource_object(w, n, pairs, count);
      if (own_value)
        result = set_page_resources(
            page_text, heap_printf("%lld %lld R", static_cast<long long>(n),
                                   static_cast<long long>(gen_of(&w->d->obj_index, n))));
      return true;
    }
    if (q + 1 < s.end && s.text[q] == '<' && s.text[q + 1] == '<') {
      // The ancestor's own dictionary cannot be changed for this page
      // alone: the page gets a copy of it, so its existing content still
      // finds every name it used, with the pairs added.
      char* r = dict_text_at(s.text, s.end, q);
      if (r) result = set_page_resources(page_text, res_merge(w, r, pairs, count));
      return true;
    }
    return false;
  });
  if (done) return result;
  char* r = heap_strdup("<< >>");
  if (!r) return page_text;
  return set_page_resources(page_text, res_merge(w, r, pairs, count));
}

// The dictionary that the value of top-level `key` of the dictionary span s
// stands for (its key at k when known, -2 to look it up): written inline, or
// the object it refers to (in the input). False when there is none.
bool value_dict(const doc& d, const dict_span& s, const char* key, dict_span* out, int64_t k = -2) {
  if (k == -2) k = top_level_key(s.text, s.end, s.start, key);
  if (k < 0) return false;
  int64_t q = skip_ws(s.text, k + 1 + static_cast<int64_t>(std::strlen(key)), s.end);
  if (q + 1 < s.end && s.text[q] == '<' && s.text[q + 1] == '<') {
    *out = dict_span{s.text, q, s.end};
    return true;
  }
  if (q >= s.end || !is_digit(at(s.text, q))) return false;
  int64_t n = parse_int_at(s.text, s.end, &q);
  const obj_entry* e = n > 0 ? obj_lookup(&d.obj_index, n) : nullptr;
  return e && entry_span(d.data, d.size, e, out);
}

}  // namespace

char* ov_find(const writer* w, int64_t num) {
  bool found;
  int32_t i = ov_pos(w, num, &found);
  return found ? w->ov_texts[i] : nullptr;
}

void ov_add(writer* w, int64_t num, char* text) {
  bool found;
  int32_t i = ov_pos(w, num, &found);
  if (found) {
    std::free(text);
    return;
  }
  // Both arrays are at least as long as the capacity says.
  int32_t cap_objs = w->ov_capacity, cap_texts = w->ov_capacity;
  uint64_t need = static_cast<uint64_t>(w->ov_count) + 1;
  if (!vec_reserve(&w->ov_objs, &cap_objs, need, int32_t{8}) ||
      !vec_reserve(&w->ov_texts, &cap_texts, need, int32_t{8})) {
    std::free(text);
    return;
  }
  w->ov_capacity = std::min(cap_objs, cap_texts);
  size_t tail = static_cast<size_t>(w->ov_count - i);
  std::memmove(w->ov_objs + i + 1, w->ov_objs + i, tail * sizeof(int64_t));
  std::memmove(w->ov_texts + i + 1, w->ov_texts + i, tail * sizeof(char*));
  w->ov_objs[i] = num;
  w->ov_texts[i] = text;
  w->ov_count++;
}

char* res_merge(writer* w, char* text, const res_pair* pairs, int count) {
  if (!text) return nullptr;
  if (count <= 0) return text;
  // All pairs of one call are applied in one pass over the text: each
  // category is located once and receives all its entries at once. The
  // result is the text that adding the pairs one by one would give: a new
  // category is created by its first entry, later ones join it, and an entry
  // whose key is present already (or given twice) is not added, so that no
  // key is ever held twice.
  struct category {
    const char* name;
    int64_t key, val, val_end;
    int npairs;
  };
  std::vector<category> cats;
  std::vector<int> of(static_cast<size_t>(count), -1);
  std::vector<const char*> sel;  // the entries of one category
  cats.reserve(static_cast<size_t>(count));
  sel.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    const char* name = pairs[i].category;
    if (!name || !pairs[i].entry || !name[0]) continue;
    size_t c = 0;
    while (c < cats.size() && std::strcmp(cats[c].name, name) != 0) c++;
    if (c == cats.size()) cats.push_back(category{name, -1, -1, -1, 0});
    of[static_cast<size_t>(i)] = static_cast<int>(c);
    cats[c].npairs++;
  }
  const int ncat = static_cast<int>(cats.size());

  const int64_t len = static_cast<int64_t>(std::strlen(text));
  int unfound = ncat;
  int walked = walk_top(text, len, 0, [&](int64_t p, int64_t pe, int64_t v, int64_t ve) {
    for (int c = 0; c < ncat; c++) {
      if (cats[c].key >= 0 || !key_is(text, p, pe, cats[c].name, std::strlen(cats[c].name)))
        continue;
      cats[c].key = p;
      cats[c].val = v;
      cats[c].val_end = ve;
      return --unfound == 0;
    }
    return false;
  });
  if (walked < 0) {
    for (int c = 0; c < ncat; c++) {
      if (cats[c].key >= 0) continue;
      cats[c].key = find_name(text, len, 0, len, cats[c].name);
      if (cats[c].key >= 0)
        cats[c].val =
            skip_ws(text, cats[c].key + 1 + static_cast<int64_t>(std::strlen(cats[c].name)), len);
    }
  }

  // Insertions into the text: at most one per category, plus the new
  // categories before the final ">>".
  struct edit {
    int64_t pos;
    char* s;
    size_t len;
  };
  std::vector<edit> edits(static_cast<size_t>(ncat) + 1);
  int nedits = 0;
  htext created;
  for (int c = 0; c < ncat; c++) {
    sel.clear();
    for (int i = 0; i < count; i++)
      if (of[static_cast<size_t>(i)] == c) sel.push_back(pairs[i].entry);
    const int n = static_cast<int>(sel.size());
    const category& k = cats[static_cast<size_t>(c)];
    if (k.key < 0) {
      htext sub;
      sub.add(" /");
      sub.add(k.name);
      sub.add(" << ");
      if (collect_new_entries(nullptr, 0, 0, sel.data(), n, true, &sub) > 0) {
        sub.add(">>");
        if (!sub.bad) created.add(sub.s, sub.len);
      }
      continue;
    }
    if (k.val >= len) continue;
    if (k.val + 1 < len && text[k.val] == '<' && text[k.val + 1] == '<') {
      int64_t close =
          (k.val_end >= k.val + 4 && text[k.val_end - 2] == '>' && text[k.val_end - 1] == '>')
              ? k.val_end - 2
              : find_dict_close(text, k.val, len);
      if (close < 0) continue;
      htext ins;
      collect_new_entries(text, close + 2, k.val, sel.data(), n, false, &ins);
      size_t ilen = ins.len;
      if (char* t = ins.release()) edits[nedits++] = edit{close, t, ilen};
    } else if (is_digit(at(text, k.val))) {
      int64_t q = k.val;
      int64_t m = parse_int_at(text, len, &q);
      if (m > 0) extend_category_object(w, m, k.name, sel.data(), n);
    }
  }
  if (len >= 2 && text[len - 2] == '>' && text[len - 1] == '>') {
    size_t clen = created.len;
    if (char* t = created.release()) edits[nedits++] = edit{len - 2, t, clen};
  }

  // Apply the insertions in position order; ties keep their order, so new
  // categories come after an insertion at the same place.
  for (int i = 1; i < nedits; i++)
    for (int j = i; j > 0 && edits[j - 1].pos > edits[j].pos; j--)
      std::swap(edits[j - 1], edits[j]);
  size_t total = static_cast<size_t>(len);
  for (int i = 0; i < nedits; i++) total += edits[i].len;
  char* out = nedits > 0 ? static_cast<char*>(std::malloc(total + 1)) : nullptr;
  if (out) {
    size_t o = 0;
    int64_t from = 0;
    for (int i = 0; i < nedits; i++) {
      std::memcpy(out + o, text + from, static_cast<size_t>(edits[i].pos - from));
      o += static_cast<size_t>(edits[i].pos - from);
      std::memcpy(out + o, edits[i].s, edits[i].len);
      o += edits[i].len;
      from = edits[i].pos;
    }
    std::memcpy(out + o, text + from, static_cast<size_t>(len - from) + 1);
    std::free(text);
    text = out;
  }
  for (int i = 0; i < nedits; i++) std::free(edits[static_cast<size_t>(i)].s);
  return text;
}

char* page_add_resources(writer* w, char* page_text, const dict_span& page, const res_pair* pairs,
                         int count) {
  if (count <= 0 || !page_text) return page_text;
  int64_t k = top_level_key(page.text, page.end, page.start, "Resources");
  int64_t q = k >= 0 ? skip_ws(page.text, k + 10, page.end) : page.end;
  if (q < page.end && is_digit(at(page.text, q))) {
    const int64_t n = resource_object_at(w, page.text, page.end, q);
    if (n > 0) {
      extend_resource_object(w, n, pairs, count);
      return page_text;  // it still refers to n
    }
    return inherited_resources(w, page_text, page, pairs, count, true);
  } else if (q + 1 < page.end && page.text[q] == '<' && page.text[q + 1] == '<') {
    int64_t plen = static_cast<int64_t>(std::strlen(page_text));
    int64_t pk = top_level_key(page_text, plen, 0, "Resources");
    if (pk < 0) return page_text;
    int64_t pq = skip_ws(page_text, pk + 10, plen);
    char* r = dict_text_at(page_text, plen, pq);
    if (!r) return page_text;
    r = res_merge(w, r, pairs, count);
    if (!r) return page_text;
    int64_t e = skip_pdf_value(page_text, plen, pq);
    if (e < 0) {
      std::free(r);
      return page_text;
    }
    page_text = text_splice(page_text, pq, e, r);
    std::free(r);
    return page_text;
  }
  return inherited_resources(w, page_text, page, pairs, count, k >= 0);
}

void res_finish(writer* w) {
  w->pend_defer = 0;
  res_pending* p = w->pend;
  const int32_t n = w->pend_count;
  // Resource dictionaries first (extending one may extend the category
  // objects it refers to), then the category objects that pages named
  // directly; each object in one merge, its entries in arrival order.
  std::stable_sort(p, p + n, [](const res_pending& a, const res_pending& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.obj < b.obj;
  });
  std::vector<res_pair> pairs;
  std::vector<const char*> ents;
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    pairs.clear();
    ents.clear();
    while (j < n && p[j].kind == p[i].kind && p[j].obj == p[i].obj) {
      const char* entry = p[j].pair + std::strlen(p[j].pair) + 1;
      pairs.push_back(res_pair{p[j].pair, entry});
      ents.push_back(entry);
      j++;
    }
    if (p[i].kind == 0)
      extend_resource_object(w, p[i].obj, pairs.data(), static_cast<int>(pairs.size()));
    else
      extend_category_object(w, p[i].obj, p[i].pair, ents.data(), static_cast<int>(ents.size()));
    i = j;
  }
  for (int32_t i = 0; i < n; i++) std::free(p[i].pair);
  std::free(w->pend);
  w->pend = nullptr;
  w->pend_count = w->pend_capacity = 0;
}

bool page_resources_have(writer* w, const dict_span& page, const char* category, const char* key) {
  const doc& d = *w->d;
  dict_span res;
  bool found = value_dict(d, page, "Resources", &res);
  if (!found)
    found = walk_ancestors(w, page, [&](const dict_span& s, int64_t k) {
      return value_dict(d, s, "Resources", &res, k);
    });
  dict_span cat;
  if (!found || !value_dict(d, res, category, &cat)) return false;
  return top_level_key(cat.text, cat.end, skip_ws(cat.text, cat.start, cat.end), key) >= 0;
}

}  // namespace quorvel
