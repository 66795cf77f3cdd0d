/*
 * Builds the PDF dictionaries, width array and CMap that embed a font, from the face, its font
 * program and the glyphs drawn. font_pdf_make gathers the glyphs into a map sorted by id, which
 * subset_tag, widths and to_unicode each walk in ascending order. The dictionaries refer to one
 * another only through the object numbers the caller passes in. Stream data is returned apart from
 * its entries, and font_pdf_stream joins the two once the data has its final form.
 */
#include "font/pdf_font.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quorvel {

namespace {

std::string num(long v) { return std::to_string(v); }

// Font units in the thousandths of an em that PDF glyph space uses.
long pdf_units(const font_face& face, double v) {
  // units_per_em must not be 0. At 2048 units per em, 1229 is 600.1 thousandths and gives 600.
  return std::lround(v * 1000.0 / face.units_per_em);
}

// A number with up to two decimals, independent of the C locale.
std::string decimal(double v) {
  // Works in whole hundredths with the sign written apart, so -0.5 keeps its sign although its
  // integer part is 0. A value that rounds to 0 gives "0", not "-0".
  long hundredths = std::lround(v * 100.0);
  std::string s = hundredths < 0 ? "-" : "";
  if (hundredths < 0) hundredths = -hundredths;
  s += num(hundredths / 100);
  const long frac = hundredths % 100;
  if (frac != 0) {
    s += '.';
    s += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) s += static_cast<char>('0' + frac % 10);
  }
  return s;
}

// Appends exactly four digits and drops bits above the low 16, so larger values must be split
// first, as utf16_hex does.
void hex4(std::string* s, uint32_t v) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *s += kHex[(v >> shift) & 0xF];
}

// The UTF-16BE code units of a text, as hexadecimal digits.
std::string utf16_hex(const std::u32string& text) {
  std::string s;
  for (char32_t c : text) {
    uint32_t cp = static_cast<uint32_t>(c);
    // Surrogate values and values past U+10FFFF are not characters and would give malformed
    // UTF-16.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      hex4(&s, 0xD800 + ((cp - 0x10000) >> 10));
      hex4(&s, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      hex4(&s, cp);
    }
  }
  return s;
}

std::string base_name(const font_face& face) {
  // The PostScript name is used as it stands; only the family name is filtered here.
  if (!face.postscript_name.empty()) return face.postscript_name;
  std::string s;
  for (char c : face.family)
    if (c > ' ' && c <= '~' && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos)
      s += c;
  return s.empty() ? "Font" : s;
}

// The map yields ids in ascending order, so the order in which glyphs were drawn does not change
// the tag. The glyph texts are not hashed. The letters are the six lowest base-26 digits of the
// hash, lowest first.
std::string subset_tag(const std::string& name, const std::map<uint16_t, std::u32string>& glyphs) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  auto mix = [&h](unsigned char b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (char c : name) mix(static_cast<unsigned char>(c));
  for (const auto& g : glyphs) {
    mix(static_cast<unsigned char>(g.first >> 8));
    mix(static_cast<unsigned char>(g.first & 0xFF));
  }
  std::string tag;
  for (int i = 0; i < 6; i++) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag + "+";
}

// Counts the rounded widths to choose /DW, then writes the others as runs. With /DW 600, ids 5 to
// 8 of widths 500, 510, 600 and 520 give "5 [500 510]" and "8 [520]". Without glyphs the result is
// "[]" and *dw is 1000.
std::string widths(const font_face& face, const std::map<uint16_t, std::u32string>& glyphs,
                   long* dw) {
  std::map<long, size_t> counts;
  for (const auto& g : glyphs) counts[pdf_units(face, font_face_advance(face, g.first))]++;
  *dw = 1000;
  size_t best = 0;
  for (const auto& c : counts) {
    // The widths come in ascending order, so among equally common ones the narrowest becomes /DW.
    if (c.second > best) {
      best = c.second;
      *dw = c.first;
    }
  }
  std::string w = "[";
  // -2 rather than -1, so that glyph 0 does not look like the successor of an earlier glyph and
  // opens a run.
  long prev = -2;
  size_t in_run = 0;
  for (const auto& g : glyphs) {
    const long width = pdf_units(face, font_face_advance(face, g.first));
    if (width == *dw) continue;
    // A skipped default-width glyph leaves prev behind, so the next glyph opens a new run with its
    // own id. The limit of 16 only keeps the lines short.
    if (g.first != prev + 1 || in_run == 16) {
      if (in_run) w += "]";
      w += "\n" + num(g.first) + " [";
      in_run = 0;
    } else {
      w += ' ';
    }
    w += num(width);
    in_run++;
    prev = g.first;
  }
  if (in_run) w += "]";
  w += "]";
  return w;
}

