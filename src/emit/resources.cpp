#include "emit/resources.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "syntax/dict.h"
#include "syntax/scan.h"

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

int64_t value_end(const char* t, int64_t len, int64_t p) {
  if (t[p] == '/') return name_token_end(t, len, p);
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

// Whether the value text v (no surrounding whitespace) stands at t[p, len):
// bytes equal, any run of whitespace in v matching a run in t, and the value
// in t not continuing into a longer word.
bool value_at(const char* t, int64_t len, int64_t p, const char* v, size_t vlen) {
  size_t i = 0;
  int64_t j = p;
  while (i < vlen) {
    if (is_pdf_ws(static_cast<unsigned char>(v[i]))) {
      while (i < vlen && is_pdf_ws(static_cast<unsigned char>(v[i]))) i++;
      if (j >= len || !is_pdf_ws(at(t, j))) return false;
      j = skip_ws(t, j, len);
      continue;
    }
    if (j >= len || t[j] != v[i]) return false;
    i++;
    j++;
  }
  return !(j < len && vlen > 0 && is_name_char(static_cast<unsigned char>(v[vlen - 1])) &&
           is_name_char(at(t, j)));
}

// Whether the dictionary at ds in t[0, len) already holds the entry text
// «/Key value» (same key, same value). A dictionary that cannot be walked is
// searched flat for the key.
bool dict_has_entry(const char* t, int64_t len, int64_t ds, const char* entry) {
  size_t elen = std::strlen(entry);
  if (elen < 2 || entry[0] != '/') return false;
  int64_t ke = name_token_end(entry, static_cast<int64_t>(elen), 0);
  size_t k = static_cast<size_t>(ke - 1);
  int64_t vs = skip_ws(entry, ke, static_cast<int64_t>(elen));
  size_t ve = elen;
  while (ve > static_cast<size_t>(vs) && is_pdf_ws(static_cast<unsigned char>(entry[ve - 1]))) ve--;
  if (ve == static_cast<size_t>(vs)) return false;
  const char* v = entry + vs;
  size_t vlen = ve - static_cast<size_t>(vs);
  char key[128];
  if (k == 0 || k >= sizeof key) return false;
  std::memcpy(key, entry + 1, k);
  key[k] = '\0';

  int r = walk_top(t, len, ds, [&](int64_t p, int64_t pe, int64_t q, int64_t) {
    return key_is(t, p, pe, key, k) && value_at(t, len, q, v, vlen);
  });
  if (r >= 0) return r == 1;
  for (int64_t p = find_name(t, len, ds, len, key); p >= 0;
       p = find_name(t, len, p + 1, len, key)) {
    int64_t q = skip_ws(t, p + 1 + static_cast<int64_t>(k), len);
    if (value_at(t, len, q, v, vlen)) return true;
  }
  return false;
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

// Adds one entry to the category object num (e.g. /XObject 30 0 R).
void extend_category_object(fl_state* st, const char* data, int64_t size, const objvec* index,
                            int64_t num, const char* entry) {
  char* t = object_dict_copy(st, data, size, index, num);
  if (!t) return;
  if (dict_has_entry(t, static_cast<int64_t>(std::strlen(t)), 0, entry)) {
    std::free(t);
    return;
  }
  char* add = heap_printf(" %s ", entry);
  if (!add) {
    std::free(t);
    return;
  }
  size_t before = std::strlen(t);
  t = dict_append_before_close(t, add);
  std::free(add);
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
  for (int i = 0; i < count && text; i++) {
    const char* cat = categories[i];
    const char* entry = entries[i];
    if (!cat || !entry) continue;
    int64_t len = static_cast<int64_t>(std::strlen(text));
    int64_t k = top_level_key(text, len, 0, cat);
    if (k < 0) {
      if (char* add = heap_printf(" /%s << %s >>", cat, entry)) {
        text = dict_append_before_close(text, add);
        std::free(add);
      }
      continue;
    }
    int64_t q = skip_ws(text, k + 1 + static_cast<int64_t>(std::strlen(cat)), len);
    if (q >= len) continue;
    if (q + 1 < len && text[q] == '<' && text[q + 1] == '<') {
      int64_t c = find_dict_close(text, q, len);
      if (c < 0 || dict_has_entry(text, c + 2, q, entry)) continue;
      if (char* ins = heap_printf(" %s ", entry)) {
        text = splice(text, c, c, ins);
        std::free(ins);
      }
    } else if (is_digit(at(text, q))) {
      int64_t m = parse_int_at(text, len, &q);
      if (m > 0) extend_category_object(st, data, size, index, m, entry);
    }
  }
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

}  // namespace quorvel
