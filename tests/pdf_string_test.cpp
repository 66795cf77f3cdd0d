// The content of literal and hexadecimal string bodies: every escape, line
// ends, damaged bodies, and the snprintf-like output convention.
#include "text/pdf_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Decoder = size_t (*)(const char*, size_t, char*, size_t);

// Runs a decoder with room to spare and returns exactly the bytes it reports. The extra byte also
// gives an empty body a real buffer.
std::string decode(Decoder f, const std::string& body) {
  std::vector<char> out(body.size() + 1, '#');
  size_t n = f(body.data(), body.size(), out.data(), out.size());
  // Decoding never lengthens a body: an escape, a CR LF pair or two hexadecimal digits become one
  // byte at most. Callers can therefore size the output by the input.
  EXPECT_LE(n, body.size());
  return std::string(out.data(), n);
}

// Both strings are std::string, so a row can hold NUL bytes when it is built with an explicit
// length.
struct Case {
  const char* what;
  std::string body;
  std::string want;
};

template <size_t N>
void expect_cases(Decoder f, const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(f, c.body), c.want);
  }
}

TEST(LiteralString, Decodes) {
  // Bodies come without their outer parentheses. Octal values keep their low eight bits: \400 is
  // 256 and becomes 0, while \777 is 511 and becomes 0xFF. In \18 the escape ends at the 8, which
  // gives byte 1 followed by the character 8.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "Hello", "Hello"},
      {"named escapes", "\\n\\r\\t\\b\\f", "\n\r\t\b\f"},
      {"delimiters", "\\(x\\) \\\\", "(x) \\"},
      {"balanced parentheses", "(nested (twice))", "(nested (twice))"},
      {"octal, three digits", "\\101", "A"},
      {"octal stops after three", "\\1012", "A2"},
      {"octal, one digit", "\\7x", "\x07x"},
      {"octal, two digits", "\\12", "\n"},
      {"octal before a non-octal digit", "\\18", "\0018"},
      {"octal NUL", "a\\0b", std::string("a\0b", 3)},
      {"octal high bits lost", "\\400\\777", std::string("\x00\xFF", 2)},
      {"octal 8 and 9 are no digits", "\\8\\9", "89"},
      {"unknown escape drops the backslash", "\\q\\ \\/", "q /"},
      {"continuation over LF", "ab\\\ncd", "abcd"},
      {"continuation over CR LF", "ab\\\r\ncd", "abcd"},
      {"continuation over CR", "ab\\\rcd", "abcd"},
      {"continuation takes one line end", "ab\\\n\ncd", "ab\ncd"},
      {"continuation over CR, then CR", "a\\\r\rb", "a\nb"},
      {"CR LF is LF", "a\r\nb", "a\nb"},
      {"CR is LF", "a\rb\r", "a\nb\n"},
      {"LF CR is two", "a\n\rb", "a\n\nb"},
      {"CR CR LF", "a\r\r\nb", "a\n\nb"},
      {"escaped CR stays CR", "a\\rb", "a\rb"},
      {"final backslash", "ab\\", "ab"},
      {"final octal", "ab\\1", "ab\x01"},
      {"high bytes and NUL", std::string("\xFE\xFF\x00\xE9", 4),
       std::string("\xFE\xFF\x00\xE9", 4)},
      {"unbalanced parenthesis", "a)b(", "a)b("},
  };
  expect_cases(quorvel::txt_literal_body, cases);
}

TEST(HexString, Decodes) {
  // A missing last digit counts as 0, so 414 reads as 41 40, "A@", and a lone 7 as 70, "p". Stray
  // bytes don't split a pair: in zz4G1> the digits 4 and 1 still join to 41.
  const Case cases[] = {
      {"empty", "", ""},
      {"pairs", "48656C6C6F", "Hello"},
      {"lower case", "48656c6c6f", "Hello"},
      {"whitespace anywhere", " 4 8\n65\r\t6C\f", "Hel"},
      {"odd final digit", "414", "A@"},
      {"one digit", "7", "p"},
      {"stray bytes passed over", "zz4G1>", "A"},
      {"high bytes", "FEFF00E9", std::string("\xFE\xFF\x00\xE9", 4)},
      {"only junk", "xyz", ""},
  };
  expect_cases(quorvel::txt_hex_body, cases);
}

// The whole length is returned, at most cap bytes are written, and cap 0
// with a null array measures.
TEST(PdfStringBodies, CapLimitsWhatIsStoredNotWhatIsCounted) {
  struct Use {
    Decoder f;
    std::string body;
  };
  // Both bodies decode to the same four bytes, "a(bA", so one set of expectations serves both
  // decoders.
  const Use uses[] = {{quorvel::txt_literal_body, "a\\(b\\101"},
                      {quorvel::txt_hex_body, "61284241"}};
  for (const Use& u : uses) {
    EXPECT_EQ(u.f(u.body.data(), u.body.size(), nullptr, 0), 4u);
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(u.f(u.body.data(), u.body.size(), out, 2), 4u);
    // Only two bytes are stored and no terminator follows them, so the filler after them survives.
    EXPECT_EQ(std::string(out, 4), "a(##");
    // A null body yields 0 even when its stated length is 9.
    EXPECT_EQ(u.f(nullptr, 9, nullptr, 0), 0u);
  }
}

}  // namespace
