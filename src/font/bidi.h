// The Unicode bidirectional algorithm for one line of one paragraph: the
// embedding level of each character and the visual order they are drawn in.
//
// What is implemented: the paragraph level from the first strong character
// (rules P2, P3), the weak-type rules W1..W7 (European and Arabic numbers,
// their separators and terminators, nonspacing marks), the neutral rules
// N1 and N2, the implicit levels I1 and I2, the reset of trailing and
// separator whitespace L1, the reordering L2 and mirroring L4 (done by the
// caller with font_mirror_of for characters at odd levels). Explicit
// embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069) are
// not honoured: embeddings and overrides are ignored as boundary neutrals,
// isolates count as other neutrals. Bracket pairs (N0) are resolved as
// plain neutrals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// The paragraph direction a caller asks for.
enum class font_direction : uint8_t {
  automatic,  // from the first strong character; left to right when there is none
  ltr,
  rtl,
};

// The resolved embedding level of each of n characters (0, 1 or 2: even is
// left to right), and the paragraph level in *paragraph (when not null).
// Linear in n; pure; allocates the result and one work array.
std::vector<uint8_t> font_bidi_levels(const uint32_t* cps, size_t n, font_direction dir,
                                      uint8_t* paragraph);

// The visual order of n items with these levels (rule L2): order[k] is the
// index of the item drawn k-th from the left. Reverses every maximal run at
// or above each level, from the highest level down to the lowest odd one.
// Work: n times the number of levels (at most 3 from font_bidi_levels);
// pure.
std::vector<size_t> font_bidi_order(const uint8_t* levels, size_t n);

}  // namespace quorvel
