// Embedding fonts: TrueType subsets parsed back by the library's own
// parser, the PDF objects of a Type0 font and its ToUnicode CMap, and whole
// one-page documents drawn with them, checked with qpdf, pdftotext and
// pdftoppm when those are installed.
#include <gtest/gtest.h>

#include <string>

#include "font/finder.h"
#include "font/glyf.h"
#include "font/line.h"
#include "font/pdf_font.h"
#include "font/subset.h"
#include "support/font_builder.h"
#include "support/pdf_builder.h"

using namespace quorvel;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDroid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// Copies the viewed bytes into a string, so that two glyph records compare by content and print
// when they differ.
std::string bytes_of(font_bytes b) { return std::string(b.view()); }

// Checks what a valid font file promises: every table's checksum, and the
// whole file summing to 0xB1B0AFBA through head.checkSumAdjustment.
void expect_checksums(const std::string& file) {
  const auto* p = reinterpret_cast<const unsigned char*>(file.data());
  EXPECT_EQ(font_checksum(p, file.size()), 0xB1B0AFBAu);
  const uint16_t n = qtest::get_u16(file, 4);
  for (uint16_t i = 0; i < n; i++) {
    // The table directory starts after the 12-byte header and has 16 bytes per table: tag at +0,
    // checksum at +4, offset at +8, length at +12. The record of table 2, for example, starts at
    // byte 44.
    const size_t rec = 12 + 16 * i;
    uint32_t sum = font_checksum(p + qtest::get_u32(file, rec + 8), qtest::get_u32(file, rec + 12));
    // The directory checksum of head is defined with checkSumAdjustment, the field 8 bytes into
    // the table, taken as zero. The sum is over 32-bit words modulo 2^32, so subtracting the field
    // gives that value even if it wraps.
    if (file.compare(rec, 4, "head") == 0)
      sum -= qtest::get_u32(file, qtest::get_u32(file, rec + 8) + 8);
    EXPECT_EQ(qtest::get_u32(file, rec + 4), sum) << file.substr(rec, 4);
  }
}

TEST(FontSubset, KeepsIdsAndOnlyTheClosure) {
  qtest::TestFont tf = qtest::box_font(U"abcdefgh");             // glyphs 1..8
  tf.glyphs.push_back({700, qtest::composite_glyph({2, 3})});    // 9
  tf.glyphs.push_back({700, qtest::box_glyph(0, 0, 100, 100)});  // 10, unused
  font_face face;
  const std::string file = qtest::build_font(tf);
  ASSERT_TRUE(font_face_parse(file, 0, &face, nullptr));

  font_program prog;
  std::string err;
  // The request is unsorted, names 5 twice and leaves out glyph 0 and the parts of the composite.
  // The subset must add 0, 2 and 3 by itself: without 2 and 3, glyph 9 would refer to empty
  // outlines.
  ASSERT_TRUE(font_program_make(face, {9, 5, 5}, &prog, &err)) << err;
  EXPECT_TRUE(prog.subset);
  EXPECT_FALSE(prog.cff);
  expect_checksums(prog.bytes);

  font_face sub;
  ASSERT_TRUE(font_face_parse(prog.bytes, 0, &sub, &err)) << err;
  EXPECT_EQ(sub.num_glyphs, 10u);  // ends after the highest id kept
  for (uint32_t g = 0; g < sub.num_glyphs; g++) {
    // Glyphs keep their ids instead of being renumbered, so the ids in between stay as holes with
    // no outline and a zero advance. The PDF side relies on this, as it writes glyph ids as
    // character codes with an identity map.
    const bool kept = g == 0 || g == 2 || g == 3 || g == 5 || g == 9;
    EXPECT_EQ(bytes_of(font_glyf_data(sub, g)), kept ? bytes_of(font_glyf_data(face, g)) : "") << g;
    EXPECT_EQ(font_face_advance(sub, g), kept ? font_face_advance(face, g) : 0) << g;
  }
  // Only the tables a reader draws with.
  std::set<uint32_t> tags;
  for (const font_table& t : sub.tables) tags.insert(t.tag);
  EXPECT_EQ(tags, (std::set<uint32_t>{font_tag("cmap"), font_tag("glyf"), font_tag("head"),
                                      font_tag("hhea"), font_tag("hmtx"), font_tag("loca"),
                                      font_tag("maxp")}));

  // The same glyphs in another order give the same bytes.
  font_program again;
  ASSERT_TRUE(font_program_make(face, {5, 9}, &again, &err));
  EXPECT_EQ(again.bytes, prog.bytes);
}

