// The font layer's parser: table directory and collections, cmap lookups,
// metrics and names, licence bits, and damaged fonts that must be refused
// cleanly.
#include <gtest/gtest.h>

#include <string>

#include "font/face.h"
#include "font/finder.h"
#include "font/glyf.h"
#include "support/font_builder.h"

using namespace quorvel;

namespace {

// Checks the font parser with two kinds of input: system fonts, when installed, and small fonts
// built in memory whose expected values are known exactly. The built-font tests make a byte
// string, parse it into a face, then ask that face for glyphs, advances, licence bits or composite
// parts. Damage comes from patching fields of a good font or swapping its tables, so a refusal can
// be tied to one message. A face goes on reading the bytes it was parsed from, so they stay in a
// live string while it is used.
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDroid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

std::shared_ptr<const font_loaded> load_or_null(const char* path) {
  return font_load_file(path, 0, nullptr);
}

bool parses(const std::string& bytes, std::string* err, uint32_t face = 0) {
  font_face f;
  return font_face_parse(bytes, face, &f, err);
}

TEST(FontFace, SystemFontsMapScripts) {
  auto dejavu = load_or_null(kDejaVu);
  if (!dejavu) GTEST_SKIP() << "no font found: " << kDejaVu << " (Debian fonts-dejavu-core)";
  const font_face& f = dejavu->face;
  EXPECT_EQ(f.family, "DejaVu Sans");
  EXPECT_EQ(f.postscript_name, "DejaVuSans");
  EXPECT_EQ(f.units_per_em, 2048);
  EXPECT_FALSE(f.cff);
  EXPECT_EQ(font_face_embedding(f), font_embedding::allowed);
  // Greek, Cyrillic, Arabic, Hebrew letters all have glyphs of their own.
  const uint32_t chars[] = {'A', 0x03C0, 0x0416, 0x0628, 0x05D0, 0xFE91};
  // The set drops repeats, so its size matches the character count only if no two share a glyph.
  // Beh (0x0628) and its initial form (0xFE91) are both listed and so need separate glyphs.
  std::set<uint32_t> gids;
  for (uint32_t c : chars) {
    const uint32_t g = font_face_glyph(f, c);
    EXPECT_NE(g, 0u) << std::hex << c;
    gids.insert(g);
  }
  EXPECT_EQ(gids.size(), sizeof chars / sizeof chars[0]);
  EXPECT_EQ(font_face_glyph(f, 0x4E2D), 0u);  // no CJK
  EXPECT_EQ(font_face_glyph(f, 0x10FFFF), 0u);
  EXPECT_EQ(font_face_advance(f, font_face_glyph(f, ' ')), 651);

  auto droid = load_or_null(kDroid);
  if (!droid) GTEST_SKIP() << "no font found: " << kDroid << " (Debian fonts-droid-fallback)";
  EXPECT_EQ(droid->face.family, "Droid Sans Fallback");
  EXPECT_NE(font_face_glyph(droid->face, 0x4E2D), 0u);  // 中
  EXPECT_NE(font_face_glyph(droid->face, 0x6587), 0u);  // 文
  EXPECT_NE(font_face_glyph(droid->face, 0xAC00), 0u);  // 가
}

TEST(FontFace, BuiltFontMetricsNamesAndPlanes) {
  qtest::TestFont tf = qtest::box_font(U"AB\u03C0\U0001F600");
  tf.units_per_em = 2048;
  const std::string bytes = qtest::build_font(tf);
  font_face f;
  std::string err;
  ASSERT_TRUE(font_face_parse(bytes, 0, &f, &err)) << err;
  EXPECT_EQ(f.num_glyphs, 5u);
  EXPECT_EQ(f.units_per_em, 2048);
  EXPECT_EQ(f.ascender, 800);
  EXPECT_EQ(f.descender, -200);
  EXPECT_EQ(f.cap_height, 700);
  EXPECT_EQ(f.bbox[1], -200);
  EXPECT_EQ(f.family, "Test Sans");
  EXPECT_EQ(f.subfamily, "Regular");
  EXPECT_EQ(f.cmap.format, 12);  // (3,10) comes before (3,1)
  EXPECT_EQ(font_face_glyph(f, 'A'), 1u);
  EXPECT_EQ(font_face_glyph(f, 0x03C0), 3u);
  EXPECT_EQ(font_face_glyph(f, 0x1F600), 4u);
  EXPECT_EQ(font_face_glyph(f, 'C'), 0u);
  EXPECT_EQ(font_face_advance(f, 2), 420);
  EXPECT_EQ(font_face_advance(f, 999), 460);  // past the glyphs: the last advance

  // Without the (3,10) subtable the format 4 one is used, BMP only.
  std::string only4 = bytes;
  const auto cmap = qtest::table_range(only4, "cmap");
  // Bytes 2 and 3 of 'cmap' count its encoding records. With 1 there, only the first record is
  // seen; the format 12 data stays in the file with nothing pointing to it.
  qtest::put_u16(&only4, cmap.first + 2, 1);
  ASSERT_TRUE(font_face_parse(only4, 0, &f, &err)) << err;
  EXPECT_EQ(f.cmap.format, 4);
  EXPECT_EQ(font_face_glyph(f, 'B'), 2u);
  EXPECT_EQ(font_face_glyph(f, 0x03C0), 3u);
  EXPECT_EQ(font_face_glyph(f, 0x1F600), 0u);
}

TEST(FontFace, CollectionsChooseTheFace) {
  qtest::TestFont a = qtest::box_font(U"A");
  a.family = "First";
  qtest::TestFont b = qtest::box_font(U"BC");
  b.family = "Second";
  const std::string ttc = qtest::collection_file({qtest::build_font(a), qtest::build_font(b)});
  EXPECT_EQ(font_face_count(ttc), 2u);
  font_face f;
  std::string err;
  ASSERT_TRUE(font_face_parse(ttc, 1, &f, &err)) << err;
  EXPECT_EQ(f.family, "Second");
  EXPECT_EQ(font_face_glyph(f, 'C'), 2u);
  ASSERT_TRUE(font_face_parse(ttc, 0, &f, &err)) << err;
  EXPECT_EQ(f.family, "First");
  EXPECT_FALSE(font_face_parse(ttc, 2, &f, &err));
  EXPECT_EQ(err, "the font collection has no face 2");
}

TEST(FontFace, LicenceBits) {
  // The two answers are independent: 0x0002 restricts embedding yet leaves subsetting allowed, and
  // 0x0100 does the reverse. Of combined bits, 0x0006 (0x0002 with 0x0004) takes the more lenient
  // reading, while 0x0204 (0x0200 with 0x0004) stays bitmap only.
  struct Case {
    uint16_t fs_type;
    font_embedding want;
    bool may_subset;
  } cases[] = {
      {0x0000, font_embedding::allowed, true},     {0x0002, font_embedding::restricted, true},
      {0x0004, font_embedding::allowed, true},     {0x0006, font_embedding::allowed, true},
      {0x0008, font_embedding::allowed, true},     {0x0100, font_embedding::allowed, false},
      {0x0204, font_embedding::bitmap_only, true},
  };
  for (const Case& c : cases) {
    qtest::TestFont tf = qtest::box_font(U"A");
    tf.fs_type = c.fs_type;
    const std::string bytes = qtest::build_font(tf);
    font_face f;
    ASSERT_TRUE(font_face_parse(bytes, 0, &f, nullptr));
    EXPECT_EQ(font_face_embedding(f), c.want) << c.fs_type;
    EXPECT_EQ(font_face_may_subset(f), c.may_subset) << c.fs_type;
  }
}

// Damaged fonts are refused with a reason, or (for a damaged cmap subtable
// that has an alternative) parsed through the other subtable; none reads
// outside its bytes, which the sanitizers check.
TEST(FontFace, HostileFontsFailCleanly) {
  const qtest::TestFont tf = qtest::box_font(U"ABCDEFGH");
  const std::string good = qtest::build_font(tf);
  std::string err;
  // The undamaged font has to parse first, or a refusal below could come from the builder instead
  // of the damage.
  ASSERT_TRUE(parses(good, &err)) << err;

  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // "" when it must still parse
  };
  std::vector<Case> cases;
  // Overwrites two or four bytes, at an offset counted from the table's start, in a copy of the
  // good font. Nothing moves, so the directory still describes the tables correctly.
  auto patched = [&](const char* tag, size_t at, uint32_t v, bool wide) {
    std::string s = good;
    const auto r = qtest::table_range(s, tag);
    if (wide) {
      qtest::put_u32(&s, r.first + at, v);
    } else {
      qtest::put_u16(&s, r.first + at, static_cast<uint16_t>(v));
    }
    return s;
  };
  // Empty data removes the table, other data replaces it. The file is assembled anew, so its
  // directory fits the new contents and the parser gets as far as checking the table itself.
  auto with_table = [&](const char* tag, std::string data) {
    auto t = qtest::font_tables(tf);
    if (data.empty()) {
      t.erase(tag);
    } else {
      t[tag] = data;
    }
    return qtest::sfnt_file(t);
  };
  // The directory entry of a table, patched: offset (at 8) or length (12).
  auto dir_patch = [&](const char* tag, size_t field, uint32_t v) {
    std::string s = good;
    const uint16_t n = qtest::get_u16(s, 4);
    // Records of 16 bytes follow a 12-byte header and open with the tag: record 2 starts at 12 +
    // 32 = 44, with its offset field at 52 and its length at 56.
    for (uint16_t i = 0; i < n; i++)
      if (s.compare(12 + 16 * i, 4, tag) == 0) qtest::put_u32(&s, 12 + 16 * i + field, v);
    return s;
  };
  cases.push_back({"empty", "", "not a TrueType or OpenType font"});
  cases.push_back({"not a font", "%PDF-1.7 hello", "not a TrueType or OpenType font"});
  // Forty bytes hold the header, one whole record and 12 bytes of the next.
  cases.push_back({"truncated directory", good.substr(0, 40),
                   "the font's table directory runs past the end of the file"});
  cases.push_back({"truncated tables", good.substr(0, good.size() / 2), ""});
  cases.push_back({"huge table count",
                   [&] {
                     std::string s = good;
                     // Such a directory would need 12 + 16 * 65535 = 1048572 bytes, yet the
                     // expected message differs from the truncated one: the count itself is
                     // refused.
                     qtest::put_u16(&s, 4, 0xFFFF);
                     return s;
                   }(),
                   "the font's table directory is damaged"});
  cases.push_back({"glyf offset past the end", dir_patch("glyf", 8, 0x7FFFFFF0),
                   "the 'glyf' table extends past the end of the file"});
  // A 32-bit sum of offset and length would wrap: 1000 + 0xFFFFFFFF gives 999, which seems to lie
  // inside the file. The bound check must not depend on that sum.
  cases.push_back({"hmtx length past the end", dir_patch("hmtx", 12, 0xFFFFFFFF),
                   "the 'hmtx' table extends past the end of the file"});
  cases.push_back({"no head", with_table("head", ""), "the 'head' table is missing"});
  // Twenty bytes still include unitsPerEm at 18, but not indexToLocFormat at 50.
  cases.push_back({"head truncated", with_table("head", std::string(20, '\0')),
                   "the 'head' table is truncated"});
  cases.push_back({"unitsPerEm 0", patched("head", 18, 0, false),
                   "the 'head' table's unitsPerEm is out of range"});
  cases.push_back({"bad loca format", patched("head", 50, 7, false),
                   "the 'head' table's indexToLocFormat is invalid"});
  cases.push_back({"no glyphs", patched("maxp", 4, 0, false), "the font has no glyphs"});
  cases.push_back({"huge glyph count", patched("maxp", 4, 0xFFFF, false),
                   "the 'loca' table is shorter than the glyph count"});
  // Glyphs past the last metric reuse its advance, so a count of 0 would leave nothing to reuse.
  cases.push_back({"numberOfHMetrics 0", patched("hhea", 34, 0, false),
                   "the 'hhea' table's numberOfHMetrics is 0"});
  cases.push_back({"hmtx short", with_table("hmtx", std::string(8, '\0')),
                   "the 'hmtx' table is shorter than numberOfHMetrics"});
  // Glyph i spans from entry i to entry i + 1. Entry 2, at byte 4, drops below entry 1, so glyph 1
  // would end before it begins.
  cases.push_back({"loca not increasing", patched("loca", 4, 1, false),
                   "the 'loca' table's offsets are not in increasing order"});
  // Nine glyphs have ten entries, and entry 9 is the last, so raising it keeps the order intact
  // and only the bound against 'glyf' fails. Short entries count in two-byte units: 0x7FFF means
  // byte 65534.
  cases.push_back({"loca past glyf", patched("loca", 2 * 9, 0x7FFF, false),
                   "the 'loca' table points past the end of 'glyf'"});
  cases.push_back({"no outlines",
                   [&] {
                     auto t = qtest::font_tables(tf);
                     t.erase("glyf");
                     t.erase("loca");
                     return qtest::sfnt_file(t);
                   }(),
                   "the font has no outlines ('glyf' or 'CFF ' table)"});
  cases.push_back({"CFF2",
                   [&] {
                     auto t = qtest::font_tables(tf);
                     t.erase("glyf");
                     t.erase("loca");
                     t["CFF2"] = std::string(8, '\0');
                     return qtest::sfnt_file(t);
                   }(),
                   "CFF2 outlines are not supported"});
  // cmap: huge record counts, subtables past the end, segments out of
  // order or looping back, groups overlapping.
  cases.push_back({"cmap records past the end", patched("cmap", 2, 0xFFFF, false),
                   "the 'cmap' table's encoding records run past its end"});
  cases.push_back({"cmap offsets past the end",
                   [&] {
                     // The two records start at 4 and 12, each with its subtable offset 4 bytes
                     // in, at 8 and 16. Both are broken, since one good subtable would be enough
                     // to parse.
                     std::string s = patched("cmap", 8, 0x7FFFFFFF, true);
                     const auto r = qtest::table_range(s, "cmap");
                     qtest::put_u32(&s, r.first + 16, 0xFFFFFFF0);
                     return s;
                   }(),
                   "the 'cmap' table has no usable Unicode subtable of format 4 or 12"});
  // Format 12 (at 20 + length of format 4): a group count far past the
  // subtable falls back to format 4, which still maps.
  const uint16_t f4_len = [&] {
    // The subtable's length is at its byte 2. Format 4 starts at 20, after a 4-byte header and two
    // 8-byte records, and format 12 follows directly behind it.
    const auto r = qtest::table_range(good, "cmap");
    return qtest::get_u16(good, r.first + 20 + 2);
  }();
  cases.push_back(
      {"format 12 huge count", patched("cmap", 20 + f4_len + 12, 0x10000000, true), ""});
  // Groups are 12 bytes each from byte 16 on and open with their first character. Setting the
  // second one's to 0x20 puts it below 'A' (0x41), where the first group starts.
  cases.push_back(
      {"format 12 groups overlap", patched("cmap", 20 + f4_len + 16 + 12, 0x20, true), ""});
  cases.push_back({"both subtables damaged",
                   [&] {
                     std::string s = patched("cmap", 20 + f4_len + 12, 0x10000000, true);
                     const auto r = qtest::table_range(s, "cmap");
                     // format 4: the second segment's end below the first's
                     qtest::put_u16(&s, r.first + 20 + 14 + 2, 0x0010);
                     return s;
                   }(),
                   "the 'cmap' table has no usable Unicode subtable of format 4 or 12"});
  cases.push_back({"format 4 huge segment count",
                   [&] {
                     std::string s = patched("cmap", 20 + f4_len + 12, 0x10000000, true);
                     const auto r = qtest::table_range(s, "cmap");
                     // The field holds twice the segment count, so 0xFFFE means 32767 segments.
                     // Their four arrays of two-byte entries need 262136 bytes, more than the
                     // 16-bit subtable length can state.
                     qtest::put_u16(&s, r.first + 20 + 6, 0xFFFE);
                     return s;
                   }(),
                   "the 'cmap' table has no usable Unicode subtable of format 4 or 12"});

