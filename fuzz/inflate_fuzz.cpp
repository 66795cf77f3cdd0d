// libFuzzer target for the two decoders. Arbitrary bytes go to
// inflate_decompress as a zlib stream (with a few capacities and in counting
// mode) and, with the bytes per row taken from the first byte, to
// inflate_png_unfilter. Buffers are exact-size heap copies so that any access
// outside them shows under the address sanitizer, and the results are
// checked against each other:
// - every decode, at every capacity and in counting mode, gives the same
//   result, out_len and output bytes as the one-bit reference decoder of the
//   tests (the table-driven decoder must be indistinguishable from it);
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
#include "support/inflate_reference.h"

namespace {

unsigned char* const kCount = reinterpret_cast<unsigned char*>(UINTPTR_MAX);

[[noreturn]] void fail() { std::abort(); }

// A difference from the reference decoder is a decoder fault: stop right
// there, so that the input is kept as the reproducer.
[[noreturn]] void differs() { __builtin_trap(); }

struct decoded {
  int32_t result;
  uint64_t len;
  unsigned char* out;  // nullptr when counting
  std::unique_ptr<unsigned char[]> own;
};

// Decodes src with both decoders into buffers of cap bytes (or counts, with
// cap as the capacity limit) and traps on any difference; gives the
// library's outcome. Both buffers start with the same pattern and must end
// equal as a whole: the library writes exactly the bytes the reference
// writes, also on the way to a failure. The buffers are exact-size heap
// blocks, fresh ones or the two given (a wide pair kept across inputs, which
// saves mapping fresh pages for every input).
decoded decode_into(const unsigned char* src, size_t n, uint64_t cap, bool counting = false,
                    unsigned char* lib_buf = nullptr, unsigned char* ref_buf = nullptr) {
  decoded d{0, 7, nullptr, nullptr};
  std::unique_ptr<unsigned char[]> ref_own;
  unsigned char* dst = kCount;
  unsigned char* ref_dst = kCount;
  if (!counting) {
    if (!lib_buf) {
      d.own.reset(new unsigned char[cap ? cap : 1]);
      ref_own.reset(new unsigned char[cap ? cap : 1]);
      lib_buf = d.own.get();
      ref_buf = ref_own.get();
    }
    std::memset(lib_buf, 0xA5, cap);
    std::memset(ref_buf, 0xA5, cap);
    dst = d.out = lib_buf;
    ref_dst = ref_buf;
  }
  d.result = inflate_decompress(src, n, dst, cap, &d.len);
  uint64_t ref_len = 7;
  const int32_t ref_result = qtest::reference_inflate(src, n, ref_dst, cap, &ref_len);
  if (d.result != ref_result || d.len != ref_len) differs();
  if (!counting && cap && std::memcmp(dst, ref_dst, cap) != 0) differs();
  if (d.result != 0 && d.len != 0) fail();
  if (!counting && d.result == 0 && d.len > cap) fail();
  return d;
}

constexpr uint64_t kWide = 1u << 20;

void fuzz_inflate(const uint8_t* data, size_t size) {
  std::unique_ptr<unsigned char[]> src(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(src.get(), data, size);

  decoded count = decode_into(src.get(), size, 0, true);
  const int32_t count_result = count.result;
  const uint64_t counted = count.len;
  // The capacity limit holds in counting mode too.
  if (decode_into(src.get(), size, (1u << 30) + 1, true).result != -1) fail();

  const uint64_t caps[] = {0, 1, 64, 4096};
  for (uint64_t cap : caps) {
    decoded d = decode_into(src.get(), size, cap);
    if (d.result == 0 && (count_result != 0 || d.len != counted)) fail();
  }
  static unsigned char* const wide_lib = new unsigned char[kWide];
  static unsigned char* const wide_ref = new unsigned char[kWide];
  decoded wide = decode_into(src.get(), size, kWide, false, wide_lib, wide_ref);
  if (wide.result == 0 && (count_result != 0 || wide.len != counted)) fail();
  if (count_result == 0 && counted <= (64u << 20)) {
    decoded exact = decode_into(src.get(), size, counted);
    if (exact.result != 0 || exact.len != counted) fail();
    if (wide.result == 0 && counted && std::memcmp(wide.out, exact.out, counted) != 0) fail();
    if (counted > 0 && decode_into(src.get(), size, counted - 1).result != -1) fail();
  }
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
  if (qtest::reference_png_unfilter(want.get(), n, row_bytes) != r) fail();
  if (n && std::memcmp(got.get(), want.get(), n) != 0) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_inflate(data, size);
  fuzz_unfilter(data, size);
  return 0;
}
