// Measuring, encoding for a font, and word wrapping: hard and soft breaks,
// long words, empty text, zero and odd widths, and the wrap's invariants
// over many generated texts.
#include "text/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using quorvel::txt_font;
using quorvel::txt_font_get;
using quorvel::txt_font_id;
using quorvel::txt_line;

const txt_font& helvetica() { return txt_font_get(txt_font_id::helvetica); }

// Each char is widened straight to a code point, so this suits plain ASCII: where char is signed,
// a byte above 0x7F would become a huge value.
std::vector<uint32_t> ascii(const std::string& s) {
  return std::vector<uint32_t>(s.begin(), s.end());
}

// Runs txt_wrap twice, as its callers can: a first pass with no storage gets the count, the second
// fills the lines and must report the same count. The one spare slot keeps lines.data() usable
// when the count is 0 and is cut off before returning.
std::vector<txt_line> wrap(const std::vector<uint32_t>& cps, const std::vector<double>& adv,
                           double max_width) {
  size_t n = quorvel::txt_wrap(cps.data(), adv.data(), cps.size(), max_width, nullptr, 0);
  std::vector<txt_line> lines(n + 1);
  EXPECT_EQ(quorvel::txt_wrap(cps.data(), adv.data(), cps.size(), max_width, lines.data(), n + 1),
            n);
  lines.resize(n);
  return lines;
}

