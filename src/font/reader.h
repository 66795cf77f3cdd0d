// Big-endian reads from a font file held in memory, checked against the
// bytes that are there.
//
// Every value of a font file is read through a font_bytes view: a read
// whose bytes are not all inside the view gives 0 instead of reading past
// it, so code that has not validated an offset still never touches memory
// outside the file. The parsers check the ranges they rely on explicitly
// (has()) so that a damaged font is reported rather than read as zeros.
// All operations are constant time, allocate nothing and may run on any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel {

// A table tag as a number: 'h' 'e' 'a' 'd' is font_tag("head").
constexpr uint32_t font_tag(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

struct font_bytes {
  const unsigned char* p = nullptr;
  size_t n = 0;

  font_bytes() = default;
  font_bytes(const unsigned char* data, size_t size) : p(data), n(size) {}
  explicit font_bytes(std::string_view s)
      : p(reinterpret_cast<const unsigned char*>(s.data())), n(s.size()) {}

  // Whether the len bytes at off are all inside the view (no overflow for
  // any values).
  bool has(size_t off, size_t len) const { return off <= n && len <= n - off; }

  // The len bytes at off as a view of their own; empty when they are not
  // all inside.
  font_bytes sub(size_t off, size_t len) const {
    return has(off, len) ? font_bytes(p + off, len) : font_bytes();
  }
  // The bytes from off to the end (empty when off is past it).
  font_bytes from(size_t off) const {
    return off <= n ? font_bytes(p + off, n - off) : font_bytes();
  }

  uint8_t u8(size_t off) const { return has(off, 1) ? p[off] : 0; }
  uint16_t u16(size_t off) const {
    return has(off, 2) ? static_cast<uint16_t>((p[off] << 8) | p[off + 1]) : 0;
  }
  int16_t s16(size_t off) const { return static_cast<int16_t>(u16(off)); }
  uint32_t u32(size_t off) const {
    return has(off, 4)
               ? (static_cast<uint32_t>(p[off]) << 24) | (static_cast<uint32_t>(p[off + 1]) << 16) |
                     (static_cast<uint32_t>(p[off + 2]) << 8) | p[off + 3]
               : 0;
  }
  int32_t s32(size_t off) const { return static_cast<int32_t>(u32(off)); }

  std::string_view view() const { return std::string_view(reinterpret_cast<const char*>(p), n); }
};

}  // namespace quorvel
