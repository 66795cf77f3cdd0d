// The font program a PDF embeds for a face: a TrueType subset holding only
// the glyphs used, or the face whole when it cannot or may not be subset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "font/face.h"

namespace quorvel {

struct font_program {
  std::string bytes;    // a standalone font file (never a collection)
  bool cff = false;     // OpenType with CFF outlines: FontFile3 /Subtype /OpenType
  bool subset = false;  // only some glyphs kept: the font name takes a subset tag
};

// Builds the font program that draws the glyphs `used` of a face.
// - A TrueType face whose licence allows subsetting gives a subset: glyph
//   ids stay as they are (so a PDF maps CIDs to glyphs by /Identity), the
//   'glyf' data of every glyph outside font_glyf_closure(used) is dropped
//   (an empty 'loca' range), the glyph count ends after the highest kept
//   id, and only the tables a PDF reader draws with are kept: head, hhea,
//   maxp, hmtx (zeros for the glyphs left out, except the last long
//   entry's advance, which the glyphs after it share), loca, glyf, a cmap that maps nothing
//   (readers expect the table), and cvt, fpgm, prep when present. Checksums and
//   head.checkSumAdjustment are recomputed.
// - A CFF face, or one whose licence forbids subsetting (fsType bit 8), is
//   written whole: every table of the face as a standalone file (a face of a
//   collection is taken out of it), checksums recomputed.
// - Fails, with *err set and *out empty, when the licence forbids embedding
//   ("the font's licence does not allow embedding", "the font's licence
//   allows only bitmap embedding") or the result would pass 1 GiB.
// - Deterministic: the same face and set of used ids (in any order, with
//   any repeats) give the same bytes.
// - Work and memory: linear in the size of the tables written plus one bit
//   per glyph. Threads: pure; any number of calls at once.
// Allocation failure leaves as std::bad_alloc.
bool font_program_make(const font_face& face, const std::vector<uint16_t>& used, font_program* out,
                       std::string* err);

// The TrueType checksum of bytes: the sum of their big-endian 32-bit words,
// the last padded with zeros. Pure.
uint32_t font_checksum(const unsigned char* p, size_t n);

}  // namespace quorvel
