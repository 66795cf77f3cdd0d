// The locale-independent formatter against the C library's snprintf in the
// "C" locale: fixed-point doubles over a large deterministic sweep (random
// digits across magnitudes, random bit patterns, powers of two and their
// neighbours, exact decimal ties, integers), every supported flag, width,
// precision and length with random values, texts and truncation at every
// capacity, the conversions outside the subset, and a comma locale.
#include "syntax/fmt.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using quorvel::fmt_fixed;
using quorvel::fmt_snprintf;
using quorvel::kFmtFixedMax;
using quorvel::kFmtMaxPrecision;

// Collects the first few differences of a sweep and counts them all, so that
// a fault shows as a handful of readable lines rather than a million.
struct Mismatches {
  int64_t count = 0;
  std::string shown;

  void add(const std::string& what, const std::string& want, const std::string& got) {
    if (count++ < 10) shown += what + "\n  printf: [" + want + "]\n  ours:   [" + got + "]\n";
  }
};

void expect_none(const Mismatches& m) { EXPECT_EQ(m.count, 0) << m.shown; }

std::string hex_bits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  char s[32];
  std::snprintf(s, sizeof s, "0x%016llx", static_cast<unsigned long long>(bits));
  return s;
}

// fmt_fixed against "%.*f".
void check_fixed(Mismatches* m, double v, int precision) {
  char want[kFmtFixedMax + 8];
  const int n = std::snprintf(want, sizeof want, "%.*f", precision, v);
  char got[kFmtFixedMax];
  const char* end = fmt_fixed(got, v, precision);
  const std::string g(got, static_cast<size_t>(end - got));
  if (n != static_cast<int>(g.size()) || g.compare(0, g.size(), want, static_cast<size_t>(n)))
    m->add(hex_bits(v) + " %." + std::to_string(precision) + "f", want, g);
}

// fmt_snprintf against snprintf with the same format and one argument; the
// texts are compared with their length, as %c may write a NUL.
template <class T>
void check_format(Mismatches* m, const std::string& fmt, T v) {
  char want[1024], got[1024];
  const int wn = std::snprintf(want, sizeof want, fmt.c_str(), v);
  const int gn = fmt_snprintf(got, sizeof got, fmt.c_str(), v);
  if (wn != gn || std::memcmp(want, got, static_cast<size_t>(wn < 0 ? 0 : wn) + 1))
    m->add(fmt, std::string(want, static_cast<size_t>(wn < 0 ? 0 : wn)),
           std::string(got, static_cast<size_t>(gn < 0 ? 0 : gn)));
}

// A double with random digits: mantissa in [1, 10) times a power of ten in
// [10^-20, 10^25], either sign.
double random_magnitude(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  const int exp10 = static_cast<int>(rng() % 46) - 20;
  const double v = mantissa(rng) * std::pow(10.0, exp10);
  return rng() & 1 ? -v : v;
}

double random_bits(std::mt19937_64& rng) {
  const uint64_t bits = rng();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// An integer of random size: the bit pattern cut to a random width.
uint64_t random_integer(std::mt19937_64& rng) { return rng() >> (rng() % 64); }

TEST(FmtFixed, KnownTexts) {
  struct Case {
    double v;
    int precision;
    const char* want;
  };
  const Case cases[] = {
      {0.0078125, 6, "0.007812"},  // exact tie, the even neighbour below
      {0.0234375, 6, "0.023438"},  // exact tie, the even neighbour above
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {0.5, 0, "0"},
      {1.0005, 3, "1.000"},  // 1.0005 is stored a little below the tie
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {-0.0, 6, "-0.000000"},
      {-1e-9, 6, "-0.000000"},  // rounds to zero, keeps its sign
      {0.0, 0, "0"},
      {1e20, 6, "100000000000000000000.000000"},
      {1e22, 0, "10000000000000000000000"},
      {123456789.987654321, 3, "123456789.988"},
      {9.9999999, 6, "10.000000"},  // carry into a new integer digit
      {-999.9995, 3, "-1000.000"},
      {4.9406564584124654e-324, 17, "0.00000000000000000"},
      {1.0 / 3.0, 17, "0.33333333333333331"},
      {HUGE_VAL, 6, "inf"},
      {-HUGE_VAL, 3, "-inf"},
      {std::nan(""), 6, "nan"},
      {-std::nan(""), 6, "-nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex_bits(c.v) + " %." + std::to_string(c.precision) + "f");
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.*f", c.precision, c.v);
    EXPECT_STREQ(printed, c.want);  // the table itself says what printf says
    char got[kFmtFixedMax];
    EXPECT_EQ(std::string(got, fmt_fixed(got, c.v, c.precision)), c.want);
  }
}

TEST(FmtFixed, RandomDigitsAcrossMagnitudes) {
  std::mt19937_64 rng(1);
  Mismatches m;
  for (int i = 0; i < 1000000; i++) {
    const double v = random_magnitude(rng);
    check_fixed(&m, v, 6);
    check_fixed(&m, v, 3);
    check_fixed(&m, v, static_cast<int>(rng() % (kFmtMaxPrecision + 1)));
  }
  expect_none(m);
}

TEST(FmtFixed, RandomBitPatterns) {
  // Mostly huge and tiny values: every digit of 1e300 written, subnormals,
  // inf and nan with random payloads.
  std::mt19937_64 rng(2);
  Mismatches m;
  for (int i = 0; i < 200000; i++) {
    check_fixed(&m, random_bits(rng), static_cast<int>(rng() % (kFmtMaxPrecision + 1)));
  }
  expect_none(m);
}

TEST(FmtFixed, PowersOfTwoAndNeighbours) {
  Mismatches m;
  for (int e = -1074; e <= 1023; e++) {
    const double p = std::ldexp(1.0, e);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)}) {
      for (int precision = 0; precision <= kFmtMaxPrecision; precision++) {
        check_fixed(&m, v, precision);
        check_fixed(&m, -v, precision);
      }
    }
  }
  for (double v : {DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.0, -0.0}) {
    for (int precision = 0; precision <= kFmtMaxPrecision; precision++)
      check_fixed(&m, v, precision);
  }
  expect_none(m);
}

