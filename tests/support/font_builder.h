// Test support: small TrueType fonts written table by table, for the font
// layer's tests and for the fuzz target's seeds. Every glyph is a box, so
// that a renderer shows where each one is drawn.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qtest {

struct TestGlyph {
  int advance = 500;
  std::string data;  // the 'glyf' bytes ("" for an empty glyph)
};

// A simple glyph: one rectangular contour.
std::string box_glyph(int x0, int y0, int x1, int y1);
// A composite glyph of the components, each placed at (0, 0).
std::string composite_glyph(const std::vector<uint16_t>& components);

struct TestFont {
  uint16_t units_per_em = 1000;
  std::vector<TestGlyph> glyphs;                   // glyph 0 first
  std::vector<std::pair<uint32_t, uint16_t>> map;  // code point → glyph, ascending
  uint16_t fs_type = 0;
  std::string family = "Test Sans";
  std::string postscript = "TestSans";
  bool long_loca = false;
};

// A font of n box glyphs (glyph 0 included) mapping the code points of
// `chars` (in order) to glyphs 1, 2, ...
TestFont box_font(const std::u32string& chars);

// The tables of a font, by tag ("head", "cmap", ...).
std::map<std::string, std::string> font_tables(const TestFont& font);
// A font file of the tables (directory sorted by tag, checksums set).
std::string sfnt_file(const std::map<std::string, std::string>& tables);
// font_tables and sfnt_file in one.
std::string build_font(const TestFont& font);
// A TrueType collection of the files (each a whole font file of its own).
std::string collection_file(const std::vector<std::string>& fonts);

// A GSUB table for the Arabic script with two features: 'init', one
// single substitution (format 2) of init_from by init_to, and 'rlig', one
// ligature of lig_first, lig_second into lig, wrapped in an extension
// lookup.
std::string gsub_table(uint16_t init_from, uint16_t init_to, uint16_t lig_first,
                       uint16_t lig_second, uint16_t lig);

// Big-endian helpers for patching bytes in tests.
void put_u16(std::string* s, size_t at, uint16_t v);
void put_u32(std::string* s, size_t at, uint32_t v);
uint32_t get_u32(const std::string& s, size_t at);
uint16_t get_u16(const std::string& s, size_t at);

// The offset and length of a table in a font file (offset 0 when absent).
std::pair<uint32_t, uint32_t> table_range(const std::string& file, const std::string& tag);

}  // namespace qtest
