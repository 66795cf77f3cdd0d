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

// Unfilters one row of n bytes read from in and written to out (out <= in,
// so every byte is read before its slot can be overwritten); up is the
// previous unfiltered row, or null for the first row.
void unfilter_row(unsigned type, const unsigned char* in, unsigned char* out,
                  const unsigned char* up, uint64_t n) {
  switch (type) {
    case 1: {
      unsigned a = 0;
      for (uint64_t x = 0; x < n; x++) out[x] = static_cast<unsigned char>(a += in[x]);
      return;
    }
    case 2:
      if (!up) break;
      for (uint64_t x = 0; x < n; x++) out[x] = static_cast<unsigned char>(in[x] + up[x]);
      return;
    case 3: {
      unsigned a = 0;
      if (!up) {
        for (uint64_t x = 0; x < n; x++) a = out[x] = static_cast<unsigned char>(in[x] + (a >> 1));
      } else {
        for (uint64_t x = 0; x < n; x++)
          a = out[x] = static_cast<unsigned char>(in[x] + ((a + up[x]) >> 1));
      }
      return;
    }
    case 4: {
      if (!up) {  // no row above: Paeth picks the left neighbour, as Sub
        unfilter_row(1, in, out, up, n);
        return;
      }
      unsigned a = 0, c = 0;
      for (uint64_t x = 0; x < n; x++) {
        const unsigned b = up[x];
        a = out[x] = static_cast<unsigned char>(in[x] + paeth(a, b, c));
        c = b;
      }
      return;
    }
    default:
      break;
  }
  // None, or Up in the first row: the bytes stay as they are.
  std::memmove(out, in, static_cast<size_t>(n));
}

}  // namespace
}  // namespace quorvel

extern "C" QUORVEL_API int32_t inflate_png_unfilter(unsigned char* data, uint64_t len,
                                                    int32_t row_bytes) {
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
    quorvel::unfilter_row(type, in + 1, out, done ? out - rb : nullptr, rb);
  }
  if (done) {
    const uint64_t rest = done * (rb + 1);
    std::memmove(data + done * rb, data + rest, static_cast<size_t>(len - rest));
    std::memset(data + len - done, last, static_cast<size_t>(done));
  }
  return result;
}
