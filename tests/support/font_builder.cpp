/*
 * Builds TrueType fonts in memory as big-endian byte strings, so tests can have small fonts of
 * known content. box_font makes a TestFont of rectangles, font_tables turns a TestFont into a map
 * from tag to table bytes, and sfnt_file lays such a map out behind a table directory. The map is
 * the place to change or add a table, such as one from gsub_table, because offsets and checksums
 * are worked out only in sfnt_file. collection_file joins finished fonts, and table_range finds a
 * table in one.
 */
#include "support/font_builder.h"

#include <algorithm>

namespace qtest {

namespace {

// Keeps the low 16 bits only, so negative values and differences go in as two's complement and
// 0x12345 is written as 23 45.
void add16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
  s->push_back(static_cast<char>(v & 0xFF));
}
void add32(std::string* s, uint32_t v) {
  add16(s, v >> 16);
  add16(s, v & 0xFFFF);
}

// Sum of big-endian 32-bit words, modulo 2^32. A short last word is read as if padded with zeros,
// so the padding sfnt_file adds after a table does not change its sum.
uint32_t checksum(const std::string& s) {
  uint32_t sum = 0;
  for (size_t i = 0; i < s.size(); i += 4) {
    uint32_t w = 0;
    for (size_t j = 0; j < 4; j++)
      w = (w << 8) | (i + j < s.size() ? static_cast<unsigned char>(s[i + j]) : 0);
    sum += w;
  }
  return sum;
}

// Widens each byte to one 16-bit unit without decoding UTF-8, so the input has to be ASCII.
std::string utf16be(const std::string& ascii) {
  std::string s;
  for (char c : ascii) add16(&s, static_cast<unsigned char>(c));
  return s;
}

}  // namespace

// Overwrites bytes that must already exist: the string is not grown, and at + 1 must lie inside
// it.
void put_u16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v >> 8);
  (*s)[at + 1] = static_cast<char>(v & 0xFF);
}
void put_u32(std::string* s, size_t at, uint32_t v) {
  put_u16(s, at, static_cast<uint16_t>(v >> 16));
  put_u16(s, at + 2, static_cast<uint16_t>(v & 0xFFFF));
}
uint16_t get_u16(const std::string& s, size_t at) {
  // Without the unsigned casts a byte such as 0x80 could be sign-extended and set the high bits of
  // the result.
  return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) |
                               static_cast<unsigned char>(s[at + 1]));
}
uint32_t get_u32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(get_u16(s, at)) << 16) | get_u16(s, at + 2);
}

// A simple glyph of 34 bytes whose bounding box is the rectangle itself.
std::string box_glyph(int x0, int y0, int x1, int y1) {
  std::string g;
  add16(&g, 1);  // one contour
  add16(&g, static_cast<uint16_t>(x0));
  add16(&g, static_cast<uint16_t>(y0));
  add16(&g, static_cast<uint16_t>(x1));
  add16(&g, static_cast<uint16_t>(y1));
  // The index of the last point, which is how a reader learns that there are four.
  add16(&g, 3);                                   // endPtsOfContours
  add16(&g, 0);                                   // no instructions
  for (int i = 0; i < 4; i++) g.push_back(0x01);  // on curve, 16-bit deltas
  const int xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  // Coordinates are stored as steps from the previous point, the first from the origin, with all x
  // before all y. The box (50, 0, 450, 700) gives x steps 50, 400, 0, -400 and y steps 0, 0, 700,
  // 0.
  int px = 0, py = 0;
  for (int x : xs) {
    add16(&g, static_cast<uint16_t>(x - px));
    px = x;
  }
  for (int y : ys) {
    add16(&g, static_cast<uint16_t>(y - py));
    py = y;
  }
  return g;
}

std::string composite_glyph(const std::vector<uint16_t>& components) {
  std::string g;
  add16(&g, 0xFFFF);  // numberOfContours -1
  for (int i = 0; i < 4; i++) add16(&g, 0);
  for (size_t i = 0; i < components.size(); i++) {
    uint16_t flags = 0x0001 | 0x0002;  // word arguments, as x/y offsets
    // More components follow. The last one must lack this bit, or a reader would run on past the
    // glyph.
    if (i + 1 < components.size()) flags |= 0x0020;
    add16(&g, flags);
    add16(&g, components[i]);
    // Zero x and y offsets: the components are drawn over each other, unshifted.
    add16(&g, 0);
    add16(&g, 0);
  }
  return g;
}

