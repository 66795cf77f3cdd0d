// Arabic joining: the positional form each letter takes, and the glyph that
// draws it in a font, through the font's GSUB features (isol, fina, init,
// medi; rlig for lam-alef) when it has them, else through the presentation
// forms of its cmap (U+FB50..U+FDFF, U+FE70..U+FEFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "font/face.h"
#include "font/unicode_data.h"

namespace quorvel {

// The form of each of n characters in logical order (rules of Unicode's
// Arabic joining): a letter that joins (type R or D) the preceding letter
// (type L, D or C) and one that joins the following (type L or D, with the
// next R, D or C) is medial; only the preceding, final; only the
// following, initial; neither, isolated. Transparent characters (marks)
// are skipped when finding the neighbours and are isolated themselves, as
// is every character that does not join. Linear in n; pure.
std::vector<font_form> font_arabic_forms(const uint32_t* cps, size_t n);

// How to shape: through GSUB when the font has positional features and the
// caller allows it, else through presentation forms.
struct font_arabic_glyph {
  uint16_t gid = 0;  // 0: the font has no glyph for the character
  size_t chars = 0;  // characters the glyph stands for: 1, or 2 for lam-alef
};

// The glyph for character i of the text (forms from font_arabic_forms):
// - a joining letter gets its form's glyph: the GSUB single substitution
//   of the form's feature applied to the cmap glyph (use_gsub, and the font
//   has the features), else the cmap glyph of its presentation form, else
//   its own cmap glyph;
// - lam (U+0644) directly followed by an alef that ligates (U+0622, U+0623,
//   U+0625, U+0627) becomes one glyph standing for both: the rlig ligature
//   of the two form glyphs under GSUB, else the lam-alef presentation form
//   (isolated, or final when the lam joins the letter before), when the
//   font has one;
// - any other character gets its cmap glyph.
// Logarithmic lookups; pure.
font_arabic_glyph font_arabic_glyph_at(const font_face& face, bool use_gsub, const uint32_t* cps,
                                       size_t n, const font_form* forms, size_t i);

}  // namespace quorvel
