#include "inflate/lzw.h"

#include <cstring>

#include "inflate/limited_output.h"

namespace quorvel {

namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kFirstEntry = 258;
constexpr unsigned kTableSize = 4096;
constexpr unsigned kMinWidth = 9;
constexpr unsigned kMaxWidth = 12;

// The string table: entry i is the string of entry prefix[i] followed by the
// byte last[i]; codes below 256 are the single bytes. first[i] and length[i]
// are kept so that a string is written in one backward walk and its first
// byte is known without one.
struct lzw_table {
  uint16_t prefix[kTableSize];
  uint16_t length[kTableSize];
  unsigned char last[kTableSize];
  unsigned char first[kTableSize];
};

// Reads codes most significant bit first.
struct code_reader {
  const unsigned char* p;
  const unsigned char* end;
  uint32_t bits = 0;
  unsigned count = 0;

  // The next code of width bits; false when fewer bits are left.
  bool next(unsigned width, unsigned* code) {
    while (count < width) {
      if (p == end) return false;
      bits = bits << 8 | *p++;
      count += 8;
    }
    count -= width;
    *code = (bits >> count) & ((1u << width) - 1);
    return true;
  }
};

}  // namespace

decode_status lzw_decode(std::string_view in, int64_t early_change, std::string* out,
                         uint64_t limit) {
  if (early_change != 0 && early_change != 1) return decode_status::bad_params;
  const unsigned early = static_cast<unsigned>(early_change);
  lzw_table t;
  for (unsigned i = 0; i < 256; i++) {
    t.length[i] = 1;
    t.last[i] = t.first[i] = static_cast<unsigned char>(i);
  }
  limited_output dst(out, limit);
  dst.expect(in.size() * 3);
  const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
  code_reader reader{src, src + in.size()};
  unsigned width = kMinWidth;
  unsigned next = kFirstEntry;
  int prev = -1;  // the code before, or -1 right after a clear
  unsigned code;
  while (reader.next(width, &code)) {
    if (code == kClear) {
      width = kMinWidth;
      next = kFirstEntry;
      prev = -1;
      continue;
    }
    if (code == kEnd) return decode_status::ok;
    if (prev < 0) {
      if (code > 255) return decode_status::damaged;
    } else if (code > next) {
      return decode_status::damaged;
    } else if (next < kTableSize) {
      // The new entry is the previous string and the first byte of this
      // one, which for the entry being made is the previous string's own.
      const unsigned p = static_cast<unsigned>(prev);
      t.prefix[next] = static_cast<uint16_t>(p);
      t.length[next] = static_cast<uint16_t>(t.length[p] + 1);
      t.first[next] = t.first[p];
      t.last[next] = code == next ? t.first[p] : t.first[code];
      next++;
      if (next + early >= (1u << width) && width < kMaxWidth) width++;
    }
    const unsigned n = t.length[code];
    unsigned char* w = dst.extend(n);
    if (!w) return decode_status::over_limit;
    unsigned c = code;
    for (unsigned k = n; k-- > 1;) {
      w[k] = t.last[c];
      c = t.prefix[c];
    }
    w[0] = static_cast<unsigned char>(c);
    prev = static_cast<int>(code);
  }
  return decode_status::truncated;
}

}  // namespace quorvel