TEST(FontSubset, LicenceDecides) {
  struct Case {
    // The embedding permissions put into the test font. The other fields are the expected result
    // of font_program_make, the subset flag it leaves and its error text, which stays empty on
    // success.
    uint16_t fs_type;
    bool ok;
    bool subset;
    const char* err;
  } cases[] = {
      {0x0002, false, false, "the font's licence does not allow embedding"},
      {0x0200, false, false, "the font's licence allows only bitmap embedding"},
      {0x0100, true, false, ""},  // no subsetting: embedded whole
      {0x0008, true, true, ""},
  };
  for (const Case& c : cases) {
    qtest::TestFont tf = qtest::box_font(U"ab");
    tf.fs_type = c.fs_type;
    const std::string file = qtest::build_font(tf);
    font_face face;
    ASSERT_TRUE(font_face_parse(file, 0, &face, nullptr));
    font_program prog;
    std::string err;
    EXPECT_EQ(font_program_make(face, {1}, &prog, &err), c.ok) << c.fs_type;
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(prog.subset, c.subset);
    // A font embedded whole keeps its full table count, where a subset is cut down to the drawing
    // tables, and its checksums must still hold.
    if (c.ok && !c.subset) {
      font_face whole;
      ASSERT_TRUE(font_face_parse(prog.bytes, 0, &whole, nullptr));
      EXPECT_EQ(whole.tables.size(), face.tables.size());
      expect_checksums(prog.bytes);
    }
  }
}

TEST(FontSubset, CffFontsAreEmbeddedWholeAsOpenType) {
  qtest::TestFont tf = qtest::box_font(U"ab");
  auto tables = qtest::font_tables(tf);
  tables.erase("glyf");
  tables.erase("loca");
  // Four leading bytes and 60 bytes of filler, with no real outlines; the parse and the embedding
  // below must succeed without them. The explicit length 4 is needed because the literal contains
  // a NUL, at which the string would otherwise end after one byte.
  tables["CFF "] = std::string("\x01\x00\x04\x01", 4) + std::string(60, '\x07');
  std::string file = qtest::sfnt_file(tables);
  qtest::put_u32(&file, 0, 0x4F54544F);  // 'OTTO'
  font_face face;
  std::string err;
  ASSERT_TRUE(font_face_parse(file, 0, &face, &err)) << err;
  EXPECT_TRUE(face.cff);
  font_program prog;
  ASSERT_TRUE(font_program_make(face, {1}, &prog, &err)) << err;
  EXPECT_TRUE(prog.cff);
  EXPECT_FALSE(prog.subset);
  EXPECT_EQ(qtest::get_u32(prog.bytes, 0), 0x4F54544Fu);
  // The five object numbers stand for the Type0 font, the CIDFont, the descriptor, the font file
  // and the ToUnicode map, in that order, so the descriptor must point to 13 for the file.
  const font_pdf_objects o = font_pdf_make(face, prog, {{1, U"a"}}, {10, 11, 12, 13, 14});
  EXPECT_EQ(o.base_font, "TestSans");  // no subset tag for a whole font
  EXPECT_NE(o.cid_font.find("/Subtype /CIDFontType0 "), std::string::npos) << o.cid_font;
  EXPECT_EQ(o.cid_font.find("/CIDToGIDMap"), std::string::npos);
  EXPECT_NE(o.descriptor.find("/FontFile3 13 0 R"), std::string::npos) << o.descriptor;
  EXPECT_EQ(o.font_file_entries, "/Subtype /OpenType");
}

