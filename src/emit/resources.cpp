#include "emit/resources.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "syntax/dict.h"
#include "syntax/scan.h"
#include "syntax/scan_internal.h"

namespace quorvel {

namespace {

inline unsigned char at(const char* t, int64_t i) { return static_cast<unsigned char>(t[i]); }

// How far up the page tree a page's inherited resources are looked for.
constexpr int kMaxInheritLevels = 64;

// A formatted heap text (malloc), or null when memory runs out. Entries are
// short, but nothing here limits their length.
__attribute__((format(printf, 1, 2))) char* heap_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  char* s = n >= 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1)) : nullptr;
  if (s) std::vsnprintf(s, static_cast<size_t>(n) + 1, fmt, again);
  va_end(again);
  return s;
}

char* heap_copy(const char* s) {
  size_t n = std::strlen(s);
  char* c = static_cast<char*>(std::malloc(n + 1));
  if (c) std::memcpy(c, s, n + 1);
  return c;
}

// Replaces text[from, to) by ins. Takes ownership of text and returns the
// text to use from now on: the new one, or text itself unchanged when memory
// runs out.
char* splice(char* text, int64_t from, int64_t to, const char* ins) {
  size_t n = std::strlen(text);
  size_t a = std::strlen(ins);
  size_t f = static_cast<size_t>(from), t = static_cast<size_t>(to);
  char* s = static_cast<char*>(std::malloc(n - (t - f) + a + 1));
  if (!s) return text;
  std::memcpy(s, text, f);
  std::memcpy(s + f, ins, a);
  std::memcpy(s + f + a, text + t, n - t + 1);
  std::free(text);
  return s;
}

bool is_delim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// End of the name token whose '/' is at p: the first whitespace or delimiter
// byte after it. Wider than the name characters of the scanner, so that keys
// and values such as /Im.1 or /A#20B are passed over whole.
int64_t name_token_end(const char* t, int64_t len, int64_t p) {
  int64_t q = p + 1;
  while (q < len && !is_pdf_ws(at(t, q)) && !is_delim(at(t, q))) q++;
  return q;
}

// First position in [i, end) whose byte is '<', '>' or '(', or end. Eight
// bytes at a time: resource dictionaries shared by many pages grow long, and
// they are passed over once per page.
int64_t next_dict_byte(const char* t, int64_t i, int64_t end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto has_zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  while (i + 8 <= end) {
    uint64_t x;
    std::memcpy(&x, t + i, 8);
    // '<' (0x3C) and '>' (0x3E) both become 0x3E with bit 1 set.
    if (has_zero((x | 0x0202020202020202ull) ^ 0x3E3E3E3E3E3E3E3Eull) ||
        has_zero(x ^ 0x2828282828282828ull))
      break;
    i += 8;
  }
  while (i < end && t[i] != '<' && t[i] != '>' && t[i] != '(') i++;
  return i;
}

// The same walk as the scanner's dictionary pass-over («<<» and «>>» pairs
// counted, literal strings passed over, each examined byte needing one more
// after it), jumping over the bytes that cannot change it.
int64_t skip_dictionary_fast(const char* t, int64_t len, int64_t pos) {
  int64_t depth = 0;
  int64_t i = pos;
  while (i + 1 < len) {
    i = next_dict_byte(t, i, len - 1);
    if (i + 1 >= len) break;
    if (t[i] == '<' && t[i + 1] == '<') {
      depth++;
      i += 2;
    } else if (t[i] == '>' && t[i + 1] == '>') {
      depth--;
      i += 2;
      if (depth == 0) return i;
    } else if (t[i] == '(') {
      int64_t e = skip_literal_string(t, len, i);
      i = e < 0 ? len : e;
    } else {
      i++;
    }
  }
  return -1;
}

int64_t value_end(const char* t, int64_t len, int64_t p) {
  if (t[p] == '/') return name_token_end(t, len, p);
  if (t[p] == '<' && p + 1 < len && t[p + 1] == '<') return skip_dictionary_fast(t, len, p);
  return skip_pdf_value(t, len, p);
}

