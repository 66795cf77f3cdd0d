// LZWDecode: variable-width codes of 9 to 12 bits, most significant bit
// first, with a clear-table code (256) and an end-of-data code (257).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inflate/decode_status.h"

namespace quorvel {

// Decodes in and appends the bytes to *out, at most limit of them.
// early_change is the stream's /EarlyChange: 1 (the default) widens the codes
// one code early, after table entry 511, 1023 and 2047; 0 after 512, 1024 and
// 2048. A full table (4096 entries) without a clear code is kept as it is
// and the codes stay 12 bits wide. A code that names the entry about to be
// made (the previous string plus its own first byte) is decoded as such.
//   ok          the end-of-data code was reached;
//   truncated   the input ended before it (fewer bits left than a code
//               needs): every code before was appended;
//   damaged     a code beyond the next table entry, or a code other than a
//               byte or clear right after a clear (or at the start), ended
//               decoding: the codes before it were appended;
//   over_limit  the decoded data is longer than limit: every code whose
//               bytes fit was appended (at most limit bytes);
//   bad_params  early_change is neither 0 nor 1: nothing appended.
decode_status lzw_decode(std::string_view in, int64_t early_change, std::string* out,
                         uint64_t limit);

}  // namespace quorvel
