/*
 * Produces the font program to embed, either a copy of the face's tables or a TrueType subset that
 * keeps only the glyphs needed. font_program_make checks the embedding permission, then chooses
 * whole or subset, and both hand their tables to write_sfnt for the directory, padding and
 * checksums. Kept glyphs keep their ids, with the dropped ones left as empty slots, so text
 * strings and composite glyphs that refer to glyphs by id stay valid.
 */
#include "font/subset.h"

#include <algorithm>

#include "font/glyf.h"
#include "font/reader.h"

namespace quorvel {

namespace {

// 1 GiB, which keeps every table offset and length within the 32 bits the directory gives them.
constexpr size_t kMaxProgram = size_t{1} << 30;

struct out_table {
  uint32_t tag;
  std::string data;
};

// Overwrites bytes in place without checking bounds: at + 2 must not pass the end of the string.
void put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = static_cast<char>((v >> 8) & 0xFF);
  (*s)[at + 1] = static_cast<char>(v & 0xFF);
}
void put32(std::string* s, size_t at, uint32_t v) {
  put16(s, at, v >> 16);
  put16(s, at + 2, v & 0xFFFF);
}
void append16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
  s->push_back(static_cast<char>(v & 0xFF));
}
void append32(std::string* s, uint32_t v) {
  append16(s, v >> 16);
  append16(s, v & 0xFFFF);
}

std::string copy_of(font_bytes b) { return std::string(reinterpret_cast<const char*>(b.p), b.n); }

// Writes a font file of the tables: the offset table, the directory sorted
// by tag (as readers' binary searches require), each table 4-aligned, and
// head.checkSumAdjustment set so that the whole file sums to 0xB1B0AFBA.
bool write_sfnt(uint32_t version, std::vector<out_table> tables, std::string* out) {
  std::sort(tables.begin(), tables.end(),
            [](const out_table& a, const out_table& b) { return a.tag < b.tag; });
  const size_t count = tables.size();
  size_t total = 12 + 16 * count;
  for (const out_table& t : tables) total += (t.data.size() + 3) & ~size_t{3};
  if (total > kMaxProgram) return false;
  uint32_t pow2 = 1, log2 = 0;
  // Finds the largest power of two not above count, for the directory's search fields. Ten tables
  // give 8 and 3, hence searchRange 128, entrySelector 3 and rangeShift 160 - 128 = 32.
  while (pow2 * 2 <= count) {
    pow2 *= 2;
    log2++;
  }
  out->clear();
  out->reserve(total);
  append32(out, version);
  append16(out, static_cast<uint32_t>(count));
  append16(out, pow2 * 16);
  append16(out, log2);
  append16(out, static_cast<uint32_t>(count * 16 - pow2 * 16));
  size_t offset = 12 + 16 * count;
  size_t head_at = 0;
  bool have_head = false;
  for (out_table& t : tables) {
    if (t.tag == font_tag("head") && t.data.size() >= 12) {
      // The adjustment field must be 0 both for head's own checksum and for the sum over the whole
      // file below.
      put32(&t.data, 8, 0);
      head_at = offset;
      have_head = true;
    }
    append32(out, t.tag);
    append32(out,
             font_checksum(reinterpret_cast<const unsigned char*>(t.data.data()), t.data.size()));
    append32(out, static_cast<uint32_t>(offset));
    // The directory holds the unpadded length, while the offset advances by the padded one.
    append32(out, static_cast<uint32_t>(t.data.size()));
    offset += (t.data.size() + 3) & ~size_t{3};
  }
  // Has to follow the same order and padding as the loop above, or the offsets already written
  // would be wrong.
  for (const out_table& t : tables) {
    out->append(t.data);
    out->append((4 - t.data.size() % 4) % 4, '\0');
  }
  if (have_head) {
    const uint32_t sum =
        font_checksum(reinterpret_cast<const unsigned char*>(out->data()), out->size());
    // The file was summed with this field at 0, and head starts at a multiple of 4, so adding the
    // difference here brings the total to the required value.
    put32(out, head_at + 8, 0xB1B0AFBAu - sum);
  }
  return true;
}