// Walks the top-level entries of the dictionary that starts at ds (after
// whitespace), calling f(key_pos, key_end, value_pos, value_end) for each
// until f returns true. Returns 1 when f returned true, 0 when the
// dictionary closed first, -1 when it could not be walked.
template <class F>
int walk_top(const char* t, int64_t len, int64_t ds, F f) {
  ds = skip_ws(t, ds, len);
  if (ds + 1 >= len || t[ds] != '<' || t[ds + 1] != '<') return -1;
  int64_t p = ds + 2;
  for (;;) {
    p = skip_ws(t, p, len);
    if (p >= len) return -1;
    if (t[p] == '>') return (p + 1 < len && t[p + 1] == '>') ? 0 : -1;
    if (t[p] != '/') return -1;
    int64_t ke = name_token_end(t, len, p);
    int64_t v = skip_ws(t, ke, len);
    if (v >= len) return -1;
    int64_t ve = value_end(t, len, v);
    if (ve <= v) return -1;
    if (f(p, ke, v, ve)) return 1;
    p = ve;
  }
}

bool key_is(const char* t, int64_t p, int64_t ke, const char* key, size_t k) {
  return static_cast<size_t>(ke - p - 1) == k && std::memcmp(t + p + 1, key, k) == 0;
}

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
    if (len + n + 1 > cap) {
      size_t c = cap ? cap : 64;
      while (c < len + n + 1) c *= 2;
      char* g = static_cast<char*>(std::realloc(s, c));
      if (!g) {
        bad = true;
        return;
      }
      s = g;
      cap = c;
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

// The entries of one category that are to be added: those whose key is
// neither in the dictionary at ds (t[0, len), when given) nor taken by an
// earlier entry of the list, appended to out as « E » each (the first one of a new category
// without its leading blank, see res_merge). Returns how many were taken.
int collect_new_entries(const char* t, int64_t len, int64_t ds, const char* const* entries,
                        const int* pairs, int npairs, bool first_bare, htext* out) {
  int taken = 0;
  std::unordered_set<std::string_view> seen;
  seen.reserve(static_cast<size_t>(npairs));
  for (int i = 0; i < npairs; i++) {
    entry_parts e;
    if (!split_entry(entries[pairs[i]], &e)) continue;
    if (t && dict_has_key(t, len, ds, e)) continue;
    // A key given twice in the list is taken once: the first entry wins.
    if (!seen.insert(std::string_view(e.key, e.klen)).second) continue;
    if (!(first_bare && taken == 0)) out->add(" ");
    out->add(entries[pairs[i]]);
    out->add(" ");
    taken++;
  }
  return taken;
}

int32_t ov_pos(const fl_state* st, int64_t num, bool* found) {
  int32_t lo = 0, hi = st->ov_count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (st->ov_objs[mid] < num)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = lo < st->ov_count && st->ov_objs[lo] == num;
  return lo;
}

// Stores text (owned) as num's override, replacing a listed text.
void ov_set(fl_state* st, int64_t num, char* text) {
  bool found;
  int32_t i = ov_pos(st, num, &found);
  if (found) {
    std::free(st->ov_texts[i]);
    st->ov_texts[i] = text;
  } else {
    ov_add(st, num, text);
  }
}

// Queues one entry for resource object num (kind 0) or category object num
// (kind 1). When memory runs out the entry is lost, as a failed merge would
// lose it.
void defer_pair(fl_state* st, int64_t num, int32_t kind, const char* category,
                const char* entry) {
  if (!category || !entry) return;
  if (st->pend_count == st->pend_capacity) {
    int64_t cap = st->pend_capacity ? int64_t{st->pend_capacity} * 2 : 64;
    if (cap > INT32_MAX) return;
    void* p = std::realloc(st->pend, static_cast<size_t>(cap) * sizeof(res_pending));
    if (!p) return;
    st->pend = static_cast<res_pending*>(p);
    st->pend_capacity = static_cast<int32_t>(cap);
  }
  size_t cl = std::strlen(category), el = std::strlen(entry);
  char* pair = static_cast<char*>(std::malloc(cl + el + 2));
  if (!pair) return;
  std::memcpy(pair, category, cl + 1);
  std::memcpy(pair + cl + 1, entry, el + 1);
  st->pend[st->pend_count] = res_pending{num, kind, st->pend_count, pair};
  st->pend_count++;
}

// A heap copy of object num's resource dictionary to extend: its listed
// override, else its dictionary from the input. Null when the object is
// missing, has no dictionary, or is a stream (writing its dictionary alone
// in place of the object would drop its data).
char* object_dict_copy(const fl_state* st, const char* data, int64_t size, const objvec* index,
                       int64_t num) {
  if (const char* listed = ov_find(st, num)) return heap_copy(listed);
  const obj_entry* e = obj_lookup(index, num);
  if (!e || e->is_stream) return nullptr;
  dict_span s;
  if (!entry_span(data, size, e, &s)) return nullptr;
  return dict_text_at(s.text, s.end, skip_ws(s.text, s.start, s.end));
}

// Extends resource object num with all pairs; false when it cannot be
// extended. The result replaces the object's listed text, or becomes its
// first override; an unchanged copy is not listed.
bool extend_resource_object(fl_state* st, const char* data, int64_t size, const objvec* index,
                            int64_t num, const char* const* categories, const char* const* entries,
                            int count) {
  if (st->pend_defer) {
    for (int i = 0; i < count; i++) defer_pair(st, num, 0, categories[i], entries[i]);
    return true;
  }
  char* t = object_dict_copy(st, data, size, index, num);
  if (!t) return false;
  size_t before = std::strlen(t);
  bool listed = ov_find(st, num) != nullptr;
  t = res_merge(st, data, size, index, t, categories, entries, count);
  if (!t) return true;
  // Additions only lengthen the text; the same length means nothing was
  // added (and a category object extended on the way was listed by itself).
  if (!listed && std::strlen(t) == before && !ov_find(st, num)) {
    std::free(t);
    return true;
  }
  ov_set(st, num, t);
  return true;
}

// Adds entries (those of the listed pairs) to the category object num, as
// in «/XObject 30 0 R».
void extend_category_object(fl_state* st, const char* data, int64_t size, const objvec* index,
                            int64_t num, const char* category, const char* const* entries,
                            const int* pairs, int npairs) {
  if (st->pend_defer) {
    for (int i = 0; i < npairs; i++) defer_pair(st, num, 1, category, entries[pairs[i]]);
    return;
  }
  char* t = object_dict_copy(st, data, size, index, num);
  if (!t) return;
  htext add;
  collect_new_entries(t, static_cast<int64_t>(std::strlen(t)), 0, entries, pairs, npairs, false,
                      &add);
  size_t before = std::strlen(t);
  if (add.usable()) t = dict_append_before_close(t, add.s);
  if (std::strlen(t) == before) {
    std::free(t);
    return;
  }
  ov_set(st, num, t);
}

// The object number of the reference value of the top-level key in the
// dictionary span, or -1.
int64_t ref_value(const char* t, int64_t end, int64_t start, const char* key) {
  int64_t p = top_level_key(t, end, start, key);
  if (p < 0) return -1;
  int64_t q = skip_ws(t, p + 1 + static_cast<int64_t>(std::strlen(key)), end);
  if (q >= end || !is_digit(at(t, q))) return -1;
  return parse_int_at(t, end, &q);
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
    if (e > q) page_text = splice(page_text, q, e, res);
  } else if (char* add = heap_printf(" /Resources %s", res)) {
    page_text = dict_append_before_close(page_text, add);
    std::free(add);
  }
  std::free(res);
  return page_text;
}