TEST(FontPdf, ObjectsWidthsAndToUnicode) {
  qtest::TestFont tf = qtest::box_font(U"abcdefghij");  // widths 400, 420, ... 580
  tf.units_per_em = 2000;
  tf.glyphs[3].advance = 400;  // 'c' as wide as 'a'
  const std::string file = qtest::build_font(tf);
  font_face face;
  ASSERT_TRUE(font_face_parse(file, 0, &face, nullptr));
  font_program prog;
  ASSERT_TRUE(font_program_make(face, {1, 2, 3, 4, 7, 8}, &prog, nullptr));
  // Glyph 2 comes twice with different texts, and the first one must win: the range expected below
  // still maps it to b. The entry for glyph 0 must have no effect.
  const std::vector<font_used_glyph> used = {{1, U"a"},          {2, U"b"},       {3, U"c"},
                                             {4, U"\U0001D400"},  // beyond the BMP
                                             {7, U"fi"},          // a ligature
                                             {8, U"h"},          {2, U"ignored"}, {0, U"x"}};
  const font_pdf_objects o = font_pdf_make(face, prog, used, {20, 21, 22, 23, 24});
  // Six tag letters and a plus sign come before the PostScript name, which makes 7 characters.
  ASSERT_EQ(o.base_font.size(), 7u + face.postscript_name.size());
  EXPECT_EQ(o.base_font.substr(6), "+TestSans");
  for (char c : o.base_font.substr(0, 6)) EXPECT_TRUE(c >= 'A' && c <= 'Z');
  EXPECT_EQ(o.type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + o.base_font +
                         " /Encoding /Identity-H /DescendantFonts [21 0 R] /ToUnicode 24 0 R >>");
  // 2000 units per em: widths are halved. 200 (glyphs 1 and 3) is the most
  // common, so /DW; the others in runs of consecutive ids.
  EXPECT_NE(o.cid_font.find(
                "/DW 200 /W [\n0 [250]\n2 [210]\n4 [230]\n7 [260 270]] /CIDToGIDMap /Identity"),
            std::string::npos)
      << o.cid_font;
  EXPECT_NE(o.cid_font.find("/Subtype /CIDFontType2 "), std::string::npos);
  EXPECT_NE(o.descriptor.find("/Flags 4 /FontBBox [-25 -100 500 450] /ItalicAngle 0 /Ascent 400 "
                              "/Descent -100 /CapHeight 350 /StemV "),
            std::string::npos)
      << o.descriptor;
  EXPECT_NE(o.descriptor.find("/FontFile2 23 0 R"), std::string::npos);
  EXPECT_EQ(o.font_file_entries, "/Length1 " + std::to_string(prog.bytes.size()));
  EXPECT_EQ(o.font_file_data, prog.bytes);
  // 1..3 are a range (a b c), 8 'h' is alone, 4 a surrogate pair, 7 two
  // characters; glyph 0 is never mapped.
  EXPECT_NE(o.to_unicode_data.find("3 beginbfchar\n<0004> <D835DC00>\n<0007> <00660069>\n"
                                   "<0008> <0068>\nendbfchar\n1 beginbfrange\n<0001> <0003> "
                                   "<0061>\nendbfrange\n"),
            std::string::npos)
      << o.to_unicode_data;
  EXPECT_EQ(o.to_unicode_data.find("<0000>  "), std::string::npos);

  // Same input, same bytes; another glyph set, another tag.
  EXPECT_EQ(font_pdf_make(face, prog, used, {20, 21, 22, 23, 24}).type0, o.type0);
  // The program passed is the same as before, so the tag has to depend on the list of used glyphs.
  EXPECT_NE(font_pdf_make(face, prog, {{1, U"a"}}, {20, 21, 22, 23, 24}).base_font, o.base_font);

  // /Length counts the three data bytes only, not the line break before endstream.
  EXPECT_EQ(font_pdf_stream("/Length1 3", "abc"),
            "<< /Length1 3 /Length 3 >>\nstream\nabc\nendstream");
}

// A one-page document that draws each line in the font with a Type0 font
// of its own (objects from 10 on); returns the file.
std::string document_with(const std::shared_ptr<const font_loaded>& font,
                          const std::vector<std::string>& lines, font_program* program_out) {
  // Both lists grow over all the lines, so one subset and one ToUnicode map serve the whole page.
  // Repeated glyphs are not filtered here, since font_program_make and font_pdf_make accept them.
  std::vector<uint16_t> gids;
  std::vector<font_used_glyph> used;
  std::string content = "BT /F1 18 Tf 40 740 Td\n";
  for (const std::string& text : lines) {
    std::vector<uint32_t> cps;
    const font_line line =
        font_layout_utf8(font->face, text, {18, font_direction::automatic, true}, &cps);
    // A character without a glyph in the font could not come back in the extracted text, so it is
    // reported here, next to its cause.
    EXPECT_TRUE(line.missing.empty()) << text;
    for (const font_glyph& g : line.glyphs) {
      gids.push_back(g.gid);
      used.push_back({g.gid, font_glyph_text(g, cps.data())});
    }
    // Writes the glyph ids of the laid-out line before the subset exists, which works only because
    // subsetting keeps the ids. Td moves relative to the start of the current line, so x stays 40
    // while the lines go down from 740 to 710, 680 and so on.
    content += font_line_hex(line) + " Tj 0 -30 Td\n";
  }
  content += "ET\n";
  font_program program;
  std::string err;
  EXPECT_TRUE(font_program_make(font->face, gids, &program, &err)) << err;
  // These numbers must agree with the objects added below and with /F1 10 0 R in the page's
  // resources.
  const font_pdf_objects o = font_pdf_make(font->face, program, used, {10, 11, 12, 13, 14});
  qtest::PdfBuilder b = qtest::one_page_builder(
      {"", "", " /Resources << /Font << /F1 10 0 R >> >> /Contents 4 0 R", "[0 0 612 792]"});
  b.stream(4, "", content);
  b.obj(10, o.type0).obj(11, o.cid_font).obj(12, o.descriptor);
  b.stream(13, o.font_file_entries, o.font_file_data, true);
  b.stream(14, "", o.to_unicode_data);
  if (program_out) *program_out = program;
  return b.build("/Root 1 0 R");
}

