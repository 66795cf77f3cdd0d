#include "syntax/fmt.h"

#include <cassert>
#include <charconv>
#include <climits>
#include <cstring>
#include <type_traits>

namespace quorvel {

namespace {

__extension__ typedef unsigned __int128 u128;

// 10^0 to 10^19, every power of ten that fits 64 bits.
struct powers_of_ten {
  uint64_t of[20] = {};
  constexpr powers_of_ten() {
    uint64_t p = 1;
    for (uint64_t& x : of) {
      x = p;
      p *= 10;  // wraps once past the last entry, unused
    }
  }
};
constexpr powers_of_ten kPow10;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Number of decimal digits of v (1 for 0).
int decimal_len(uint64_t v) {
  int n = 1;
  while (n < 20 && v >= kPow10.of[n]) n++;
  return n;
}

// Writes the last n decimal digits of v, zero-padded, to out[0..n), two at a
// time from the right.
void put_digits(char* out, uint64_t v, int n) {
  char* p = out + n;
  for (; n >= 2; n -= 2, v /= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (v % 100), 2);
  }
  if (n) *--p = static_cast<char>('0' + v % 10);
}

// The integer nearest to m * 2^e * 10^p, ties to even, computed exactly, as
// printf rounds the binary value rather than a decimal approximation of it.
// m < 2^53 and p <= 17 keep m * 10^p below 2^110, so the product and every
// shift of it fit 128 bits. False when the result does not fit 64 bits.
bool scaled_round(uint64_t m, int e, int p, uint64_t* out) {
  const u128 scaled = static_cast<u128>(m) * kPow10.of[p];
  if (e >= 0) {  // an integer already: no rounding
    if (e >= 64 || (scaled >> (64 - e)) != 0) return false;
    *out = static_cast<uint64_t>(scaled << e);
    return true;
  }
  const int shift = -e;
  if (shift > 110) {  // scaled < 2^110 <= half a unit: rounds to 0
    *out = 0;
    return true;
  }
  u128 whole = scaled >> shift;
  const u128 rest = scaled - (whole << shift);
  const u128 half = static_cast<u128>(1) << (shift - 1);
  if (rest > half || (rest == half && (whole & 1))) whole++;
  if (whole >> 64) return false;
  *out = static_cast<uint64_t>(whole);
  return true;
}

// Longest text of fixed_short(): a sign, 20 digits, the point and the
// decimals.
constexpr size_t kFixedShortMax = 1 + 20 + 1 + kFmtMaxPrecision;

// fmt_fixed() for every value whose scaled digits fit 64 bits (and inf and
// nan): writes at most kFixedShortMax bytes to out and returns their end, or
// null, having written at most the sign, for larger values.
char* fixed_short(char* out, double v, int precision) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (bits >> 63) *out++ = '-';  // also for -0 and -nan, as printf does
  if (biased == 0x7ff) {
    std::memcpy(out, fraction ? "nan" : "inf", 3);
    return out + 3;
  }
  const uint64_t m = biased ? fraction | uint64_t{1} << 52 : fraction;
  const int e = biased ? biased - 1075 : -1074;
  uint64_t scaled;
  if (!scaled_round(m, e, precision, &scaled)) return nullptr;
  // The two precisions page content uses get a division by a constant.
  uint64_t whole;
  if (precision == 6) {
    whole = scaled / 1000000;
  } else if (precision == 3) {
    whole = scaled / 1000;
  } else {
    whole = scaled / kPow10.of[precision];
  }
  const int n = decimal_len(whole);
  put_digits(out, whole, n);
  out += n;
  if (precision) {
    *out++ = '.';
    put_digits(out, scaled - whole * kPow10.of[precision], precision);
    out += precision;
  }
  return out;
}

// The destination of fmt_vsnprintf(): stores what fits, counts everything.
struct sink {
  char* at;      // where the next byte goes
  size_t room;   // bytes that may still be stored, the NUL's place excluded
  size_t total;  // length of the whole text so far

