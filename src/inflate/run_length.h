// RunLengthDecode: runs of literal bytes and of one repeated byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inflate/decode_status.h"

namespace quorvel {

// Decodes in and appends the bytes to *out, at most limit of them. A length
// byte L of 0 to 127 is followed by L + 1 literal bytes, one of 129 to 255 by
// one byte repeated 257 - L times; 128 ends the data. Every byte value is
// meaningful, so the data cannot be damaged.
//   ok          the length byte 128 was reached;
//   truncated   the input ended before it: after a whole run, inside a
//               literal run (the bytes that are there were appended) or
//               before a repeated byte (nothing appended for that run);
//   over_limit  the decoded data is longer than limit: exactly its first
//               limit bytes were appended.
decode_status run_length_decode(std::string_view in, std::string* out, uint64_t limit);

}  // namespace quorvel