// A page without usable resources of its own: the pairs go to the resources
// it inherits, or to a new inline dictionary of its own.
char* inherited_resources(fl_state* st, const char* data, int64_t size, const objvec* index,
                          char* page_text, const char* span_text, int64_t span_end,
                          int64_t span_start, const char* const* categories,
                          const char* const* entries, int count) {
  int64_t seen[kMaxInheritLevels];
  int nseen = 0;
  int64_t parent = ref_value(span_text, span_end, span_start, "Parent");
  while (parent > 0 && nseen < kMaxInheritLevels) {
    bool again = false;
    for (int i = 0; i < nseen; i++) again = again || seen[i] == parent;
    if (again) break;
    seen[nseen++] = parent;
    const obj_entry* e = obj_lookup(index, parent);
    dict_span s;
    if (!e || !entry_span(data, size, e, &s)) break;
    int64_t k = top_level_key(s.text, s.end, s.start, "Resources");
    if (k >= 0) {
      int64_t q = skip_ws(s.text, k + 10, s.end);
      if (q < s.end && is_digit(at(s.text, q))) {
        int64_t n = parse_int_at(s.text, s.end, &q);
        if (n > 0) {
          extend_resource_object(st, data, size, index, n, categories, entries, count);
          return page_text;
        }
      } else if (q + 1 < s.end && s.text[q] == '<' && s.text[q + 1] == '<') {
        // The ancestor's own dictionary cannot be changed for this page
        // alone: the page gets a copy of it, so its existing content still
        // finds every name it used, with the pairs added.
        char* r = dict_text_at(s.text, s.end, q);
        if (!r) return page_text;
        r = res_merge(st, data, size, index, r, categories, entries, count);
        return set_page_resources(page_text, r);
      }
    }
    parent = ref_value(s.text, s.end, s.start, "Parent");
  }
  char* r = heap_copy("<< >>");
  if (!r) return page_text;
  r = res_merge(st, data, size, index, r, categories, entries, count);
  return set_page_resources(page_text, r);
}

}  // namespace

