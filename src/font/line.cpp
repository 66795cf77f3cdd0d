/*
 * Turns one line of text into glyphs in display order with their advances. font_layout_line first
 * finds bidi levels and Arabic forms for the whole text, then maps characters to glyphs in logical
 * order, and last reorders them in groups of a base and its marks. font_layout_utf8 decodes and
 * calls it. font_glyph_text reads a finished glyph back and needs the same code points the layout
 * was given, since glyphs hold only positions in them.
 */
#include "font/line.h"

#include <algorithm>
#include <set>

#include "font/arabic.h"
#include "font/unicode_data.h"
#include "text/encoding.h"

namespace quorvel {

namespace {

// A glyph of the shaped text, before reordering: its group is the glyph of
// a base character and the marks that follow it, which move as one.
struct shaped {
  font_glyph glyph;
  size_t group;
};

}  // namespace

// Takes in the control ranges and bidi class BN, which holds the zero width joiner among others.
// font_covers uses the same test, so such characters are not reported as missing there either.
bool font_draws_nothing(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || font_bidi_class_of(cp) == font_bidi_class::BN;
}

font_line font_layout_line(const font_face& face, const uint32_t* cps, size_t n,
                           const font_layout_options& options) {
  font_line line;
  uint8_t paragraph = 0;
  const std::vector<uint8_t> levels = font_bidi_levels(cps, n, options.direction, &paragraph);
  line.rtl = paragraph == 1;
  const std::vector<font_form> forms = font_arabic_forms(cps, n);
  // A face with 0 units per em gets zero advances instead of a division by zero. At size 12 and
  // 1000 units, an advance of 500 becomes 6.
  const double scale = face.units_per_em ? options.size / face.units_per_em : 0;

  std::vector<shaped> glyphs;
  std::vector<uint8_t> group_levels;
  std::set<uint32_t> missing;
  glyphs.reserve(n);
  for (size_t i = 0; i < n;) {
    const uint32_t cp = cps[i];
    if (font_draws_nothing(cp)) {  // joiners still count for the forms above
      i++;
      continue;
    }
    font_arabic_glyph g = font_arabic_glyph_at(face, options.use_gsub, cps, n, forms.data(), i);
    // Guarantees that i moves forward on every round.
    if (g.chars == 0) g.chars = 1;
    uint32_t mirrored = 0;
    // Odd levels run right to left, where an opening parenthesis is drawn with the closing one's
    // glyph. If the face lacks the mirror glyph, the plain one stays.
    if (levels[i] % 2 == 1 && g.chars == 1) {
      const uint32_t mirror = font_mirror_of(cp);
      if (mirror != cp) {
        const uint16_t m = static_cast<uint16_t>(font_face_glyph(face, mirror));
        if (m != 0) {
          g.gid = m;
          mirrored = mirror;
        }
      }
    }
    if (g.gid == 0) {
      if (missing.insert(cp).second) line.missing.push_back(cp);
      i += g.chars;
      continue;
    }
    shaped s;
    s.glyph.gid = g.gid;
    s.glyph.level = levels[i];
    s.glyph.mirror = mirrored;
    s.glyph.advance = font_face_advance(face, g.gid) * scale;
    s.glyph.text_begin = static_cast<uint32_t>(i);
    s.glyph.text_len = static_cast<uint32_t>(g.chars);
    // A mark with no glyph before it has nothing to join and starts a group of its own.
    const bool mark = font_bidi_class_of(cp) == font_bidi_class::NSM && !glyphs.empty();
    if (mark) {
      s.group = glyphs.back().group;
    } else {
      s.group = group_levels.size();
      group_levels.push_back(levels[i]);
    }
    glyphs.push_back(s);
    i += g.chars;
  }

  // Reorder whole groups; a group's glyphs keep their logical order.
  const std::vector<size_t> order = font_bidi_order(group_levels.data(), group_levels.size());
  // Counts the glyphs per group, then sums, so group k spans first[k] to first[k + 1]. Groups 0,
  // 0, 1 give 0, 2, 3. This relies on glyphs being stored in group order.
  std::vector<size_t> first(group_levels.size() + 1, 0);
  for (const shaped& s : glyphs) first[s.group + 1]++;
  for (size_t k = 1; k < first.size(); k++) first[k] += first[k - 1];
  line.glyphs.reserve(glyphs.size());
  for (size_t gi : order)
    for (size_t k = first[gi]; k < first[gi + 1]; k++) line.glyphs.push_back(glyphs[k].glyph);
  for (const font_glyph& g : line.glyphs) line.width += g.advance;
  return line;
}

font_line font_layout_utf8(const font_face& face, std::string_view utf8,
                           const font_layout_options& options, std::vector<uint32_t>* cps) {
  // Each code point takes at least one byte, so the byte count is room enough; the vector then
  // shrinks to the decoded count.
  std::vector<uint32_t> text(utf8.size());
  text.resize(txt_utf8_decode(utf8.data(), utf8.size(), text.data(), text.size()));
  font_line line = font_layout_line(face, text.data(), text.size(), options);
  if (cps) *cps = std::move(text);
  return line;
}

std::u32string font_glyph_text(const font_glyph& glyph, const uint32_t* cps) {
  if (glyph.mirror != 0) return std::u32string(1, static_cast<char32_t>(glyph.mirror));
  std::u32string t(cps + glyph.text_begin, cps + glyph.text_begin + glyph.text_len);
  // At an odd level the characters are given in display order, so a glyph for lam and alef yields
  // alef, then lam.
  if (glyph.level % 2 == 1) std::reverse(t.begin(), t.end());
  return t;
}

std::string font_line_hex(const font_line& line) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  // Two brackets and four digits per glyph, high digit first: glyph 0x1A3 is written 01A3.
  s.reserve(2 + 4 * line.glyphs.size());
  s += '<';
  for (const font_glyph& g : line.glyphs)
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(g.gid >> shift) & 0xF];
  s += '>';
  return s;
}

}  // namespace quorvel
