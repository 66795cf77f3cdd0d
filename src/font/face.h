// One face of a TrueType or OpenType font file, parsed from bytes in memory.
//
// A font file is hostile input like any PDF: font_face_parse checks every
// offset and length of the tables it reads, reads nothing outside the
// bytes, and does work linear in their size. A face parsed successfully is
// consistent: its glyph count, metrics count, cmap and (for TrueType
// outlines) its 'loca' offsets are all inside the file and agree with each
// other, so the lookups of the other files of this folder need no more
// checks than their reader gives.
//
// A face refers to the file's bytes, which its owner keeps alive and
// unchanged for as long as the face is used (font_loaded in finder.h owns
// both).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "font/cmap.h"
#include "font/gsub.h"
#include "font/reader.h"

namespace quorvel {

// One entry of the table directory, inside the file.
struct font_table {
  uint32_t tag = 0;
  font_bytes bytes;
};

// What the font's licence (OS/2 fsType) allows a PDF writer.
enum class font_embedding : uint8_t {
  allowed,      // installable, editable or preview & print (or no OS/2 table)
  restricted,   // restricted licence: must not be embedded
  bitmap_only,  // only bitmaps may be embedded, and the library embeds outlines
};

struct font_face {
  std::string_view data;           // the whole file
  uint32_t face_index = 0;         // the face within a collection (0 otherwise)
  std::vector<font_table> tables;  // every table of the directory inside the file
  bool cff = false;                // outlines in a 'CFF ' table (OpenType CFF)

  // head
  uint16_t units_per_em = 0;       // 16..16384
  int16_t bbox[4] = {0, 0, 0, 0};  // xMin yMin xMax yMax, font units
  uint16_t mac_style = 0;          // bit 0 bold, bit 1 italic
  bool long_loca = false;          // indexToLocFormat 1
  // maxp, hhea
  uint32_t num_glyphs = 0;    // 1..65535
  uint32_t num_hmetrics = 0;  // 1..num_glyphs
  int16_t ascender = 0;       // hhea, font units
  int16_t descender = 0;      // hhea, negative below the baseline
  int16_t line_gap = 0;
  // post (zeros without the table)
  double italic_angle = 0;  // degrees, counter-clockwise from vertical
  bool fixed_pitch = false;
  // OS/2 (has_os2 false: the table is absent or too short to read)
  bool has_os2 = false;
  uint16_t weight_class = 400;
  uint16_t fs_type = 0;
  int16_t cap_height = 0;    // version 2 and later, else 0
  int16_t family_class = 0;  // sFamilyClass (high byte: class)
  uint8_t panose_serif = 0;  // PANOSE bSerifStyle
  // name (empty when the font gives none readable)
  std::string family;           // name id 1
  std::string subfamily;        // name id 2 ("Regular", "Bold", "Book")
  std::string postscript_name;  // name id 6, reduced to printable ASCII
                                // without PDF delimiters or spaces

  font_cmap cmap;  // the Unicode subtable

  // Tables the lookups use ('glyf' and 'loca' empty for CFF outlines).
  font_bytes hmtx, glyf, loca;
  font_gsub gsub;  // the Arabic features of 'GSUB' (none without it)
};

// The number of faces in a file: the count of a TrueType collection
// ('ttcf'), 1 for a single TrueType or OpenType font, 0 for bytes that are
// neither (or a collection header that runs past the end). Constant time;
// pure.
uint32_t font_face_count(std::string_view data);

// Parses face face_index of the file data (0 for a file that is not a
// collection).
// - Returns true with *out filled, or false with *out emptied and *err (when
//   not null) set to the reason, in words that can follow a file name:
//   "not a TrueType or OpenType font", "the font collection has no face 3",
//   "the 'head' table is missing", "the 'loca' table's offsets are not in
//   increasing order", ...
// - Required tables: head, hhea, maxp, hmtx, cmap, and either glyf with
//   loca (TrueType outlines) or 'CFF ' (OpenType CFF). CFF2 and
//   bitmap-only fonts are refused as unsupported. post, OS/2, name and GSUB
//   are read when present.
// - Work: linear in the sizes of the table directory, 'loca', 'name' and
//   the chosen cmap subtable; the only allocations are the table list and
//   the name texts.
// - Threads: pure; any number of calls at once.
bool font_face_parse(std::string_view data, uint32_t face_index, font_face* out, std::string* err);

// The table with this tag, or an empty view when the face has none.
font_bytes font_face_table(const font_face& face, uint32_t tag);

// What the licence allows (see font_embedding). Pure.
font_embedding font_face_embedding(const font_face& face);

// Whether the licence allows a subset (fsType bit 8 forbids subsetting: such
// a font may only be embedded whole). Pure.
bool font_face_may_subset(const font_face& face);

// The glyph that draws code point cp (0 when none): the cmap lookup.
inline uint32_t font_face_glyph(const font_face& face, uint32_t cp) {
  return font_cmap_lookup(face.cmap, cp);
}

// The advance width of a glyph in font units: its hmtx entry, or the last
// full entry's advance for the glyphs past numberOfHMetrics (and for ids
// past the font's glyphs). Constant time; pure.
uint16_t font_face_advance(const font_face& face, uint32_t gid);

}  // namespace quorvel
