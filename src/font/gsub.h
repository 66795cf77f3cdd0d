// The glyph substitutions of a font's GSUB table that Arabic joining uses:
// the positional features isol, fina, init and medi (single substitutions)
// and rlig (ligatures, lam with alef), for the Arabic script.
//
// Only lookup types 1 (single), 4 (ligature) and 7 (extension wrapping
// either) are applied; contextual lookups are beyond what the library
// shapes. Lookup flags (skipping marks) are not honoured: a ligature is
// formed only from glyphs that follow each other directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "font/reader.h"

namespace quorvel {

enum class font_feature : uint8_t { isol, fina, init, medi, rlig };
constexpr size_t kFontFeatureCount = 5;

// The lookups of each feature for the Arabic script ('arab', else the
// default script 'DFLT'), default language system, in lookup-list order.
struct font_gsub {
  font_bytes table;
  std::vector<uint16_t> lookups[kFontFeatureCount];
};

// Reads the features of a GSUB table (an empty table gives no features).
// Damaged parts (offsets outside the table, counts past its end) are passed
// over: a feature that cannot be read has no lookups. At most 64 lookups
// per feature are kept. Linear in the size of the lists read; pure.
font_gsub font_gsub_read(font_bytes table);

// Whether the font shapes Arabic through GSUB: it has lookups for at least
// one of the positional features.
bool font_gsub_has_forms(const font_gsub& gsub);

// Applies the single substitutions of a feature to glyph gid in turn (each
// lookup to the result of the one before) and returns the result (gid
// itself when none applies). At most 64 subtables per lookup are
// consulted, each a logarithmic coverage search; pure.
uint16_t font_gsub_single(const font_gsub& gsub, font_feature feature, uint16_t gid);

// The ligature the feature's ligature lookups form from the start of the
// glyphs (n of them): returns the number of glyphs it replaces (2 or more)
// and sets *lig, or 0 when none starts there. The first lookup with a
// matching ligature wins. Bounded by the table's size; pure.
size_t font_gsub_ligature(const font_gsub& gsub, font_feature feature, const uint16_t* glyphs,
                          size_t n, uint16_t* lig);

}  // namespace quorvel
