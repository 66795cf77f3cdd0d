/*
 * Turns string tokens into the bytes they stand for, and bytes back into tokens. For reading,
 * string_token_end() first finds where the token closes, then read_string_token() hands what lies
 * between the delimiters to the literal or the hexadecimal decoder. Neither decoder checks its
 * output room, so the buffer is sized from the body beforehand and trimmed to the count returned.
 */
#include "doc/string_token.h"

#include <cstring>

#include "syntax/scan_internal.h"

namespace quorvel {

namespace {

// The value of each hexadecimal digit; -1 for every other byte.
struct hex_table {
  signed char value[256];
  hex_table() {
    for (int c = 0; c < 256; c++) {
      const int lower = c | 0x20;  // 'A'..'F' to 'a'..'f'
      // The digit test uses c, not lower: setting bit 0x20 would turn the control bytes 0x10 to
      // 0x19 into '0' to '9'.
      value[c] = static_cast<signed char>(c >= '0' && c <= '9'           ? c - '0'
                                          : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                                         : -1);
    }
  }
};
const hex_table kHexDigits;

bool is_octal_digit(unsigned char c) { return c >= '0' && c <= '7'; }

// The bytes of a literal string's body b[0, n), written to out (room for n
// bytes: the content is never longer than the body); returns their count.
size_t literal_bytes(const unsigned char* b, size_t n, char* out) {
  static const char kNamed[] = "n\nr\rt\tb\bf\f";  // escape letter, byte
  size_t o = 0, i = 0;
  while (i < n) {
    unsigned char c = b[i++];
    if (c == '\r') {
      if (i < n && b[i] == '\n') i++;
      out[o++] = '\n';
      continue;
    }
    if (c != '\\') {
      out[o++] = static_cast<char>(c);
      continue;
    }
    if (i == n) break;
    c = b[i++];
    if (is_octal_digit(c)) {
      unsigned v = c - '0';
      // At most two more digits belong to the escape, so \0053 gives byte 5 and then a plain '3'.
      // The mask below cuts \777, which is 511, to 255.
      for (int k = 0; k < 2 && i < n && is_octal_digit(b[i]); k++) v = v * 8 + (b[i++] - '0');
      out[o++] = static_cast<char>(v & 0xFF);
    } else if (c == '\r') {
      if (i < n && b[i] == '\n') i++;
    } else if (c != '\n') {
      // NUL is kept out because strchr() would match the terminator at even offset 10, and
      // named[1] would lie past the array. Odd offsets hold the byte of a pair: a real tab after a
      // backslash matches at 5 and stays a tab.
      const char* named = c ? std::strchr(kNamed, c) : nullptr;
      bool letter = named && (named - kNamed) % 2 == 0;
      out[o++] = letter ? named[1] : static_cast<char>(c);
    }
  }
  return o;
}

// The bytes of a hexadecimal string's body b[0, n), written to out (room
// for n / 2 + 1 bytes); returns their count.
size_t hex_bytes(const unsigned char* b, size_t n, char* out) {
  size_t o = 0;
  int high = -1;
  for (size_t i = 0; i < n; i++) {
    int v = kHexDigits.value[b[i]];
    if (v < 0) continue;
    if (high < 0) {
      high = v;
      continue;
    }
    out[o++] = static_cast<char>(high << 4 | v);
    high = -1;
  }
  if (high >= 0) out[o++] = static_cast<char>(high << 4);
  return o;
}

}  // namespace

int64_t string_token_end(const char* t, int64_t len, int64_t pos) {
  if (pos < 0 || pos >= len) return -1;
  if (t[pos] == '(') return skip_literal_string(t, len, pos);
  if (t[pos] != '<' || (pos + 1 < len && t[pos + 1] == '<')) return -1;
  const void* close = std::memchr(t + pos + 1, '>', static_cast<size_t>(len - pos - 1));
  return close ? static_cast<const char*>(close) - t + 1 : -1;
}

int64_t read_string_token(const char* t, int64_t len, int64_t pos, std::string* out) {
  out->clear();
  int64_t end = string_token_end(t, len, pos);
  if (end < 0) return -1;
  const unsigned char* body = reinterpret_cast<const unsigned char*>(t + pos + 1);
  size_t n = static_cast<size_t>(end - pos - 2);
  // hex_bytes() needs n / 2 + 1 bytes, which is 1 even for an empty body.
  out->resize(n + 1);
  out->resize(t[pos] == '(' ? literal_bytes(body, n, &(*out)[0]) : hex_bytes(body, n, &(*out)[0]));
  return end;
}

size_t write_string_token(const unsigned char* s, size_t n, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t o = 0;
  bool keyword = false;
  // Written as i + 2 < n because n - 2 would wrap round for n below 2.
  for (size_t i = 0; i + 2 < n && !keyword; i++)
    keyword = s[i] == 'o' && s[i + 1] == 'b' && s[i + 2] == 'j';
  if (keyword) {
    out[o++] = '<';
    for (size_t i = 0; i < n; i++) {
      out[o++] = kHex[s[i] >> 4];
      out[o++] = kHex[s[i] & 15];
    }
    out[o++] = '>';
    return o;
  }
  out[o++] = '(';
  for (size_t i = 0; i < n; i++) {
    unsigned char c = s[i];
    // Parentheses are escaped even when balanced, so the token's end never depends on the content.
    if (c == '(' || c == ')' || c == '\\' || c == '\r') {
      out[o++] = '\\';
      out[o++] = c == '\r' ? 'r' : static_cast<char>(c);
    } else {
      out[o++] = static_cast<char>(c);
    }
  }
  out[o++] = ')';
  return o;
}

}  // namespace quorvel