// The character at index i gets glyph i + 1, since glyph 0 is .notdef. Sizes vary with the index
// so that neighbours can be told apart: index 13 is 460 wide and 630 high.
TestFont box_font(const std::u32string& chars) {
  TestFont f;
  f.glyphs.push_back({500, box_glyph(50, 0, 450, 700)});  // .notdef
  for (size_t i = 0; i < chars.size(); i++) {
    const int w = 400 + 20 * static_cast<int>(i % 10);
    f.glyphs.push_back({w, box_glyph(40, 0, w - 40, 500 + 10 * static_cast<int>(i % 20))});
    f.map.push_back({static_cast<uint32_t>(chars[i]), static_cast<uint16_t>(i + 1)});
  }
  // Both cmap formats need ascending character codes, and chars may come in any order.
  std::sort(f.map.begin(), f.map.end());
  return f;
}

std::map<std::string, std::string> font_tables(const TestFont& font) {
  std::map<std::string, std::string> t;
  const uint16_t n = static_cast<uint16_t>(font.glyphs.size());

  std::string glyf, loca;
  for (const TestGlyph& g : font.glyphs) {
    if (font.long_loca) {
      add32(&loca, static_cast<uint32_t>(glyf.size()));
    } else {
      // The short format stores half the offset, which is exact because glyphs are padded to four
      // bytes. It can reach offsets up to 131070 only.
      add16(&loca, static_cast<uint32_t>(glyf.size() / 2));
    }
    // A glyph with empty data adds nothing, so its offset equals the next one, which marks a glyph
    // without an outline.
    glyf += g.data;
    while (glyf.size() % 4) glyf.push_back('\0');
  }
  // One entry more than there are glyphs: a glyph's length is the difference between its offset
  // and the next.
  if (font.long_loca) {
    add32(&loca, static_cast<uint32_t>(glyf.size()));
  } else {
    add16(&loca, static_cast<uint32_t>(glyf.size() / 2));
  }
  t["glyf"] = glyf;
  t["loca"] = loca;

  std::string head;
  add32(&head, 0x00010000);
  add32(&head, 0x00010000);  // fontRevision
  add32(&head, 0);           // checkSumAdjustment
  add32(&head, 0x5F0F3CF5);
  add16(&head, 0x000B);  // flags
  add16(&head, font.units_per_em);
  for (int i = 0; i < 4; i++) add32(&head, 0);  // created, modified
  add16(&head, static_cast<uint16_t>(-50));
  add16(&head, static_cast<uint16_t>(-200));
  add16(&head, 1000);
  add16(&head, 900);
  add16(&head, 0);  // macStyle
  add16(&head, 8);  // lowestRecPPEM
  add16(&head, 2);  // fontDirectionHint
  // indexToLocFormat must agree with the form of loca written above.
  add16(&head, font.long_loca ? 1 : 0);
  add16(&head, 0);
  t["head"] = head;

  std::string hhea;
  add32(&hhea, 0x00010000);
  add16(&hhea, 800);
  add16(&hhea, static_cast<uint16_t>(-200));
  add16(&hhea, 0);
  add16(&hhea, 1000);  // advanceWidthMax
  for (int i = 0; i < 10; i++) add16(&hhea, 0);
  add16(&hhea, 0);  // metricDataFormat
  // Equal to the glyph count, so hmtx needs a full advance and bearing pair for every glyph.
  add16(&hhea, n);  // numberOfHMetrics
  t["hhea"] = hhea;

  std::string hmtx;
  for (const TestGlyph& g : font.glyphs) {
    add16(&hmtx, static_cast<uint16_t>(g.advance));
    add16(&hmtx, 40);
  }
  t["hmtx"] = hmtx;

  std::string maxp;
  add32(&maxp, 0x00010000);
  add16(&maxp, n);
  for (int i = 0; i < 13; i++) add16(&maxp, i == 5 ? 2 : 16);  // maxZones 2
  t["maxp"] = maxp;

  // cmap: format 4 for the BMP (one segment per character) and format 12
  // for everything, as (3,1) and (3,10).
  std::vector<std::pair<uint32_t, uint16_t>> bmp;
  // 0xFFFF is kept for the closing segment of format 4; characters above it are reached through
  // format 12 only.
  for (const auto& m : font.map)
    if (m.first <= 0xFFFF && m.first != 0xFFFF) bmp.push_back(m);
  std::string f4;
  const uint16_t seg = static_cast<uint16_t>(bmp.size() + 1);
  add16(&f4, 4);
  add16(&f4, 0);  // length, set below
  add16(&f4, 0);
  add16(&f4, seg * 2);
  // Binary search hints from the largest power of two not above seg. Five segments give pow2 4 and
  // log2 2, so the fields are 8, 2 and 2.
  uint16_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= seg) {
    pow2 *= 2;
    log2++;
  }
  add16(&f4, pow2 * 2);
  add16(&f4, log2);
  add16(&f4, seg * 2 - pow2 * 2);
  // End codes, then a pad word, then start codes. They are equal because each segment holds one
  // character.
  for (const auto& m : bmp) add16(&f4, m.first);
  add16(&f4, 0xFFFF);
  add16(&f4, 0);
  for (const auto& m : bmp) add16(&f4, m.first);
  add16(&f4, 0xFFFF);
  // The delta is added to the code modulo 65536: 'A' (65) as glyph 1 gives 0xFFC0, and 65 + 0xFFC0
  // wraps to 1.
  for (const auto& m : bmp) add16(&f4, (m.second - m.first) & 0xFFFF);
  // Takes 0xFFFF to glyph 0.
  add16(&f4, 1);
  // Zero range offsets mean that the delta alone gives the glyph.
  for (size_t i = 0; i < seg; i++) add16(&f4, 0);
  // The length field has 16 bits and the subtable takes 16 + 8 * seg bytes, so it holds for at
  // most 8189 segments.
  put_u16(&f4, 2, static_cast<uint16_t>(f4.size()));
  std::string f12;
  add16(&f12, 12);
  add16(&f12, 0);
  add32(&f12, static_cast<uint32_t>(16 + 12 * font.map.size()));
  add32(&f12, 0);
  add32(&f12, static_cast<uint32_t>(font.map.size()));
  for (const auto& m : font.map) {
    add32(&f12, m.first);
    add32(&f12, m.first);
    add32(&f12, m.second);
  }
  std::string cmap;
  add16(&cmap, 0);
  add16(&cmap, 2);
  add16(&cmap, 3);
  add16(&cmap, 1);
  // The first subtable follows the 4-byte header and two 8-byte records.
  add32(&cmap, 20);
  add16(&cmap, 3);
  add16(&cmap, 10);
  add32(&cmap, static_cast<uint32_t>(20 + f4.size()));
  cmap += f4 + f12;
  t["cmap"] = cmap;

  std::string post;
  // Version 3 carries no glyph names.
  add32(&post, 0x00030000);
  add32(&post, 0);  // italicAngle
  add16(&post, static_cast<uint16_t>(-100));
  add16(&post, 50);
  add32(&post, 0);  // isFixedPitch
  for (int i = 0; i < 4; i++) add32(&post, 0);
  t["post"] = post;

  std::string os2(96, '\0');
  put_u16(&os2, 0, 4);
  put_u16(&os2, 4, 400);
  put_u16(&os2, 8, font.fs_type);
  put_u16(&os2, 30, 0x0800);  // sans serif
  put_u16(&os2, 88, 700);     // sCapHeight
  t["OS/2"] = os2;

  const std::string names[3] = {utf16be(font.family), utf16be("Regular"), utf16be(font.postscript)};
  const uint16_t ids[3] = {1, 2, 6};
  std::string name;
  add16(&name, 0);
  add16(&name, 3);
  // Where the strings start, after the header and three 12-byte records. The offsets in the
  // records count from here.
  add16(&name, 6 + 12 * 3);
  std::string storage;
  for (int i = 0; i < 3; i++) {
    add16(&name, 3);
    add16(&name, 1);
    add16(&name, 0x409);
    add16(&name, ids[i]);
    add16(&name, static_cast<uint32_t>(names[i].size()));
    add16(&name, static_cast<uint32_t>(storage.size()));
    storage += names[i];
  }
  t["name"] = name + storage;
  return t;
}

