// The lookups of unicode_data.h over the generated tables.
#include <algorithm>

#include "font/unicode_data.h"

namespace quorvel {

font_bidi_class font_bidi_class_of(uint32_t cp) {
  if (cp > 0x10FFFF) return font_bidi_class::L;
  // The last range that starts at or before cp (the first starts at 0).
  const uint32_t* end = font_bidi_table + font_bidi_table_size;
  // Each entry packs a range's first code point above an 8-bit class, so (0x41 << 8) | 0 would
  // start class L at U+0041. The search stops one entry past the wanted range.
  const uint32_t* it = std::upper_bound(font_bidi_table, end, cp,
                                        [](uint32_t c, uint32_t e) { return c < (e >> 8); });
  // The low byte is the enumerator's number, so font_bidi_class and the generated table must keep
  // the same order.
  return static_cast<font_bidi_class>(*(it - 1) & 0xFF);
}

uint32_t font_mirror_of(uint32_t cp) {
  const auto* end = font_mirror_table + font_mirror_table_size;
  const auto* it = std::lower_bound(font_mirror_table, end, cp,
                                    [](const uint32_t* e, uint32_t c) { return e[0] < c; });
  return it != end && (*it)[0] == cp ? (*it)[1] : cp;
}

font_joining font_joining_of(uint32_t cp) {
  const auto* end = font_joining_table + font_joining_table_size;
  // Rows are first, last, type, with both ends inclusive. This finds the first range ending at or
  // after cp; cp may still lie in the gap before it.
  const auto* it = std::lower_bound(font_joining_table, end, cp,
                                    [](const uint32_t* e, uint32_t c) { return e[1] < c; });
  return it != end && (*it)[0] <= cp ? static_cast<font_joining>((*it)[2]) : font_joining::U;
}

namespace {

uint32_t form_lookup(const uint32_t (*table)[3], size_t size, uint32_t cp, font_form form) {
  // Orders rows by code point, then form: U+0628 initial gives 0x62802. 64 bits keep the shift
  // from dropping high bits of a large cp.
  const uint64_t key = (static_cast<uint64_t>(cp) << 8) | static_cast<uint8_t>(form);
  const auto* end = table + size;
  const auto* it = std::lower_bound(table, end, key, [](const uint32_t* e, uint64_t k) {
    return ((static_cast<uint64_t>(e[0]) << 8) | e[1]) < k;
  });
  return it != end && (*it)[0] == cp && (*it)[1] == static_cast<uint8_t>(form) ? (*it)[2] : 0;
}

}  // namespace

uint32_t font_presentation_form(uint32_t cp, font_form form) {
  return form_lookup(font_form_table, font_form_table_size, cp, form);
}

uint32_t font_lam_alef_form(uint32_t alef, font_form form) {
  return form_lookup(font_lam_alef_table, font_lam_alef_table_size, alef, form);
}

}  // namespace quorvel
