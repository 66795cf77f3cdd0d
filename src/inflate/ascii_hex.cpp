/*
 * Joins hexadecimal digits into bytes in one pass, carrying at most one digit from character to
 * character. The end marker and a plain end of input both leave the loop for the code that flushes
 * a lone digit; only the status differs.
 */
#include "inflate/ascii_hex.h"

#include "inflate/limited_output.h"

namespace quorvel {

namespace {

// The value of a hexadecimal digit, or -1.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

decode_status ascii_hex_decode(std::string_view in, std::string* out, uint64_t limit) {
  limited_output dst(out, limit);
  dst.expect(in.size() / 2 + 1);
  int high = -1;  // a first digit waiting for its partner
  decode_status end = decode_status::truncated;
  for (const char ch : in) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const int v = hex_value(c);
    if (v >= 0) {
      if (high < 0) {
        high = v;
        continue;
      }
      // '4' then 'A' gives 4 << 4 | 10 = 74.
      if (!dst.put(static_cast<unsigned char>(high << 4 | v))) return decode_status::over_limit;
      high = -1;
      continue;
    }
    if (is_pdf_space(c)) continue;
    if (c != '>') return decode_status::damaged;
    end = decode_status::ok;
    break;
  }
  // A lone '7' becomes 0x70.
  if (high >= 0 && !dst.put(static_cast<unsigned char>(high << 4)))
    return decode_status::over_limit;
  return end;
}

}  // namespace quorvel
