// PNG row filters (RFC 2083, filter method 0) undone in place, one byte per
// pixel, as PDF streams with a PNG predictor carry them.
//
// The result is defined as if each row's type byte were cut out in turn by
// moving everything after it down by one position, up to the end of the data.
// Doing exactly that costs rows x len; instead every row is compacted forward
// as it is unfiltered: row i is read from its place in the input,
// i * (row_bytes + 1) + 1, and written to i * row_bytes, which is never ahead
// of the byte being read, so reading left to right is safe in place. When the
// work stops after k rows (all of them, or at a bad type byte), the rest of
// the input is moved down by k in one go, and the last k bytes become what k
// cuts leave there: copies of the final input byte, which no cut and no row
// ever writes (the rows end at or before len - k).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "inflate/png_rows.h"
#include "quorvel.h"

namespace quorvel {

namespace {

inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int p = static_cast<int>(a + b) - static_cast<int>(c);
  const int pa = std::abs(p - static_cast<int>(a));
  const int pb = std::abs(p - static_cast<int>(b));
  const int pc = std::abs(p - static_cast<int>(c));
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

}  // namespace

// The first bpp bytes of a row have no left neighbour; they are done apart
// so that the loops over the rest read it without a test.
void png_unfilter_row(unsigned type, const unsigned char* in, unsigned char* out,
                      const unsigned char* up, uint64_t n, uint64_t bpp) {
  const uint64_t lead = bpp < n ? bpp : n;
  switch (type) {
    case 1:
      std::memmove(out, in, static_cast<size_t>(lead));
      for (uint64_t x = lead; x < n; x++) out[x] = static_cast<unsigned char>(in[x] + out[x - bpp]);
      return;
    case 2:
      if (!up) break;
      for (uint64_t x = 0; x < n; x++) out[x] = static_cast<unsigned char>(in[x] + up[x]);
      return;
    case 3:
      if (!up) {
        std::memmove(out, in, static_cast<size_t>(lead));
        for (uint64_t x = lead; x < n; x++)
          out[x] = static_cast<unsigned char>(in[x] + (out[x - bpp] >> 1));
      } else {
        for (uint64_t x = 0; x < lead; x++)
          out[x] = static_cast<unsigned char>(in[x] + (up[x] >> 1));
        for (uint64_t x = lead; x < n; x++)
          out[x] = static_cast<unsigned char>(in[x] + ((out[x - bpp] + up[x]) >> 1));
      }
      return;
    case 4:
      if (!up) {  // no row above: Paeth picks the left neighbour, as Sub
        png_unfilter_row(1, in, out, up, n, bpp);
        return;
      }
      // Without a left neighbour a and c are 0, and Paeth picks b.
      for (uint64_t x = 0; x < lead; x++) out[x] = static_cast<unsigned char>(in[x] + up[x]);
      for (uint64_t x = lead; x < n; x++)
        out[x] = static_cast<unsigned char>(in[x] + paeth(out[x - bpp], up[x], up[x - bpp]));
      return;
    default:
      break;
  }
  // None, or Up in the first row: the bytes stay as they are.
  std::memmove(out, in, static_cast<size_t>(n));
}

}  // namespace quorvel

extern "C" QUORVEL_API int32_t inflate_png_unfilter(unsigned char* data, uint64_t len,
                                                    int32_t row_bytes) {
  // A caller's NULL with bytes to go is refused, as inflate_decompress does;
  // NULL with no bytes is an empty input.
  if (!data && len) return -1;
  if (row_bytes <= 0) return -1;
  const uint64_t rb = static_cast<uint64_t>(row_bytes);
  if (len < rb + 1) return 0;
  const uint64_t rows = len / (rb + 1);
  const unsigned char last = data[len - 1];
  uint64_t done = 0;
  int32_t result = 0;
  for (; done < rows; done++) {
    const unsigned char* in = data + done * (rb + 1);
    const unsigned type = in[0];
    if (type > 4) {
      result = -1;
      break;
    }
    unsigned char* out = data + done * rb;
    quorvel::png_unfilter_row(type, in + 1, out, done ? out - rb : nullptr, rb, 1);
  }
  if (done) {
    const uint64_t rest = done * (rb + 1);
    std::memmove(data + done * rb, data + rest, static_cast<size_t>(len - rest));
    std::memset(data + len - done, last, static_cast<size_t>(done));
  }
  return result;
}
