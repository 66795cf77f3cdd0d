// Lexical scanning: character classes, whitespace, value pass-over, keyword
// search and the two integer readers. Every text is held in a block of
// exactly its length, so that a read past the length is caught.
#include "syntax/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/toolkit_support.h"

namespace {

using qtest::ExactText;
using namespace std::string_literals;

TEST(CharClasses, MatchTheTables) {
  const std::string ws("\x00\x09\x0A\x0C\x0D\x20", 6);
  const std::string digits = "0123456789";
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 256; i++) {
    SCOPED_TRACE(i);
    const auto c = static_cast<unsigned char>(i);
    const char ch = static_cast<char>(i);
    const bool digit = digits.find(ch) != std::string::npos;
    const bool letter = letters.find(ch) != std::string::npos;
    EXPECT_EQ(quorvel::is_pdf_ws(c), ws.find(ch) != std::string::npos);
    EXPECT_EQ(quorvel::is_digit(c), digit);
    EXPECT_EQ(quorvel::is_letter(c), letter);
    EXPECT_EQ(quorvel::is_alnum(c), digit || letter);
    EXPECT_EQ(quorvel::is_name_char(c), digit || letter || ch == '+' || ch == '-' || ch == '_');
  }
}

TEST(SkipWs, Cases) {
  struct Case {
    std::string text;
    int64_t pos, want;
  };
  const Case cases[] = {
      {"  a", 0, 2},
      {"\x00\t\n\f\r x"s, 0, 6},
      {"a  ", 1, 3},  // runs to len
      {"abc", 3, 3},  // pos == len: pos itself
      {"abc", 7, 7},  // pos > len: pos itself
      {"\x0B"
       "a",
       0, 0},  // vertical tab is not PDF whitespace
      {"\x85"
       "a",
       0, 0},  // nor a high byte
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " @" + std::to_string(c.pos));
    ExactText t(c.text);
    EXPECT_EQ(quorvel::skip_ws(t.data(), c.pos, t.len()), c.want);
  }
}