int64_t top_level_key(const char* t, int64_t len, int64_t dict_start, const char* key) {
  size_t k = std::strlen(key);
  int64_t found = -1;
  int r = walk_top(t, len, dict_start, [&](int64_t p, int64_t pe, int64_t, int64_t) {
    if (!key_is(t, p, pe, key, k)) return false;
    found = p;
    return true;
  });
  if (r == 1) return found;
  if (r == 0) return -1;
  return find_name(t, len, dict_start, len, key);
}

char* ov_find(const fl_state* st, int64_t num) {
  bool found;
  int32_t i = ov_pos(st, num, &found);
  return found ? st->ov_texts[i] : nullptr;
}

void ov_add(fl_state* st, int64_t num, char* text) {
  bool found;
  int32_t i = ov_pos(st, num, &found);
  if (found) {
    std::free(text);
    return;
  }
  if (st->ov_count == st->ov_capacity) {
    int64_t cap = st->ov_capacity ? int64_t{st->ov_capacity} * 2 : 8;
    if (cap > INT32_MAX) {
      std::free(text);
      return;
    }
    // Both arrays are at least `cap` long before the capacity says so.
    void* objs = std::realloc(st->ov_objs, static_cast<size_t>(cap) * sizeof(int64_t));
    if (!objs) {
      std::free(text);
      return;
    }
    st->ov_objs = static_cast<int64_t*>(objs);
    void* texts = std::realloc(st->ov_texts, static_cast<size_t>(cap) * sizeof(char*));
    if (!texts) {
      std::free(text);
      return;
    }
    st->ov_texts = static_cast<char**>(texts);
    st->ov_capacity = static_cast<int32_t>(cap);
  }
  size_t tail = static_cast<size_t>(st->ov_count - i);
  std::memmove(st->ov_objs + i + 1, st->ov_objs + i, tail * sizeof(int64_t));
  std::memmove(st->ov_texts + i + 1, st->ov_texts + i, tail * sizeof(char*));
  st->ov_objs[i] = num;
  st->ov_texts[i] = text;
  st->ov_count++;
}

