#include "text/pdf_string.h"

#include "text/sink.h"

namespace quorvel {

namespace {

inline bool is_octal(unsigned char c) { return c >= '0' && c <= '7'; }

inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character a backslash and this byte stand for, or -1 for the bytes
// with a longer meaning (octal digits, line ends).
int simple_escape(unsigned char e) {
  switch (e) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case '\r':
    case '\n':
      return -1;
    default:
      return is_octal(e) ? -1 : e;  // "(", ")", "\" and the bytes whose backslash is dropped
  }
}

}  // namespace

size_t txt_literal_body(const char* s, size_t n, char* out, size_t cap) {
  txt_sink<char> sink{out, cap};
  if (!s) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i++];
    if (c == '\r') {  // CR LF and CR are one LF
      if (i < n && p[i] == '\n') i++;
      sink.put('\n');
      continue;
    }
    if (c != '\\') {
      sink.put(static_cast<char>(c));
      continue;
    }
    if (i >= n) break;  // a final backslash escapes nothing
    unsigned char e = p[i++];
    int simple = simple_escape(e);
    if (simple >= 0) {
      sink.put(static_cast<char>(simple));
    } else if (e == '\r') {  // continuation over CR or CR LF
      if (i < n && p[i] == '\n') i++;
    } else if (is_octal(e)) {
      unsigned v = e - '0';
      for (int k = 1; k < 3 && i < n && is_octal(p[i]); k++) v = v * 8 + (p[i++] - '0');
      sink.put(static_cast<char>(v & 0xFF));
    }  // else continuation over LF
  }
  return sink.count;
}

size_t txt_hex_body(const char* s, size_t n, char* out, size_t cap) {
  txt_sink<char> sink{out, cap};
  if (!s) return 0;
  int high = -1;
  for (size_t i = 0; i < n; i++) {
    int v = hex_value(static_cast<unsigned char>(s[i]));
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      sink.put(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) sink.put(static_cast<char>(high << 4));
  return sink.count;
}

}  // namespace quorvel
