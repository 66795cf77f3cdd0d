#include "text/encoding.h"

#include <cstring>

#include "text/sink.h"

namespace quorvel {

namespace {

// PDFDocEncoding differs from ISO Latin-1 in 0x18..0x1F (spacing accents)
// and 0x80..0xA0 (typographic characters); 0 marks an undefined byte there.
constexpr uint16_t kPdfDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr uint16_t kPdfDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 0x80
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 0x88
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 0x90
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,       // 0x98
    0x20AC,                                                          // 0xA0
};

// Windows-1252 in 0x80..0x9F; 0 marks the five unused bytes.
constexpr uint16_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// The position of cp in a table of n entries, or -1.
int index_of(const uint16_t* table, int n, uint32_t cp) {
  if (cp == 0 || cp > 0xFFFF) return -1;
  for (int i = 0; i < n; i++)
    if (table[i] == cp) return i;
  return -1;
}

using cp_sink = txt_sink<uint32_t>;

inline unsigned char byte_at(const char* s, size_t i) { return static_cast<unsigned char>(s[i]); }

inline bool is_tag_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Language escapes: ESC, a tag, ESC. The tag is a two-letter language code
// with an optional country code in PDF 1.x and may be a longer language tag
// in newer files; 35 ASCII bytes bound it.
constexpr size_t kMaxTagBytes = 35;

// The number of bytes of a language escape starting at s[i] in a byte form
// (UTF-8), or 0 when none starts there.
size_t escape_len_bytes(const char* s, size_t i, size_t n) {
  if (byte_at(s, i) != 0x1B) return 0;
  for (size_t k = 1; k <= kMaxTagBytes + 1 && i + k < n; k++) {
    unsigned char c = byte_at(s, i + k);
    if (c == 0x1B) return k >= 3 ? k + 1 : 0;  // at least two tag bytes
    if (!is_tag_byte(c)) return 0;
  }
  return 0;
}

// The UTF-16 unit at byte position i.
inline uint32_t unit_at(const char* s, size_t i, bool big_endian) {
  unsigned a = byte_at(s, i), b = byte_at(s, i + 1);
  return big_endian ? (a << 8 | b) : (b << 8 | a);
}

// The number of bytes of a language escape starting at byte i of UTF-16
// text, or 0. The tag's bytes are packed two to a unit, as in the
// two-byte language and country codes.
size_t escape_len_units(const char* s, size_t i, size_t n, bool big_endian) {
  if (unit_at(s, i, big_endian) != 0x1B) return 0;
  for (size_t k = 2; k <= kMaxTagBytes + 3 && i + k + 1 < n; k += 2) {
    uint32_t u = unit_at(s, i + k, big_endian);
    if (u == 0x1B) return k >= 4 ? k + 2 : 0;
    if (!is_tag_byte(static_cast<unsigned char>(u >> 8)) ||
        !is_tag_byte(static_cast<unsigned char>(u & 0xFF)))
      return 0;
  }
  return 0;
}

void decode_utf16(const char* s, size_t n, bool big_endian, cp_sink* sink) {
  size_t i = 0;
  while (i + 1 < n) {
    if (size_t esc = escape_len_units(s, i, n, big_endian)) {
      i += esc;
      continue;
    }
    uint32_t u = unit_at(s, i, big_endian);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      uint32_t lo = unit_at(s, i, big_endian);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        sink->put(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    sink->put(u >= 0xD800 && u <= 0xDFFF ? kTxtReplacement : u);
  }
  if (i < n) sink->put(kTxtReplacement);  // half a unit
}

// UTF-8 after Unicode's table of well-formed sequences: the range the
// second byte must fall in depends on the first; later ones are 80..BF.
void decode_utf8(const char* s, size_t n, bool skip_escapes, cp_sink* sink) {
  size_t i = 0;
  while (i < n) {
    unsigned char b = byte_at(s, i);
    if (b < 0x80) {
      size_t esc = skip_escapes ? escape_len_bytes(s, i, n) : 0;
      if (esc) {
        i += esc;
      } else {
        sink->put(b);
        i++;
      }
      continue;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      sink->put(kTxtReplacement);
      i++;
      continue;
    }
    uint32_t cp = b & (0x3F >> need);
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; k++, j++) {
      unsigned char c = j < n ? byte_at(s, j) : 0;
      if (j >= n || c < lo || c > hi) {
        ok = false;
        break;
      }
      cp = cp << 6 | (c & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    sink->put(ok ? cp : kTxtReplacement);
    i = j;
  }
}

}  // namespace

uint32_t txt_pdfdoc_decode(unsigned char b) {
  if (b >= 0x18 && b <= 0x1F) return kPdfDocLow[b - 0x18];
  if (b >= 0x80 && b <= 0xA0)
    return kPdfDocHigh[b - 0x80] ? kPdfDocHigh[b - 0x80] : kTxtReplacement;
  if (b == 0x7F || b == 0xAD) return kTxtReplacement;
  return b;
}

int txt_pdfdoc_encode(uint32_t cp) {
  if (cp < 0x100 && txt_pdfdoc_decode(static_cast<unsigned char>(cp)) == cp)
    return static_cast<int>(cp);
  int i = index_of(kPdfDocLow, 8, cp);
  if (i >= 0) return 0x18 + i;
  i = index_of(kPdfDocHigh, 33, cp);
  return i >= 0 ? 0x80 + i : -1;
}

int txt_winansi_encode(uint32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  int i = index_of(kWinAnsiHigh, 32, cp);
  return i >= 0 ? 0x80 + i : -1;
}

size_t txt_text_decode(const char* s, size_t n, uint32_t* out, size_t cap) {
  cp_sink sink{out, cap};
  if (!s) return 0;
  unsigned char b0 = n > 0 ? byte_at(s, 0) : 0, b1 = n > 1 ? byte_at(s, 1) : 0;
  if (n >= 2 && ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE))) {
    decode_utf16(s + 2, n - 2, b0 == 0xFE, &sink);
  } else if (n >= 3 && b0 == 0xEF && b1 == 0xBB && byte_at(s, 2) == 0xBF) {
    decode_utf8(s + 3, n - 3, true, &sink);
  } else {
    for (size_t i = 0; i < n; i++) sink.put(txt_pdfdoc_decode(byte_at(s, i)));
  }
  return sink.count;
}

size_t txt_utf8_decode(const char* s, size_t n, uint32_t* out, size_t cap) {
  cp_sink sink{out, cap};
  if (s) decode_utf8(s, n, false, &sink);
  return sink.count;
}

size_t txt_utf8_decode_cstr(const char* s, uint32_t* out, size_t cap) {
  return s ? txt_utf8_decode(s, std::strlen(s), out, cap) : 0;
}

size_t txt_utf8_encode(uint32_t cp, char out[4]) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kTxtReplacement;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace quorvel
