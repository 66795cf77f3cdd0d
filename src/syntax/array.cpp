#include "syntax/array.h"

#include <cmath>
#include <cstring>

#include "syntax/dict.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

inline bool starts_number(unsigned char c) {
  return c == '+' || c == '-' || c == '.' || is_digit(c);
}

// Position just after the '[' of the next /key occurrence at or after *from
// whose value is an array; -1 when none is left. *from moves past the match.
int64_t next_array_value(const char* t, int64_t len, const char* key, int64_t* from) {
  int64_t k = static_cast<int64_t>(std::strlen(key));
  for (int64_t p = find_name(t, len, *from, len, key); p >= 0;
       p = find_name(t, len, p + 1, len, key)) {
    *from = p + 1;
    int64_t q = skip_ws(t, p + 1 + k, len);
    if (q < len && t[q] == '[') return q + 1;
  }
  *from = len;
  return -1;
}

}  // namespace

double read_decimal(const char* t, int64_t len, int64_t* pos) {
  int64_t p = *pos;
  bool neg = false;
  if (p < len && (t[p] == '+' || t[p] == '-')) neg = t[p++] == '-';
  double v = 0.0;
  while (p < len && is_digit(at(t, p))) v = v * 10.0 + (at(t, p++) - '0');
  if (p < len && t[p] == '.') {
    p++;
    double weight = 0.1;
    while (p < len && is_digit(at(t, p))) {
      v = v + (at(t, p++) - '0') * weight;
      weight = weight * 0.1;
    }
  }
  *pos = p;
  return neg ? -v : v;
}

int array_numbers_at(const char* t, int64_t len, int64_t pos, double* out, int max) {
  if (pos < 0 || pos >= len || t[pos] != '[') return -1;
  int count = 0;
  int64_t q = skip_ws(t, pos + 1, len);
  if (q >= len) return 0;
  for (;;) {
    unsigned char c = at(t, q);
    if (c == ']') return count;
    if (starts_number(c)) {
      out[count++] = read_decimal(t, len, &q);
    } else {
      q++;
    }
    q = skip_ws(t, q, len);
    if (q >= len || count >= max) return count;
  }
}

int array_named(const char* t, int64_t len, int64_t start, const char* key, double* out, int max) {
  int64_t from = start;
  int64_t q = next_array_value(t, len, key, &from);
  if (q < 0) return -1;
  return array_numbers_at(t, len, q - 1, out, max);
}

int box_xywh_at(const char* t, int64_t len, int64_t pos, xywh* out) {
  if (pos < 0 || pos + 1 >= len || t[pos] != '[') return 0;  // none, or '[' as the last byte
  double v[4];
  int n = 0;
  int64_t q = skip_ws(t, pos + 1, len);
  while (n < 4 && q < len) {
    // A ']' ends the box early; a byte that starts no number (a name, a
    // string, a reference's R) makes it unreadable. Reading such a byte as 0
    // would, with corners accepted in any order, make up a rectangle.
    if (!starts_number(at(t, q))) break;
    v[n++] = read_decimal(t, len, &q);
    q = skip_ws(t, q, len);
  }
  if (n != 4) return 0;
  double bw = std::fabs(v[2] - v[0]);
  double bh = std::fabs(v[3] - v[1]);
  // An empty rectangle is unusable, and so is one too large to measure.
  if (!(bw > 0.0) || !(bh > 0.0) || !std::isfinite(bw) || !std::isfinite(bh)) return 0;
  *out = xywh{v[0] < v[2] ? v[0] : v[2], v[1] < v[3] ? v[1] : v[3], bw, bh};
  return 1;
}

int box_xywh_named(const char* t, int64_t start, int64_t len, const char* key, xywh* out) {
  int64_t from = start;
  for (;;) {
    int64_t q = next_array_value(t, len, key, &from);
    if (q < 0) return 0;
    if (box_xywh_at(t, len, q - 1, out)) return 1;
  }
}

}  // namespace quorvel
