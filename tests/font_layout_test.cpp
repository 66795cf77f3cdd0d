// Laying out one line: the bidirectional order of mixed lines, mirrored
// brackets, Arabic joining forms (through GSUB and through presentation
// forms), lam-alef ligatures, advances and the characters no glyph draws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "font/arabic.h"
#include "font/bidi.h"
#include "font/finder.h"
#include "font/gsub.h"
#include "font/line.h"
#include "font/unicode_data.h"
#include "support/font_builder.h"

using namespace quorvel;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The characters of a text in visual order, by the levels of bidi.h.
std::u32string visual(const std::u32string& text, font_direction dir = font_direction::automatic) {
  std::vector<uint32_t> cps(text.begin(), text.end());
  const std::vector<uint8_t> levels = font_bidi_levels(cps.data(), cps.size(), dir, nullptr);
  std::u32string out;
  for (size_t i : font_bidi_order(levels.data(), levels.size())) out += text[i];
  return out;
}

TEST(FontBidi, MixedLinesInVisualOrder) {
  struct Case {
    const char* name;
    std::u32string text, want;
    font_direction dir;
  } cases[] = {
      {"Latin only", U"abc 123", U"abc 123", font_direction::automatic},
      {"Hebrew after Latin, digits after Hebrew", U"abc \u05D0\u05D1\u05D2 123",
       U"abc 123 \u05D2\u05D1\u05D0", font_direction::automatic},
      {"Hebrew paragraph with Latin inside",
       U"\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD",
       U"\u05DD\u05DC\u05D5\u05E2 abc \u05DD\u05D5\u05DC\u05E9", font_direction::automatic},
      {"Arabic with digits", U"\u0639\u062F\u062F 123", U"123 \u062F\u062F\u0639",
       font_direction::automatic},
      {"Arabic-Indic digits", U"\u0639 \u0661\u0662\u0663", U"\u0661\u0662\u0663 \u0639",
       font_direction::automatic},
      {"number with separators stays whole", U"\u05D0 1,234.5 \u05D1", U"\u05D1 1,234.5 \u05D0",
       font_direction::automatic},
      {"terminators join the number", U"\u05D0 50% \u05D1", U"\u05D1 50% \u05D0",
       font_direction::automatic},
      {"Latin inside a forced RTL paragraph", U"ab cd", U"ab cd", font_direction::rtl},
      {"trailing spaces go to the paragraph's end, the left", U"\u05D0\u05D1  ", U"  \u05D1\u05D0",
       font_direction::automatic},
      {"mark stays with its letter", U"\u05D0\u05B8\u05D1", U"\u05D1\u05B8\u05D0",
       font_direction::automatic},
  };
  for (const Case& c : cases) EXPECT_EQ(visual(c.text, c.dir), c.want) << c.name;

  uint8_t par = 9;
  const uint32_t heb[] = {' ', '1', 0x05D0};
  font_bidi_levels(heb, 3, font_direction::automatic, &par);
  EXPECT_EQ(par, 1);
  font_bidi_levels(heb, 2, font_direction::automatic, &par);
  EXPECT_EQ(par, 0);  // no strong character: left to right
}

