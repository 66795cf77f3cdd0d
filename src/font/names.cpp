/*
 * Picks one record of a 'name' table and decodes it to UTF-8, and separately reduces a string to
 * characters a PDF name can hold. font_name_read ranks the records first and passes only the
 * winner to name_text. Its result is not filtered, so text meant for a PDF name still has to go
 * through font_name_postscript.
 */
#include "font/names.h"

#include "text/encoding.h"

namespace quorvel {

namespace {

// The name record text: UTF-16BE (platforms 0 and 3) to UTF-8, or the
// ASCII bytes of a Macintosh Roman text (others become '?'). Lone
// surrogates become U+FFFD.
std::string name_text(font_bytes s, bool utf16) {
  std::string out;
  auto put = [&out](uint32_t cp) {
    char b[4];
    out.append(b, txt_utf8_encode(cp, b));
  };
  if (!utf16) {
    for (size_t i = 0; i < s.n; i++) put(s.p[i] < 0x80 ? s.p[i] : '?');
    return out;
  }
  for (size_t i = 0; i + 1 < s.n; i += 2) {
    uint32_t u = s.u16(i);
    // A pair needs four bytes: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.n) {
      const uint32_t lo = s.u16(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        put(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  return out;
}

}  // namespace

std::string font_name_read(font_bytes table, uint16_t name_id) {
  if (!table.has(0, 6)) return std::string();
  const uint32_t count = table.u16(2);
  const uint32_t storage = table.u16(4);
  int best = -1;
  size_t best_rec = 0;
  for (uint32_t i = 0; i < count; i++) {
    const size_t rec = 6 + 12 * static_cast<size_t>(i);
    if (!table.has(rec, 12)) break;
    if (table.u16(rec + 6) != name_id) continue;
    const uint16_t platform = table.u16(rec), encoding = table.u16(rec + 2);
    const uint16_t language = table.u16(rec + 4);
    int rank = -1;
    if (platform == 3 && (encoding == 1 || encoding == 10)) {
      rank = language == 0x409 ? 4 : 3;
    } else if (platform == 0) {
      rank = 2;
    } else if (platform == 1 && encoding == 0) {
      rank = 1;
    }
    // Strictly greater, so the first of equally ranked records wins, and a record of an
    // unsupported platform (rank -1) never replaces the initial -1.
    if (rank > best) {
      best = rank;
      best_rec = rec;
    }
  }
  if (best < 0) return std::string();
  const size_t len = table.u16(best_rec + 8);
  const size_t off = storage + static_cast<size_t>(table.u16(best_rec + 10));
  if (!table.has(off, len)) return std::string();
  return name_text(table.sub(off, len), best != 1);
}

std::string font_name_postscript(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Bytes from 0x80 up fail one of these two tests whether char is signed or not.
    if (c <= ' ' || c > '~') continue;
    if (std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos) continue;
    out += c;
    if (out.size() == 63) break;
  }
  return out;
}

}  // namespace quorvel
