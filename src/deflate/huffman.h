// Prefix codes for DEFLATE blocks: code lengths limited to a maximum (15 bits
// for the literal/length and distance codes, 7 for the code-length code) and
// the canonical codes that go with them.
#pragma once

#include <cstdint>

namespace quorvel {

// The largest alphabet of a DEFLATE code: the 288 literal/length symbols.
constexpr unsigned deflate_max_symbols = 288;

// Fills lens[0, n) with the code lengths of an optimal prefix code for the
// frequencies freq[0, n) among the codes whose longest code has at most
// `limit` bits: 0 for a symbol of frequency 0, otherwise 1 to limit, with the
// Kraft sum exactly 1 (a complete code). An unrestricted Huffman code is
// built first; only when it is deeper than `limit` is the length-limited
// optimum computed (package-merge). When fewer than two frequencies are
// non-zero, the code is still made complete with two codes of length 1: the
// used symbol (if any) and the lowest-numbered others, since a decoder may
// refuse an incomplete code. Equal inputs give equal lengths.
// Requires 2 <= n <= deflate_max_symbols and 1 <= limit <= 15 with 2^limit at
// least the number of non-zero frequencies.
void deflate_code_lengths(const uint32_t* freq, unsigned n, unsigned limit, uint8_t* lens);

// Fills codes[0, n) with the canonical code of each symbol for the lengths
// lens[0, n) (RFC 1951, 3.2.2), bit-reversed so that writing its lens[i] low
// bits first sends the code most significant bit first; 0 where lens[i] is 0.
// Requires lengths of at most 15 bits forming a prefix code.
void deflate_canonical_codes(const uint8_t* lens, unsigned n, uint16_t* codes);

}  // namespace quorvel
