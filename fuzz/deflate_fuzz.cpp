// libFuzzer target for the compressor. The first byte picks the level (0 to
// 9) and the format (zlib stream or raw data), the second how the rest is
// laid out: as it is, or repeated, with or without a filler that puts the
// copies close to a window (32768 bytes) apart, which reaches the longest
// matches and the farthest distances. The data is compressed into both
// containers, which must get the same bytes within the documented bound, and
// inflate_decompress must give the data back exactly; for a zlib stream the
// trailer must be the data's Adler-32.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deflate/deflate.h"
#include "quorvel.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

std::vector<unsigned char> lay_out(const uint8_t* data, size_t n, unsigned mode) {
  std::vector<unsigned char> d(data, data + n);
  const unsigned copies = mode >> 2 & 3;
  if (!copies || n == 0) return d;
  std::vector<unsigned char> piece = d;
  if (mode & 1) {
    // A filler of a cheap pseudo-random sequence, so that the next copy
    // starts a little over or under 32768 bytes after the last one.
    const size_t target = 32768 - 16 + (mode >> 6 & 3) * 16;
    uint32_t x = 2463534242u ^ static_cast<uint32_t>(n);
    while (piece.size() < target) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      piece.push_back(static_cast<unsigned char>(x));
    }
  }
  for (unsigned k = 0; k < copies; k++) {
    d.insert(d.end(), piece.begin(), piece.end());
    if (mode & 2) d.push_back(static_cast<unsigned char>(k));  // a small change per copy
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int level = data[0] % 10;
  const bool raw = (data[0] / 10) % 2 != 0;
  const std::vector<unsigned char> in = lay_out(data + 2, size - 2, data[1]);

  std::vector<unsigned char> out;
  std::string as_string;
  const int r1 = raw ? quorvel::deflate_compress_raw(in.data(), in.size(), level, &out)
                     : quorvel::deflate_compress(in.data(), in.size(), level, &out);
  const int r2 = raw ? quorvel::deflate_compress_raw(in.data(), in.size(), level, &as_string)
                     : quorvel::deflate_compress(in.data(), in.size(), level, &as_string);
  if (r1 != 0 || r2 != 0) fail();
  if (out.size() != as_string.size() || std::memcmp(out.data(), as_string.data(), out.size()) != 0)
    fail();
  if (out.size() > quorvel::deflate_bound(in.size()) - (raw ? 6 : 0)) fail();

  std::vector<unsigned char> stream;
  if (raw) stream = {0x78, 0x01};
  stream.insert(stream.end(), out.begin(), out.end());
  // An exact-size heap block: any write past the data shows under the
  // address sanitizer.
  unsigned char* back = static_cast<unsigned char*>(std::malloc(in.size() ? in.size() : 1));
  if (!back) return 0;
  uint64_t n = 0;
  const int32_t rc = inflate_decompress(stream.data(), stream.size(), back, in.size(), &n);
  const bool same = rc == 0 && n == in.size() && (n == 0 || std::memcmp(back, in.data(), n) == 0);
  std::free(back);
  if (!same) fail();
  if (!raw) {
    const size_t m = out.size();
    const uint32_t trailer = uint32_t{out[m - 4]} << 24 | uint32_t{out[m - 3]} << 16 |
                             uint32_t{out[m - 2]} << 8 | out[m - 1];
    if (trailer != quorvel::deflate_adler32(1, in.data(), in.size())) fail();
  }
  return 0;
}
