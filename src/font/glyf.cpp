/*
 * Finds a glyph's bytes in 'glyf' through 'loca' and follows composite glyphs to the glyphs they
 * are built from. font_glyf_components reads its list from the bytes font_glyf_data returns, and
 * font_glyf_closure calls it for each glyph it reaches until no new one turns up.
 */
#include "font/glyf.h"

namespace quorvel {

namespace {

// Composite glyph flags.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

// The short format stores half of each offset: an entry of 150 means byte 300.
uint64_t loca_at(const font_face& face, uint32_t i) {
  return face.long_loca ? face.loca.u32(4 * static_cast<size_t>(i))
                        : 2ull * face.loca.u16(2 * static_cast<size_t>(i));
}

}  // namespace

font_bytes font_glyf_data(const font_face& face, uint32_t gid) {
  if (face.cff || gid >= face.num_glyphs) return font_bytes();
  // A glyph ends where the next begins, so 'loca' holds one entry more than there are glyphs and
  // gid + 1 is valid for the last.
  const uint64_t a = loca_at(face, gid), b = loca_at(face, gid + 1);
  if (b <= a) return font_bytes();
  return face.glyf.sub(a, b - a);
}

void font_glyf_components(const font_face& face, uint32_t gid, std::vector<uint16_t>* out) {
  const font_bytes g = font_glyf_data(face, gid);
  // The header is 10 bytes and starts with the contour count, which is negative for a composite
  // glyph.
  if (g.n < 10 || g.s16(0) >= 0) return;
  size_t at = 10;
  for (;;) {
    if (!g.has(at, 4)) return;
    const uint16_t flags = g.u16(at);
    const uint16_t component = g.u16(at + 2);
    if (component < face.num_glyphs) out->push_back(component);
    // Steps over the flags, the glyph index and the arguments; the scale follows. With word
    // arguments and a two-by-two matrix a component takes 4 + 4 + 8 = 16 bytes.
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale) {
      at += 2;
    } else if (flags & kHaveXYScale) {
      at += 4;
    } else if (flags & kHaveTwoByTwo) {
      at += 8;
    }
    if (!(flags & kMoreComponents)) return;
  }
}

std::vector<uint16_t> font_glyf_closure(const font_face& face, const std::vector<uint16_t>& used) {
  std::vector<bool> seen(face.num_glyphs, false);
  std::vector<uint16_t> work;
  auto add = [&](uint32_t g) {
    if (g < face.num_glyphs && !seen[g]) {
      seen[g] = true;
      work.push_back(static_cast<uint16_t>(g));
    }
  };
  if (face.num_glyphs > 0) add(0);
  for (uint16_t g : used) add(g);
  std::vector<uint16_t> parts;
  // Each glyph enters the work list once, so the loop ends after at most
  // num_glyphs rounds.
  while (!work.empty()) {
    const uint16_t g = work.back();
    work.pop_back();
    parts.clear();
    font_glyf_components(face, g, &parts);
    for (uint16_t c : parts) add(c);
  }
  std::vector<uint16_t> out;
  for (uint32_t g = 0; g < face.num_glyphs; g++)
    if (seen[g]) out.push_back(static_cast<uint16_t>(g));
  return out;
}

}  // namespace quorvel