TEST(FmtFixed, ExactDecimalTiesAndTheirNeighbours) {
  // n / 2^(p+1) with n odd ends in a 5 exactly one place after precision p:
  // the case where rounding the exact binary value, halves to even, is seen.
  std::mt19937_64 rng(3);
  Mismatches m;
  for (int precision = 0; precision <= kFmtMaxPrecision; precision++) {
    for (int i = 0; i < 20000; i++) {
      const uint64_t n = (random_integer(rng) >> 11) | 1;  // odd, below 2^53
      const double tie = std::ldexp(static_cast<double>(n), -(precision + 1));
      for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, HUGE_VAL)}) {
        check_fixed(&m, v, precision);
        check_fixed(&m, -v, precision);
      }
    }
  }
  expect_none(m);
}

TEST(FmtFixed, Integers) {
  // Whole numbers of every size up to far beyond 2^64, where the digits no
  // longer fit the fast path, and the powers of ten.
  std::mt19937_64 rng(4);
  Mismatches m;
  for (int i = 0; i < 200000; i++) {
    const double v = static_cast<double>(random_integer(rng)) * (rng() & 1 ? 1 : -1);
    check_fixed(&m, v, static_cast<int>(rng() % (kFmtMaxPrecision + 1)));
    check_fixed(&m, std::ldexp(v, static_cast<int>(rng() % 64)), 6);
  }
  for (int k = 0; k <= 308; k++) {
    for (int precision : {0, 3, 6, kFmtMaxPrecision}) check_fixed(&m, std::pow(10.0, k), precision);
  }
  expect_none(m);
}

// ---------------------------------------------------------------------------
// fmt_snprintf: every supported conversion with every flag, width and
// precision, and mixed texts
// ---------------------------------------------------------------------------

// Every flag sequence and width a field may have, in front of the given
// conversion text ("ld", ".3f", ...): each field alone and between literal
// text.
std::vector<std::string> field_formats(const std::string& conversion) {
  std::vector<std::string> out;
  for (const char* flags : {"", "-", "0", "-0", "0-", "00"}) {
    for (const char* width : {"", "1", "2", "5", "9", "13", "21", "40"}) {
      out.push_back(std::string("%") + flags + width + conversion);
      out.push_back(std::string("<") + flags + width + conversion + "> %" + flags + width +
                    conversion + "|");
    }
  }
  return out;
}

TEST(FmtSnprintf, SignedIntegers) {
  std::mt19937_64 rng(6);
  Mismatches m;
  auto random_signed = [&]() {
    const uint64_t u = random_integer(rng);
    return rng() & 1 ? static_cast<int64_t>(u) : -static_cast<int64_t>(u >> 1);
  };
  for (const char* conv : {"d", "i", "ld", "li", "lld", "lli", "zd", "zi"}) {
    const std::string c = conv;
    for (const std::string& fmt : field_formats(c)) {
      for (int i = 0; i < 60; i++) {
        const int64_t v = random_signed();
        if (c.size() == 1) {
          check_format(&m, fmt, static_cast<int>(v));
        } else if (c[0] == 'z') {
          check_format(&m, fmt, static_cast<ssize_t>(v));
        } else if (c.size() == 2) {
          check_format(&m, fmt, static_cast<long>(v));
        } else {
          check_format(&m, fmt, static_cast<long long>(v));
        }
      }
      if (c.size() == 1) {
        for (int v : {0, -1, 1, INT_MIN, INT_MAX}) check_format(&m, fmt, v);
      } else {
        for (long v : {0L, -1L, LONG_MIN, LONG_MAX}) {
          if (c[0] == 'z') {
            check_format(&m, fmt, static_cast<ssize_t>(v));
          } else if (c.size() == 2) {
            check_format(&m, fmt, v);
          } else {
            check_format(&m, fmt, static_cast<long long>(v));
          }
        }
      }
    }
  }
  expect_none(m);
}