char* res_merge(fl_state* st, const char* data, int64_t size, const objvec* index, char* text,
                const char* const* categories, const char* const* entries, int count) {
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
  auto* cats = static_cast<category*>(std::malloc(sizeof(category) * static_cast<size_t>(count)));
  auto* of = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(count)));
  auto* pairs = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(count)));
  if (!cats || !of || !pairs) {
    std::free(cats);
    std::free(of);
    std::free(pairs);
    return text;
  }
  int ncat = 0;
  for (int i = 0; i < count; i++) {
    of[i] = -1;
    if (!categories[i] || !entries[i] || !categories[i][0]) continue;
    int c = 0;
    while (c < ncat && std::strcmp(cats[c].name, categories[i]) != 0) c++;
    if (c == ncat) cats[ncat++] = category{categories[i], -1, -1, -1, 0};
    of[i] = c;
    cats[c].npairs++;
  }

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
  auto* edits = static_cast<edit*>(std::malloc(sizeof(edit) * (static_cast<size_t>(ncat) + 1)));
  int nedits = 0;
  htext created;
  for (int c = 0; edits && c < ncat; c++) {
    int n = 0;
    for (int i = 0; i < count; i++)
      if (of[i] == c) pairs[n++] = i;
    const category& k = cats[c];
    if (k.key < 0) {
      htext sub;
      sub.add(" /");
      sub.add(k.name);
      sub.add(" << ");
      if (collect_new_entries(nullptr, 0, 0, entries, pairs, n, true, &sub) > 0) {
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
      collect_new_entries(text, close + 2, k.val, entries, pairs, n, false, &ins);
      size_t ilen = ins.len;
      if (char* t = ins.release()) edits[nedits++] = edit{close, t, ilen};
    } else if (is_digit(at(text, k.val))) {
      int64_t q = k.val;
      int64_t m = parse_int_at(text, len, &q);
      if (m > 0) extend_category_object(st, data, size, index, m, k.name, entries, pairs, n);
    }
  }
  if (edits && len >= 2 && text[len - 2] == '>' && text[len - 1] == '>') {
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
    size_t w = 0;
    int64_t from = 0;
    for (int i = 0; i < nedits; i++) {
      std::memcpy(out + w, text + from, static_cast<size_t>(edits[i].pos - from));
      w += static_cast<size_t>(edits[i].pos - from);
      std::memcpy(out + w, edits[i].s, edits[i].len);
      w += edits[i].len;
      from = edits[i].pos;
    }
    std::memcpy(out + w, text + from, static_cast<size_t>(len - from) + 1);
    std::free(text);
    text = out;
  }
  for (int i = 0; i < nedits; i++) std::free(edits[i].s);
  std::free(edits);
  std::free(cats);
  std::free(of);
  std::free(pairs);
  return text;
}

char* page_add_resources(fl_state* st, const char* data, int64_t size, const objvec* index,
                         char* page_text, const char* span_text, int64_t span_end,
                         int64_t span_start, const char* const* categories,
                         const char* const* entries, int count) {
  if (count <= 0 || !page_text) return page_text;
  int64_t k = top_level_key(span_text, span_end, span_start, "Resources");
  int64_t q = k >= 0 ? skip_ws(span_text, k + 10, span_end) : span_end;
  if (q < span_end && is_digit(at(span_text, q))) {
    int64_t n = parse_int_at(span_text, span_end, &q);
    if (n > 0) {
      extend_resource_object(st, data, size, index, n, categories, entries, count);
      return page_text;  // it still refers to n
    }
  } else if (q + 1 < span_end && span_text[q] == '<' && span_text[q + 1] == '<') {
    int64_t plen = static_cast<int64_t>(std::strlen(page_text));
    int64_t pk = top_level_key(page_text, plen, 0, "Resources");
    if (pk < 0) return page_text;
    int64_t pq = skip_ws(page_text, pk + 10, plen);
    char* r = dict_text_at(page_text, plen, pq);
    if (!r) return page_text;
    r = res_merge(st, data, size, index, r, categories, entries, count);
    if (!r) return page_text;
    int64_t e = skip_pdf_value(page_text, plen, pq);
    if (e < 0) {
      std::free(r);
      return page_text;
    }
    page_text = splice(page_text, pq, e, r);
    std::free(r);
    return page_text;
  }
  return inherited_resources(st, data, size, index, page_text, span_text, span_end, span_start,
                             categories, entries, count);
}

