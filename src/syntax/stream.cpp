#include "syntax/stream.h"

#include "syntax/dict.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

int64_t dict_stream_kw(const char* t, int64_t len, int64_t dict_pos) {
  int64_t c = find_dict_close(t, dict_pos, len);
  return c < 0 ? -1 : stream_kw_after(t, len, c);
}

int64_t stream_kw_after(const char* t, int64_t len, int64_t close) {
  int64_t q = skip_ws(t, close + 2, len);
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
    // «N G R» makes it a reference.
    if (ref_tail(t, end, q, true) >= 0)
      *reference = n;
    else
      *direct = n;
    return;
  }
}

}  // namespace quorvel
