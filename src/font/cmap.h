// The character map of a font: which glyph draws a Unicode character.
//
// A font's 'cmap' table holds several subtables for different platforms and
// encodings; the one used is the first Unicode subtable of a supported
// format in this order of (platform, encoding): (3,10) and (0,6), (0,4) —
// full Unicode — then (3,1), (0,3), (0,2), (0,1), (0,0) — the Basic
// Multilingual Plane. Supported formats are 4 (segment mapping, BMP) and 12
// (segmented coverage, all planes).
#pragma once

#include <cstdint>
#include <string>

#include "font/reader.h"

namespace quorvel {

// The chosen subtable, validated: its bytes (within the font file, which
// must outlive it) and what a lookup needs to know of them.
struct font_cmap {
  font_bytes sub;         // the subtable's bytes
  uint16_t format = 0;    // 4 or 12; 0: no usable subtable
  uint16_t platform = 0;  // the record it was found by
  uint16_t encoding = 0;
  uint32_t count = 0;       // segments (format 4) or groups (format 12)
  uint32_t num_glyphs = 0;  // glyph ids at or past this give 0
};

// Chooses and validates the Unicode subtable of a 'cmap' table.
// - table: the table's bytes; num_glyphs: the font's glyph count.
// - Returns true with *out filled, or false with *err set (when err is not
//   null) to a reason such as "the 'cmap' table has no Unicode subtable of
//   format 4 or 12". A subtable is usable only when all of its arrays lie
//   inside both its stated length and the table, and its segments (groups)
//   are in increasing order without overlap; a damaged candidate is passed
//   over for the next one in the order above.
// - Work: linear in the subtable's size; no allocation but the error text.
// - Threads: pure; any number of calls at once.
bool font_cmap_parse(font_bytes table, uint32_t num_glyphs, font_cmap* out, std::string* err);

// The glyph id that draws code point cp, or 0 (the .notdef glyph) when the
// subtable maps none, maps it past the font's glyphs, or the format cannot
// hold it (format 4 and cp > U+FFFF). Logarithmic in the number of
// segments; no allocation; pure.
uint32_t font_cmap_lookup(const font_cmap& cmap, uint32_t cp);

}  // namespace quorvel
