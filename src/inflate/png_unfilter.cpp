// PNG row filters (RFC 2083, filter method 0) undone in place, one byte per
// pixel, as PDF streams with a PNG predictor carry them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quorvel.h"

namespace quorvel {
namespace {

inline unsigned char paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  if (pb <= pc) return static_cast<unsigned char>(b);
  return static_cast<unsigned char>(c);
}

}  // namespace
}  // namespace quorvel

extern "C" QUORVEL_API int32_t inflate_png_unfilter(unsigned char* data, uint64_t len,
                                                    int32_t row_bytes) {
  if (row_bytes <= 0) return -1;
  const uint64_t rb = static_cast<uint64_t>(row_bytes);
  if (len < rb + 1) return 0;
  const uint64_t rows = len / (rb + 1);
  // The result is defined as if each row's type byte were cut out in turn by
  // moving everything after it down by one. Rather than move the whole rest
  // for every row (quadratic), rows are compacted forward as they are done:
  // row i is read from its place in the input, i * (rb + 1), and written to
  // i * rb, which never reaches a row not yet read. When the work stops after
  // k rows, the rest of the input is moved down by k in one go, and the last
  // k bytes are what the cuts leave there: copies of the final byte (which no
  // step ever writes).
  const unsigned char last = data[len - 1];
  uint64_t done = 0;
  int32_t result = 0;
  for (; done < rows; done++) {
    const uint64_t in = done * (rb + 1);
    unsigned char* out = data + done * rb;
    const unsigned char type = data[in];
    if (type > 4) {
      result = -1;
      break;
    }
    std::memmove(out, data + in + 1, static_cast<size_t>(rb));
    const unsigned char* up = done ? out - rb : nullptr;
    for (uint64_t x = 0; x < rb; x++) {
      int a = x ? out[x - 1] : 0;
      int b = up ? up[x] : 0;
      int c = (up && x) ? up[x - 1] : 0;
      int v = out[x];
      switch (type) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += quorvel::paeth(a, b, c); break;
        default: break;
      }
      out[x] = static_cast<unsigned char>(v);
    }
  }
  if (done) {
    const uint64_t rest = done * (rb + 1);
    std::memmove(data + done * rb, data + rest, static_cast<size_t>(len - rest));
    std::memset(data + len - done, last, static_cast<size_t>(done));
  }
  return result;
}
