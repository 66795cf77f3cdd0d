// FreeText text appearance: the frame, the text taken from /Contents, its
// decoding, the line layout and the text operators of each line.
#include "emit/freetext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/synth_support.h"
#include "syntax/buf.h"

namespace {

using qtest::count_of;
using qtest::synth_draw;
using qtest::SynthCase;

constexpr int64_t kFreeText = 6;

std::string freetext(const std::string& entries, double x, double y, double w, double h,
                     std::vector<std::pair<int64_t, std::string>> objects = {}) {
  SynthCase c;
  c.dict = "<</Type /Annot /Subtype /FreeText " + entries + ">>";
  c.objects = std::move(objects);
  c.subtype = kFreeText;
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  return synth_draw(c);
}

// The frame around the box (x, y, w, h): its stroke lies inside the box, so
// the path is laid in by half the width.
std::string frame(double x, double y, double w, double h, double lw = 1) {
  char b[200];
  const double in = lw / 2;
  std::snprintf(b, sizeof b, "0.0 0.0 0.0 RG %f w %f %f %f %f re S\n", lw, x + in, y + in,
                w - 2 * in, h - 2 * in);
  return b;
}

// One text line as the page receives it; `tj` is the text already escaped.
std::string line(const std::string& tj, double x, double y, const char* rgb = "0.000 0.000 0.000") {
  char b[200];
  std::snprintf(b, sizeof b, "BT /FlF 11.000 Tf %s rg 1 0 0 1 %f %f Tm (", rgb, x, y);
  return b + tj + ") Tj ET\n";
}

std::string wrapped(const std::string& body) { return "q\n" + body + "Q\n"; }

TEST(FreeTextWidths, GlyphWidthTable) {
  for (int c = 32; c <= 122; c++) {
    SCOPED_TRACE(c);
    int want = 556;
    if (c == ' ' || c == ',' || c == '.') want = 278;
    if (c == '(' || c == ')' || c == '-') want = 333;
    if (c >= 'A' && c <= 'Z') want = 667;
    EXPECT_EQ(quorvel::glyph_widths[c - 32], want);
  }
  EXPECT_EQ(quorvel::text_width(""), 0);
  EXPECT_EQ(quorvel::text_width("A a.(-"), 667 + 278 + 556 + 278 + 333 + 333);
  EXPECT_EQ(quorvel::text_width("\xE9\n{~"), 4 * 556);  // outside 32..122
}

TEST(FreeTextEmText, EscapesAndColour) {
  quorvel::buf out{};
  quorvel::draw_ctx ctx{&out};
  quorvel::em_text(&ctx, "x(y)\\z\x01\x7F\xE9~", 1.5, 2.25, 0.5, 0.25, 1);
  ASSERT_NE(out.data, nullptr);
  EXPECT_EQ(std::string(out.data, out.len),
            "BT /FlF 11.000 Tf 0.500 0.250 1.000 rg 1 0 0 1 1.500000 2.250000 Tm "
            "(x\\(y\\)\\\\z??\xE9~) Tj ET\n");
  quorvel::buf_free(&out);
}

TEST(FreeTextEmText, StopsAfter1020ProducedBytesAndIsWrittenWhole) {
  struct Case {
    std::string text;
    std::string tj;
  };
  std::vector<Case> cases = {
      {std::string(1500, 'a'), std::string(1020, 'a')},
      // 1 + 2 * 509 = 1019 bytes are fewer than 1020, so one more escape goes in.
      {"a" + std::string(600, '('), "a" +
                                        [] {
                                          std::string s;
                                          for (int i = 0; i < 510; i++) s += "\\(";
                                          return s;
                                        }()},
  };
  for (const Case& c : cases) {
    quorvel::buf out{};
    quorvel::draw_ctx ctx{&out};
    quorvel::em_text(&ctx, c.text.c_str(), 4, 5, 0, 0, 0);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(std::string(out.data, out.len), line(c.tj, 4, 5));
    quorvel::buf_free(&out);
  }
}

TEST(FreeTextDraw, HelloInItsFrame) {
  EXPECT_EQ(freetext("/Rect [100 100 300 150] /Contents (Hello)", 100, 100, 200, 50),
            "q\n0.0 0.0 0.0 RG 1.000000 w 100.500000 100.500000 199.000000 49.000000 re S\n"
            "BT /FlF 11.000 Tf 0.000 0.000 0.000 rg 1 0 0 1 104.000000 137.200000 Tm (Hello) Tj "
            "ET\nQ\n");
}

TEST(FreeTextDraw, ColourAndBorderWidth) {
  EXPECT_EQ(freetext("/C [1 0 0] /Border [0 0 3] /Contents (Hi)", 0, 0, 100, 30),
            wrapped(frame(0, 0, 100, 30, 3) + line("Hi", 4, 17.2, "1.000 0.000 0.000")));
}

TEST(FreeTextDraw, SizeLimits) {
  EXPECT_EQ(freetext("/Contents (Hello)", 0, 0, 1.5, 50), "");  // nothing at all
  EXPECT_EQ(freetext("/Contents (Hello)", 0, 0, 50, 1.9), "");
  EXPECT_EQ(freetext("/Contents (Hello)", 0, 0, 2, 2),
            wrapped(frame(0, 0, 2, 2) + line("H", 4, -10.8)));
}

struct DecodeRow {
  const char* name;
  std::string contents;            // the value written after /Contents
  std::vector<std::string> lines;  // escaped Tj texts, one per line
};

// A box wide and tall enough that every text below fits as it is.
void check_decoding(const std::vector<DecodeRow>& rows) {
  for (const DecodeRow& r : rows) {
    SCOPED_TRACE(r.name);
    std::string want = frame(0, 0, 400, 100);
    double baseline = 100 - 12.8;
    for (const std::string& l : r.lines) {
      want += line(l, 4, baseline);
      baseline -= 14.3;
    }
    EXPECT_EQ(freetext("/Contents " + r.contents, 0, 0, 400, 100), wrapped(want));
  }
}

TEST(FreeTextDecoding, LiteralStringEscapes) {
  check_decoding({
      {"escaped parentheses", "(A\\(b\\)c)", {"A\\(b\\)c"}},
      {"nested parentheses", "(a(b)c)", {"a\\(b\\)c"}},
      {"a byte 0xE9", "(caf\xE9)", {"caf\xE9"}},
      {"octal 351", "(caf\\351)", {"caf\xE9"}},
      {"octal with one and two digits", "(\\101\\60x\\1012)", {"A0xA2"}},
      {"octal keeps the low 8 bits", "(\\777)", {"\xFF"}},
      {"tab, backspace, form feed", "(a\\tb\\bc\\fd)", {"a?b?c?d"}},
      {"backslash", "(a\\\\b)", {"a\\\\b"}},
      {"other escaped bytes stand for themselves", "(\\q\\/)", {"q/"}},
      {"line continuation with LF", "(ab\\\ncd)", {"abcd"}},
      {"line continuation with CR", "(ab\\\rcd)", {"abcd"}},
      {"a NUL ends the text", "(ab\\000cd)", {"ab"}},
  });
}

TEST(FreeTextDecoding, LineEnds) {
  check_decoding({
      {"real LF", "(one\ntwo)", {"one", "two"}},
      {"escaped LF", "(one\\ntwo)", {"one", "two"}},
      // Line ends as viewers read them: CR and CR LF break the line too.
      {"escaped CR", "(one\\rtwo)", {"one", "two"}},
      {"CR LF", "(one\\r\\ntwo)", {"one", "two"}},
      {"real CR LF", "(one\r\ntwo)", {"one", "two"}},
      // CR LF is one end of line: the backslash before it continues the text.
      {"continuation over CR LF", "(one\\\r\ntwo)", {"onetwo"}},
      {"an empty line is kept", "(a\n\nb)", {"a", "", "b"}},
      {"a final LF adds no line", "(a\n)", {"a"}},
  });
}

TEST(FreeTextDecoding, HexAndUtf16) {
  check_decoding({
      {"hex string", "<48656C6C6F>", {"Hello"}},
      {"hex with blanks, odd digit count", "<48 65 6c 6C 6>", {"Hell`"}},
      {"UTF-16BE", "<FEFF00480069>", {"Hi"}},
      {"UTF-16BE beyond Latin-1", "<FEFF004100E904210042>", {"A\xE9?B"}},
      {"UTF-16BE surrogate pair is one character", "<FEFFD83DDE000041>", {"?A"}},
      {"UTF-16BE LF", "<FEFF0061000A0062>", {"a", "b"}},
      {"UTF-16BE in a literal string", "(\\376\\377\\000H\\000i)", {"Hi"}},
      {"UTF-16BE dangling byte", "<FEFF004100>", {"A"}},
  });
}

// Helvetica through /FlF uses WinAnsiEncoding: every character the encoding
// has is written as its byte, from PDFDocEncoding and Unicode text alike;
// any other stays "?".
TEST(FreeTextDecoding, CharactersOfWinAnsiEncodingAreTheirBytes) {
  check_decoding({
      {"PDFDocEncoding letters",
       "(Gr\\374\\337e, caf\\351)",
       {"Gr\xFC\xDF"
        "e, caf\xE9"}},
      // Bullet, em dash, quotes and Euro sit at other bytes in the two
      // encodings.
      {"PDFDocEncoding typography", "(\\200\\204\\215\\216\\240)", {"\x95\x97\x93\x94\x80"}},
      {"PDFDocEncoding without a WinAnsi glyph", "(a\\223b\\030c)", {"a?b?c"}},
      {"UTF-16BE letters",
       "<FEFF0047007200FC00DF0065>",
       {"Gr\xFC\xDF"
        "e"}},
      {"UTF-16BE Windows-1252 characters", "<FEFF20AC201C201D01600178>", {"\x80\x93\x94\x8A\x9F"}},
      {"UTF-16BE mixed with another script", "<FEFF0041042100200042>", {"A? B"}},
      {"UTF-16BE line break between shown characters", "<FEFF00E9000D000A00FC>", {"\xE9", "\xFC"}},
      {"UTF-16LE", "<FFFE4100E900>", {"A\xE9"}},
      {"UTF-16LE dangling byte", "<FFFE410042>", {"A"}},
      {"UTF-8 with its mark", "(\\357\\273\\277caf\\303\\251)", {"caf\xE9"}},
  });
}

TEST(FreeTextDecoding, ATextTheFontCannotShowDrawsOnlyTheFrame) {
  const std::string only_frame = wrapped(frame(0, 0, 400, 100));
  for (const char* contents :
       {"<FEFF04210422>", "<FEFF0421000A0422>", "<FEFFD83DDE00>", "<FEFF4E2D6587>"}) {
    SCOPED_TRACE(contents);
    EXPECT_EQ(freetext(std::string("/Contents ") + contents, 0, 0, 400, 100), only_frame);
  }
}

TEST(FreeTextLayout, WinAnsiBytesAboveTheTableCount556) {
  // Box 30 wide: 22 points of text. Each "É" (0xC9) counts 556, 6.116
  // points, so three fit (a capital E of the table, 667, fits only twice).
  std::string want = frame(0, 0, 30, 120);
  double baseline = 120 - 12.8;
  for (const char* p : {"\xC9", "\xC9", "\xC9", "\xC9\xC9\xC9"}) {
    want += line(p, 4, baseline);
    baseline -= 14.3;
  }
  EXPECT_EQ(freetext("/Contents <FEFF00C900C900C900C900C900C9>", 0, 0, 30, 120), wrapped(want));
}

TEST(FreeTextDraw, TheFrameIsTheBorder) {
  const std::string hi = line("Hi", 4, 17.2);
  EXPECT_EQ(freetext("/Border [0 0 0] /Contents (Hi)", 0, 0, 100, 30), wrapped(hi));
  EXPECT_EQ(freetext("/BS << /W 0 >> /Border [0 0 2] /Contents (Hi)", 0, 0, 100, 30), wrapped(hi));
  // Inside the rectangle: the path is laid in by half the width.
  EXPECT_EQ(
      freetext("/BS << /W 4 >> /Contents (Hi)", 0, 0, 100, 30),
      "q\n0.0 0.0 0.0 RG 4.000000 w 2.000000 2.000000 96.000000 26.000000 re S\n" + hi + "Q\n");
}

TEST(FreeTextSource, TheTextIsTheContentsString) {
  const std::string only_frame = wrapped(frame(0, 0, 400, 100));
  const std::string hi = wrapped(frame(0, 0, 400, 100) + line("Hi", 4, 87.2));
  struct Row {
    const char* name;
    std::string entries;
    std::string want;
    std::vector<std::pair<int64_t, std::string>> objects;
  };
  std::vector<Row> rows = {
      {"DA before Contents",
       "/DA (/Helv 12 Tf 0 g) /Contents (Hello)",
       wrapped(frame(0, 0, 400, 100) + line("Hello", 4, 87.2)),
       {}},
      {"no Contents", "/DA (/Helv 12 Tf 0 g)", only_frame, {}},
      {"a reference to a missing object", "/Contents 5 0 R /T (x)", only_frame, {}},
      {"an unclosed string", "/Contents (abc", only_frame, {}},
      {"a dictionary is no string", "/Contents <</A 1>>", only_frame, {}},
      // A nested dictionary's /Contents is not the annotation's text.
      {"a nested Contents", "/Contents 5 0 R /X <</Contents (Hi)>>", only_frame, {}},
      {"only a nested Contents", "/X <</Contents (Hi)>>", only_frame, {}},
      {"a nested Contents before the own one", "/X <</Contents (No)>> /Contents (Hi)", hi, {}},
      // The string may be held in an object of its own.
      {"Contents by reference", "/Contents 5 0 R /T (x)", hi, {{5, "(Hi)"}}},
      {"hexadecimal, by reference", "/Contents 5 0 R", hi, {{5, "<4869>"}}},
      {"a reference to a dictionary", "/Contents 5 0 R", only_frame, {{5, "<</A (Hi)>>"}}},
      {"empty string", "/Contents ()", wrapped(frame(0, 0, 400, 100)), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(freetext(r.entries, 0, 0, 400, 100, r.objects), r.want);
  }
}

TEST(FreeTextLayout, UnbreakableWordOneBytePerLine) {
  // Box 30 wide: 22 points of text. Capitals are 7.337 points each, so "FGH"
  // (22.011) is still too wide and "GH" fits.
  std::string want = frame(0, 0, 30, 120);
  const char* pieces[] = {"A", "B", "C", "D", "E", "F", "GH"};
  double baseline = 120 - 12.8;
  for (const char* p : pieces) {
    want += line(p, 4, baseline);
    baseline -= 14.3;
  }
  EXPECT_EQ(freetext("/Contents (ABCDEFGH)", 0, 0, 30, 120), wrapped(want));
}

TEST(FreeTextLayout, StopsBelowTheBottomLimit) {
  // 100 high: after "F" the baseline is 1.4, below y + 4.
  std::string want = frame(0, 0, 30, 100);
  double baseline = 100 - 12.8;
  for (const char* p : {"A", "B", "C", "D", "E", "F"}) {
    want += line(p, 4, baseline);
    baseline -= 14.3;
  }
  EXPECT_EQ(freetext("/Contents (ABCDEFGH)", 0, 0, 30, 100), wrapped(want));
}

TEST(FreeTextLayout, FirstPieceIsDrawnEvenBelowTheLimit) {
  EXPECT_EQ(freetext("/Contents (ABCDEFGH)", 0, 0, 30, 10),
            wrapped(frame(0, 0, 30, 10) + line("A", 4, -2.8)));
}

TEST(FreeTextLayout, BreaksAtBlanksByTheProportionalEstimate) {
  // 108.251 points in a box of 52: the estimate passes 52 at "b", so the
  // break is at the blank before it.
  EXPECT_EQ(
      freetext("/Contents (The quick brown fox)", 0, 0, 60, 100),
      wrapped(frame(0, 0, 60, 100) + line("The quick", 4, 87.2) + line("brown fox", 4, 72.9)));
  // The piece ends at the last blank before the estimate passes the width,
  // so it keeps the blanks before that one; the rest are passed over.
  EXPECT_EQ(
      freetext("/Contents (The quick    brown fox)", 0, 0, 60, 100),
      wrapped(frame(0, 0, 60, 100) + line("The quick   ", 4, 87.2) + line("brown fox", 4, 72.9)));
}

TEST(FreeTextLayout, PiecesAreCutAt511Bytes) {
  // One blank only, after 600 bytes: the piece up to it is drawn with its
  // first 511 bytes, and the text goes on after the blank.
  std::string text = std::string(600, 'x') + " y";
  EXPECT_EQ(
      freetext("/Contents (" + text + ")", 0, 0, 100, 50),
      wrapped(frame(0, 0, 100, 50) + line(std::string(511, 'x'), 4, 37.2) + line("y", 4, 22.9)));
}

TEST(FreeTextLayout, VeryLongLinesAreWrittenWhole) {
  std::string text = std::string(1000, 'a');
  std::string got = freetext("/Contents (" + text + ")", 0, 0, 10000, 50);
  EXPECT_EQ(got, wrapped(frame(0, 0, 10000, 50) + line(text, 4, 37.2)));
  EXPECT_EQ(count_of(got, "BT "), 1);
  EXPECT_EQ(count_of(got, " ET\n"), 1);

  // Escapes push the operator line past 1000 bytes.
  std::string parens;
  for (int i = 0; i < 700; i++) parens += "\\(";
  got = freetext("/Contents (" + parens + ")", 0, 0, 10000, 50);
  std::string tj;
  for (int i = 0; i < 510; i++) tj += "\\(";
  EXPECT_EQ(got, wrapped(frame(0, 0, 10000, 50) + line(tj, 4, 37.2)));
}

TEST(FreeTextLayout, EveryBTHasItsET) {
  std::string text;
  for (int i = 0; i < 400; i++) text += "word" + std::to_string(i) + (i % 7 ? " " : "\n");
  std::string got = freetext("/Contents (" + text + ")", 0, 0, 300, 2000);
  EXPECT_GT(count_of(got, "BT "), 50);
  EXPECT_EQ(count_of(got, "BT "), count_of(got, " Tj ET\n"));
  EXPECT_EQ(got.find('?'), std::string::npos);  // no LF inside a drawn piece
}

TEST(FreeTextLayout, EachLineIsMeasuredOnItsOwn) {
  // The short first line is drawn alone; the LF never shows up as "?" inside
  // a broken piece of the longer text after it.
  EXPECT_EQ(freetext("/Contents (Hi\nThe quick brown fox)", 0, 0, 60, 100),
            wrapped(frame(0, 0, 60, 100) + line("Hi", 4, 87.2) + line("The quick", 4, 72.9) +
                    line("brown fox", 4, 58.6)));
  // A break that uses up its line: the LF after the trailing blanks ends the
  // line, and the empty line after it stays.
  EXPECT_EQ(freetext("/Contents (The quick brown fox \n\nend)", 0, 0, 60, 100),
            wrapped(frame(0, 0, 60, 100) + line("The quick", 4, 87.2) + line("brown fox", 4, 72.9) +
                    line("", 4, 58.6) + line("end", 4, 44.3)));
}

TEST(FreeTextLayout, LongLineBeforeAnLFWhileTheWholeTextFits) {
  // Box 58 wide (50 points of text): "iiiiii" has more bytes than 50 / 11 but
  // is only 36.7 points wide, and with the rest (48.9 in all) it fits.
  EXPECT_EQ(freetext("/Contents (iiiiii\nx)", 0, 0, 58, 100),
            wrapped(frame(0, 0, 58, 100) + line("iiiiii", 4, 87.2) + line("x", 4, 72.9)));
}

TEST(FreeTextLayout, NarrowerThanTheMargins) {
  // w < 8 leaves no room at all: every blank-separated word is its own line,
  // a word without a blank goes one byte per line.
  EXPECT_EQ(
      freetext("/Contents (ab cd)", 0, 0, 6, 100),
      wrapped(frame(0, 0, 6, 100) + line("ab", 4, 87.2) + line("c", 4, 72.9) + line("d", 4, 58.6)));
}

TEST(FreeTextLayout, LongUnbreakableWordInATallBox) {
  // Many passes over one line: one byte each until what remains fits.
  std::string word(3000, 'm');  // 6.116 points a byte; 92 points of room
  std::string got = freetext("/Contents (" + word + ")", 0, 0, 100, 1e6);
  // 15 bytes (91.74 points) fit: 2985 lines of one byte, then the last 15.
  EXPECT_EQ(count_of(got, "(m) Tj"), 2985);
  EXPECT_EQ(count_of(got, "(" + std::string(15, 'm') + ") Tj"), 1);
  EXPECT_EQ(count_of(got, "BT "), 2986);
}

TEST(FreeTextDraw, DirectCallBelowTheSizeLimit) {
  quorvel::buf out{};
  quorvel::draw_ctx ctx{&out};
  const quorvel::dict_span dict{"<</Contents (x)>>", 0, 17};
  const double c[3] = {0, 0, 0};
  const quorvel::doc d{};
  quorvel::draw_freetext(&ctx, d, dict, quorvel::xywh{0, 0, 1.5, 50}, c, 1);
  EXPECT_EQ(out.len, 0u);
  quorvel::draw_freetext(&ctx, d, dict, quorvel::xywh{0, 0, 20, 20}, c, 1);
  ASSERT_NE(out.data, nullptr);
  EXPECT_EQ(std::string(out.data, out.len), frame(0, 0, 20, 20) + line("x", 4, 7.2));
  quorvel::buf_free(&out);
}

}  // namespace