TEST(SkipPdfValue, Cases) {
  struct Case {
    std::string text;
    int64_t want;
  };
  const Case cases[] = {
      // numbers and references
      {"12 0 R", 6},
      {"12 0 RG", 2},
      {"12 0R", 5},
      {"1.5 0 R", 7},
      {"12  0 R/Next", 7},
      {"7\n0\nR\n", 5},
      {"12\f0 R", 6},
      {"12 0 R ", 6},
      {"12 0 R]", 6},
      {"12", 2},    // reaching len in the number gives len...
      {"12 0", 2},  // ...in the look-ahead the end of the number
      {"12 0 ", 2},
      {"12 0 Q", 2},
      {"12 R", 2},  // the generation is needed
      {"12 ", 2},
      {"-3 0 R", 6},       // the look-ahead also runs after signed...
      {"+3.25 1 R x", 9},  // ...and real numbers
      {"-", 1},
      {"+x", 1},
      {"12.", 3},
      {"-.5 ", 3},
      {"1.5.3", 3},
      {"42", 2},
      {".5", -1},
      {"%c", -1},
      // names and keywords
      {"/Name#20x", 5},
      {"/A+b-c_d.e", 8},
      {"/", 1},
      {"/ x", 1},
      {"/(", 1},
      {"true]", 4},
      {"null", 4},
      {"R", 1},
      // strings
      {"(a(b)c)", 7},
      {"(a\\)b)", 6},
      {"(abc", -1},
      {"(", -1},
      {"(a\\", -1},
      {"()", 2},
      // hexadecimal strings and dictionaries
      {"<41>", 4},
      {"<41", -1},
      {"<", -1},
      {"<<>>", 4},
      {"<</A<</B 1>>>>", 14},
      {"<</A (>>) >>", 12},
      {"<</A 1", -1},
      {"<</A 1>", -1},
      {"<</A (x>>", -1},  // a string running to the end ends the pass-over
      {"<</A <x> >> z", 11},
      // arrays
      {"[1 [2] (])]", 11},
      {"[<<>>]", 6},
      {"[<</A ]>> 1]", 7},  // a ']' inside a nested dictionary ends the array
      {"[1 2", -1},
      {"[(]", -1},
      {"[]", 2},
      // nothing starts here
      {"]", -1},
      {">", -1},
      {")", -1},
      {"{", -1},
      {" 1", -1},
      {"\x80", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ExactText t(c.text);
    EXPECT_EQ(quorvel::skip_pdf_value(t.data(), t.len(), 0), c.want);
  }
}

TEST(SkipPdfValue, PositionsAreAbsoluteAndBounded) {
  ExactText t("/A 12 0 R /B (x)");
  EXPECT_EQ(quorvel::skip_pdf_value(t.data(), t.len(), 3), 9);
  EXPECT_EQ(quorvel::skip_pdf_value(t.data(), t.len(), 13), 16);
  EXPECT_EQ(quorvel::skip_pdf_value(t.data(), t.len(), -1), -1);
  EXPECT_EQ(quorvel::skip_pdf_value(t.data(), t.len(), t.len()), -1);
  // A shorter length hides what follows.
  EXPECT_EQ(quorvel::skip_pdf_value(t.data(), 8, 3), 5);
  EXPECT_EQ(quorvel::skip_pdf_value(t.data(), 15, 13), -1);
}

TEST(FindKw, Cases) {
  struct Case {
    std::string text;
    const char* kw;
    int64_t start, want;
  };
  const Case cases[] = {
      {"endobj", "obj", 0, -1},
      {"objx", "obj", 0, -1},
      {"1 0 obj<<", "obj", 0, 4},
      {"endobj obj", "obj", 0, 7},
      {"xobj obj", "obj", 1, 5},  // the byte before the search start still counts
      {"obj", "obj", -5, 0},      // a negative start is 0
      {"a obj", "obj", 2, 2},
      {"a obj", "obj", 3, -1},
      {"ob", "obj", 0, -1},
      {"9obj obj", "obj", 0, 5},  // digits are word characters too
      {"(obj)", "obj", 0, 1},     // delimiters are not
      {"startxref\n123", "startxref", 0, 0},
      {"%%EOF\nstartxref", "startxref", 0, 6},
      {"oooobj", "obj", 0, -1},
      {"\x80obj\x80", "obj", 0, 1},  // high bytes are not word characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " " + c.kw);
    ExactText t(c.text);
    EXPECT_EQ(quorvel::find_kw(t.data(), t.len(), c.start, c.kw), c.want);
  }
}

// The rule stated plainly, to compare the fast search with.
int64_t naive_find_kw(const std::string& t, int64_t start, const std::string& kw) {
  const int64_t n = static_cast<int64_t>(t.size()), k = static_cast<int64_t>(kw.size());
  auto word = [&](int64_t i) {
    return i >= 0 && i < n && quorvel::is_alnum(static_cast<unsigned char>(t[i]));
  };
  for (int64_t p = start < 0 ? 0 : start; p + k <= n; p++)
    if (t.compare(p, k, kw) == 0 && !word(p - 1) && !word(p + k)) return p;
  return -1;
}

TEST(FindKw, AgreesWithTheRuleOnRandomTexts) {
  std::mt19937 rng(12345);
  const char alphabet[] = {'o', 'b', 'j', ' ', '1', '\n', '<'};
  for (int round = 0; round < 3000; round++) {
    std::string s(rng() % 24, ' ');
    for (char& ch : s) ch = alphabet[rng() % sizeof alphabet];
    const int64_t start = static_cast<int64_t>(rng() % 26) - 2;
    for (const char* kw : {"obj", "o", "bj"}) {
      ExactText t(s);
      ASSERT_EQ(quorvel::find_kw(t.data(), t.len(), start, kw), naive_find_kw(s, start, kw))
          << testing::PrintToString(s) << " from " << start << " for " << kw;
    }
  }
}

TEST(KwAt, Cases) {
  struct Case {
    std::string text;
    int64_t pos;
    int want;
  };
  const Case cases[] = {
      {"streamx", 0, 0},      {"x stream", 2, 1},   // the last six bytes
      {">>stream\r\n", 2, 1}, {"endstream", 3, 0},  // a letter before
      {"stream", -1, 0},      {"strea", 0, 0},      // does not fit
      {"a stream", 3, 0},     {"1stream", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " @" + std::to_string(c.pos));
    ExactText t(c.text);
    EXPECT_EQ(quorvel::kw_at(t.data(), c.pos, t.len(), "stream"), c.want);
  }
}

TEST(ParseIntAt, Cases) {
  struct Case {
    std::string text;
    int64_t pos;
    int64_t want, pos_after;
  };
  const Case cases[] = {
      {"  -42 0 R", 0, -42, 5}, {"- 5", 0, -1, 0},     {"+5", 0, -1, 0},
      {"   ", 0, -1, 0},  // whitespace passed over, then nothing: unchanged
      {"  x", 0, -1, 0},        {"-", 0, -1, 0},       {"12", 2, -1, 2},  // at len
      {"12", 5, -1, 5},         {"0", 0, 0, 1},        {"007x", 0, 7, 3},
      {"1 0 obj", 2, 0, 3},     {"\f\r\n 9", 0, 9, 5}, {"12.5", 0, 12, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " @" + std::to_string(c.pos));
    ExactText t(c.text);
    int64_t pos = c.pos;
    EXPECT_EQ(quorvel::parse_int_at(t.data(), t.len(), &pos), c.want);
    EXPECT_EQ(pos, c.pos_after);
  }
}

TEST(ParseIntAt, OverlongNumberIsReadWhole) {
  ExactText t("123456789012345678901234567890 R");
  int64_t pos = 0;
  EXPECT_EQ(quorvel::parse_int_at(t.data(), t.len(), &pos), INT64_MAX);
  EXPECT_EQ(pos, 30);
}

// Past the range of int64_t a number reads as the largest value of its
// sign, never wrapped round: 2^63 would read as no number, 2^64 + 5 as 5.
TEST(ParseIntAt, PastTheRangeReadsAsTheLargestValue) {
  struct Case {
    std::string text;
    int64_t want;
  };
  const Case cases[] = {
      {"9223372036854775807", INT64_MAX},   {"9223372036854775808", INT64_MAX},
      {"18446744073709551621", INT64_MAX},  {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExactText t(c.text + " ");
    int64_t pos = 0, adv = 0;
    EXPECT_EQ(quorvel::parse_int_at(t.data(), t.len(), &pos), c.want);
    EXPECT_EQ(pos, static_cast<int64_t>(c.text.size()));
    EXPECT_EQ(quorvel::read_int_adv(t.data(), t.len(), &adv), c.want);
    EXPECT_EQ(adv, pos);
  }
}

TEST(ReadIntAdv, Cases) {
  struct Case {
    std::string text;
    int64_t pos;
    int64_t want, pos_after;
  };
  const Case cases[] = {
      {"x12", 0, -1, 1}, {"x12", 1, 12, 3}, {"R12", 0, -1, 0},  // an R stops the walk
      {"+5 ", 0, 5, 2},  {"-5", 0, -5, 2},  {"12", 0, 12, 2},   // digits to the end
      {"   ", 0, -1, 3},                                        // only whitespace: moved to the end
      {"  +", 0, -1, 3},                                        // a sign at the end
      {"-x", 0, -1, 2},                     // past the stray byte after the sign
      {"-R", 0, -1, 1},  {"12", 2, -1, 2},  // at the end: unchanged
      {" 7 8", 2, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " @" + std::to_string(c.pos));
    ExactText t(c.text);
    int64_t pos = c.pos;
    EXPECT_EQ(quorvel::read_int_adv(t.data(), t.len(), &pos), c.want);
    EXPECT_EQ(pos, c.pos_after);
  }
}

TEST(ReadIntAdv, ReadsPairsUntilTheFirstNegative) {
  // As the object stream reader does: pairs of numbers, stopping at junk.
  ExactText t("10 0 11 25\n12 40 x 13 50");
  int64_t pos = 0;
  std::vector<int64_t> got;
  for (;;) {
    int64_t v = quorvel::read_int_adv(t.data(), t.len(), &pos);
    if (v < 0) break;
    got.push_back(v);
  }
  EXPECT_EQ(got, (std::vector<int64_t>{10, 0, 11, 25, 12, 40}));
  EXPECT_EQ(pos, 18);  // just past the 'x'
}

}  // namespace
