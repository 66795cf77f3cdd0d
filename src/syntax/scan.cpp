#include "syntax/scan.h"

#include <cstring>

#include "syntax/ref.h"
#include "syntax/scan_internal.h"

namespace quorvel {

namespace {

// Number token: optional sign, digits, optionally '.' and more digits. Returns
// the position after it (len when the text ends inside it).
int64_t skip_number(const char* t, int64_t len, int64_t pos) {
  int64_t i = pos;
  if (at(t, i) == '+' || at(t, i) == '-') i++;
  while (i < len && is_digit(at(t, i))) i++;
  if (i < len && at(t, i) == '.') {
    i++;
    while (i < len && is_digit(at(t, i))) i++;
  }
  return i;
}

// First position in [i, end) whose byte is '<', '>' or '(', or end.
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

}  // namespace

int64_t skip_literal_string(const char* t, int64_t len, int64_t pos) {
  // t[pos] is '('. Backslash escapes the next byte; parentheses nest.
  int64_t depth = 1;
  int64_t i = pos + 1;
  while (i < len) {
    unsigned char c = at(t, i);
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '(') {
      depth++;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
    i++;
  }
  return -1;
}

int64_t skip_dictionary(const char* t, int64_t len, int64_t pos) {
  // t[pos], t[pos + 1] are "<<". Every step examines a byte and needs one more
  // after it, so the walk ends without a close when the last byte is reached.
  // Only '<', '>' and '(' can change the walk; the bytes between them are
  // jumped over eight at a time, since large dictionaries (resources shared
  // by many pages) are passed over again and again.
  int64_t depth = 0;
  int64_t i = pos;
  while (i + 1 < len) {
    i = next_dict_byte(t, i, len - 1);
    if (i + 1 >= len) break;
    unsigned char c = at(t, i);
    if (c == '<' && at(t, i + 1) == '<') {
      depth++;
      i += 2;
    } else if (c == '>' && at(t, i + 1) == '>') {
      depth--;
      i += 2;
      if (depth == 0) return i;
    } else if (c == '(') {
      int64_t e = skip_literal_string(t, len, i);
      i = e < 0 ? len : e;  // an unclosed string just ends the pass-over
    } else {
      i++;
    }
  }
  return -1;
}

int64_t skip_ws(const char* t, int64_t pos, int64_t len) {
  if (pos < 0) pos = 0;
  while (pos < len && is_pdf_ws(at(t, pos))) pos++;
  return pos;
}

int64_t skip_pdf_value(const char* t, int64_t len, int64_t pos) {
  if (pos < 0 || pos >= len) return -1;
  unsigned char c = at(t, pos);
  if (c == '<') {
    if (pos + 1 >= len) return -1;
    if (at(t, pos + 1) == '<') return skip_dictionary(t, len, pos);
    const void* gt = std::memchr(t + pos + 1, '>', static_cast<size_t>(len - pos - 1));
    return gt ? static_cast<const char*>(gt) - t + 1 : -1;
  }
  if (c == '(') return skip_literal_string(t, len, pos);
  if (c == '[') {
    int64_t depth = 0;
    int64_t i = pos;
    while (i < len) {
      unsigned char d = at(t, i);
      if (d == '[') {
        depth++;
        i++;
      } else if (d == ']') {
        i++;
        if (--depth == 0) return i;
      } else if (d == '(') {
        i = skip_literal_string(t, len, i);
        if (i < 0) return -1;
      } else if (d == '<' && i + 1 < len && at(t, i + 1) == '<') {
        i += 2;  // nested dictionaries are not depth-counted
      } else {
        i++;
      }
    }
    return -1;
  }
  if (c == '/') {
    int64_t i = pos + 1;
    while (i < len && is_name_char(at(t, i))) i++;
    return i;
  }
  if (c == '+' || c == '-' || is_digit(c)) {
    int64_t e = skip_number(t, len, pos);
    if (e >= len) return len;
    // «N G R» counts as one value: the number and its reference tail.
    int64_t r = ref_tail(t, len, e, true);
    return r < 0 ? e : r;
  }
  if (is_letter(c)) {
    int64_t i = pos + 1;
    while (i < len && is_letter(at(t, i))) i++;
    return i;
  }
  return -1;
}

int64_t find_kw(const char* t, int64_t len, int64_t start, const char* kw) {
  int64_t k = static_cast<int64_t>(std::strlen(kw));
  if (k == 0) return -1;
  int64_t p = start < 0 ? 0 : start;
  const unsigned char first = static_cast<unsigned char>(kw[0]);
  while (p + k <= len) {
    // Jump to the next candidate first byte; only there is the whole keyword
    // compared. The loaders search whole files this way.
    const void* hit = std::memchr(t + p, first, static_cast<size_t>(len - k - p + 1));
    if (!hit) return -1;
    p = static_cast<const char*>(hit) - t;
    if (std::memcmp(t + p, kw, static_cast<size_t>(k)) == 0 &&
        (p == 0 || !is_alnum(at(t, p - 1))) && (p + k >= len || !is_alnum(at(t, p + k))))
      return p;
    p++;
  }
  return -1;
}

int kw_at(const char* t, int64_t pos, int64_t len, const char* kw) {
  if (pos < 0) return 0;
  int64_t k = static_cast<int64_t>(std::strlen(kw));
  if (pos + k > len) return 0;
  if (std::memcmp(t + pos, kw, static_cast<size_t>(k)) != 0) return 0;
  if (pos > 0 && is_alnum(at(t, pos - 1))) return 0;
  if (pos + k < len && is_alnum(at(t, pos + k))) return 0;
  return 1;
}

namespace {

// Accumulates the decimal digits from *p on (before len) into a signed
// value, moving *p past them. A number beyond the range of int64_t reads as
// the largest value of its sign: wrapping would make 2^64 + 5 read as 5, and
// 2^63 as a negative number, that is, as no number at all.
int64_t digits_value(const char* t, int64_t len, int64_t* p, bool neg) {
  const uint64_t cap = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (; *p < len && is_digit(at(t, *p)); ++*p) {
    const unsigned d = at(t, *p) - '0';
    v = v > (cap - d) / 10 ? cap : v * 10 + d;
  }
  if (!neg) return static_cast<int64_t>(v);
  return v == cap ? INT64_MIN : -static_cast<int64_t>(v);
}

}  // namespace

int64_t parse_int_at(const char* t, int64_t len, int64_t* pos) {
  int64_t p = *pos;
  if (p < 0 || p >= len) return -1;
  while (p < len && is_pdf_ws(at(t, p))) p++;
  if (p >= len) return -1;
  bool neg = false;
  if (at(t, p) == '-') {
    neg = true;
    if (++p >= len) return -1;
  }
  if (!is_digit(at(t, p))) return -1;
  const int64_t v = digits_value(t, len, &p, neg);
  *pos = p;
  return v;
}

int64_t read_int_adv(const char* t, int64_t end, int64_t* pos) {
  int64_t p = *pos;
  if (p < 0 || p >= end) return -1;
  while (p < end && is_pdf_ws(at(t, p))) p++;
  if (p >= end) {
    *pos = end;
    return -1;
  }
  bool neg = false;
  if (at(t, p) == '+' || at(t, p) == '-') {
    neg = at(t, p) == '-';
    if (++p >= end) {
      *pos = end;
      return -1;
    }
  }
  const int64_t digits = p;
  const int64_t value = digits_value(t, end, &p, neg);
  const bool any = p > digits;
  if (p >= end) {
    *pos = end;
    return value;
  }
  if (any) {
    *pos = p;
    return value;
  }
  *pos = at(t, p) == 'R' ? p : p + 1;
  return -1;
}

}  // namespace quorvel