std::string sfnt_file(const std::map<std::string, std::string>& tables) {
  std::string out;
  const uint16_t n = static_cast<uint16_t>(tables.size());
  add32(&out, 0x00010000);
  add16(&out, n);
  uint16_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) {
    pow2 *= 2;
    log2++;
  }
  add16(&out, pow2 * 16);
  add16(&out, log2);
  add16(&out, n * 16 - pow2 * 16);
  // Data starts after the 12-byte header and the 16-byte records: with the ten tables of
  // font_tables, at 172.
  uint32_t offset = 12 + 16 * n;
  std::string data;
  for (const auto& t : tables) {  // std::map: sorted by tag
    std::string tag = t.first;
    tag.resize(4, ' ');
    out += tag;
    add32(&out, checksum(t.second));
    add32(&out, offset + static_cast<uint32_t>(data.size()));
    // The length leaves out the padding, which only aligns the next table.
    add32(&out, static_cast<uint32_t>(t.second.size()));
    data += t.second;
    while (data.size() % 4) data.push_back('\0');
  }
  return out + data;
}

std::string build_font(const TestFont& font) { return sfnt_file(font_tables(font)); }

std::string collection_file(const std::vector<std::string>& fonts) {
  std::string out = "ttcf";
  add32(&out, 0x00010000);
  add32(&out, static_cast<uint32_t>(fonts.size()));
  uint32_t at = static_cast<uint32_t>(12 + 4 * fonts.size());
  std::string body;
  for (const std::string& f : fonts) {
    // Each face's table offsets count from the start of the collection.
    std::string copy = f;
    // In a collection of two fonts the first base is 20, so a table at 172 in its own file is
    // recorded at 192.
    const uint32_t base = at + static_cast<uint32_t>(body.size());
    const uint16_t n = get_u16(copy, 4);
    for (uint16_t i = 0; i < n; i++)
      put_u32(&copy, 12 + 16 * i + 8, get_u32(copy, 12 + 16 * i + 8) + base);
    add32(&out, base);
    body += copy;
    while (body.size() % 4) body.push_back('\0');
  }
  return out + body;
}

