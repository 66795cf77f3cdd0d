/*
 * Expands run-length data in one pass over the input, handing each run to limited_output, whose
 * refusal ends the decoding at once with over_limit.
 */
#include "inflate/run_length.h"

#include "inflate/limited_output.h"

namespace quorvel {

decode_status run_length_decode(std::string_view in, std::string* out, uint64_t limit) {
  limited_output dst(out, limit);
  dst.expect(in.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
  const unsigned char* const end = p + in.size();
  while (p < end) {
    const unsigned len = *p++;
    if (len == 128) return decode_status::ok;
    if (len < 128) {
      const size_t left = static_cast<size_t>(end - p);
      const size_t n = len + 1u <= left ? len + 1u : left;
      if (!dst.put(p, n)) return decode_status::over_limit;
      p += n;
      continue;
    }
    if (p == end) break;
    // Length 129 gives 128 copies and 255 gives 2.
    if (!dst.fill(257 - len, *p++)) return decode_status::over_limit;
  }
  return decode_status::truncated;
}

}  // namespace quorvel
