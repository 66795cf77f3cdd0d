// ASCII85Decode: groups of five base-85 digits ('!' to 'u'), four bytes each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inflate/decode_status.h"

namespace quorvel {

// Decodes in and appends the bytes to *out, at most limit of them.
// Whitespace is skipped anywhere; a leading "<~" (after whitespace) is
// skipped; 'z' between groups stands for four zero bytes; '~' ends the data.
// A last group of k = 2 to 4 digits (at '~' or at the end of the input) is
// padded with 'u' and gives its first k - 1 bytes.
//   ok          "~>" was reached (whitespace allowed between the two);
//   truncated   the input ended, without '~' or right after it (the last
//               partial group appended as described);
//   damaged     decoding ended at: a byte outside the alphabet, 'z' inside a
//               group, a group whose value passes 2^32 - 1, a last group of
//               one digit, '~' followed by anything but '>'. The groups
//               before it were appended, the group in progress was not;
//   over_limit  the decoded data is longer than limit: exactly its first
//               limit bytes were appended.
decode_status ascii85_decode(std::string_view in, std::string* out, uint64_t limit);

}  // namespace quorvel