  // Counts n more bytes of text and takes the room for the part of them
  // that fits: *k bytes, returned where they go.
  char* take(size_t n, size_t* k) {
    *k = n < room ? n : room;
    char* p = at;
    at += *k;
    room -= *k;
    total += n;
    return p;
  }
  void put(const char* s, size_t n) {
    size_t k;
    char* p = take(n, &k);
    if (k) std::memcpy(p, s, k);
  }
  void fill(char c, size_t n) {
    size_t k;
    char* p = take(n, &k);
    if (k) std::memset(p, c, k);
  }
  // Counts the bytes written in place from at up to end, within the room.
  void advance(char* end) {
    size_t k;
    take(static_cast<size_t>(end - at), &k);
  }
};

// One conversion of a format, as read from between the '%' and its letter.
struct conversion {
  bool left = false;  // '-'
  bool zero = false;  // '0'
  size_t width = 0;
  int precision = -1;  // -1: none given
  char length = 0;     // 0, 'l', 'L' (ll) or 'z'
  char type = 0;
};

// Reads a run of decimal digits, saturating just above INT_MAX: a width that
// large makes the whole text too long for the int result anyway.
size_t read_number(const char** p) {
  constexpr size_t kLimit = static_cast<size_t>(INT_MAX) + 1;
  size_t n = 0;
  for (; **p >= '0' && **p <= '9'; ++*p) {
    n = n * 10 + static_cast<size_t>(**p - '0');
    if (n > kLimit) n = kLimit;
  }
  return n;
}

// Reads the conversion that follows a '%' at p. Returns the byte after it, or
// null when it lies outside the supported subset.
const char* parse_conversion(const char* p, conversion* c) {
  for (;; p++) {
    if (*p == '-') {
      c->left = true;
    } else if (*p == '0') {
      c->zero = true;
    } else {
      break;
    }
  }
  c->width = read_number(&p);
  if (*p == '.') {
    p++;
    const size_t precision = read_number(&p);
    if (precision > static_cast<size_t>(kFmtMaxPrecision)) return nullptr;
    c->precision = static_cast<int>(precision);
  }
  if (*p == 'l') {
    c->length = 'l';
    if (*++p == 'l') {
      c->length = 'L';
      p++;
    }
  } else if (*p == 'z') {
    c->length = 'z';
    p++;
  }
  c->type = *p;
  bool ok;
  switch (c->type) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
      ok = c->precision < 0;
      break;
    case 'f':
      ok = c->length == 0 || c->length == 'l';
      break;
    case 'c':
    case 's':
      ok = c->length == 0 && c->precision < 0;
      break;
    default:
      ok = false;
  }
  return ok ? p + 1 : nullptr;
}

// Writes one converted field, n bytes at text of which the first `sign` are a
// sign, padded to the width: on the right with '-', else with zeros between
// sign and digits when zero padding applies, else with spaces on the left.
void put_field(sink* out, const conversion& c, const char* text, size_t n, size_t sign,
               bool zero_pads) {
  const size_t pad = c.width > n ? c.width - n : 0;
  if (c.left) {
    out->put(text, n);
    out->fill(' ', pad);
  } else if (c.zero && zero_pads) {
    out->put(text, sign);
    out->fill('0', pad);
    out->put(text + sign, n - sign);
  } else {
    out->fill(' ', pad);
    out->put(text, n);
  }
}

// Takes an integer argument of the type its length names: Int (none), Long
// (l), LongLong (ll) or Size (z), all signed or all unsigned.
template <class Wide, class Int, class Long, class LongLong, class Size>
Wide integer_of_length(char length, va_list* ap) {
  switch (length) {
    case 'l':
      return va_arg(*ap, Long);
    case 'L':
      return va_arg(*ap, LongLong);
    case 'z':
      return va_arg(*ap, Size);
    default:
      return va_arg(*ap, Int);
  }
}

