// fmt: the number and text formatting every writer of the library uses.
//
// The output of a run must not depend on the program that hosts the library:
// the C library's printf family follows the locale (a host in a German locale
// gets "1,000000" where page content needs "1.000000") and spends most of its
// time in generic machinery. These functions never look at the locale and
// give, for the subset below, exactly the bytes glibc's printf gives in the
// "C" locale.
//
// The format subset of fmt_vsnprintf() / fmt_snprintf():
//   %[flags][width][.precision][length]conversion
//   flags      any sequence of '-' (left-justify) and '0' (pad with zeros;
//              ignored with '-', for %c and %s, and for inf and nan)
//   width      decimal digits, the minimum field width
//   precision  only with f: '.' and a number from 0 to 17 (no digits is 0);
//              6 when absent
//   length     for d i u x: none (int), l (long), ll (long long), z (size_t
//              and its signed twin); for f: none or l (both double)
//   conversion d i (signed decimal), u (unsigned decimal), x (lowercase hex),
//              c (one byte), s (NUL-terminated text; a null pointer prints
//              "(null)"), f (fixed-point double: exact digits, ties to even
//              on the binary value, "inf" "-inf" "nan" "-nan", "-0.000000"
//              for negative zero), %% (a '%' with nothing between).
// Anything else ('+', ' ', '#', '*', h, j, t, L, %e, %g, %X, %p, %n, precision
// for other conversions or above 17, "%5%", a '%' ending the format) is not
// supported: it fails a debug assertion, and in a release build it and the
// rest of the format are copied out literally, with no argument read, since
// the arguments after it can no longer be matched to their conversions.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// Largest precision fmt_fixed() and %.Nf take.
constexpr int kFmtMaxPrecision = 17;
// Longest text of fmt_fixed(): a sign, the 309 integer digits of the largest
// double, the point and kFmtMaxPrecision decimals.
constexpr int kFmtFixedMax = 1 + 309 + 1 + kFmtMaxPrecision;
// Longest text of fmt_int() and fmt_uint(): "-9223372036854775808" and
// "18446744073709551615".
constexpr int kFmtIntMax = 20;

// Writes v as "%.<precision>f" would (no NUL) to out, which has room for
// kFmtFixedMax bytes, and returns the end of the text. A precision outside
// 0..kFmtMaxPrecision fails a debug assertion and is clamped to that range.
char* fmt_fixed(char* out, double v, int precision);

// Writes v in decimal as "%lld" / "%llu" would (no NUL) to out, which has
// room for kFmtIntMax bytes, and returns the end of the text.
char* fmt_int(char* out, int64_t v);
char* fmt_uint(char* out, uint64_t v);

// vsnprintf() for the subset above: writes at most cap - 1 bytes of the text
// and a terminating NUL to dst (nothing when cap is 0; dst may then be null)
// and returns the length of the whole text, or -1 when it would be longer
// than INT_MAX.
int fmt_vsnprintf(char* dst, size_t cap, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
int fmt_snprintf(char* dst, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

}  // namespace quorvel
