#include "syntax/stream.h"

#include "syntax/dict.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

inline unsigned char at(const char* t, int64_t i) { return static_cast<unsigned char>(t[i]); }

}  // namespace

int64_t dict_stream_kw(const char* t, int64_t len, int64_t dict_pos) {
  int64_t c = find_dict_close(t, dict_pos, len);
  if (c < 0) return -1;
  int64_t q = skip_ws(t, c + 2, len);
  return kw_at(t, q, len, "stream") ? q : -1;
}

void parse_length(const char* t, int64_t len, int64_t start, int64_t end, int64_t* direct,
                  int64_t* reference) {
  *direct = -1;
  *reference = -1;
  if (end > len) end = len;
  for (int64_t k = find_name(t, len, start, end, "Length"); k >= 0;
       k = find_name(t, len, k + 1, end, "Length")) {
    // The byte right after "/Length" is the separator a number needs; the
    // value is looked for from the byte after it.
    int64_t q = k + 8;
    if (q >= end) return;
    q = skip_ws(t, q, end);
    if (q >= end) return;
    unsigned char c = at(t, q);
    if (c == '[') {
      int64_t candidate = -1;
      int64_t i = q + 1;
      while (i < end && t[i] != ']') {
        int64_t j = i;
        int64_t v = parse_int_at(t, end, &j);
        if (v >= 0) candidate = v;
        i = j == i ? i + 1 : j;
      }
      if (candidate >= 0) {
        *direct = candidate;
        return;
      }
      continue;
    }
    if (c != '-' && !is_digit(c)) continue;
    int64_t n = parse_int_at(t, end, &q);
    if (n < 0) continue;
    // «N G R» (one blank at least between N and G) makes it a reference.
    int64_t j = q;
    while (j < end && is_pdf_ws(at(t, j))) j++;
    if (j > q && j < end && is_digit(at(t, j))) {
      while (j < end && is_digit(at(t, j))) j++;
      while (j < end && is_pdf_ws(at(t, j))) j++;
      if (j < end && t[j] == 'R' && (j + 1 == end || !is_alnum(at(t, j + 1)))) {
        *reference = n;
        return;
      }
    }
    *direct = n;
    return;
  }
}

}  // namespace quorvel
