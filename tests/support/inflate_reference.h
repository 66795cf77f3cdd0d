// A one-bit-at-a-time canonical zlib/DEFLATE decoder with the same contract
// as inflate_decompress. It walks every code bit by bit and gives up the
// moment it needs a byte the input does not have: slow, plainly faithful to
// the decoding rules, and what the table-driven decoder is compared with by
// the tests and the fuzz target. It needs nothing but the standard library,
// so that the fuzz target can compile it in.
#pragma once

#include <cstdint>

namespace qtest {

// Decodes the zlib stream src[0, src_len) into dst[0, dst_cap). The result
// is 0 with *out_len the bytes produced (also when damaged data ends
// decoding early), or -1 with *out_len 0 (bad header, preset dictionary,
// dst_cap over 1 GiB, input ending before the final block, output over
// dst_cap). dst equal to the all-ones pointer value only counts.
int32_t reference_inflate(const unsigned char* src, uint64_t src_len, unsigned char* dst,
                          uint64_t dst_cap, uint64_t* out_len);

// The DEFLATE constant tables the reference decodes with, for tests that
// write streams bit by bit: base lengths and extra bits of length symbols
// 257 to 285, base distances and extra bits of distance symbols 0 to 29, and
// the order in which code-length code lengths are stored.
extern const uint16_t kDeflateLens[29];
extern const uint16_t kDeflateLext[29];
extern const uint16_t kDeflateDists[30];
extern const uint16_t kDeflateDext[30];
extern const uint8_t kDeflateOrder[19];

// The PNG-predictor unfilter as the plain in-place model: for each row, cut
// its type byte by moving all the rest of the data down one byte, then
// unfilter the row. Quadratic in the number of rows, written for clarity;
// same contract as inflate_png_unfilter().
int32_t reference_png_unfilter(unsigned char* data, uint64_t len, int32_t row_bytes);

}  // namespace qtest
