// UTF-8 to PDFDocEncoding. PDFDocEncoding is Latin-1 except for the ranges
// 0x18-0x1F and 0x80-0xA0, which hold typographic characters instead of
// control codes, and the unassigned 0x7F, 0x9F and 0xAD.
#include "crypt/sec_password.h"

#include <cstdint>

namespace quorvel {
namespace {

// The characters of bytes 0x18-0x1F and 0x80-0xA0 (0 where unassigned).
constexpr uint16_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr uint16_t kHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

// The PDFDocEncoding byte of a character, or -1.
int pdfdoc_byte(uint32_t cp) {
  const bool latin1_slot = cp < 0x100 && !(cp >= 0x18 && cp <= 0x1F) && cp != 0x7F &&
                           !(cp >= 0x80 && cp <= 0xA0) && cp != 0xAD;
  if (latin1_slot) return static_cast<int>(cp);
  for (int i = 0; i < 8; ++i)
    if (kLow[i] == cp) return 0x18 + i;
  for (int i = 0; i < 33; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// Decodes one UTF-8 character at s[*at] (n bytes in all); -1 when malformed
// (a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate or a value past U+10FFFF).
int64_t next_char(const unsigned char* s, size_t n, size_t* at) {
  const unsigned char b = s[*at];
  int extra;
  uint32_t cp;
  if (b < 0x80) {
    ++*at;
    return b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    cp = b & 0x07;
  } else {
    return -1;
  }
  if (n - *at <= static_cast<size_t>(extra)) return -1;
  for (int i = 1; i <= extra; ++i) {
    const unsigned char c = s[*at + i];
    if ((c & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (c & 0x3F);
  }
  static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *at += extra + 1;
  return cp;
}

}  // namespace

int sec_password_pdfdoc(const char* utf8, size_t n, unsigned char out[kSecPaddedPassword]) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  size_t at = 0;
  int len = 0;
  while (at < n && len < static_cast<int>(kSecPaddedPassword)) {
    const int64_t cp = next_char(s, n, &at);
    if (cp < 0) return -1;
    const int b = pdfdoc_byte(static_cast<uint32_t>(cp));
    if (b < 0) return -1;
    out[len++] = static_cast<unsigned char>(b);
  }
  return len;
}

}  // namespace quorvel