  for (const Case& c : cases) {
    std::string got;
    const bool ok = parses(c.bytes, &got);
    // A case with a reason must be refused with exactly that text. Without one, the lookups are
    // tested when the bytes parse; they are parsed again because the helper keeps no face.
    if (*c.reason) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(got, c.reason) << c.name;
    } else if (ok) {
      // Still usable: every lookup stays inside the bytes.
      font_face f;
      ASSERT_TRUE(font_face_parse(c.bytes, 0, &f, nullptr));
      for (uint32_t cp = 0; cp < 0x100; cp++) EXPECT_LT(font_face_glyph(f, cp), f.num_glyphs);
    }
  }
}

// A format 4 segment whose idRangeOffset points far outside the subtable
// maps to no glyph instead of reading there.
TEST(FontFace, Format4RangeOffsetOutsideTheTable) {
  qtest::TestFont tf = qtest::box_font(U"AB");
  std::string s = qtest::build_font(tf);
  auto r = qtest::table_range(s, "cmap");
  qtest::put_u16(&s, r.first + 2, 1);  // only the format 4 subtable
  const size_t f4 = r.first + 20;
  const uint16_t seg = qtest::get_u16(s, f4 + 6) / 2;
  // Before idRangeOffset come 14 header bytes, three arrays of 2 * seg bytes and 2 bytes of
  // padding after the first: 16 + 6 * seg, or 34 for three segments.
  const size_t range_offsets = f4 + 16 + 6 * seg;
  // The value counts from its own position, so it points 65534 bytes further on. Only this segment
  // is touched, and 'B' must still map to glyph 2.
  qtest::put_u16(&s, range_offsets, 0xFFFE);  // segment of 'A'
  font_face f;
  std::string err;
  ASSERT_TRUE(font_face_parse(s, 0, &f, &err)) << err;
  EXPECT_EQ(font_face_glyph(f, 'A'), 0u);
  EXPECT_EQ(font_face_glyph(f, 'B'), 2u);
}

