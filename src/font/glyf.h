// The TrueType outlines of a face: each glyph's bytes in 'glyf' (located
// through 'loca') and the glyphs a composite glyph is built from.
#pragma once

#include <cstdint>
#include <vector>

#include "font/face.h"
#include "font/reader.h"

namespace quorvel {

// The bytes of glyph gid in 'glyf' (empty for a glyph without outline, for
// an id past the font's glyphs, and for CFF faces). The face was parsed by
// font_face_parse, which checked 'loca', so the range is inside 'glyf'.
// Constant time; pure.
font_bytes font_glyf_data(const font_face& face, uint32_t gid);

// Appends to *out the glyph ids that composite glyph gid names as its
// components (nothing for a simple or empty glyph), in their order; ids past
// the font's glyphs are left out. Reads only the glyph's own bytes: a
// component list that runs past them ends there. Linear in the glyph's
// size; pure.
void font_glyf_components(const font_face& face, uint32_t gid, std::vector<uint16_t>* out);

// The glyphs a subset needs to draw `used`: glyph 0, the used ids that are
// inside the font, and the components of composite glyphs, transitively.
// Returns them sorted and without repeats. Each glyph is examined once,
// so the work is bounded by the number of glyphs and the size of 'glyf'
// whatever the components refer to (cycles included). Memory: one bit per
// glyph of the font. Pure; any number of calls at once.
std::vector<uint16_t> font_glyf_closure(const font_face& face, const std::vector<uint16_t>& used);

}  // namespace quorvel
