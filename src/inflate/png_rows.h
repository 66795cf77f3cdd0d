// One row of PNG filtering (RFC 2083, filter method 0) undone, for the
// exported one-byte-per-pixel unfilter and the stream predictors alike.
#pragma once

#include <cstdint>

namespace quorvel {

// Unfilters the n bytes of one row of filter type `type` (0 None, 1 Sub,
// 2 Up, 3 Average, 4 Paeth; the caller refuses others) read from in and
// written to out, which may be the same storage or lie before it (out <= in:
// every byte is read before its slot can be written). up is the previous
// unfiltered row, or null for the first row; it must not overlap
// [out, out + n). The left neighbour of a byte is the one bpp bytes before
// it in the row (bpp >= 1); neighbours outside the data count as 0.
void png_unfilter_row(unsigned type, const unsigned char* in, unsigned char* out,
                      const unsigned char* up, uint64_t n, uint64_t bpp);

}  // namespace quorvel
