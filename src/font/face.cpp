/*
 * Builds a font_face from the bytes of a font file: it finds the face's table directory, lists the
 * tables that fit in the file, then reads metrics, outline offsets, names and the character map
 * from them. The work happens in a local face that is moved to the caller only after the last
 * check, so a failed parse leaves the caller's face empty. Order matters inside the parse, since
 * the glyph count and offset format must be known before 'loca' and the cmap are checked. The
 * small query functions at the end work on the finished face.
 */
#include "font/face.h"

#include "font/names.h"

namespace quorvel {

namespace {

constexpr uint32_t kTrueType = 0x00010000;
constexpr uint32_t kAppleTrue = font_tag("true");
constexpr uint32_t kOtto = font_tag("OTTO");
constexpr uint32_t kTtcf = font_tag("ttcf");
// More tables than any real font has; a directory that claims more is
// damaged (and would make the list cost more than the file is worth).
constexpr uint32_t kMaxTables = 1024;
// Faces of a collection: real ones have a few dozen at most.
constexpr uint32_t kMaxFaces = 65536;

// Returns false in every case, so a caller can set the reason and leave in one statement.
bool fail(std::string* err, const char* why) {
  if (err) *err = why;
  return false;
}

std::string missing(const char* tag) { return std::string("the '") + tag + "' table is missing"; }

// The directory starts at byte at, which can be nonzero in a collection, but the offsets in its
// records count from the start of the file. That is why tables are cut from file without adding
// at.
bool read_directory(font_bytes file, size_t at, font_face* face, std::string* err) {
  if (!file.has(at, 12)) return fail(err, "the font's table directory is truncated");
  const uint32_t version = file.u32(at);
  if (version != kTrueType && version != kAppleTrue && version != kOtto)
    return fail(err, "not a TrueType or OpenType font");
  const uint32_t count = file.u16(at + 4);
  if (count == 0 || count > kMaxTables) return fail(err, "the font's table directory is damaged");
  if (!file.has(at + 12, 16 * static_cast<size_t>(count)))
    return fail(err, "the font's table directory runs past the end of the file");
  face->tables.reserve(count);
  for (uint32_t i = 0; i < count; i++) {
    const size_t rec = at + 12 + 16 * static_cast<size_t>(i);
    const uint32_t tag = file.u32(rec), offset = file.u32(rec + 8), length = file.u32(rec + 12);
    // A table outside the file is left out of the list; if it is one that
    // is needed, the check for it below names it.
    if (!file.has(offset, length)) continue;
    // Entries skipped above never reach the list, so a later entry with the same tag that does fit
    // is still taken. The scan is quadratic in the table count, which kMaxTables bounds.
    bool dup = false;
    for (const font_table& t : face->tables) dup = dup || t.tag == tag;
    if (dup) continue;  // the first of two entries with one tag counts
    face->tables.push_back({tag, file.sub(offset, length)});
  }
  return true;
}

// Whether some table of the directory with this tag lies (partly) outside
// the file, so that its absence from the list is damage, not absence.
bool directory_names(font_bytes file, size_t at, uint32_t tag) {
  // Callers use this only after read_directory has succeeded for the same offset, so the records
  // are known to lie inside the file.
  const uint32_t count = file.u16(at + 4);
  for (uint32_t i = 0; i < count && i < kMaxTables; i++)
    if (file.u32(at + 12 + 16 * static_cast<size_t>(i)) == tag) return true;
  return false;
}

bool read_loca(font_face* face, std::string* err) {
  const size_t entry = face->long_loca ? 4 : 2;
  // Glyph g spans from entry g to entry g + 1, hence one entry more than there are glyphs: 100
  // glyphs in the short format need 202 bytes.
  const size_t need = entry * (static_cast<size_t>(face->num_glyphs) + 1);
  if (face->loca.n < need) return fail(err, "the 'loca' table is shorter than the glyph count");
  uint64_t prev = 0;
  for (uint32_t g = 0; g <= face->num_glyphs; g++) {
    // Short entries hold half the byte offset, so a stored 150 means byte 300. Two equal
    // neighbours are accepted and denote a glyph without outline data.
    const uint64_t off =
        face->long_loca ? face->loca.u32(4 * static_cast<size_t>(g)) : 2ull * face->loca.u16(2 * g);
    if (off < prev) return fail(err, "the 'loca' table's offsets are not in increasing order");
    if (off > face->glyf.n) return fail(err, "the 'loca' table points past the end of 'glyf'");
    prev = off;
  }
  return true;
}

}  // namespace

uint32_t font_face_count(std::string_view data) {
  font_bytes file(data);
  const uint32_t version = file.u32(0);
  if (version == kTtcf) {
    const uint32_t n = file.u32(8);
    // The whole offset list must be present, 4 bytes a face from byte 12, because font_face_parse
    // reads an entry after checking only the index against this count.
    if (n == 0 || n > kMaxFaces || !file.has(12, 4 * static_cast<size_t>(n))) return 0;
    return n;
  }
  if (version == kTrueType || version == kAppleTrue || version == kOtto) return 1;
  return 0;
}

// Callers recognise an absent table by a null p in the returned view.
font_bytes font_face_table(const font_face& face, uint32_t tag) {
  for (const font_table& t : face.tables)
    if (t.tag == tag) return t.bytes;
  return font_bytes();
}

bool font_face_parse(std::string_view data, uint32_t face_index, font_face* out, std::string* err) {
  *out = font_face{};
  font_face face;
  face.data = data;
  face.face_index = face_index;
  font_bytes file(data);
  const uint32_t faces = font_face_count(data);
  if (faces == 0) return fail(err, "not a TrueType or OpenType font");
  size_t dir = 0;
  if (file.u32(0) == kTtcf) {
    if (face_index >= faces) {
      if (err) *err = "the font collection has no face " + std::to_string(face_index);
      return false;
    }
    dir = file.u32(12 + 4 * static_cast<size_t>(face_index));
  } else if (face_index != 0) {
    if (err) *err = "the font has no face " + std::to_string(face_index);
    return false;
  }
  if (!read_directory(file, dir, &face, err)) return false;

  // Fetches a required table and checks its minimum size. A missing table gets one of two
  // messages, depending on whether the directory names it at all or names it with a range outside
  // the file.
  auto need = [&](const char(&tag)[5], size_t min_len, font_bytes* t) {
    *t = font_face_table(face, font_tag(tag));
    if (t->p == nullptr) {
      if (err)
        *err = directory_names(file, dir, font_tag(tag))
                   ? std::string("the '") + tag + "' table extends past the end of the file"
                   : missing(tag);
      return false;
    }
    if (t->n < min_len) {
      if (err) *err = std::string("the '") + tag + "' table is truncated";
      return false;
    }
    return true;
  };

  font_bytes head, hhea, maxp, cmap;
  // The minimum sizes cover the fixed offsets read below, such as the 16-bit fields at 50 in
  // 'head' and 34 in 'hhea'. 'hmtx' has no minimum yet because its size depends on num_hmetrics.
  if (!need("head", 54, &head) || !need("hhea", 36, &hhea) || !need("maxp", 6, &maxp) ||
      !need("hmtx", 0, &face.hmtx) || !need("cmap", 4, &cmap))
    return false;

  face.units_per_em = head.u16(18);
  if (face.units_per_em < 16 || face.units_per_em > 16384)
    return fail(err, "the 'head' table's unitsPerEm is out of range");
  for (int i = 0; i < 4; i++) face.bbox[i] = head.s16(36 + 2 * i);
  face.mac_style = head.u16(44);
  const int16_t loca_format = head.s16(50);
  if (loca_format != 0 && loca_format != 1)
    return fail(err, "the 'head' table's indexToLocFormat is invalid");
  face.long_loca = loca_format == 1;

  face.num_glyphs = maxp.u16(4);
  if (face.num_glyphs == 0) return fail(err, "the font has no glyphs");
  face.ascender = hhea.s16(4);
  face.descender = hhea.s16(6);
  face.line_gap = hhea.s16(8);
  face.num_hmetrics = hhea.u16(34);
  // font_face_advance subtracts 1 from this count, so 0 has to be refused here.
  if (face.num_hmetrics == 0) return fail(err, "the 'hhea' table's numberOfHMetrics is 0");
  // Clamping before the size check means surplus metrics are not demanded: 300 claimed for 200
  // glyphs requires 800 bytes, not 1200.
  if (face.num_hmetrics > face.num_glyphs) face.num_hmetrics = face.num_glyphs;
  if (face.hmtx.n < 4 * static_cast<size_t>(face.num_hmetrics))
    return fail(err, "the 'hmtx' table is shorter than numberOfHMetrics");

  // A font that carries both tables passes and uses 'CFF '.
  if (font_face_table(face, font_tag("CFF2")).p != nullptr &&
      font_face_table(face, font_tag("CFF ")).p == nullptr)
    return fail(err, "CFF2 outlines are not supported");
  font_bytes cff = font_face_table(face, font_tag("CFF "));
  // 'CFF ' takes precedence; glyf and loca then stay empty and read_loca is not run.
  if (cff.p != nullptr) {
    face.cff = true;
  } else {
    // The general message is for fonts that show no trace of TrueType outlines. If either table is
    // listed, or 'glyf' is named but out of range, need reports the specific problem instead.
    if (font_face_table(face, font_tag("glyf")).p == nullptr &&
        font_face_table(face, font_tag("loca")).p == nullptr &&
        !directory_names(file, dir, font_tag("glyf")))
      return fail(err, "the font has no outlines ('glyf' or 'CFF ' table)");
    if (!need("glyf", 0, &face.glyf) || !need("loca", 0, &face.loca)) return false;
    if (!read_loca(&face, err)) return false;
  }

  font_bytes post = font_face_table(face, font_tag("post"));
  if (post.has(0, 16)) {
    // The angle is 16.16 fixed point: a stored -819200 is -12.5 degrees.
    face.italic_angle = post.s32(4) / 65536.0;
    face.fixed_pitch = post.u32(12) != 0;
  }
  font_bytes os2 = font_face_table(face, font_tag("OS/2"));
  // A shorter table leaves has_os2 false, and the two licence queries below then answer as if
  // there were no table.
  if (os2.has(0, 78)) {
    face.has_os2 = true;
    face.weight_class = os2.u16(4);
    face.fs_type = os2.u16(8);
    face.family_class = os2.s16(30);
    face.panose_serif = os2.u8(32 + 1);
    if (os2.u16(0) >= 2 && os2.has(0, 90)) face.cap_height = os2.s16(88);
  }
  font_bytes name = font_face_table(face, font_tag("name"));
  face.family = font_name_read(name, 1);
  face.subfamily = font_name_read(name, 2);
  face.postscript_name = font_name_postscript(font_name_read(name, 6));
  face.gsub = font_gsub_read(font_face_table(face, font_tag("GSUB")));

  if (!font_cmap_parse(cmap, face.num_glyphs, &face.cmap, err)) return false;
  *out = std::move(face);
  return true;
}

font_embedding font_face_embedding(const font_face& face) {
  if (!face.has_os2) return font_embedding::allowed;
  const uint16_t t = face.fs_type;
  // Bits 1..3 are the usage permissions; the least restrictive one set wins
  // (a font may set several, for older readers).
  if ((t & 0x000C) == 0 && (t & 0x0002) != 0) return font_embedding::restricted;
  if (t & 0x0200) return font_embedding::bitmap_only;
  return font_embedding::allowed;
}

bool font_face_may_subset(const font_face& face) {
  return !face.has_os2 || (face.fs_type & 0x0100) == 0;
}

uint16_t font_face_advance(const font_face& face, uint32_t gid) {
  // With 3 metrics, glyphs 0 to 2 read bytes 0, 4 and 8, and glyph 7 reuses byte 8. The face must
  // come from a successful parse, where num_hmetrics is at least 1; at 0 the subtraction would
  // wrap.
  const uint32_t i = gid < face.num_hmetrics ? gid : face.num_hmetrics - 1;
  return face.hmtx.u16(4 * static_cast<size_t>(i));
}

}  // namespace quorvel
