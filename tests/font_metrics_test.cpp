// The generated standard-font metrics: well-known widths checked against the
// AFM files, the completeness of every WinAnsi table, the generated file
// being what the generator makes of the AFM files, and the name lookup.
#include "text/font_metrics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using quorvel::txt_font;
using quorvel::txt_font_get;
using quorvel::txt_font_id;
using quorvel::txt_fonts;

// Values read off the AFM files (C ... ; WX ... ; N name).
TEST(FontMetrics, KnownWidths) {
  // The code is an int because it indexes the width table directly: a character literal such as
  // 'A' enters as 65, a high code as its hex number. Widths are the AFM's thousandths of the font
  // size, so 278 for the Helvetica space is 0.278 of it.
  struct Case {
    txt_font_id font;
    int code;
    int width;
  };
  const Case cases[] = {
      {txt_font_id::helvetica, ' ', 278},      {txt_font_id::helvetica, 'A', 667},
      {txt_font_id::helvetica, 'W', 944},      {txt_font_id::helvetica, '@', 1015},
      {txt_font_id::helvetica, 0x27, 191},   // quotesingle, not quoteright
      {txt_font_id::helvetica, 0x60, 333},   // grave, not quoteleft
      {txt_font_id::helvetica, 0x80, 556},   // Euro, unencoded in the AFM
      {txt_font_id::helvetica, 0x95, 350},   // bullet
      {txt_font_id::helvetica, 0x97, 1000},  // emdash
      {txt_font_id::helvetica, 0x9F, 667},   // Ydieresis
      {txt_font_id::helvetica, 0xA0, 278},   // no-break space: space
      {txt_font_id::helvetica, 0xAD, 333},   // soft hyphen: hyphen
      {txt_font_id::helvetica, 0xFC, 556},   // udieresis
      {txt_font_id::helvetica_bold, 'A', 722}, {txt_font_id::helvetica_bold, 'a', 556},
      {txt_font_id::times_roman, 'a', 444},    {txt_font_id::times_roman, ' ', 250},
      {txt_font_id::times_roman, 'A', 722},    {txt_font_id::times_roman, 0x80, 500},
      {txt_font_id::zapf_dingbats, 0x34, 846},  // a20, the check mark
      {txt_font_id::zapf_dingbats, 0x6C, 791},  // a71, the filled circle
      {txt_font_id::zapf_dingbats, 0x6E, 761},  // a73, the filled square
      {txt_font_id::zapf_dingbats, 0x75, 788},  // a78
      {txt_font_id::zapf_dingbats, 0x7F, 0},    // no glyph
      {txt_font_id::zapf_dingbats, 0x80, 390},  // a89
      {txt_font_id::zapf_dingbats, 0xA1, 732},  // a101
      {txt_font_id::symbol, 'a', 631},          // alpha
      {txt_font_id::symbol, 0xA0, 750},         // Euro
  };
  for (const auto& c : cases) {
    const txt_font& f = txt_font_get(c.font);
    // std::hex stays in force for the code that follows it, so a failing Euro row reads "code
    // 0x80" and can be matched to the table above, not 128.
    SCOPED_TRACE(testing::Message() << f.name << " code 0x" << std::hex << c.code);
    EXPECT_EQ(f.widths[c.code], c.width);
  }
}

// ASSERT inside the loops ends the test at the first wrong code, so a shifted table gives one
// failure line where EXPECT could give 224 for codes 32 to 255.
TEST(FontMetrics, CourierIsFixedPitch) {
  for (txt_font_id id : {txt_font_id::courier, txt_font_id::courier_bold,
                         txt_font_id::courier_oblique, txt_font_id::courier_bold_oblique}) {
    const txt_font& f = txt_font_get(id);
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(f.fixed_pitch);
    for (int code = 32; code < 256; code++) ASSERT_EQ(f.widths[code], 600) << code;
    for (int code = 0; code < 32; code++) ASSERT_EQ(f.widths[code], 0) << code;
  }
  // The counterpart: a generator that marked every font as fixed pitch would pass the loop above.
  EXPECT_FALSE(txt_font_get(txt_font_id::helvetica).fixed_pitch);
}

