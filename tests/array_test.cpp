// Numeric arrays and rectangles read from dictionary text.
#include "syntax/array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/toolkit_support.h"

namespace {

using qtest::ExactText;

// box_xywh_named() on t, with the four outputs as separate numbers (left
// untouched when no box is read).
int box_at(const ExactText& t, int64_t start, int64_t len, const char* key, double* x, double* y,
           double* w, double* h) {
  quorvel::xywh b{*x, *y, *w, *h};
  int r = quorvel::box_xywh_named(t.data(), start, len, key, &b);
  *x = b.x;
  *y = b.y;
  *w = b.w;
  *h = b.h;
  return r;
}

constexpr double kUnset = 12345.0;  // a slot the reader did not write

// The decimal reader's accumulation written out: integer digits as
// v * 10 + d, fraction digits as d * weight with weight starting at 0.1 and
// multiplied by 0.1 per digit, the sign last.
double accumulate(const std::string& s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  double v = 0.0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) v = v * 10.0 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    double w = 0.1;
    for (i++; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
      v = v + (s[i] - '0') * w;
      w = w * 0.1;
    }
  }
  return neg ? -v : v;
}

TEST(ArrayNamed, Cases) {
  struct Case {
    std::string text;
    const char* key;
    int max;
    int want;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"/C [1 0.5 0]", "C", 3, 3, {1.0, 0.5, 0.0}},
      {"/C [.5 .25 1]", "C", 3, 3, {0.5, 0.25, 1.0}},
      {"/C 12 0 R", "C", 3, -1, {}},
      {"/C /DeviceRGB", "C", 3, -1, {}},
      {"/X [1 2]", "C", 3, -1, {}},
      {"/C []", "C", 3, 0, {}},
      {"/C [ ]", "C", 3, 0, {}},
      {"/C [", "C", 3, 0, {}},
      {"/C [   ", "C", 3, 0, {}},
      {"/C [1 2 3 4 5]", "C", 3, 3, {1, 2, 3}},
      {"/C [1 2", "C", 3, 2, {1, 2}},  // the text ends: what was read
      {"/QuadPoints [1 2 -3.5 +4]", "QuadPoints", 8, 4, {1, 2, -3.5, 4}},
      {"/V [1 0 R 2]", "V", 8, 3, {1, 0, 2}},
      {"/V [[1 2] [3 4]]", "V", 8, 2, {1, 2}},  // the inner ']' ends the array
      {"/V [/N 3 (x) 4]", "V", 8, 2, {3, 4}},
      {"/C 5 0 R /C [1 1 0]", "C", 3, 3, {1, 1, 0}},
      {"/Cs [9] /C [7]", "C", 3, 1, {7}},
      {"/C\n[\n1\n]", "C", 3, 1, {1}},
      {"/C [1 2 3]", "C", 1, 1, {1}},
      {"/C [1.5.5]", "C", 4, 2, {1.5, 0.5}},  // read as far as the pattern fits
      {"/C [12abc3]", "C", 4, 2, {12, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExactText t(c.text);
    std::vector<double> out(static_cast<size_t>(c.max) + 1, kUnset);
    ASSERT_EQ(quorvel::array_named(t.data(), t.len(), 0, c.key, out.data(), c.max), c.want);
    for (size_t i = 0; i < c.values.size(); i++) EXPECT_EQ(out[i], c.values[i]) << i;
    // Slots past the count keep their old contents.
    for (size_t i = c.want < 0 ? 0 : static_cast<size_t>(c.want); i < out.size(); i++)
      EXPECT_EQ(out[i], kUnset) << i;
  }
}

TEST(ArrayNamed, SignWithoutDigitsIsZero) {
  for (const char* text : {"/C [-]", "/C [- 1]", "/C [+]", "/C [.]"}) {
    SCOPED_TRACE(text);
    ExactText t(text);
    double out[2] = {kUnset, kUnset};
    ASSERT_GE(quorvel::array_named(t.data(), t.len(), 0, "C", out, 2), 1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(std::signbit(out[0]), text[4] == '-');
  }
}

TEST(ArrayNamed, StartSkipsEarlierOccurrences) {
  ExactText t("/C [1] /C [2 3]");
  double out[3];
  EXPECT_EQ(quorvel::array_named(t.data(), t.len(), 1, "C", out, 3), 2);
  EXPECT_EQ(out[0], 2.0);
}

TEST(DecimalReader, AccumulationDefinesTheValues) {
  // The values are those of the accumulation, not of a correctly rounded
  // conversion: "0.3" reads as 3 * 0.1, one unit in the last place above 0.3.
  const char* numbers[] = {
      "0.3",   "0.1",        "1.23",     "-2.675",           "612.000001",
      "+0.07", "123456.789", "0.000001", "3.14159265358979", "99999999999999999999",
      "-0.",   "7."};
  for (const char* n : numbers) {
    SCOPED_TRACE(n);
    ExactText t(std::string("/A [") + n + "]");
    double out[1];
    ASSERT_EQ(quorvel::array_named(t.data(), t.len(), 0, "A", out, 1), 1);
    EXPECT_EQ(out[0], accumulate(n));
  }
  ExactText t("/A [0.3]");
  double out[1];
  quorvel::array_named(t.data(), t.len(), 0, "A", out, 1);
  EXPECT_NE(out[0], 0.3);
  EXPECT_EQ(out[0], 3 * 0.1);
}

TEST(BoxXywhNamed, Cases) {
  struct Case {
    std::string text;
    int ok;
    double x, y, w, h;
  };
  const std::string big(400, '9');  // reads as infinity
  const Case cases[] = {
      {"/Rect [10 20 110 70]", 1, 10, 20, 100, 50},
      // Any two opposite corners give the same rectangle.
      {"/Rect [110 70 10 20]", 1, 10, 20, 100, 50},
      {"/Rect [10 70 110 20]", 1, 10, 20, 100, 50},
      {"/Rect [110 20 10 70]", 1, 10, 20, 100, 50},
      {"/Rect [-5 -5 -1 -2]", 1, -5, -5, 4, 3},
      {"/Rect [10 20 10 70]", 0, 0, 0, 0, 0},  // empty
      {"/Rect [10 20 30 20]", 0, 0, 0, 0, 0},
      {"/Rect [0 0 612]", 0, 0, 0, 0, 0},
      {"/Rect [0 0 612 792 5]", 1, 0, 0, 612, 792},
      {"/Rect [0 0 612 792", 1, 0, 0, 612, 792},  // no ']' needed after four values
      {"/BBox [0 0 .5 .5]", 1, 0, 0, 0.5, 0.5},
      // An element that is no number makes the box unreadable (read as 0, it
      // would make up a corner at the origin).
      {"/Rect [1 2 /x 4]", 0, 0, 0, 0, 0},
      {"/Rect [-5 -5 /x 4]", 0, 0, 0, 0, 0},
      {"/Rect [1 2 3 (4)]", 0, 0, 0, 0, 0},
      {"/Rect [1 0 R 2 3 4]", 0, 0, 0, 0, 0},
      {"/Rect [0 0 1 0 R]", 0, 0, 0, 0, 0},
      {"/Rect 7 0 R", 0, 0, 0, 0, 0},
      {"/Rect [", 0, 0, 0, 0, 0},
      {"/Rect []", 0, 0, 0, 0, 0},
      {"/Rect [0 0 0 0] /Rect [1 1 2 3]", 1, 1, 1, 1, 2},  // the next occurrence
      {"/Rect 4 0 R /Rect [1 1 2 3]", 1, 1, 1, 1, 2},
      {"/Rect [ 1 1 2 3 ]", 1, 1, 1, 1, 2},
      {"/Rect[\n1\r1\f2\t3]", 1, 1, 1, 1, 2},
      {"/Rects [0 0 1 1] /Rect [0 0 2 2]", 1, 0, 0, 2, 2},
      // Too large to measure.
      {"/Rect [0 0 " + big + " 1]", 0, 0, 0, 0, 0},
      {"/Rect [-" + big + " 0 " + big + " 1]", 0, 0, 0, 0, 0},
      {"/Rect [-" + big + " 0 1 1]", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    ExactText t(c.text);
    double x = kUnset, y = kUnset, w = kUnset, h = kUnset;
    const char* key = c.text.compare(0, 5, "/BBox") == 0 ? "BBox" : "Rect";
    ASSERT_EQ(box_at(t, 0, t.len(), key, &x, &y, &w, &h), c.ok);
    if (c.ok) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    } else {
      EXPECT_EQ(x, kUnset);
      EXPECT_EQ(y, kUnset);
      EXPECT_EQ(w, kUnset);
      EXPECT_EQ(h, kUnset);
    }
  }
}

TEST(BoxXywhNamed, StartAndLengthBoundTheSearch) {
  ExactText t("/Rect [0 0 1 1] /Rect [0 0 5 6]");
  double x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(box_at(t, 1, t.len(), "Rect", &x, &y, &w, &h), 1);
  EXPECT_EQ(w, 5.0);
  EXPECT_EQ(h, 6.0);
  // A length that cuts the array after three values.
  EXPECT_EQ(box_at(t, 0, 12, "Rect", &x, &y, &w, &h), 0);
}

}  // namespace
