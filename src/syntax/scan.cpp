#include "syntax/scan.h"

#include <cstring>

#include "syntax/scan_internal.h"

namespace quorvel {

namespace {

inline unsigned char at(const char* t, int64_t i) { return static_cast<unsigned char>(t[i]); }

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

// After a number that ended at e: «ws digits ws R» makes the number and what
// follows one indirect reference. Returns the end of the reference, or e.
int64_t reference_tail(const char* t, int64_t len, int64_t e) {
  int64_t j = e;
  while (j < len && is_pdf_ws(at(t, j))) j++;
  if (j >= len || !is_digit(at(t, j))) return e;
  while (j < len && is_digit(at(t, j))) j++;
  while (j < len && is_pdf_ws(at(t, j))) j++;
  if (j >= len || at(t, j) != 'R') return e;
  if (j + 1 == len) return j + 1;
  if (is_alnum(at(t, j + 1))) return e;  // the content operator RG, say
  return j + 1;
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
  int64_t depth = 0;
  int64_t i = pos;
  while (i + 1 < len) {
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
    return reference_tail(t, len, e);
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
  // Unsigned accumulation: an over-long number wraps instead of overflowing.
  uint64_t v = 0;
  while (p < len && is_digit(at(t, p))) v = v * 10 + (at(t, p++) - '0');
  *pos = p;
  return static_cast<int64_t>(neg ? 0 - v : v);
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
  uint64_t v = 0;
  bool any = false;
  while (p < end && is_digit(at(t, p))) {
    v = v * 10 + (at(t, p++) - '0');
    any = true;
  }
  int64_t value = static_cast<int64_t>(neg ? 0 - v : v);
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