TEST(FmtSnprintf, UnsignedIntegers) {
  std::mt19937_64 rng(7);
  Mismatches m;
  for (const char* conv : {"u", "x", "lu", "lx", "llu", "llx", "zu", "zx"}) {
    const std::string c = conv;
    for (const std::string& fmt : field_formats(c)) {
      std::vector<uint64_t> values = {0, 1, 9, 10, 15, 16, UINT_MAX, ULONG_MAX};
      for (int i = 0; i < 60; i++) values.push_back(random_integer(rng));
      for (uint64_t v : values) {
        if (c.size() == 1) {
          check_format(&m, fmt, static_cast<unsigned>(v));
        } else if (c[0] == 'z') {
          check_format(&m, fmt, static_cast<size_t>(v));
        } else if (c.size() == 2) {
          check_format(&m, fmt, static_cast<unsigned long>(v));
        } else {
          check_format(&m, fmt, static_cast<unsigned long long>(v));
        }
      }
    }
  }
  expect_none(m);
}

TEST(FmtSnprintf, FixedWithEveryPrecisionFlagAndWidth) {
  std::mt19937_64 rng(8);
  std::vector<std::string> conversions = {"f", "lf", ".f", ".lf"};
  for (int p = 0; p <= kFmtMaxPrecision; p++) {
    conversions.push_back("." + std::to_string(p) + "f");
    conversions.push_back(".0" + std::to_string(p) + "lf");
  }
  const double edges[] = {0.0,           -0.0,      HUGE_VAL, -HUGE_VAL, std::nan(""),
                          -std::nan(""), 2.5,       -0.5,     1e300,     -1e20,
                          DBL_TRUE_MIN,  0.0078125, -1e-300,  999.9995,  1.0};
  Mismatches m;
  for (const std::string& c : conversions) {
    for (const std::string& fmt : field_formats(c)) {
      for (int i = 0; i < 40; i++) check_format(&m, fmt, random_magnitude(rng));
      for (double v : edges) check_format(&m, fmt, v);
    }
  }
  expect_none(m);
}

TEST(FmtSnprintf, CharactersAndTexts) {
  Mismatches m;
  const std::string long_text(300, 'w');
  const char* texts[] = {"",
                         "a",
                         "abc",
                         "(x) y",
                         "Gr\xC3\xBC\xC3\x9F"
                         "e",
                         long_text.c_str(),
                         nullptr};
  for (const std::string& fmt : field_formats("s")) {
    for (const char* s : texts) check_format(&m, fmt, s);
  }
  for (const std::string& fmt : field_formats("c")) {
    for (int ch = 0; ch < 256; ch++) check_format(&m, fmt, ch);
  }
  expect_none(m);
}

// The same call to both, into buffers of every capacity from 0 to past the
// text's length; everything after the capacity must stay untouched.
void check_every_capacity(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  const int len = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  ASSERT_GE(len, 0);
  for (size_t cap = 0; cap <= static_cast<size_t>(len) + 2; cap++) {
    SCOPED_TRACE(std::string(fmt) + " cap " + std::to_string(cap));
    std::string want(static_cast<size_t>(len) + 8, '#'), got = want;
    va_list a, b;
    va_copy(a, ap);
    va_copy(b, ap);
    const int wn = std::vsnprintf(&want[0], cap, fmt, a);
    const int gn = quorvel::fmt_vsnprintf(&got[0], cap, fmt, b);
    va_end(a);
    va_end(b);
    EXPECT_EQ(gn, wn);
    EXPECT_EQ(got, want);
  }
  va_list again;
  va_copy(again, ap);
  EXPECT_EQ(quorvel::fmt_vsnprintf(nullptr, 0, fmt, again), len);
  va_end(again);
  va_end(ap);
}