// The lines of an ASCII text where every character is 1 wide.
std::vector<std::string> wrap_unit(const std::string& s, double max_width) {
  std::vector<txt_line> lines = wrap(ascii(s), std::vector<double>(s.size(), 1.0), max_width);
  std::vector<std::string> out;
  // With every advance 1, a line's width must equal its character count. begin and end are a
  // half-open range of offsets into the text, so they cut the string directly.
  for (const txt_line& l : lines) {
    EXPECT_DOUBLE_EQ(l.width, static_cast<double>(l.end - l.begin));
    out.push_back(s.substr(l.begin, l.end - l.begin));
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(Width, SumsTheWidthsOfTheBytes) {
  // Widths are in thousandths of the font size: these five add up to 2278, and at size 10 that is
  // 2278 * 10 / 1000 = 22.78.
  EXPECT_EQ(quorvel::txt_width_units(helvetica(), "Hello", 5), 722 + 556 + 222 + 222 + 556);
  EXPECT_DOUBLE_EQ(quorvel::txt_width(helvetica(), "Hello", 5, 10.0), 22.78);
  EXPECT_EQ(quorvel::txt_width_units(helvetica(), "", 0), 0);
  // Bytes above 0x7F must be looked up as unsigned values; control bytes, next, have no width and
  // add 0.
  EXPECT_EQ(quorvel::txt_width_units(helvetica(), "\x80\xFC", 2), 556 + 556);
  EXPECT_EQ(quorvel::txt_width_units(helvetica(), "\x01\x1F", 2), 0);
  EXPECT_EQ(quorvel::txt_width_units(txt_font_get(txt_font_id::courier), "abc", 3), 1800);
  EXPECT_DOUBLE_EQ(quorvel::txt_width(helvetica(), "W", 1, 0.0), 0.0);
  // only the given length counts
  EXPECT_EQ(quorvel::txt_width_units(helvetica(), "AW", 1), 667);
}

TEST(FontEncode, TextFontsUseWinAnsiSymbolicFontsTheirCodes) {
  const txt_font& zadb = txt_font_get(txt_font_id::zapf_dingbats);
  struct Case {
    const txt_font* font;
    uint32_t cp;
    int byte;
  };
  // A text font maps the code point through WinAnsi, so U+20AC becomes byte 0x80. Zapf Dingbats
  // takes values up to 0xFF as its own codes and refuses anything higher, even U+2714, the check
  // mark it draws at code '4'.
  const Case cases[] = {
      {&helvetica(), 'A', 'A'},
      {&helvetica(), 0xE9, 0xE9},
      {&helvetica(), 0x20AC, 0x80},
      {&helvetica(), 0x2014, 0x97},
      {&helvetica(), 0x100, -1},
      {&helvetica(), '\n', -1},
      {&zadb, '4', '4'},
      {&zadb, 0x80, 0x80},
      {&zadb, 0xFF, 0xFF},
      {&zadb, 0x2714, -1},
      {&zadb, 0x100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.font->name << " U+" << std::hex << c.cp);
    EXPECT_EQ(quorvel::txt_font_encode(*c.font, c.cp), c.byte);
  }
}

TEST(FontEncode, RunReplacesWhatTheFontCannotShow) {
  const std::vector<uint32_t> text = {'G', 'r', 0xFC, 0xDF, 'e', 0x20AC, 0x100, 0x1F600};
  std::string out(text.size(), '#');
  // One byte is written per code point, but the result counts just those the font could show: of
  // eight, U+0100 and U+1F600 become '?', which leaves 6. The '#' filling would show up wherever a
  // byte was not written.
  EXPECT_EQ(quorvel::txt_font_encode_run(helvetica(), text.data(), text.size(), '?', &out[0]), 6u);
  // Octal escapes end after three digits; a hex escape for 0xDF would take the following 'e' as
  // another digit.
  EXPECT_EQ(out, "Gr\374\337e\200??");

  const std::vector<uint32_t> cyrillic = {0x41F, 0x440, 0x438};
  out.assign(3, '#');
  EXPECT_EQ(quorvel::txt_font_encode_run(helvetica(), cyrillic.data(), 3, '?', &out[0]), 0u);
  EXPECT_EQ(out, "???");
  EXPECT_EQ(quorvel::txt_font_encode_run(helvetica(), nullptr, 0, '?', nullptr), 0u);
}

TEST(Wrap, BreaksLines) {
  struct Case {
    const char* what;
    std::string text;
    double width;
    Lines want;
  };
  // A line holds as many words as fit, and spaces at a soft break belong to neither line: "abc
  // def" is 7 wide, so at 6 it ends at offset 3 and resumes at 4. A word too long for a line is
  // cut by characters, and each line takes at least one character, so zero, negative and NaN
  // widths still finish. Empty text has no lines, while a lone line end has an empty line on each
  // side.
  const Case cases[] = {
      {"empty text", "", 10, {}},
      {"fits", "abc", 10, {"abc"}},
      {"fits exactly", "abc def", 7, {"abc def"}},
      {"one short", "abc def", 6, {"abc", "def"}},
      {"greedy", "aa bb cc dd", 5, {"aa bb", "cc dd"}},
      {"spaces at a break go", "abc   def", 5, {"abc", "def"}},
      {"spaces that would fit stay inside", "ab  cd", 6, {"ab  cd"}},
      {"spaces alone never break a line", "ab      ", 2, {"ab"}},
      {"leading spaces stay", "  abc", 10, {"  abc"}},
      {"leading spaces glue to the first word", "  abc def", 5, {"  abc", "def"}},
      {"trailing spaces go", "abc  ", 10, {"abc"}},
      {"only spaces", "   ", 10, {"   "}},
      {"only spaces, narrow", "   ", 1, {" ", " ", " "}},
      {"long word", "abcdefgh", 3, {"abc", "def", "gh"}},
      {"long word after a short one", "ab abcdefgh", 3, {"ab", "abc", "def", "gh"}},
      {"long word then short", "abcd ef", 3, {"abc", "d", "ef"}},
      {"word broken at the last break", "aaa bbbb", 6, {"aaa", "bbbb"}},
      {"LF", "a\nb", 10, {"a", "b"}},
      {"CR LF", "a\r\nb", 10, {"a", "b"}},
      {"CR", "a\rb", 10, {"a", "b"}},
      {"LF CR is two breaks", "a\n\rb", 10, {"a", "", "b"}},
      {"empty paragraph", "a\n\nb", 10, {"a", "", "b"}},
      {"final LF", "a\n", 10, {"a", ""}},
      {"final CR LF", "a\r\n", 10, {"a", ""}},
      {"final CR", "a\r", 10, {"a", ""}},
      {"only a break", "\n", 10, {"", ""}},
      {"only CR LF", "\r\n", 10, {"", ""}},
      {"spaces before a break go", "ab  \ncd", 10, {"ab", "cd"}},
      {"spaces after a break stay", "ab\n  cd", 10, {"ab", "  cd"}},
      {"wrapped and hard breaks", "aa bb\ncc dd ee", 5, {"aa bb", "cc dd", "ee"}},
      {"zero width", "ab cd", 0, {"a", "b", "c", "d"}},
      {"negative width", "ab cd", -5, {"a", "b", "c", "d"}},
      {"NaN width", "ab", std::numeric_limits<double>::quiet_NaN(), {"a", "b"}},
      {"infinite width", "aa bb cc", std::numeric_limits<double>::infinity(), {"aa bb cc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wrap_unit(c.text, c.width), c.want);
  }
}

// Real advances: Helvetica at 10 points, and widths that do not count.
TEST(Wrap, UsesTheGivenAdvances) {
  const std::string text = "Grand total W";
  std::vector<double> adv;
  for (char c : text)
    adv.push_back(helvetica().widths[static_cast<unsigned char>(c)] * 10 / 1000.0);
  // "Grand total" is 49.47 wide, " W" 12.22 more.
  std::vector<txt_line> lines = wrap(ascii(text), adv, 49.5);
  ASSERT_EQ(lines.size(), 2u);
  // The space at offset 11 is on neither line, so its 2.78 is missing from both widths.
  EXPECT_EQ(lines[0].end, 11u);
  EXPECT_NEAR(lines[0].width, quorvel::txt_width(helvetica(), "Grand total", 11, 10), 1e-9);
  EXPECT_EQ(lines[1].begin, 12u);
  EXPECT_NEAR(lines[1].width, 9.44, 1e-9);

  // At 49.4 the 49.47 of "Grand total" no longer fits, so the break moves back to the space at
  // offset 5.
  lines = wrap(ascii(text), adv, 49.4);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].end, 5u);
  EXPECT_EQ(lines[1].begin, 6u);
  EXPECT_NEAR(lines[1].width, quorvel::txt_width(helvetica(), "total W", 7, 10), 1e-9);

  // Negative and non-finite advances count as nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only the first advance counts, so all four characters fit a width of 1. The sum is exact,
  // which allows a plain equality check.
  lines = wrap(ascii("abcd"), {1, -4, nan, std::numeric_limits<double>::infinity()}, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].width, 1.0);
}

TEST(Wrap, CapLimitsWhatIsStoredNotWhatIsCounted) {
  const std::vector<uint32_t> text = ascii("a b c");
  const std::vector<double> adv(text.size(), 1.0);
  txt_line lines[2] = {{9, 9, 9}, {9, 9, 9}};
  // Three lines are counted but one is stored; the untouched 9 in the second slot proves nothing
  // was written past the cap. The counting pass in wrap relies on this.
  EXPECT_EQ(quorvel::txt_wrap(text.data(), adv.data(), text.size(), 1, lines, 1), 3u);
  EXPECT_EQ(lines[0].begin, 0u);
  EXPECT_EQ(lines[0].end, 1u);
  EXPECT_EQ(lines[1].begin, 9u);
  EXPECT_EQ(quorvel::txt_wrap(nullptr, nullptr, 5, 1, nullptr, 0), 0u);
}

// Over generated texts of words, spaces and line ends: lines are in order
// and inside the text, no line starts after a break with a space or ends
// with one, every other character is on exactly one line, widths are the
// sums of the advances, and only one-character lines are too wide.
TEST(Wrap, InvariantsHoldForGeneratedTexts) {
  // The fixed seed and plain remainders, rather than library distributions, give the same texts on
  // every platform, so a reported round can be repeated.
  std::mt19937 rng(12345);
  // Repeats set the odds: of 18 characters 10 are letters, 6 spaces and 2 line ends. The sizeof
  // below also counts the closing NUL, hence the minus 1.
  const char alphabet[] = "aaaaabbbcc      \n\r";
  for (int round = 0; round < 3000; round++) {
    std::vector<uint32_t> text(rng() % 40);
    std::vector<double> adv(text.size());
    for (size_t i = 0; i < text.size(); i++) {
      text[i] = static_cast<unsigned char>(alphabet[rng() % (sizeof alphabet - 1)]);
      // Advances are multiples of 0.5 from 0 to 2 and limits multiples of 0.75 from 0 to 8.25, so
      // zero widths and exact fits both turn up.
      adv[i] = (rng() % 5) * 0.5;
    }
    const double max_width = (rng() % 12) * 0.75;
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<txt_line> lines = wrap(text, adv, max_width);
    std::vector<int> covered(text.size(), 0);
    size_t prev_end = 0;
    for (const txt_line& l : lines) {
      // A gap between lines is allowed, since dropped spaces and line ends lie there; an overlap
      // is not.
      ASSERT_LE(prev_end, l.begin);
      ASSERT_LE(l.begin, l.end);
      ASSERT_LE(l.end, text.size());
      double w = 0;
      for (size_t i = l.begin; i < l.end; i++) {
        ASSERT_NE(text[i], '\n');
        ASSERT_NE(text[i], '\r');
        covered[i]++;
        w += adv[i];
      }
      EXPECT_NEAR(l.width, w, 1e-9);
      if (l.end - l.begin > 1) {
        EXPECT_LE(l.width, max_width + 1e-9);
      }
      // A line of nothing but spaces may end in one, as when "   " is wrapped at width 1.
      const bool all_spaces = std::all_of(text.begin() + l.begin, text.begin() + l.end,
                                          [](uint32_t c) { return c == ' '; });
      if (l.end > l.begin && !all_spaces) {
        EXPECT_NE(text[l.end - 1], ' ');
      }
      prev_end = l.end;
    }
    // Every character but line ends and the spaces next to a break is drawn.
    for (size_t i = 0; i < text.size(); i++) {
      ASSERT_LE(covered[i], 1);
      if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r') {
        ASSERT_EQ(covered[i], 1) << i;
      }
    }
    // Greedy: the next line's first word (or, after a break inside a word,
    // its first character) would not have fitted on the line before it.
    auto is_end = [](uint32_t c) { return c == '\n' || c == '\r'; };
    for (size_t k = 0; k + 1 < lines.size(); k++) {
      const txt_line& a = lines[k];
      const txt_line& b = lines[k + 1];
      // The first test also covers the empty line after a final line end, whose begin equals the
      // text size and must not be used as an index.
      if (b.begin >= text.size() ||
          std::any_of(text.begin() + a.end, text.begin() + b.begin, is_end))
        continue;  // a hard break lies between them
      // If b starts right where a ended, a word was cut and one more character must be too much.
      // Otherwise the whole next word must be: for "aa bb cc dd" at 5, b begins at 6 and word_end
      // reaches 8, giving 8 > 5.
      size_t word_end = b.begin + 1;
      if (b.begin > a.end)
        while (word_end < text.size() && text[word_end] != ' ' && !is_end(text[word_end]))
          word_end++;
      double w = 0;
      // The sum starts at a.begin and includes the dropped spaces, which would lie inside the line
      // had the word stayed on it.
      for (size_t i = a.begin; i < word_end; i++) w += adv[i];
      EXPECT_GT(w, max_width - 1e-9) << "line " << k << " broke too early";
      if (b.begin == a.end) {  // broken inside a word: the line had no run of spaces to break at
        // Only a space after some text is a place to break; leading spaces belong to the first
        // word, so "  abcdef" may still be cut inside it.
        bool seen_text = false, could_break = false;
        for (size_t i = a.begin; i < a.end; i++) {
          if (text[i] == ' ' && seen_text) could_break = true;
          if (text[i] != ' ') seen_text = true;
        }
        EXPECT_FALSE(could_break) << "line " << k << " broke inside a word";
      }
      if (text[b.begin] == ' ') {  // only spaces that start a paragraph are broken
        // Walks back to the start of the paragraph, because a may itself be a continuation line.
        size_t ps = a.begin;
        while (ps > 0 && !is_end(text[ps - 1])) ps--;
        EXPECT_TRUE(std::all_of(text.begin() + ps, text.begin() + b.begin,
                                [](uint32_t c) { return c == ' '; }));
      }
    }
    // One line per paragraph at least.
    size_t breaks = 0;
    // A CR directly before an LF is skipped and the pair counted at its LF, so "\r\n" is one break
    // and "\n\r" two.
    for (size_t i = 0; i < text.size(); i++)
      if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n')))
        breaks++;
    // Empty text is left out because it yields no lines at all, not one empty line.
    if (!text.empty()) {
      EXPECT_GE(lines.size(), breaks + 1);
    }
  }
}

}  // namespace