// Makes a GSUB table for the script 'arab': 'init' replaces init_from by init_to, and 'rlig' joins
// lig_first and lig_second into lig.
std::string gsub_table(uint16_t init_from, uint16_t init_to, uint16_t lig_first,
                       uint16_t lig_second, uint16_t lig) {
  // Laid out in order: header (10), ScriptList (at 10), FeatureList,
  // LookupList, then the subtables.
  std::string scripts;  // ScriptList with one Script and its default LangSys
  add16(&scripts, 1);
  scripts += "arab";
  add16(&scripts, 8);  // Script at 8
  add16(&scripts, 4);  // defaultLangSys at 4 from the Script
  add16(&scripts, 0);  // no other language systems
  add16(&scripts, 0);  // lookupOrder
  // No required feature; the two feature indices follow.
  add16(&scripts, 0xFFFF);
  add16(&scripts, 2);
  add16(&scripts, 0);
  add16(&scripts, 1);
  std::string features;
  add16(&features, 2);
  features += "init";
  // Past the count and two 6-byte records. Each Feature takes 6 bytes, so the second is at 20.
  add16(&features, 14);
  features += "rlig";
  add16(&features, 20);
  for (uint16_t lookup : {0, 1}) {
    add16(&features, 0);
    add16(&features, 1);
    add16(&features, lookup);
  }
  // Lookup 0: single substitution format 2 with a format 1 coverage.
  std::string single;
  add16(&single, 2);
  add16(&single, 8);  // coverage
  add16(&single, 1);
  add16(&single, init_to);
  add16(&single, 1);
  add16(&single, 1);
  add16(&single, init_from);
  // Lookup 1: an extension holding a ligature substitution with a format 2
  // coverage.
  std::string liga;
  add16(&liga, 1);
  add16(&liga, 8);  // coverage
  add16(&liga, 1);
  add16(&liga, 18);  // LigatureSet
  add16(&liga, 2);   // coverage format 2
  add16(&liga, 1);
  add16(&liga, lig_first);
  add16(&liga, lig_first);
  add16(&liga, 0);  // startCoverageIndex
  // (at 18) LigatureSet: one Ligature at 4
  add16(&liga, 1);
  add16(&liga, 4);
  add16(&liga, lig);
  // The count includes the first glyph, which the coverage already gives, so only the second is
  // listed.
  add16(&liga, 2);
  add16(&liga, lig_second);
  std::string ext;
  add16(&ext, 1);
  // The real lookup type, ligature substitution; the offset after it skips this 8-byte extension
  // header.
  add16(&ext, 4);
  add32(&ext, 8);
  ext += liga;
  std::string lookups;
  add16(&lookups, 2);
  // Lookup 0 follows the count and two offsets. Its 8-byte header and 14-byte subtable put lookup
  // 1 at 28.
  const uint16_t l0 = 6, l1 = static_cast<uint16_t>(l0 + 8 + single.size());
  add16(&lookups, l0);
  add16(&lookups, l1);
  add16(&lookups, 1);  // lookup 0: type 1, flag 0, one subtable at 8
  add16(&lookups, 0);
  add16(&lookups, 1);
  add16(&lookups, 8);
  lookups += single;
  add16(&lookups, 7);  // lookup 1: type 7
  add16(&lookups, 0);
  add16(&lookups, 1);
  add16(&lookups, 8);
  lookups += ext;
  std::string g;
  add16(&g, 1);
  add16(&g, 0);
  add16(&g, 10);
  add16(&g, static_cast<uint16_t>(10 + scripts.size()));
  add16(&g, static_cast<uint16_t>(10 + scripts.size() + features.size()));
  return g + scripts + features + lookups;
}

// Gives a table's offset and length, or {0, 0} when the tag is absent. It expects a single font,
// since a collection has no table count at byte 4.
std::pair<uint32_t, uint32_t> table_range(const std::string& file, const std::string& tag) {
  std::string t = tag;
  t.resize(4, ' ');
  const uint16_t n = get_u16(file, 4);
  for (uint16_t i = 0; i < n; i++) {
    const size_t rec = 12 + 16 * i;
    if (file.compare(rec, 4, t) == 0) return {get_u32(file, rec + 8), get_u32(file, rec + 12)};
  }
  return {0, 0};
}

}  // namespace qtest