std::string to_unicode(const std::map<uint16_t, std::u32string>& glyphs) {
  struct range {
    uint16_t first, last;
    std::u32string text;  // the first glyph's text
  };
  std::vector<range> ranges;  // of length 1: bfchar
  for (const auto& g : glyphs) {
    if (g.first == 0 || g.second.empty()) continue;
    if (!ranges.empty()) {
      range& r = ranges.back();
      // 0 stands for a text of several characters, which the c != 0 test below keeps from growing
      // into a range.
      const uint32_t c = r.text.size() == 1 ? static_cast<uint32_t>(r.text[0]) : 0;
      // k is the range's length so far, and so the distance the next character must have from c.
      // Glyphs 0x24 to 0x26 for "A" to "C" become <0024> <0026> <0041>, while U+0100 after U+00FF
      // starts a new range because 0xFF + 1 carries.
      const uint32_t k = static_cast<uint32_t>(r.last - r.first) + 1;
      // A range continues with the next glyph id and character, within one
      // high byte of the glyph id and without carrying out of the last byte
      // of the character (as CMap ranges require).
      if (g.first == r.last + 1 && (g.first >> 8) == (r.first >> 8) && g.second.size() == 1 &&
          r.text.size() == 1 && c < 0xD800 && c != 0 &&
          static_cast<uint32_t>(g.second[0]) == c + k && (c & 0xFF) + k <= 0xFF) {
        r.last = g.first;
        continue;
      }
    }
    ranges.push_back({g.first, g.first, g.second});
  }
  // These point into ranges, which must not grow from here on.
  std::vector<const range*> chars, spans;
  for (const range& r : ranges) (r.first == r.last ? chars : spans).push_back(&r);

  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A CMap block may hold at most 100 entries, so 250 are written as blocks of 100, 100 and 50.
  for (size_t i = 0; i < chars.size(); i += 100) {
    const size_t k = std::min<size_t>(100, chars.size() - i);
    s += num(static_cast<long>(k)) + " beginbfchar\n";
    for (size_t j = i; j < i + k; j++) {
      s += '<';
      hex4(&s, chars[j]->first);
      s += "> <" + utf16_hex(chars[j]->text) + ">\n";
    }
    s += "endbfchar\n";
  }
  for (size_t i = 0; i < spans.size(); i += 100) {
    const size_t k = std::min<size_t>(100, spans.size() - i);
    s += num(static_cast<long>(k)) + " beginbfrange\n";
    for (size_t j = i; j < i + k; j++) {
      s += '<';
      hex4(&s, spans[j]->first);
      s += "> <";
      hex4(&s, spans[j]->last);
      s += "> <" + utf16_hex(spans[j]->text) + ">\n";
    }
    s += "endbfrange\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

bool serif(const font_face& face) {
  // The high byte is the class and the low byte a subclass. Classes that settle nothing, such as
  // 0, fall through to PANOSE.
  const int cls = face.family_class >> 8;
  if (cls >= 1 && cls <= 7 && cls != 6) return true;  // the serif classes (6 is reserved)
  if (cls == 8) return false;                         // sans serif
  return face.panose_serif >= 2 && face.panose_serif <= 10;
}

}  // namespace

font_pdf_objects font_pdf_make(const font_face& face, const font_program& program,
                               const std::vector<font_used_glyph>& used,
                               const font_pdf_numbers& numbers) {
  // Ordered and free of duplicates: the run building in widths and to_unicode depends on both.
  std::map<uint16_t, std::u32string> glyphs;
  for (const font_used_glyph& g : used)
    if (g.gid < face.num_glyphs) glyphs.emplace(g.gid, g.text);

  font_pdf_objects o;
  const std::string name = base_name(face);
  // The same name, tag included, goes into the Type0 font, its descendant and the descriptor,
  // which have to agree.
  o.base_font = program.subset ? subset_tag(name, glyphs) + name : name;
  auto ref = [](int64_t n) { return std::to_string(n) + " 0 R"; };

  o.type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /" + o.base_font +
            " /Encoding /Identity-H /DescendantFonts [" + ref(numbers.cid_font) + "] /ToUnicode " +
            ref(numbers.to_unicode) + " >>";

  long dw = 1000;
  // Sets dw as well, so it has to run before the dictionary below is put together; /W leaves out
  // exactly the glyphs that /DW covers.
  const std::string w = widths(face, glyphs, &dw);
  o.cid_font = std::string("<< /Type /Font /Subtype /") +
               (program.cff ? "CIDFontType0" : "CIDFontType2") + " /BaseFont /" + o.base_font +
               " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>" +
               " /FontDescriptor " + ref(numbers.descriptor) + " /DW " + num(dw) + " /W " + w +
               (program.cff ? "" : " /CIDToGIDMap /Identity") + " >>";

  // Bit 1 of macStyle marks an italic face, which catches fonts that leave the angle at 0.
  const bool italic = face.italic_angle != 0 || (face.mac_style & 2) != 0;
  long flags = 4;  // symbolic: the glyphs are not those of the standard Latin set
  if (face.fixed_pitch) flags |= 1;
  if (serif(face)) flags |= 2;
  if (italic) flags |= 64;
  const long ascent = pdf_units(face, face.ascender);
  const long descent = pdf_units(face, face.descender);
  const long cap = face.cap_height > 0 ? pdf_units(face, face.cap_height) : ascent;
  // Weight 400 gives 10 + 220 · 350 / 900 = 95.6, so 96; weight 700 gives 169. Weights below 50
  // count as 50 and give 10.
  const long stem_v = std::lround(10 + 220.0 * (std::max<int>(face.weight_class, 50) - 50) / 900);
  o.descriptor = "<< /Type /FontDescriptor /FontName /" + o.base_font + " /Flags " + num(flags) +
                 " /FontBBox [" + num(pdf_units(face, face.bbox[0])) + " " +
                 num(pdf_units(face, face.bbox[1])) + " " + num(pdf_units(face, face.bbox[2])) +
                 " " + num(pdf_units(face, face.bbox[3])) + "] /ItalicAngle " +
                 decimal(face.italic_angle) + " /Ascent " + num(ascent) + " /Descent " +
                 num(descent) + " /CapHeight " + num(cap) + " /StemV " + num(stem_v) +
                 (program.cff ? " /FontFile3 " : " /FontFile2 ") + ref(numbers.font_file) + " >>";

  // /Length1 is the size of the uncompressed program, so it stays right if the writer compresses
  // the data.
  o.font_file_entries = program.cff ? "/Subtype /OpenType"
                                    : "/Length1 " + num(static_cast<long>(program.bytes.size()));
  o.font_file_data = program.bytes;
  o.to_unicode_data = to_unicode(glyphs);
  return o;
}

// /Length counts the data alone, not the newline before endstream. The data must already be
// encoded as any /Filter in entries says.
std::string font_pdf_stream(std::string_view entries, std::string_view data) {
  std::string s = "<< ";
  s.append(entries.data(), entries.size());
  if (!entries.empty()) s += ' ';
  s += "/Length " + std::to_string(data.size()) + " >>\nstream\n";
  s.append(data.data(), data.size());
  s += "\nendstream";
  return s;
}

}  // namespace quorvel
