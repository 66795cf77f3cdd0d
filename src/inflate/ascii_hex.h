// ASCIIHexDecode: pairs of hexadecimal digits, one byte each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inflate/decode_status.h"

namespace quorvel {

// Decodes in and appends the bytes to *out, at most limit of them.
// Whitespace is skipped anywhere; digits may be upper or lower case; '>'
// ends the data. A last digit without a partner (at '>' or at the end of the
// input) is taken as followed by 0.
//   ok          '>' was reached;
//   truncated   the input ended without '>' (every pair was appended, and a
//               lone last digit as described);
//   damaged     a byte that is neither a digit, whitespace nor '>' ended
//               decoding: the pairs before it were appended, a lone digit
//               just before it was not;
//   over_limit  the decoded data is longer than limit: exactly its first
//               limit bytes were appended.
decode_status ascii_hex_decode(std::string_view in, std::string* out, uint64_t limit);

}  // namespace quorvel