// Every WinAnsi code from 32 up has a glyph in each text font, the unused
// ones drawing the bullet; codes below 32 draw nothing.
TEST(FontMetrics, TextFontsCoverWinAnsi) {
  for (const txt_font& f : txt_fonts) {
    // The symbolic fonts have encodings of their own with gaps above 32, such as ZapfDingbats 0x7F
    // with width 0, and would fail the coverage check.
    if (f.symbolic) continue;
    SCOPED_TRACE(f.name);
    for (int code = 0; code < 32; code++) EXPECT_EQ(f.widths[code], 0) << code;
    for (int code = 32; code < 256; code++) EXPECT_GT(f.widths[code], 0) << code;
    // The bullet is read from the same font at 0x95, as its width differs between fonts. Only
    // widths are compared, so the six codes must advance the pen as the bullet does.
    for (int code : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(f.widths[code], f.widths[0x95]);
  }
}

TEST(FontMetrics, Heights) {
  struct Case {
    txt_font_id font;
    // The box is in the AFM order left, bottom, right, top; the limits checked below rely on index
    // 1 being the bottom and 3 the top.
    int ascent, descent, cap_height, bbox[4];
  };
  const Case cases[] = {
      {txt_font_id::helvetica, 729, -218, 729, {-210, -299, 1032, 1075}},
      {txt_font_id::times_roman, 683, -217, 662, {-168, -281, 1000, 1053}},
      {txt_font_id::courier, 603, -182, 563, {-161, -317, 761, 933}},
      {txt_font_id::zapf_dingbats, 819, -144, 691, {-1, -144, 981, 819}},
  };
  for (const Case& c : cases) {
    const txt_font& f = txt_font_get(c.font);
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.ascent, c.ascent);
    EXPECT_EQ(f.descent, c.descent);
    EXPECT_EQ(f.cap_height, c.cap_height);
    for (int i = 0; i < 4; i++) EXPECT_EQ(f.bbox[i], c.bbox[i]) << i;
  }
  // Relations that hold for every entry, including the fonts without exact numbers above. Ascent
  // and descent may touch the box, so those limits are not strict: ZapfDingbats has ascent 819
  // with top 819, and descent -144 with bottom -144.
  for (const txt_font& f : txt_fonts) {
    SCOPED_TRACE(f.name);
    EXPECT_GT(f.ascent, 0);
    EXPECT_LT(f.descent, 0);
    EXPECT_LE(f.ascent, f.bbox[3]);
    EXPECT_GE(f.descent, f.bbox[1]);
    EXPECT_GT(f.x_height, 0);
    // Holds for the symbolic fonts too, so they need a nonzero x-height below their cap height
    // like the text fonts.
    EXPECT_LT(f.x_height, f.cap_height);
  }
}

// Guards the pairing of enumerators and table entries: if one were reordered without the other, an
// id would yield another font's name and metrics.
TEST(FontMetrics, TableOrderFollowsTheIds) {
  struct Case {
    txt_font_id id;
    const char* name;
  };
  const Case cases[] = {
      {txt_font_id::helvetica, "Helvetica"},
      {txt_font_id::helvetica_bold_oblique, "Helvetica-BoldOblique"},
      {txt_font_id::times_roman, "Times-Roman"},
      {txt_font_id::times_bold_italic, "Times-BoldItalic"},
      {txt_font_id::courier, "Courier"},
      {txt_font_id::courier_bold_oblique, "Courier-BoldOblique"},
      {txt_font_id::symbol, "Symbol"},
      {txt_font_id::zapf_dingbats, "ZapfDingbats"},
  };
  for (const Case& c : cases) EXPECT_STREQ(txt_font_get(c.id).name, c.name);
  // TextFontsCoverWinAnsi skips fonts by this flag; without it these two would be held to WinAnsi
  // coverage.
  EXPECT_TRUE(txt_font_get(txt_font_id::symbol).symbolic);
  EXPECT_TRUE(txt_font_get(txt_font_id::zapf_dingbats).symbolic);
}

// The committed data is what the generator makes of the installed AFM files.
TEST(FontMetrics, GeneratedFileIsUpToDate) {
  struct stat st;
  // One AFM file stands for the whole package. Without the inputs there is nothing to compare
  // with, so the test is skipped, not failed.
  if (stat("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm", &st) != 0)
    GTEST_SKIP() << "fonts-urw-base35 is not installed";
  // An empty program exits with 0 if the interpreter starts at all, which tells a missing python3
  // apart from a failed check below.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  // Only standard output is dropped; whatever the script writes to standard error still reaches
  // the test log.
  const std::string cmd = std::string("python3 ") + QUORVEL_SOURCE_DIR +
                          "/tools/gen_font_metrics.py --check > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_font_metrics.py";
}

// Gives the found entry's own name, so that an alias and its target can be compared as text; null
// when the lookup finds nothing.
const char* find(const char* name) {
  const txt_font* f = quorvel::txt_font_find(name, std::strlen(name));
  return f ? f->name : nullptr;
}