// A cmap that maps no character: one (3,1) format 4 subtable with only the
// closing segment. The PDF reaches glyphs by id, but font readers want the
// table to be there.
std::string empty_cmap() {
  std::string c;
  for (uint32_t v : {0u, 1u, 3u, 1u}) append16(&c, v);
  // The 4-byte header and one 8-byte record come first, so the subtable starts at 12.
  append32(&c, 12);
  // format, length, language, segCountX2, searchRange, entrySelector,
  // rangeShift, endCode, pad, startCode, idDelta, idRangeOffset
  for (uint32_t v : {4u, 32u, 0u, 2u, 2u, 0u, 0u, 0xFFFFu, 0u, 0xFFFFu, 1u, 0u}) append16(&c, v);
  return c;
}

// The version tells readers which kind of outlines to expect: "OTTO" for CFF, 0x00010000 for
// TrueType.
uint32_t sfnt_version(const font_face& face) { return face.cff ? font_tag("OTTO") : 0x00010000u; }

bool whole(const font_face& face, font_program* out) {
  std::vector<out_table> tables;
  for (const font_table& t : face.tables) {
    // The digital signature covers the original file only.
    if (t.tag == font_tag("DSIG")) continue;
    tables.push_back({t.tag, copy_of(t.bytes)});
  }
  out->cff = face.cff;
  out->subset = false;
  return write_sfnt(sfnt_version(face), std::move(tables), &out->bytes);
}

bool subset(const font_face& face, const std::vector<uint16_t>& used, font_program* out) {
  // The loops below step through keep alongside the glyph ids, so it has to be ascending and
  // without duplicates.
  const std::vector<uint16_t> keep = font_glyf_closure(face, used);
  // The ids end at the highest one kept: keeping 0, 3 and 36 gives 37 slots. With nothing kept,
  // one empty slot remains.
  const uint32_t count = keep.empty() ? 1 : static_cast<uint32_t>(keep.back()) + 1;

  std::string glyf, loca;
  size_t glyf_size = 0;
  for (uint16_t g : keep) glyf_size += (font_glyf_data(face, g).n + 3) & ~size_t{3};
  if (glyf_size > kMaxProgram) return false;
  // Short entries hold half the offset in 16 bits, and 0x1FFFC is the largest multiple of 4 that
  // fits.
  const bool long_loca = glyf_size > 0x1FFFC;
  glyf.reserve(glyf_size);
  loca.reserve((long_loca ? 4 : 2) * (static_cast<size_t>(count) + 1));
  size_t k = 0;
  // Runs once past the last glyph, since a glyph's length is the difference between its entry and
  // the next. Keeping glyph 0 (12 bytes padded) and glyph 2 (20 bytes) gives offsets 0, 12, 12,
  // 32, so glyph 1 is empty.
  for (uint32_t g = 0; g <= count; g++) {
    if (long_loca) {
      append32(&loca, static_cast<uint32_t>(glyf.size()));
    } else {
      append16(&loca, static_cast<uint32_t>(glyf.size() / 2));
    }
    if (g == count) break;
    if (k < keep.size() && keep[k] == g) {
      k++;
      const font_bytes d = font_glyf_data(face, g);
      glyf.append(reinterpret_cast<const char*>(d.p), d.n);
      glyf.append((4 - d.n % 4) % 4, '\0');
    }
  }

  // Metrics of the glyphs that remain: the long entries up to the count,
  // then the left side bearings of the glyphs past numberOfHMetrics. The
  // glyphs left out get zeros, which compress to nearly nothing.
  const uint32_t hmetrics = std::min(face.num_hmetrics, count);
  std::string hmtx;
  hmtx.reserve(4 * static_cast<size_t>(hmetrics) + 2 * static_cast<size_t>(count - hmetrics));
  k = 0;
  for (uint32_t g = 0; g < count; g++) {
    const bool kept = k < keep.size() && keep[k] == g;
    if (kept) k++;
    if (g < hmetrics) {
      // The last long entry keeps its advance even when its glyph is dropped, because the glyphs
      // after it have no advance of their own and take this one.
      append16(&hmtx, kept || g + 1 == hmetrics ? face.hmtx.u16(4 * static_cast<size_t>(g)) : 0);
      append16(&hmtx, kept ? face.hmtx.u16(4 * static_cast<size_t>(g) + 2) : 0);
    } else {
      // Reached only when count exceeds face.num_hmetrics, so hmetrics equals it and the
      // subtraction cannot wrap. With 3 long entries, glyph 5 is read at 12 + 4 = 16.
      append16(&hmtx, kept ? face.hmtx.u16(4 * static_cast<size_t>(face.num_hmetrics) +
                                           2 * static_cast<size_t>(g - face.num_hmetrics))
                           : 0);
    }
  }

  std::string head = copy_of(font_face_table(face, font_tag("head")));
  // indexToLocFormat here, then numberOfHMetrics in hhea and numGlyphs in maxp, must describe the
  // loca and hmtx built above, or readers would misread both.
  put16(&head, 50, long_loca ? 1 : 0);
  std::string hhea = copy_of(font_face_table(face, font_tag("hhea")));
  put16(&hhea, 34, hmetrics);
  std::string maxp = copy_of(font_face_table(face, font_tag("maxp")));
  put16(&maxp, 4, count);

  std::vector<out_table> tables;
  tables.push_back({font_tag("head"), std::move(head)});
  tables.push_back({font_tag("hhea"), std::move(hhea)});
  tables.push_back({font_tag("maxp"), std::move(maxp)});
  tables.push_back({font_tag("hmtx"), std::move(hmtx)});
  tables.push_back({font_tag("loca"), std::move(loca)});
  tables.push_back({font_tag("glyf"), std::move(glyf)});
  tables.push_back({font_tag("cmap"), empty_cmap()});
  // Glyph instructions are copied unchanged and may use these hinting tables, so they go along
  // whole when the font has them.
  for (uint32_t tag : {font_tag("cvt "), font_tag("fpgm"), font_tag("prep")}) {
    const font_bytes t = font_face_table(face, tag);
    if (t.p != nullptr) tables.push_back({tag, copy_of(t)});
  }
  out->cff = false;
  out->subset = true;
  return write_sfnt(0x00010000u, std::move(tables), &out->bytes);
}

}  // namespace

