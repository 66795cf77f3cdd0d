// Laying out one line of text in one font: the glyphs in the order they are
// drawn from left to right, their advances, the line's width, and the
// characters the font cannot draw.
//
// The text is taken in logical (reading) order. Its characters are mapped
// to glyphs through the cmap, Arabic letters take their joining forms
// (arabic.h), the bidirectional algorithm (bidi.h) gives each its level,
// characters at odd levels that have a mirrored counterpart are drawn with
// its glyph ("(" as ")"), and the glyphs are put in visual order. A
// nonspacing mark stays after the glyph it belongs to in a right-to-left
// run, so that a zero-advance mark drawn after its base lands on it.
// Shaping beyond that (Indic reordering, mark positioning, kerning) is not
// done: other characters are drawn one glyph each, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "font/bidi.h"
#include "font/face.h"

namespace quorvel {

// One glyph drawn, and the characters it stands for: text_len characters
// of the text from text_begin (2 for a lam-alef ligature, 1 otherwise);
// font_glyph_text gives the text a /ToUnicode map should give it.
struct font_glyph {
  uint16_t gid = 0;
  uint8_t level = 0;        // bidirectional level: odd is right to left
  double advance = 0;       // in the units of the size (PDF text space at that size)
  uint32_t text_begin = 0;  // index into the code points laid out
  uint32_t text_len = 0;
  uint32_t mirror = 0;  // not 0: the glyph is this character's, the mirror of the text's
};

struct font_line {
  std::vector<font_glyph> glyphs;  // left to right
  double width = 0;                // sum of the advances
  bool rtl = false;                // the paragraph direction is right to left
  std::vector<uint32_t> missing;   // characters without a glyph, each once,
                                   // in the order they first appear
};

struct font_layout_options {
  double size = 12;  // the font size
  font_direction direction = font_direction::automatic;
  bool use_gsub = true;  // shape through GSUB when the font has it
};

// Whether a character draws nothing, so that a font needs no glyph for it:
// controls (below U+0020, U+007F..U+009F) and the boundary-neutral format
// characters (joiners, direction marks, U+FEFF). Pure.
bool font_draws_nothing(uint32_t cp);

// Lays out n code points (logical order) in the face.
// - A character the font has no glyph for is left out and listed in
//   missing. Those that draw nothing (font_draws_nothing) are left out
//   silently, even when the font has a glyph for them (they still take part
//   in the joining of their neighbours).
// - Advances: the glyph's hmtx advance · size / unitsPerEm.
// - Work: linear in n with logarithmic lookups; allocates the result.
//   Threads: pure; the face is only read.
font_line font_layout_line(const font_face& face, const uint32_t* cps, size_t n,
                           const font_layout_options& options);

// The same for UTF-8 text (ill-formed sequences give U+FFFD, which the font
// usually lacks). text_begin then indexes the decoded code points, which
// *cps receives when not null.
font_line font_layout_utf8(const font_face& face, std::string_view utf8,
                           const font_layout_options& options, std::vector<uint32_t>* cps);

// The text a /ToUnicode map gives a glyph of a line laid out from cps:
// - a mirrored glyph is the text of the character whose glyph it is (the
//   bracket as drawn), since text extraction mirrors right-to-left text
//   again itself;
// - a glyph of several characters at a right-to-left level (lam-alef)
//   gives them in visual order, since extraction reverses the characters
//   of right-to-left runs, those of one glyph included;
// - otherwise its characters as they are. Pure.
std::u32string font_glyph_text(const font_glyph& glyph, const uint32_t* cps);

// The glyph ids of a line as the PDF string that draws them with an
// Identity-H font: "<" four hexadecimal digits per glyph ">". Pure.
std::string font_line_hex(const font_line& line);

}  // namespace quorvel