TEST(FontFind, AcceptsTheNamesViewersSubstitute) {
  struct Case {
    const char* name;
    const char* font;  // null: not found
  };
  // Rows combine the rules: "QWERTY+Arial,Bold" loses its six-capital prefix, Arial maps to
  // Helvetica, and the style after the comma selects Helvetica-Bold. An empty style, as in
  // "Arial,", means the regular face. Case must count, since HeBo and HeBO differ in nothing else
  // yet name the bold and the bold oblique.
  const Case cases[] = {
      // BaseFont names
      {"Helvetica", "Helvetica"},
      {"Helvetica-BoldOblique", "Helvetica-BoldOblique"},
      {"Times-Roman", "Times-Roman"},
      {"Courier-Oblique", "Courier-Oblique"},
      {"Symbol", "Symbol"},
      {"ZapfDingbats", "ZapfDingbats"},
      // default form resource names
      {"Helv", "Helvetica"},
      {"HeBo", "Helvetica-Bold"},
      {"HeOb", "Helvetica-Oblique"},
      {"HeBO", "Helvetica-BoldOblique"},
      {"TiRo", "Times-Roman"},
      {"TiBo", "Times-Bold"},
      {"TiIt", "Times-Italic"},
      {"TiBI", "Times-BoldItalic"},
      {"Cour", "Courier"},
      {"CoBo", "Courier-Bold"},
      {"Symb", "Symbol"},
      {"ZaDb", "ZapfDingbats"},
      // subset prefixes
      {"ABCDEF+Helvetica", "Helvetica"},
      {"QWERTY+Arial,Bold", "Helvetica-Bold"},
      {"ABCDEF+ZaDb", "ZapfDingbats"},
      // alternative names
      {"Arial", "Helvetica"},
      {"ArialMT", "Helvetica"},
      {"Arial,Bold", "Helvetica-Bold"},
      {"Arial-BoldMT", "Helvetica-Bold"},
      {"Arial,Italic", "Helvetica-Oblique"},
      {"Arial-ItalicMT", "Helvetica-Oblique"},
      {"Arial,BoldItalic", "Helvetica-BoldOblique"},
      {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
      {"Helvetica,Bold", "Helvetica-Bold"},
      {"TimesNewRoman", "Times-Roman"},
      {"TimesNewRomanPSMT", "Times-Roman"},
      {"TimesNewRoman,Bold", "Times-Bold"},
      {"TimesNewRomanPS-BoldMT", "Times-Bold"},
      {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
      {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
      {"Times New Roman", "Times-Roman"},
      {"Times-Regular", "Times-Roman"},
      {"CourierNew", "Courier"},
      {"CourierNewPSMT", "Courier"},
      {"CourierNewPS-BoldMT", "Courier-Bold"},
      {"Courier New,Italic", "Courier-Oblique"},
      {"CourierNew,BoldItalic", "Courier-BoldOblique"},
      // not substituted
      {"", nullptr},
      {"helvetica", nullptr},
      {"HELV", nullptr},
      {"Verdana", nullptr},
      {"ArialNarrow", nullptr},
      {"Arial-Black", nullptr},
      {"Arial,Light", nullptr},
      {"Helvetica-Bold-Oblique", nullptr},
      {"ZapfDingbats,Bold", nullptr},
      {"Symbol-Bold", nullptr},
      {"ABCDE+Helvetica", nullptr},   // five letters: no subset prefix
      {"abcdef+Helvetica", nullptr},  // lower case: no subset prefix
      {"ABCDEF+", nullptr},
      {"MT", nullptr},
      {"PSMT", nullptr},
      {"-Bold", nullptr},
      {",", nullptr},
      {"Arial,", "Helvetica"},
      {"HelveticaHelveticaHelveticaHelveticaHelveticaHelvetica", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* got = find(c.name);
    if (c.font) {
      // EXPECT_STREQ takes a null result as a plain mismatch, so a name that is not found fails
      // its row without a crash.
      EXPECT_STREQ(got, c.font);
    } else {
      // The streamed text is evaluated only on failure, when got is not null, so it shows which
      // font was wrongly matched.
      EXPECT_EQ(got, nullptr) << got;
    }
  }
}

TEST(FontFind, ReadsOnlyTheGivenLength) {
  const char name[] = "HelvXYZ";
  // Length 4 leaves "Helv", a known resource name; a lookup that ran on to the terminator would
  // see "HelvXYZ" and find nothing.
  const txt_font* f = quorvel::txt_font_find(name, 4);
  // Fatal, because the next line dereferences the result.
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->name, "Helvetica");
  // A null name gives null even when the length is not zero.
  EXPECT_EQ(quorvel::txt_font_find(nullptr, 4), nullptr);
  // Compares addresses, not contents: both lookups must hand out the same table entry, never a
  // copy.
  EXPECT_EQ(&txt_font_get(txt_font_id::helvetica), f);
}

}  // namespace
