/*
 * Chooses one Unicode subtable of a font's character map, checks its arrays once, and then finds
 * glyph ids by binary search straight in the font's bytes. font_cmap_parse has to run first,
 * because font_cmap_lookup relies on the sorted, disjoint ranges that the two validators
 * establish. The two share the font_cmap, which carries the subtable's bytes, its format and its
 * range count. A font_cmap left at format 0 maps every code point to glyph 0.
 */
#include "font/cmap.h"

namespace quorvel {

namespace {

// Format 4: segCountX2 at 6, then endCode[seg], a pad, startCode[seg],
// idDelta[seg], idRangeOffset[seg], glyphIdArray[].
bool valid_format4(font_bytes sub, uint32_t* count) {
  if (!sub.has(0, 14)) return false;
  const uint32_t seg_x2 = sub.u16(6);
  if (seg_x2 == 0 || seg_x2 % 2 != 0) return false;
  const uint32_t seg = seg_x2 / 2;
  // The header takes 14 bytes, the pad 2 and the four per-segment arrays seg_x2 bytes each. Three
  // segments make seg_x2 6, so 16 + 24 = 40 bytes are needed. glyphIdArray is not covered here;
  // the lookup bounds its own read there.
  if (!sub.has(0, 16 + 4 * static_cast<size_t>(seg_x2))) return false;
  uint32_t prev_end = 0;
  for (uint32_t i = 0; i < seg; i++) {
    const uint32_t end = sub.u16(14 + 2 * i);
    const uint32_t start = sub.u16(16 + seg_x2 + 2 * i);
    if (start > end) return false;
    // The binary search over end codes needs this strict order. Adjacent segments such as
    // 0x41..0x5A and 0x5B..0x60 pass, while a shared code point fails.
    if (i > 0 && start <= prev_end) return false;
    prev_end = end;
  }
  *count = seg;
  return true;
}

// Format 12: nGroups at 12, then groups of (startCharCode, endCharCode,
// startGlyphID), 12 bytes each.
bool valid_format12(font_bytes sub, uint32_t* count) {
  if (!sub.has(0, 16)) return false;
  const uint32_t groups = sub.u32(12);
  // Dividing the space left avoids multiplying an unchecked 32-bit count, and the size check above
  // keeps the subtraction from wrapping. With 40 bytes, (40 - 16) / 12 allows 2 groups.
  if (groups > (sub.n - 16) / 12) return false;
  uint32_t prev_end = 0;
  for (uint32_t i = 0; i < groups; i++) {
    const size_t g = 16 + 12 * static_cast<size_t>(i);
    const uint32_t start = sub.u32(g), end = sub.u32(g + 4);
    if (start > end || end > 0x10FFFF) return false;
    if (i > 0 && start <= prev_end) return false;
    prev_end = end;
  }
  *count = groups;
  return true;
}

// The subtable's own bytes: its stated length, cut to the table's end.
font_bytes subtable_bytes(font_bytes table, uint32_t offset, uint16_t format) {
  font_bytes rest = table.from(offset);
  size_t len = 0;
  if (format == 4) {
    len = rest.u16(2);
  } else if (format == 12) {
    len = rest.u32(4);
  }
  if (len > rest.n) len = rest.n;
  return rest.sub(0, len);
}

}  // namespace

bool font_cmap_parse(font_bytes table, uint32_t num_glyphs, font_cmap* out, std::string* err) {
  *out = font_cmap{};
  static const uint16_t kOrder[][2] = {{3, 10}, {0, 6}, {0, 4}, {3, 1},
                                       {0, 3},  {0, 2}, {0, 1}, {0, 0}};
  if (!table.has(0, 4)) {
    if (err) *err = "the 'cmap' table is truncated";
    return false;
  }
  const uint32_t records = table.u16(2);
  if (!table.has(4, 8 * static_cast<size_t>(records))) {
    if (err) *err = "the 'cmap' table's encoding records run past its end";
    return false;
  }
  // Preference is the outer loop, so kOrder decides which subtable wins, not the order of the
  // records in the file. A candidate that fails a check only moves the search on.
  for (const auto& want : kOrder) {
    for (uint32_t r = 0; r < records; r++) {
      const size_t rec = 4 + 8 * static_cast<size_t>(r);
      if (table.u16(rec) != want[0] || table.u16(rec + 2) != want[1]) continue;
      const uint32_t offset = table.u32(rec + 4);
      if (!table.has(offset, 2)) continue;
      const uint16_t format = table.u16(offset);
      if (format != 4 && format != 12) continue;
      font_bytes sub = subtable_bytes(table, offset, format);
      uint32_t count = 0;
      if (!(format == 4 ? valid_format4(sub, &count) : valid_format12(sub, &count))) continue;
      out->sub = sub;
      out->format = format;
      out->platform = want[0];
      out->encoding = want[1];
      out->count = count;
      out->num_glyphs = num_glyphs;
      return true;
    }
  }
  if (err) *err = "the 'cmap' table has no usable Unicode subtable of format 4 or 12";
  return false;
}

uint32_t font_cmap_lookup(const font_cmap& cmap, uint32_t cp) {
  const font_bytes& s = cmap.sub;
  uint32_t gid = 0;
  if (cmap.format == 4) {
    if (cp > 0xFFFF) return 0;
    const uint32_t seg = cmap.count;
    const size_t ends = 14, starts = 16 + 2 * static_cast<size_t>(seg);
    const size_t deltas = starts + 2 * static_cast<size_t>(seg);
    const size_t ranges = deltas + 2 * static_cast<size_t>(seg);
    // The first segment whose end is at or past cp.
    uint32_t lo = 0, hi = seg;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (s.u16(ends + 2 * mid) < cp) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == seg) return 0;
    const uint32_t start = s.u16(starts + 2 * lo);
    if (cp < start) return 0;
    const uint16_t delta = s.u16(deltas + 2 * lo);
    const size_t range_at = ranges + 2 * static_cast<size_t>(lo);
    const uint16_t range = s.u16(range_at);
    if (range == 0) {
      // The sum wraps at 16 bits, which lets an unsigned delta act as a negative one: cp 0x41 with
      // delta 0xFFC3 gives 0x10004, masked to glyph 4.
      gid = (cp + delta) & 0xFFFF;
    } else {
      // The offset counts from the idRangeOffset entry itself; a read
      // outside the subtable (a hostile offset) gives 0.
      const size_t at = range_at + range + 2 * static_cast<size_t>(cp - start);
      const uint32_t g = s.u16(at);
      // A stored 0 means unmapped and must stay 0; adding the delta would turn it into some other
      // glyph.
      gid = g == 0 ? 0 : (g + delta) & 0xFFFF;
    }
  } else if (cmap.format == 12) {
    uint32_t lo = 0, hi = cmap.count;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (s.u32(16 + 12 * static_cast<size_t>(mid) + 4) < cp) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == cmap.count) return 0;
    const size_t g = 16 + 12 * static_cast<size_t>(lo);
    const uint32_t start = s.u32(g);
    if (cp < start) return 0;
    // The 64-bit sum keeps a huge start glyph from wrapping round to a low, plausible id. A group
    // starting at 0x20000 with glyph 500 maps 0x20003 to 503.
    const uint64_t v = static_cast<uint64_t>(s.u32(g + 8)) + (cp - start);
    gid = v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
  }
  return gid < cmap.num_glyphs ? gid : 0;
}

}  // namespace quorvel
