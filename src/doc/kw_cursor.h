// A keyword search over a whole file that remembers its last answer.
//
// The loader asks "where is the next «endobj» / «endstream» / «startxref» at
// or after p" for one candidate after another, with p moving forward. A plain
// search per candidate costs the distance to the next hit each time, which
// is quadratic on files where the keyword is far away or missing. The cursor
// answers from the previous search whenever that search already covers the
// question, so a forward-moving sequence of questions costs one pass.
#pragma once

#include <cstdint>
#include <cstring>

#include "syntax/scan.h"

namespace quorvel {

struct kw_cursor {
  const char* text;
  int64_t len;
  const char* kw;
  int64_t from;  // start of the last search; -2 before the first
  int64_t hit;   // its answer
};

inline kw_cursor kw_cursor_make(const char* text, int64_t len, const char* kw) {
  return kw_cursor{text, len, kw, -2, -1};
}

// find_kw(text, len, from, kw), found by the keyword's last byte: for the
// loader's keywords ("endobj", "obj", "endstream", "startxref") that byte is
// far rarer in PDF text than the first, so fewer places are compared.
// Candidates are still met in increasing order, so the first whole-word one
// is the same answer.
inline int64_t find_kw_by_last(const char* t, int64_t len, int64_t from, const char* kw) {
  const int64_t k = static_cast<int64_t>(std::strlen(kw));
  if (k == 0) return -1;
  if (from < 0) from = 0;
  for (int64_t q = from + k - 1; q < len;) {
    const void* hit = std::memchr(t + q, kw[k - 1], static_cast<size_t>(len - q));
    if (!hit) return -1;
    q = static_cast<const char*>(hit) - t;
    if (kw_at(t, q - k + 1, len, kw)) return q - k + 1;
    q++;
  }
  return -1;
}

// Same answer as find_kw(text, len, from, kw). The whole-word test looks at
// absolute positions only, so an earlier search from F with first hit H
// answers every question from [F, H] (and every question from F on when there
// was no hit).
inline int64_t kw_next(kw_cursor* c, int64_t from) {
  if (from < 0) from = 0;
  if (c->from != -2 && from >= c->from && (c->hit < 0 || from <= c->hit)) return c->hit;
  c->from = from;
  c->hit = find_kw_by_last(c->text, c->len, from, c->kw);
  return c->hit;
}

}  // namespace quorvel