// Takes the argument of an integer conversion and writes its digits to out
// (room for kFmtIntMax bytes); returns their end.
char* integer_argument(const conversion& c, va_list* ap, char* out) {
  if (c.type == 'd' || c.type == 'i') {
    using ssize = std::make_signed_t<size_t>;
    return fmt_int(out, integer_of_length<int64_t, int, long, long long, ssize>(c.length, ap));
  }
  uint64_t v = integer_of_length<uint64_t, unsigned, unsigned long, unsigned long long, size_t>(
      c.length, ap);
  if (c.type == 'u') return fmt_uint(out, v);
  int n = 1;
  while (n < 16 && v >> (4 * n)) n++;
  for (int i = n - 1; i >= 0; i--, v >>= 4) out[i] = "0123456789abcdef"[v & 15];
  return out + n;
}

// Takes the argument of conversion c and writes its field.
void put_conversion(sink* out, const conversion& c, va_list* ap) {
  switch (c.type) {
    case 'f': {
      const double v = va_arg(*ap, double);
      const int precision = c.precision < 0 ? 6 : c.precision;
      if (c.width == 0 && out->room >= kFixedShortMax) {  // straight into place
        if (char* end = fixed_short(out->at, v, precision)) return out->advance(end);
      }
      char text[kFmtFixedMax];
      const char* end = fmt_fixed(text, v, precision);
      const size_t sign = text[0] == '-';
      const bool finite = text[sign] >= '0' && text[sign] <= '9';  // not inf or nan
      put_field(out, c, text, static_cast<size_t>(end - text), sign, finite);
      return;
    }
    case 's': {
      const char* s = va_arg(*ap, const char*);
      if (!s) s = "(null)";
      put_field(out, c, s, std::strlen(s), 0, false);
      return;
    }
    case 'c': {
      const char ch = static_cast<char>(va_arg(*ap, int));
      put_field(out, c, &ch, 1, 0, false);
      return;
    }
    default: {
      if (c.width == 0 && out->room >= kFmtIntMax) {
        return out->advance(integer_argument(c, ap, out->at));
      }
      char text[kFmtIntMax];
      const char* end = integer_argument(c, ap, text);
      put_field(out, c, text, static_cast<size_t>(end - text), text[0] == '-', true);
    }
  }
}

}  // namespace

char* fmt_uint(char* out, uint64_t v) {
  const int n = decimal_len(v);
  put_digits(out, v, n);
  return out + n;
}

char* fmt_int(char* out, int64_t v) {
  if (v >= 0) return fmt_uint(out, static_cast<uint64_t>(v));
  *out++ = '-';
  return fmt_uint(out, 0 - static_cast<uint64_t>(v));
}

char* fmt_fixed(char* out, double v, int precision) {
  assert(precision >= 0 && precision <= kFmtMaxPrecision);
  if (precision < 0) precision = 0;
  if (precision > kFmtMaxPrecision) precision = kFmtMaxPrecision;
  if (char* end = fixed_short(out, v, precision)) return end;
  // More digits than 64 bits hold (from 1.8e19 / 10^precision up): the
  // general exact formatter, on the magnitude with the sign written first.
  char* const limit = out + kFmtFixedMax;
  if (v < 0) *out++ = '-';
  return std::to_chars(out, limit, v < 0 ? -v : v, std::chars_format::fixed, precision).ptr;
}

int fmt_vsnprintf(char* dst, size_t cap, const char* fmt, va_list ap) {
  sink out{dst, cap ? cap - 1 : 0, 0};
  va_list args;  // a copy whose address the helpers can take on every ABI
  va_copy(args, ap);
  for (const char* p = fmt; *p;) {
    const char* percent = p;
    while (*percent && *percent != '%') percent++;
    out.put(p, static_cast<size_t>(percent - p));
    if (!*percent) break;
    if (percent[1] == '%') {
      out.put("%", 1);
      p = percent + 2;
      continue;
    }
    conversion c;
    const char* next = parse_conversion(percent + 1, &c);
    if (!next) {
      assert(false && "format conversion outside the supported subset");
      out.put(percent, std::strlen(percent));
      break;
    }
    put_conversion(&out, c, &args);
    p = next;
  }
  va_end(args);
  if (cap) *out.at = '\0';
  return out.total > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(out.total);
}

int fmt_snprintf(char* dst, size_t cap, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = fmt_vsnprintf(dst, cap, fmt, ap);
  va_end(ap);
  return n;
}

}  // namespace quorvel
