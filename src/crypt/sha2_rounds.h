// sha2_rounds: the compression function shared by SHA-256 and SHA-512 (and
// so SHA-384). FIPS 180-4 sections 6.2.2 and 6.4.2 are one algorithm on
// different words: 32-bit words and 64 rounds, or 64-bit words and 80; only
// the round constants and the rotation amounts differ, which a variant type
// supplies:
//   using word = uint32_t or uint64_t;
//   static constexpr int rounds;
//   static const word* constants();    the round constants K
//   static word Sigma0(word), Sigma1(word), sigma0(word), sigma1(word);
#pragma once

#include <cstddef>

namespace quorvel {

template <class W>
constexpr W sha2_rotr(W x, int s) {
  return (x >> s) | (x << (8 * sizeof(W) - s));
}

// Compresses one block (16 big-endian words) into the chaining value h.
template <class Variant>
void sha2_compress(typename Variant::word h[8], const unsigned char* block) {
  using W = typename Variant::word;
  W w[Variant::rounds];
  for (int i = 0; i < 16; ++i) {
    W v = 0;
    for (size_t b = 0; b < sizeof(W); ++b) v = W(v << 8) | block[sizeof(W) * i + b];
    w[i] = v;
  }
  for (int i = 16; i < Variant::rounds; ++i)
    w[i] = w[i - 16] + Variant::sigma0(w[i - 15]) + w[i - 7] + Variant::sigma1(w[i - 2]);
  const W* k = Variant::constants();
  W a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], x = h[7];
  for (int i = 0; i < Variant::rounds; ++i) {
    const W t1 = x + Variant::Sigma1(e) + ((e & f) ^ (~e & g)) + k[i] + w[i];
    const W t2 = Variant::Sigma0(a) + ((a & b) ^ (a & c) ^ (b & c));
    x = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const W v[8] = {a, b, c, d, e, f, g, x};
  for (int i = 0; i < 8; ++i) h[i] += v[i];
}

}  // namespace quorvel
