// Walking the top-level entries of a dictionary, for the questions a flat
// key search answers wrongly: which keys the dictionary itself holds (not a
// nested dictionary, not a name used as a value), and where each value ends.
#pragma once

#include <cstdint>
#include <cstring>

#include "syntax/scan.h"
#include "syntax/scan_internal.h"

namespace quorvel {

// Delimiters of PDF syntax, '%' included.
inline bool is_delim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// End of the name token whose '/' is at p: the first whitespace or delimiter
// byte after it. Wider than the name characters of the scanner, so that keys
// and values such as /Im.1 or /A#20B are passed over whole.
inline int64_t name_token_end(const char* t, int64_t len, int64_t p) {
  int64_t q = p + 1;
  while (q < len && !is_pdf_ws(at(t, q)) && !is_delim(at(t, q))) q++;
  return q;
}

// End of the value that starts at p (a name, a dictionary, or any other
// value skip_pdf_value() passes over); -1 when none ends.
inline int64_t value_end(const char* t, int64_t len, int64_t p) {
  if (t[p] == '/') return name_token_end(t, len, p);
  if (t[p] == '<' && p + 1 < len && t[p + 1] == '<') return skip_dictionary(t, len, p);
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

// Whether the key token [p, ke) (its '/' at p) is /key of length k.
inline bool key_is(const char* t, int64_t p, int64_t ke, const char* key, size_t k) {
  return static_cast<size_t>(ke - p - 1) == k && std::memcmp(t + p + 1, key, k) == 0;
}

// Position of the '/' of the key `key` among the top-level entries of the
// dictionary that starts at dict_start (after whitespace) in t[0, len), -1
// when the dictionary has no such entry. A nested dictionary's keys and name
// values are not taken for the key. When the dictionary cannot be walked
// (malformed values), the first /key anywhere in [dict_start, len) is
// returned instead.
int64_t top_level_key(const char* t, int64_t len, int64_t dict_start, const char* key);

}  // namespace quorvel
