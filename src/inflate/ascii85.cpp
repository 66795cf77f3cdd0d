/*
 * Turns base-85 text into bytes in one pass: digits build up a group's value, full groups go to a
 * limited_output whose refusal becomes over_limit, and the way the loop ends picks the status. The
 * code after the loop flushes a partial group, both at the end marker and when the input just
 * stops.
 */
#include "inflate/ascii85.h"

#include "inflate/limited_output.h"

namespace quorvel {

namespace {

constexpr uint64_t kMaxGroup = 0xffffffffu;

// The four bytes of a group's value, most significant first.
void group_bytes(uint64_t v, unsigned char* b) {
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

}  // namespace

decode_status ascii85_decode(std::string_view in, std::string* out, uint64_t limit) {
  limited_output dst(out, limit);
  dst.expect(in.size() / 5 * 4 + 4);
  const auto at = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  size_t i = 0;
  while (i < in.size() && is_pdf_space(at(i))) i++;
  if (i + 1 < in.size() && at(i) == '<' && at(i + 1) == '~') i += 2;

  // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so 64 bits are needed for
  // the range check to see the excess.
  uint64_t value = 0;
  int digits = 0;
  decode_status end = decode_status::truncated;
  for (; i < in.size(); i++) {
    const unsigned char c = at(i);
    if (c >= '!' && c <= 'u') {
      value = value * 85 + (c - '!');
      if (++digits < 5) continue;
      if (value > kMaxGroup) return decode_status::damaged;
      unsigned char b[4];
      group_bytes(value, b);
      if (!dst.put(b, 4)) return decode_status::over_limit;
      value = 0;
      digits = 0;
      continue;
    }
    if (is_pdf_space(c)) continue;
    if (c == 'z' && digits == 0) {
      if (!dst.fill(4, 0)) return decode_status::over_limit;
      continue;
    }
    if (c != '~') return decode_status::damaged;
    size_t j = i + 1;
    while (j < in.size() && is_pdf_space(at(j))) j++;
    if (j == in.size()) break;  // the '>' is missing: the input was cut
    if (at(j) != '>') return decode_status::damaged;
    end = decode_status::ok;
    break;
  }
  if (digits == 0) return end;
  if (digits == 1) return decode_status::damaged;
  // Padding with the top digit keeps the last byte from coming out too low: "87" is 23 * 85 + 22 =
  // 1977, padded to 1214739249, whose top byte is 72, 'H'.
  for (int k = digits; k < 5; k++) value = value * 85 + 84;
  if (value > kMaxGroup) return decode_status::damaged;
  unsigned char b[4];
  group_bytes(value, b);
  if (!dst.put(b, static_cast<size_t>(digits - 1))) return decode_status::over_limit;
  return end;
}

}  // namespace quorvel