uint32_t font_checksum(const unsigned char* p, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    sum += (static_cast<uint32_t>(p[i]) << 24) | (static_cast<uint32_t>(p[i + 1]) << 16) |
           (static_cast<uint32_t>(p[i + 2]) << 8) | p[i + 3];
  uint32_t last = 0;
  // Leftover bytes count as the high bytes of a word padded with zeros: 01 02 adds 0x01020000. A
  // table's checksum is therefore the same with or without its padding.
  for (size_t j = 0; i + j < n; j++) last |= static_cast<uint32_t>(p[i + j]) << (24 - 8 * j);
  return sum + last;
}

bool font_program_make(const font_face& face, const std::vector<uint16_t>& used, font_program* out,
                       std::string* err) {
  *out = font_program{};
  switch (font_face_embedding(face)) {
    case font_embedding::restricted:
      if (err) *err = "the font's licence does not allow embedding";
      return false;
    case font_embedding::bitmap_only:
      if (err) *err = "the font's licence allows only bitmap embedding";
      return false;
    case font_embedding::allowed:
      break;
  }
  // subset rebuilds glyf and loca, so CFF faces are copied whole, as are faces that may not be
  // subset.
  const bool ok =
      face.cff || !font_face_may_subset(face) ? whole(face, out) : subset(face, used, out);
  // Size is the only reason either path fails. Both have set flags in *out by then, so it is
  // cleared again.
  if (!ok) {
    *out = font_program{};
    if (err) *err = "the font program would be too large";
  }
  return ok;
}

}  // namespace quorvel
