// libFuzzer target for the text layer's decoders and the word wrap.
// Arbitrary bytes are decoded as a literal string body, a hexadecimal string
// body, a text string and UTF-8, into exact-size heap arrays (so that a
// write past one shows under the address sanitizer), and checked:
// - no decoder gives more items than it reads bytes, and a short array
//   receives exactly the first items of the whole result;
// - decoded characters are Unicode scalar values;
// - UTF-8 without replacements re-encodes to the very input, and the
//   re-encoding of any decode decodes to the same characters;
// - the decoded text, wrapped with advances taken from the input, gives
//   ordered lines inside the text, with widths that are the sums of their
//   advances and never wider than the limit unless they hold one character.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "text/encoding.h"
#include "text/layout.h"
#include "text/pdf_string.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

template <typename T>
using decoder = size_t (*)(const char*, size_t, T*, size_t);

// Decodes into an exact-size array, then into one of half the size, and
// checks the two against each other. Returns the full result.
template <typename T>
std::vector<T> decode_checked(decoder<T> f, const char* s, size_t n) {
  const size_t count = f(s, n, nullptr, 0);
  if (count > n) fail();
  std::unique_ptr<T[]> full(new T[count ? count : 1]);
  if (f(s, n, full.get(), count) != count) fail();
  const size_t half = count / 2;
  std::unique_ptr<T[]> part(new T[half ? half : 1]);
  if (f(s, n, part.get(), half) != count) fail();
  if (half && std::memcmp(full.get(), part.get(), half * sizeof(T)) != 0) fail();
  return std::vector<T>(full.get(), full.get() + count);
}

void check_scalar_values(const std::vector<uint32_t>& cps) {
  for (uint32_t cp : cps)
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail();
}

void check_utf8(const char* s, size_t n) {
  std::vector<uint32_t> cps = decode_checked<uint32_t>(quorvel::txt_utf8_decode, s, n);
  check_scalar_values(cps);
  std::vector<char> again;
  bool replaced = false;
  for (uint32_t cp : cps) {
    char b[4];
    size_t len = quorvel::txt_utf8_encode(cp, b);
    again.insert(again.end(), b, b + len);
    if (cp == quorvel::kTxtReplacement) replaced = true;
  }
  if (!replaced && (again.size() != n || (n && std::memcmp(again.data(), s, n) != 0))) fail();
  std::vector<uint32_t> back =
      decode_checked<uint32_t>(quorvel::txt_utf8_decode, again.data(), again.size());
  if (back != cps) fail();
}

void check_wrap(const std::vector<uint32_t>& cps, const uint8_t* data, size_t size) {
  if (size == 0) return;
  std::vector<double> adv(cps.size());
  for (size_t i = 0; i < cps.size(); i++) adv[i] = (data[i % size] % 16) * 0.5;
  const double max_width = (data[0] % 32) * 0.75;
  const size_t count = quorvel::txt_wrap(cps.data(), adv.data(), cps.size(), max_width, nullptr, 0);
  if (count > 2 * cps.size() + 1) fail();
  std::unique_ptr<quorvel::txt_line[]> lines(new quorvel::txt_line[count ? count : 1]);
  if (quorvel::txt_wrap(cps.data(), adv.data(), cps.size(), max_width, lines.get(), count) != count)
    fail();
  size_t prev_end = 0;
  for (size_t k = 0; k < count; k++) {
    const quorvel::txt_line& l = lines[k];
    if (l.begin < prev_end || l.end < l.begin || l.end > cps.size()) fail();
    double w = 0;
    for (size_t i = l.begin; i < l.end; i++) {
      if (cps[i] == '\n' || cps[i] == '\r') fail();
      w += adv[i];
    }
    if (w != l.width && (w - l.width > 1e-6 || l.width - w > 1e-6)) fail();
    if (l.end - l.begin > 1 && l.width > max_width + 1e-9) fail();
    prev_end = l.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: the decoders must not read past it.
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const char* s = copy.get();

  decode_checked<char>(quorvel::txt_literal_body, s, size);
  decode_checked<char>(quorvel::txt_hex_body, s, size);
  std::vector<uint32_t> text = decode_checked<uint32_t>(quorvel::txt_text_decode, s, size);
  check_scalar_values(text);
  check_utf8(s, size);
  check_wrap(text, data, size);
  return 0;
}