void res_finish(fl_state* st, const char* data, int64_t size, const objvec* index) {
  st->pend_defer = 0;
  res_pending* p = st->pend;
  const int32_t n = st->pend_count;
  // Resource dictionaries first (extending one may extend the category
  // objects it refers to), then the category objects that pages named
  // directly; each object in one merge, its entries in arrival order.
  std::stable_sort(p, p + n, [](const res_pending& a, const res_pending& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.obj < b.obj;
  });
  std::vector<const char*> cats, ents;
  std::vector<int> idx;
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    cats.clear();
    ents.clear();
    while (j < n && p[j].kind == p[i].kind && p[j].obj == p[i].obj) {
      cats.push_back(p[j].pair);
      ents.push_back(p[j].pair + std::strlen(p[j].pair) + 1);
      j++;
    }
    if (p[i].kind == 0) {
      extend_resource_object(st, data, size, index, p[i].obj, cats.data(), ents.data(),
                             static_cast<int>(ents.size()));
    } else {
      idx.resize(ents.size());
      for (size_t k = 0; k < idx.size(); k++) idx[k] = static_cast<int>(k);
      extend_category_object(st, data, size, index, p[i].obj, cats[0], ents.data(), idx.data(),
                             static_cast<int>(idx.size()));
    }
    i = j;
  }
  for (int32_t i = 0; i < n; i++) std::free(p[i].pair);
  std::free(st->pend);
  st->pend = nullptr;
  st->pend_count = st->pend_capacity = 0;
}

namespace {

// The dictionary that the value of top-level `key` of the dictionary (t, end,
// start) stands for: written inline, or the object it refers to (in the
// input). False when there is none.
bool value_dict(const char* data, int64_t size, const objvec* index, const char* t, int64_t end,
                int64_t start, const char* key, dict_span* out) {
  int64_t k = top_level_key(t, end, start, key);
  if (k < 0) return false;
  int64_t q = skip_ws(t, k + 1 + static_cast<int64_t>(std::strlen(key)), end);
  if (q + 1 < end && t[q] == '<' && t[q + 1] == '<') {
    *out = dict_span{t, q, end};
    return true;
  }
  if (q >= end || !is_digit(at(t, q))) return false;
  int64_t n = parse_int_at(t, end, &q);
  const obj_entry* e = n > 0 ? obj_lookup(index, n) : nullptr;
  return e && entry_span(data, size, e, out);
}

}  // namespace

bool page_resources_have(const char* data, int64_t size, const objvec* index,
                         const char* span_text, int64_t span_end, int64_t span_start,
                         const char* category, const char* key) {
  dict_span res;
  bool found = value_dict(data, size, index, span_text, span_end, span_start, "Resources", &res);
  if (!found) {
    int64_t seen[kMaxInheritLevels];
    int nseen = 0;
    int64_t parent = ref_value(span_text, span_end, span_start, "Parent");
    while (!found && parent > 0 && nseen < kMaxInheritLevels) {
      for (int i = 0; i < nseen; i++)
        if (seen[i] == parent) return false;
      seen[nseen++] = parent;
      const obj_entry* e = obj_lookup(index, parent);
      dict_span s;
      if (!e || !entry_span(data, size, e, &s)) return false;
      found = value_dict(data, size, index, s.text, s.end, s.start, "Resources", &res);
      parent = ref_value(s.text, s.end, s.start, "Parent");
    }
  }
  dict_span cat;
  if (!found || !value_dict(data, size, index, res.text, res.end, res.start, category, &cat))
    return false;
  return top_level_key(cat.text, cat.end, skip_ws(cat.text, cat.start, cat.end), key) >= 0;
}

}  // namespace quorvel