TEST(FontFace, CompositeClosureIsTransitiveAndBounded) {
  qtest::TestFont tf = qtest::box_font(U"abcdef");  // glyphs 1..6
  // 7 = 1 + 8, 8 = 2 + 3, 9 = 9 + 7 (names itself), 10 = a component past
  // the glyphs.
  tf.glyphs.push_back({600, qtest::composite_glyph({1, 8})});
  tf.glyphs.push_back({600, qtest::composite_glyph({2, 3})});
  tf.glyphs.push_back({600, qtest::composite_glyph({9, 7})});
  tf.glyphs.push_back({600, qtest::composite_glyph({4000})});
  font_face f;
  const std::string bytes = qtest::build_font(tf);
  ASSERT_TRUE(font_face_parse(bytes, 0, &f, nullptr));
  std::vector<uint16_t> parts;
  // Only direct parts are listed; glyph 8 is not opened up into 2 and 3.
  font_glyf_components(f, 7, &parts);
  EXPECT_EQ(parts, (std::vector<uint16_t>{1, 8}));
  // The closure does open glyph 8, adds glyph 0 though nobody asked for it, and returns the ids
  // sorted.
  EXPECT_EQ(font_glyf_closure(f, {7}), (std::vector<uint16_t>{0, 1, 2, 3, 7, 8}));
  EXPECT_EQ(font_glyf_closure(f, {9}), (std::vector<uint16_t>{0, 1, 2, 3, 7, 8, 9}));
  // The repeated 5 appears once, and 60000 is dropped as past the last glyph. Glyph 10 stays
  // although its only component, 4000, does not exist.
  EXPECT_EQ(font_glyf_closure(f, {10, 5, 5, 60000}), (std::vector<uint16_t>{0, 5, 10}));

  // A component list cut short by the glyph's end stops there.
  std::string cut = qtest::composite_glyph({1, 2});
  // The cut leaves component 1 whole and still announcing a successor, but no complete component 2
  // behind it.
  cut.resize(cut.size() - 6);
  tf.glyphs[7].data = cut;
  const std::string cut_bytes = qtest::build_font(tf);  // the face reads it
  ASSERT_TRUE(font_face_parse(cut_bytes, 0, &f, nullptr));
  parts.clear();
  font_glyf_components(f, 7, &parts);
  EXPECT_EQ(parts, (std::vector<uint16_t>{1}));
}

}  // namespace
