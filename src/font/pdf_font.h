// The PDF objects of an embedded font: a Type0 font with Identity-H
// encoding over a CIDFontType2 (TrueType outlines) or CIDFontType0 (OpenType
// CFF) descendant, whose CIDs are glyph ids, with its font descriptor, its
// font program stream and a /ToUnicode CMap, so that text drawn with it
// extracts as the characters it stands for.
//
// The caller numbers the objects and writes them; the text drawn with the
// font is "<GGGG...>" strings of two-byte glyph ids (font_line_hex).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "font/face.h"
#include "font/subset.h"

namespace quorvel {

// A glyph the document draws and the text it stands for (one character, or
// several for a ligature).
struct font_used_glyph {
  uint16_t gid = 0;
  std::u32string text;
};

// The object numbers the caller gives the five objects.
struct font_pdf_numbers {
  int64_t type0 = 0;
  int64_t cid_font = 0;
  int64_t descriptor = 0;
  int64_t font_file = 0;
  int64_t to_unicode = 0;
};

// The objects' texts. Dictionaries are whole ("<< ... >>"); the two streams
// are given as their dictionary entries (without << >>, /Length or
// /Filter, so that the writer may compress) and their data.
struct font_pdf_objects {
  std::string base_font;          // "ABCDEF+DejaVuSans"
  std::string type0;              // the font resource: /Type0, /Identity-H
  std::string cid_font;           // the descendant: /W, /DW, /CIDSystemInfo
  std::string descriptor;         // /FontDescriptor
  std::string font_file_entries;  // "/Length1 1234" or "/Subtype /OpenType"
  std::string font_file_data;     // the font program
  std::string to_unicode_data;    // the CMap (its dictionary has no entries)
};

// Makes the objects of a font.
// - face: the face the program was made from (metrics, widths, names);
//   program: font_program_make's result for it; used: the glyphs drawn,
//   with their text. A glyph listed twice keeps its first text; glyph ids
//   past the face's glyphs are ignored; glyph 0 is never mapped to text.
// - Names: the BaseFont is the face's PostScript name (else its family
//   name without spaces, else "Font"), after a subset tag of six capitals
//   and "+" when the program is a subset. The tag is a hash of the name and
//   the set of glyph ids used, so the same input gives the same bytes.
// - Widths: /W gives every used glyph whose width differs from /DW (the
//   most common width among them), in 1000/unitsPerEm units rounded, as runs
//   of consecutive ids.
// - Descriptor: /Flags (FixedPitch, Serif from the OS/2 class or PANOSE,
//   Symbolic, Italic), /FontBBox, /ItalicAngle, /Ascent, /Descent,
//   /CapHeight (the ascent when the font gives none), /StemV (estimated
//   from the weight class), and /FontFile2 or /FontFile3.
// - ToUnicode: bfrange entries for runs of consecutive glyphs with
//   consecutive single characters, bfchar entries otherwise, 100 to a
//   block; characters past U+FFFF as UTF-16 surrogate pairs.
// Work: linear in the number of glyphs after a sort; pure. Allocation
// failure leaves as std::bad_alloc.
font_pdf_objects font_pdf_make(const font_face& face, const font_program& program,
                               const std::vector<font_used_glyph>& used,
                               const font_pdf_numbers& numbers);

// The whole body of a stream object from its dictionary entries and data:
// "<< entries /Length n >>\nstream\n" data "\nendstream". Pure.
std::string font_pdf_stream(std::string_view entries, std::string_view data);

}  // namespace quorvel