TEST(FmtSnprintf, TruncationAtEveryCapacity) {
  const std::string long_text(700, 'm');
  check_every_capacity("q %f 0 0 %f %f %f cm /Fl%d Do Q\n", 123.25, -0.5, 1e-7, 612.0, 17);
  check_every_capacity("BT /%s %.3f Tf %.3f %.3f %.3f rg 1 0 0 1 %f %f Tm (%s) Tj ET\n", "FlF",
                       12.0, 0.1, 0.2, 0.3, 4.0, 5.5, "Hello");
  check_every_capacity("%010ld 00000 n \n", 123456L);
  check_every_capacity("%s%ld 0 R", " ", 42L);
  check_every_capacity(".%08lx.tmp", 0xdeadbeefUL);
  check_every_capacity("input: %s", long_text.c_str());
  check_every_capacity("%-12s|%5d|%08lx|%.3f%%|%c|%zu", "left", -42, 255UL, 1e300, 'z',
                       static_cast<size_t>(7));
  check_every_capacity("%s", "");
  check_every_capacity("no conversion at all");
  check_every_capacity("");
}

TEST(FmtSnprintf, TooLongForAnInt) {
  struct Case {
    const char* fmt;  // int arguments, 1 each
    int want;
    const char* stored;
  };
  const Case cases[] = {
      {"%2147483647d%d", -1, "       "},
      {"ab%99999999999999999999d", -1, "ab     "},
      {"%2147483646d", INT_MAX - 1, "       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    char out[8];
    EXPECT_EQ(fmt_snprintf(out, sizeof out, c.fmt, 1, 1), c.want);
    EXPECT_STREQ(out, c.stored);
  }
}

// Formats outside the subset: written out from the conversion on, with no
// argument read (the calls pass none past the supported ones).
std::string format_unsupported(const char* fmt) {
  char out[128];
  fmt_snprintf(out, sizeof out, fmt, 7);
  return out;
}

TEST(FmtSnprintf, UnsupportedConversionsAreWrittenOutLiterally) {
  const char* formats[] = {"a%d %e %s", "a%d %g",   "a%d %+d", "a%d % d", "a%d %#x", "a%d %*d",
                           "a%d %hd",   "a%d %hhd", "a%d %jd", "a%d %td", "a%d %Lf", "a%d %.18f",
                           "a%d %.3d",  "a%d %.2s", "a%d %5%", "a%d %X",  "a%d %p",  "a%d %n",
                           "a%d %ls",   "a%d %lc",  "a%d %zf", "a%d %",   "a%d %-",  "a%d %lls"};
  for (const char* fmt : formats) {
    SCOPED_TRACE(fmt);
#ifdef NDEBUG
    EXPECT_EQ(format_unsupported(fmt), std::string("a7") + (fmt + 3));
#else
    EXPECT_DEATH(format_unsupported(fmt), "supported subset");
#endif
  }
}

TEST(FmtFixed, PrecisionOutsideTheRange) {
  char got[kFmtFixedMax], want[kFmtFixedMax];
#ifdef NDEBUG
  EXPECT_EQ(std::string(got, fmt_fixed(got, 2.0 / 3.0, 18)),
            std::string(want, fmt_fixed(want, 2.0 / 3.0, kFmtMaxPrecision)));
  EXPECT_EQ(std::string(got, fmt_fixed(got, 2.5, -1)), "2");
#else
  EXPECT_DEATH(fmt_fixed(got, 1.0, 18), "precision");
  EXPECT_DEATH(fmt_fixed(got, 1.0, -1), "precision");
  (void)want;
#endif
}

// ---------------------------------------------------------------------------
// A host program in a comma locale
// ---------------------------------------------------------------------------

// Switches the whole process to a locale for one test and back to "C".
struct LocaleScope {
  bool ok;
  explicit LocaleScope(const char* name) : ok(std::setlocale(LC_ALL, name) != nullptr) {}
  ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
};

TEST(FmtLocale, CommaLocaleStillWritesPointsAndNoGrouping) {
  // What the C locale prints, taken before the switch.
  std::mt19937_64 rng(9);
  std::vector<double> values = {1234567.5, -0.25, 1e300, 1e20, 0.0078125};
  for (int i = 0; i < 100000; i++) values.push_back(random_magnitude(rng));
  std::vector<std::string> want;
  for (double v : values) {
    char s[kFmtFixedMax + 64];
    std::snprintf(s, sizeof s, "%f %.3f %d|%8.2f", v, v, 1234567, v);
    want.push_back(s);
  }

  LocaleScope scope("de_DE.UTF-8");
  if (!scope.ok) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "de_DE.UTF-8 is expected to use a decimal comma";

  Mismatches m;
  for (size_t i = 0; i < values.size(); i++) {
    char s[kFmtFixedMax + 64];
    fmt_snprintf(s, sizeof s, "%f %.3f %d|%8.2f", values[i], values[i], 1234567, values[i]);
    if (want[i] != s) m.add(hex_bits(values[i]), want[i], s);
  }
  expect_none(m);
}

}  // namespace