TEST(FontArabic, JoiningForms) {
  using ff = font_form;
  struct Case {
    const char* name;
    std::u32string text;
    std::vector<font_form> want;
  } cases[] = {
      {"beh yeh teh", U"\u0628\u064A\u062A", {ff::initial, ff::medial, ff::final}},
      {"alef does not join the next",
       U"\u0628\u0627\u0628",
       {ff::initial, ff::final, ff::isolated}},
      {"a mark is skipped", U"\u0628\u064E\u0628", {ff::initial, ff::isolated, ff::final}},
      {"a space breaks", U"\u0628 \u0628", {ff::isolated, ff::isolated, ff::isolated}},
      {"tatweel joins", U"\u0640\u0628\u0640", {ff::isolated, ff::medial, ff::isolated}},
      {"lam alef", U"\u0644\u0627", {ff::initial, ff::final}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> cps(c.text.begin(), c.text.end());
    EXPECT_EQ(font_arabic_forms(cps.data(), cps.size()), c.want) << c.name;
  }
  EXPECT_EQ(font_presentation_form(0x0628, ff::initial), 0xFE91u);
  EXPECT_EQ(font_presentation_form(0x0627, ff::final), 0xFE8Eu);
  EXPECT_EQ(font_presentation_form(0x0627, ff::initial), 0u);
  EXPECT_EQ(font_lam_alef_form(0x0627, ff::isolated), 0xFEFBu);
  EXPECT_EQ(font_lam_alef_form(0x0623, ff::final), 0xFEF8u);
  EXPECT_EQ(font_mirror_of('('), static_cast<uint32_t>(')'));
  EXPECT_EQ(font_mirror_of('a'), static_cast<uint32_t>('a'));
  EXPECT_EQ(font_bidi_class_of(0x05D0), font_bidi_class::R);
  EXPECT_EQ(font_bidi_class_of(0x0628), font_bidi_class::AL);
  EXPECT_EQ(font_bidi_class_of(0x0661), font_bidi_class::AN);
  EXPECT_EQ(font_bidi_class_of(0x10FFFF + 1), font_bidi_class::L);
}

std::vector<uint16_t> gids_of(const font_line& line) {
  std::vector<uint16_t> g;
  for (const font_glyph& x : line.glyphs) g.push_back(x.gid);
  return g;
}

TEST(FontLayout, ArabicWordTakesItsFormsRightToLeft) {
  auto font = font_load_file(kDejaVu, 0, nullptr);
  if (!font) GTEST_SKIP() << "no font found: " << kDejaVu << " (Debian fonts-dejavu-core)";
  const font_face& f = font->face;
  auto g = [&](uint32_t cp) { return static_cast<uint16_t>(font_face_glyph(f, cp)); };
  // بيت: beh initial, yeh medial, teh final, drawn right to left.
  const std::vector<uint16_t> want = {g(0xFE96), g(0xFEF4), g(0xFE91)};
  for (bool use_gsub : {false, true}) {
    const font_line line = font_layout_utf8(f, "\xD8\xA8\xD9\x8A\xD8\xAA",
                                            {10, font_direction::automatic, use_gsub}, nullptr);
    EXPECT_TRUE(line.rtl);
    EXPECT_EQ(gids_of(line), want) << use_gsub;
    ASSERT_EQ(line.glyphs.size(), 3u);
    EXPECT_EQ(line.glyphs[0].text_begin, 2u);  // the teh, last in reading order
    EXPECT_EQ(line.glyphs[2].text_begin, 0u);
  }
  EXPECT_TRUE(font_gsub_has_forms(f.gsub));

  // Lam-alef: one glyph for two characters, isolated after a space, final
  // after a letter that joins; the text of the glyph is both.
  const uint32_t la[] = {0x0644, 0x0627, ' ', 0x0633, 0x0644, 0x0627};
  for (bool use_gsub : {false, true}) {
    const font_line line = font_layout_line(f, la, 6, {10, font_direction::automatic, use_gsub});
    ASSERT_EQ(line.glyphs.size(), 4u) << use_gsub;
    // Visual: [lam-alef final][seen initial][space][lam-alef isolated].
    EXPECT_EQ(line.glyphs[0].gid, g(0xFEFC)) << use_gsub;
    EXPECT_EQ(line.glyphs[0].text_len, 2u);
    EXPECT_EQ(line.glyphs[1].gid, g(0xFEB3)) << use_gsub;
    EXPECT_EQ(line.glyphs[3].gid, g(0xFEFB)) << use_gsub;
    EXPECT_EQ(line.glyphs[3].text_begin, 0u);
    EXPECT_EQ(line.glyphs[3].text_len, 2u);
    // In visual order, as extraction reverses right-to-left runs.
    EXPECT_EQ(font_glyph_text(line.glyphs[3], la), U"\u0627\u0644");
  }

  // Arabic with digits: the number stays in order, to the left.
  const font_line num = font_layout_utf8(f, "\xD8\xB1\xD9\x82\xD9\x85 42", {}, nullptr);
  ASSERT_EQ(num.glyphs.size(), 6u);
  EXPECT_EQ(num.glyphs[0].gid, g('4'));
  EXPECT_EQ(num.glyphs[1].gid, g('2'));
  EXPECT_EQ(num.glyphs[2].gid, g(' '));
}

TEST(FontLayout, MirroringAdvancesAndMissingCharacters) {
  auto font = font_load_file(kDejaVu, 0, nullptr);
  if (!font) GTEST_SKIP() << "no font found: " << kDejaVu << " (Debian fonts-dejavu-core)";
  const font_face& f = font->face;
  auto g = [&](uint32_t cp) { return static_cast<uint16_t>(font_face_glyph(f, cp)); };
  // א(ב): right to left, the brackets drawn mirrored, each glyph keeping
  // the text it stands for.
  const uint32_t text[] = {0x05D0, '(', 0x05D1, ')'};
  const font_line line = font_layout_line(f, text, 4, {});
  EXPECT_EQ(gids_of(line), (std::vector<uint16_t>{g('('), g(0x05D1), g(')'), g(0x05D0)}));
  EXPECT_EQ(line.glyphs[0].text_begin, 3u);  // the ')' of the text, drawn as '('
  // Its /ToUnicode text is the glyph's own character.
  EXPECT_EQ(font_glyph_text(line.glyphs[0], text), U"(");
  EXPECT_EQ(font_glyph_text(line.glyphs[1], text), U"\u05D1");

  // Advances at the size; the width is their sum. Controls and joiners
  // draw nothing and are not missing; a character without a glyph is
  // listed once and left out.
  const uint32_t mixed[] = {'A', '\t', 0x200D, 0x0F00, ' ', 0x0F00, 0x4E2D};
  const font_line m = font_layout_line(f, mixed, 7, {20, font_direction::automatic, true});
  EXPECT_EQ(gids_of(m), (std::vector<uint16_t>{g('A'), g(' ')}));
  EXPECT_EQ(m.missing, (std::vector<uint32_t>{0x0F00, 0x4E2D}));
  EXPECT_DOUBLE_EQ(m.glyphs[0].advance, font_face_advance(f, g('A')) * 20.0 / 2048);
  EXPECT_DOUBLE_EQ(m.width, m.glyphs[0].advance + m.glyphs[1].advance);
  char hex[16];
  snprintf(hex, sizeof hex, "<%04X%04X>", g('A'), g(' '));
  EXPECT_EQ(font_line_hex(m), hex);
}

TEST(FontLayout, BuiltFontWithoutArabicFormsUsesTheLetters) {
  // A font with the Arabic letters but no presentation forms and no GSUB
  // draws the letters themselves, still right to left.
  const std::string bytes = qtest::build_font(qtest::box_font(U"\u0628\u064A\u062A"));
  auto font = font_load_bytes(std::make_shared<std::string>(bytes), 0, "", nullptr);
  ASSERT_TRUE(font);
  const font_line line = font_layout_utf8(font->face, "\xD8\xA8\xD9\x8A\xD8\xAA", {}, nullptr);
  EXPECT_EQ(gids_of(line), (std::vector<uint16_t>{3, 2, 1}));
  EXPECT_TRUE(line.missing.empty());
}

// A font whose GSUB gives beh an initial form and lam with alef a
// ligature: shaping goes through it, and without it through the letters.
TEST(FontLayout, BuiltFontGsubFormsAndLigature) {
  // Glyphs: 1 beh, 2 lam, 3 alef, 4 beh initial, 5 lam-alef.
  qtest::TestFont tf = qtest::box_font(U"\u0628\u0644\u0627\uE000\uE001");
  auto tables = qtest::font_tables(tf);
  tables["GSUB"] = qtest::gsub_table(1, 4, 2, 3, 5);
  auto font =
      font_load_bytes(std::make_shared<std::string>(qtest::sfnt_file(tables)), 0, "", nullptr);
  ASSERT_TRUE(font);
  const font_face& f = font->face;
  EXPECT_TRUE(font_gsub_has_forms(f.gsub));
  EXPECT_EQ(font_gsub_single(f.gsub, font_feature::init, 1), 4);
  EXPECT_EQ(font_gsub_single(f.gsub, font_feature::init, 2), 2);
  EXPECT_EQ(font_gsub_single(f.gsub, font_feature::fina, 1), 1);  // no such feature
  const uint16_t pair[] = {2, 3};
  uint16_t lig = 0;
  EXPECT_EQ(font_gsub_ligature(f.gsub, font_feature::rlig, pair, 2, &lig), 2u);
  EXPECT_EQ(lig, 5);
  EXPECT_EQ(font_gsub_ligature(f.gsub, font_feature::rlig, pair, 1, &lig), 0u);

  // بلا: beh initial, then lam-alef (lam final, alef final) as one glyph.
  const uint32_t text[] = {0x0628, 0x0644, 0x0627};
  const font_line with = font_layout_line(f, text, 3, {});
  EXPECT_EQ(gids_of(with), (std::vector<uint16_t>{5, 4}));
  const font_line without = font_layout_line(f, text, 3, {12, font_direction::automatic, false});
  EXPECT_EQ(gids_of(without), (std::vector<uint16_t>{3, 2, 1}));

  // A damaged GSUB (offsets past its end) shapes nothing and reads nothing
  // outside it.
  std::string bad = tables["GSUB"];
  for (size_t at = 4; at < bad.size(); at += 7) qtest::put_u16(&bad, at, 0xFFF0);
  tables["GSUB"] = bad;
  font = font_load_bytes(std::make_shared<std::string>(qtest::sfnt_file(tables)), 0, "", nullptr);
  ASSERT_TRUE(font);
  EXPECT_EQ(font_layout_line(font->face, text, 3, {}).glyphs.size(), 3u);
}

// The committed tables are what the generator makes of the installed
// Unicode Character Database.
TEST(FontUnicodeData, GeneratedFileIsUpToDate) {
  struct stat st;
  if (stat("/usr/share/unicode/extracted/DerivedBidiClass.txt", &st) != 0)
    GTEST_SKIP() << "unicode-data is not installed";
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  const std::string cmd = std::string("python3 ") + QUORVEL_SOURCE_DIR +
                          "/tools/gen_unicode_data.py --check > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_unicode_data.py";
}

}  // namespace
