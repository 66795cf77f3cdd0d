// The Unicode character properties that laying out one line of
// right-to-left and joining scripts needs: bidirectional classes, mirroring
// pairs, Arabic joining types and the Arabic presentation forms.
//
// The tables are generated into unicode_data.cpp by tools/gen_unicode_data.py
// from the Unicode Character Database. Every lookup is a binary search over a
// constant table: pure, allocation-free, safe on any thread, and defined for
// every uint32_t (values past U+10FFFF get the defaults of unassigned code
// points).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The bidirectional character types, in the generator's order.
enum class font_bidi_class : uint8_t {
  L,    // left-to-right letter
  R,    // right-to-left letter (Hebrew)
  AL,   // Arabic letter
  EN,   // European digit
  ES,   // European number separator (+ -)
  ET,   // European number terminator ($ % °)
  AN,   // Arabic-Indic digit
  CS,   // common number separator (, . : /)
  NSM,  // nonspacing mark
  BN,   // boundary neutral (controls, joiners)
  B,    // paragraph separator
  S,    // segment separator (tab)
  WS,   // whitespace
  ON,   // other neutral
  LRE,
  LRO,
  RLE,
  RLO,
  PDF,
  LRI,
  RLI,
  FSI,
  PDI,
};

// Arabic joining types: U non-joining, R joins only to the preceding letter
// (alef), L only to the following, D both, C join-causing (tatweel, ZWJ),
// T transparent (marks: skipped when finding the neighbours).
enum class font_joining : uint8_t { U, R, L, D, C, T };

// The positional forms of a joining letter, in logical (reading) order:
// final joins the preceding letter, initial the following one.
enum class font_form : uint8_t { isolated, final, initial, medial };

// The bidirectional class of a code point.
font_bidi_class font_bidi_class_of(uint32_t cp);

// The mirrored counterpart of a code point ("(" for ")"), or cp itself when
// it has none.
uint32_t font_mirror_of(uint32_t cp);

// The Arabic joining type of a code point (U for all that do not join).
font_joining font_joining_of(uint32_t cp);

// The presentation-form code point that draws letter cp in a form, or 0
// when Unicode has none (U+FE8F for U+0628 isolated, ...).
uint32_t font_presentation_form(uint32_t cp, font_form form);

// The lam-alef ligature of U+0644 followed by alef, isolated or final (the
// only forms it has), or 0 when alef is not one of the alefs that ligate.
uint32_t font_lam_alef_form(uint32_t alef, font_form form);

// The generated tables (unicode_data.cpp); the comments there give their
// layout.
extern const uint32_t font_bidi_table[];
extern const size_t font_bidi_table_size;
extern const uint32_t font_mirror_table[][2];
extern const size_t font_mirror_table_size;
extern const uint32_t font_joining_table[][3];
extern const size_t font_joining_table_size;
extern const uint32_t font_form_table[][3];
extern const size_t font_form_table_size;
extern const uint32_t font_lam_alef_table[][3];
extern const size_t font_lam_alef_table_size;

}  // namespace quorvel
