// libFuzzer target for the two decoders. Arbitrary bytes go to
// inflate_decompress as a zlib stream (with a few capacities and in counting
// mode) and, with the bytes per row taken from the first byte, to
// inflate_png_unfilter. Buffers are exact-size heap copies so that any access
// outside them shows under the address sanitizer, and the results are
// checked against each other:
// - a successful decode gives the counted size, and counting succeeds with
//   that size whenever a decode succeeds;
// - decoding into exactly the counted size succeeds, one byte less fails;
// - the unfilter matches the plain in-place model (cut each row's type byte
//   by moving the rest down, then unfilter the row) on every byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quorvel.h"

namespace {

unsigned char* const kCount = reinterpret_cast<unsigned char*>(UINTPTR_MAX);

[[noreturn]] void fail() { std::abort(); }

struct decoded {
  int32_t result;
  uint64_t len;
  std::unique_ptr<unsigned char[]> out;
};

decoded decode_into(const unsigned char* src, size_t n, uint64_t cap) {
  decoded d{0, 7, std::unique_ptr<unsigned char[]>(new unsigned char[cap ? cap : 1])};
  d.result = inflate_decompress(src, n, d.out.get(), cap, &d.len);
  if (d.result != 0 && d.len != 0) fail();
  if (d.result == 0 && d.len > cap) fail();
  return d;
}

void fuzz_inflate(const uint8_t* data, size_t size) {
  std::unique_ptr<unsigned char[]> src(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(src.get(), data, size);

  uint64_t counted = 7;
  const int32_t count_result = inflate_decompress(src.get(), size, kCount, 0, &counted);
  if (count_result != 0 && counted != 0) fail();

  const uint64_t caps[] = {0, 1, 64, 4096};
  for (uint64_t cap : caps) {
    decoded d = decode_into(src.get(), size, cap);
    if (d.result == 0 && (count_result != 0 || d.len != counted)) fail();
  }
  decoded wide = decode_into(src.get(), size, 1u << 20);
  if (wide.result == 0 && (count_result != 0 || wide.len != counted)) fail();
  if (count_result == 0 && counted <= (64u << 20)) {
    decoded exact = decode_into(src.get(), size, counted);
    if (exact.result != 0 || exact.len != counted) fail();
    if (wide.result == 0 && counted && std::memcmp(wide.out.get(), exact.out.get(), counted) != 0)
      fail();
    if (counted > 0 && decode_into(src.get(), size, counted - 1).result != -1) fail();
  }
}

int32_t model_unfilter(unsigned char* data, uint64_t len, int32_t row_bytes) {
  if (row_bytes <= 0) return -1;
  const uint64_t rb = static_cast<uint64_t>(row_bytes);
  if (len < rb + 1) return 0;
  const uint64_t rows = len / (rb + 1);
  for (uint64_t i = 0; i < rows; i++) {
    unsigned char* row = data + i * rb;
    const unsigned t = row[0];
    if (t > 4) return -1;
    for (uint64_t k = i * rb; k + 1 < len; k++) data[k] = data[k + 1];
    const unsigned char* up = i ? row - rb : nullptr;
    for (uint64_t x = 0; x < rb; x++) {
      const int a = x ? row[x - 1] : 0;
      const int b = up ? up[x] : 0;
      const int c = up && x ? up[x - 1] : 0;
      int pred = 0;
      if (t == 1) pred = a;
      if (t == 2) pred = b;
      if (t == 3) pred = (a + b) / 2;
      if (t == 4) {
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      row[x] = static_cast<unsigned char>(row[x] + pred);
    }
  }
  return 0;
}

void fuzz_unfilter(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // Bytes per row from the first byte: 0 tries the refusal, and the high
  // values stand for rows longer than the data.
  const int32_t row_bytes = data[0] < 250 ? data[0] % 64 : data[0] * 40;
  const size_t n = size - 1;
  std::unique_ptr<unsigned char[]> got(new unsigned char[n ? n : 1]);
  std::unique_ptr<unsigned char[]> want(new unsigned char[n ? n : 1]);
  if (n) {
    std::memcpy(got.get(), data + 1, n);
    std::memcpy(want.get(), data + 1, n);
  }
  const int32_t r = inflate_png_unfilter(got.get(), n, row_bytes);
  // The model is quadratic: keep it to inputs where that stays quick.
  if (n > 8192) return;
  if (model_unfilter(want.get(), n, row_bytes) != r) fail();
  if (n && std::memcmp(got.get(), want.get(), n) != 0) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_inflate(data, size);
  fuzz_unfilter(data, size);
  return 0;
}