// Extracted text, with runs of whitespace made single spaces, the ends
// trimmed, and the embedding marks (U+202A..U+202E) that poppler puts
// around right-to-left runs left out.
std::string pdftotext(const std::string& path) {
  std::string out;
  // A failed run gives an empty text, which the caller sees as a mismatch.
  if (qtest::run_command("pdftotext -enc UTF-8 '" + path + "' -", &out) != 0) return "";
  // The marks are E2 80 AA to E2 80 AE in UTF-8, so the third byte decides. If the match ends the
  // string, out[at + 2] is the terminating NUL and the loop stops.
  for (size_t at; (at = out.find("\xE2\x80")) != std::string::npos &&
                  static_cast<unsigned char>(out[at + 2]) >= 0xAA &&
                  static_cast<unsigned char>(out[at + 2]) <= 0xAE;)
    out.erase(at, 3);
  std::string s;
  for (char c : out) {
    const bool space = c == ' ' || c == '\n' || c == '\f' || c == '\r';
    // Drops a space at the start or after another one: " a\n\n b\f" becomes "a b " here, and the
    // loop below trims the end.
    if (space && (s.empty() || s.back() == ' ')) continue;
    s += space ? ' ' : c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct ScriptCase {
  const char* font;
  std::vector<std::string> lines;
};

TEST(FontPdf, DocumentsRoundTripThroughViewers) {
  const ScriptCase cases[] = {
      {kDejaVu,
       {"salad \xC3\xB7\xCF\x80\xCA\xAC",
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9"
        "\xCE\xBA\xCE\xAC",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",
        "\xD8\xA8\xD9\x8A\xD8\xAA \xD9\x84\xD8\xA7 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"}},
      {kDroid,
       {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",
        "\xE6\x97\xA5\xE6\x9C\xAC \xE3\x81\x8B\xE3\x81\xAA"}},
  };
  bool any = false;
  for (const ScriptCase& c : cases) {
    // A font that is not installed gives null and is passed over; the test is skipped only if
    // neither loads.
    auto font = font_load_file(c.font, 0, nullptr);
    if (!font) continue;
    any = true;
    font_program program;
    const std::string pdf = document_with(font, c.lines, &program);
    // The subset parses back and is far smaller than the font.
    font_face sub;
    std::string err;
    ASSERT_TRUE(font_face_parse(program.bytes, 0, &sub, &err)) << err;
    // The subset must be less than a quarter of the font's size.
    EXPECT_LT(program.bytes.size() * 4, font->bytes->size()) << c.font;
    expect_checksums(program.bytes);

    const std::string path = qtest::write_temp(pdf, "font.pdf");
    if (qtest::have_program("qpdf")) {
      std::string out;
      EXPECT_EQ(qtest::run_command("qpdf --check '" + path + "'", &out), 0) << out;
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
    if (qtest::have_program("pdftotext")) {
      std::string want;
      // The lines are joined by single spaces because pdftotext() above turns each line break into
      // one.
      for (const std::string& l : c.lines) want += (want.empty() ? "" : " ") + l;
      EXPECT_EQ(pdftotext(path), want) << c.font;
    }
    if (qtest::have_program("pdftoppm")) {
      std::string out;
      // At 30 dpi the 612 by 792 point page becomes 255 by 330 pixels. The PDF's path serves as
      // the output prefix, so page 1 lands in a file ending in -1.pgm.
      EXPECT_EQ(qtest::run_command("pdftoppm -r 30 -gray '" + path + "' '" + path + "'", &out), 0);
      // Leaving out the first letter matches both "Error" and "error".
      EXPECT_EQ(out.find("rror"), std::string::npos) << out;  // poppler's font errors
      const std::string pgm = qtest::read_file(path + "-1.pgm");
      ASSERT_FALSE(pgm.empty());
      size_t total = 0;
      // Skips the PGM header, whose ASCII bytes are all below 128 and would count as dark pixels.
      // For this page size it takes 15 bytes, so the cut also drops a few pixels of the blank top
      // margin.
      for (unsigned char px : pgm.substr(20)) total += px < 128;
      EXPECT_GT(total, 20u) << "nothing drawn with " << c.font;
    }
  }
  if (!any) GTEST_SKIP() << "no font found: " << kDejaVu << ", " << kDroid;
}

}  // namespace
