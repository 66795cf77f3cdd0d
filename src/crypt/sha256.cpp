// SHA-256 after FIPS 180-4 section 6.2: 64-byte blocks, a 64-word message
// schedule, the message length in bits appended big-endian.
#include "crypt/sha256.h"

#include <cstring>

#include "crypt/hash_blocks.h"
#include "crypt/sha2_rounds.h"

namespace quorvel {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The SHA-256 half of sha2_compress, passed as a template argument and never instantiated. The
// unsigned 32-bit word matters: the additions in the rounds rely on wrapping modulo 2^32.
struct sha256_variant {
  using word = uint32_t;
  // This also sizes the message schedule and bounds the reads of kK, so it must match the table's
  // 64 entries.
  static constexpr int rounds = 64;
  static const word* constants() { return kK; }
  static word Sigma0(word x) { return sha2_rotr(x, 2) ^ sha2_rotr(x, 13) ^ sha2_rotr(x, 22); }
  static word Sigma1(word x) { return sha2_rotr(x, 6) ^ sha2_rotr(x, 11) ^ sha2_rotr(x, 25); }
  // The last term of the two small sigmas is a plain shift, not a rotation: the low bits drop out.
  // Sigma0 and Sigma1 rotate in all three terms.
  static word sigma0(word x) { return sha2_rotr(x, 7) ^ sha2_rotr(x, 18) ^ (x >> 3); }
  static word sigma1(word x) { return sha2_rotr(x, 17) ^ sha2_rotr(x, 19) ^ (x >> 10); }
};

// Updates h in place from exactly 64 bytes, read one at a time, so block needs no alignment.
void compress(uint32_t h[8], const unsigned char* block) {
  sha2_compress<sha256_variant>(h, block);
}

}  // namespace

void sha256_init(sha256_ctx* c) {
  static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // The block bytes stay uninitialised, which is fine because used = 0 marks none of them as
  // pending.
  std::memcpy(c->h, kInit, sizeof kInit);
  c->total = 0;
  c->used = 0;
}

void sha256_update(sha256_ctx* c, const void* data, size_t n) {
  hash_absorb(c->block, &c->used, &c->total, data, n,
              [c](const unsigned char* b) { compress(c->h, b); });
}

void sha256_final(sha256_ctx* c, unsigned char out[kSha256Size]) {
  // This has to come before the loop below reads c->h, since the closing blocks still pass through
  // compress and change it.
  hash_finish(c->block, &c->used, c->total, 8, true,
              [c](const unsigned char* b) { compress(c->h, b); });
  // Each word goes out highest byte first whatever the machine's byte order: 0x6a09e667 becomes 6a
  // 09 e6 67.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<unsigned char>(c->h[i] >> (24 - 8 * j));
}

void sha256(const void* data, size_t n, unsigned char out[kSha256Size]) {
  hash_once(sha256_init, sha256_update, sha256_final, data, n, out);
}

}  // namespace quorvel
