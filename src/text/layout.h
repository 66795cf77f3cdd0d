// Measuring and breaking text for the appearances the library draws itself.
//
// Text is drawn one byte per character: a code point sequence is encoded
// for the font (txt_font_encode_run), measured by its bytes (txt_width), and
// broken into lines (txt_wrap) by the advance of each character, which the
// caller takes from the font it draws with: a standard font's widths here or
// a document font's /Widths. All functions are pure and linear in the
// length of the text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/font_metrics.h"

namespace quorvel {

// The sum of the widths of n bytes in the font, in thousandths of an em.
int64_t txt_width_units(const txt_font& f, const char* s, size_t n);

// The width of n bytes in the font at a size, in the units of the size
// (points): txt_width_units · size / 1000.
double txt_width(const txt_font& f, const char* s, size_t n, double size);

// The byte that draws a character in the font, or -1: its WinAnsiEncoding
// byte (txt_winansi_encode) for a text font; for a symbolic font, whose
// codes are its own, a code point below 256 is taken as the code.
int txt_font_encode(const txt_font& f, uint32_t cp);

// Encodes n code points for the font into out (room for n bytes), one byte
// each; a character the font cannot encode becomes the byte fallback (the
// callers use '?'). Returns how many characters were encoded as themselves,
// so 0 means that the text shows none of its own characters.
size_t txt_font_encode_run(const txt_font& f, const uint32_t* cps, size_t n, char fallback,
                           char* out);

// One line of wrapped text: the characters [begin, end) of the text and
// their width (in the unit of the advances).
struct txt_line {
  size_t begin;
  size_t end;
  double width;
};

// Breaks n code points into lines no wider than max_width, where adv[i] is
// the advance of character i (negative and non-finite advances count as 0).
// Returns the number of lines and stores the first min(that, cap) of them
// in lines (cap 0 measures; lines may then be null).
// - LF, CR and CR LF end a paragraph; the break characters belong to no
//   line. Every paragraph gives at least one line, so "a\n" gives "a" and an
//   empty line; an empty text gives no lines.
// - Within a paragraph lines are filled greedily and broken at runs of
//   spaces (U+0020). The spaces at a break, and those that end a paragraph,
//   belong to no line; spaces that start a paragraph are kept.
// - A word wider than max_width is broken between characters. A line
//   always takes at least one character, so lines are wider than max_width
//   only when they hold a single character (at a max_width of 0 or less,
//   each character that belongs to a line is a line of its own).
size_t txt_wrap(const uint32_t* cps, const double* adv, size_t n, double max_width, txt_line* lines,
                size_t cap);

}  // namespace quorvel
