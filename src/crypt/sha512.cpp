// SHA-512 and SHA-384 after FIPS 180-4 sections 6.4 and 6.5: 128-byte blocks,
// an 80-word schedule of 64-bit words, the length in bits appended as a
// 128-bit big-endian number.
#include "crypt/sha512.h"

#include <cstring>

#include "crypt/hash_blocks.h"
#include "crypt/sha2_rounds.h"

namespace quorvel {
namespace {

// The first 64 bits of the fractional parts of the cube roots of the first
// 80 primes.
constexpr uint64_t kK[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Plugs the 64-bit word type, round constants and rotation amounts into sha2_compress, which takes
// everything that sets SHA-512 apart from SHA-256 from here.
struct sha512_variant {
  using word = uint64_t;
  // Sizes the message schedule in sha2_compress and bounds its reads of constants(), so it must
  // equal the number of entries in kK.
  static constexpr int rounds = 80;
  static const word* constants() { return kK; }
  // Sigma0 and Sigma1 mix the working variables a and e in each round. Rotation amounts must stay
  // within 1 to 63, because sha2_rotr would shift by the full word width for 0, which is
  // undefined.
  static word Sigma0(word x) { return sha2_rotr(x, 28) ^ sha2_rotr(x, 34) ^ sha2_rotr(x, 39); }
  static word Sigma1(word x) { return sha2_rotr(x, 14) ^ sha2_rotr(x, 18) ^ sha2_rotr(x, 41); }
  // sigma0 and sigma1 expand the 16 message words to 80. Their last term is a plain shift, not a
  // rotation, so those bits drop out.
  static word sigma0(word x) { return sha2_rotr(x, 1) ^ sha2_rotr(x, 8) ^ (x >> 7); }
  static word sigma1(word x) { return sha2_rotr(x, 19) ^ sha2_rotr(x, 61) ^ (x >> 6); }
};

// Folds one 128-byte block (16 words of 8 bytes) into h in place.
void compress(uint64_t h[8], const unsigned char* block) {
  sha2_compress<sha512_variant>(h, block);
}

// Taking the array by reference keeps its size in the type, so sizeof init is 64 bytes; a pointer
// would copy only 8. The block buffer needs no clearing, since used = 0 marks it empty.
void start(sha512_ctx* c, const uint64_t (&init)[8]) {
  std::memcpy(c->h, init, sizeof init);
  c->total = 0;
  c->used = 0;
}

// Ends the message and writes the first n bytes of the chaining value.
void finish(sha512_ctx* c, unsigned char* out, size_t n) {
  // Padding and the length go through compress too, so h holds the digest only after this call.
  hash_finish(c->block, &c->used, c->total, 16, true,
              [c](const unsigned char* b) { compress(c->h, b); });
  // Emits each word most significant byte first: i = 0 shifts h[0] by 56, i = 9 shifts h[1] by 48.
  // With n = 48 the loop ends in h[5], leaving h[6] and h[7] out.
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<unsigned char>(c->h[i / 8] >> (56 - 8 * (i % 8)));
}

}  // namespace

void sha512_init(sha512_ctx* c) {
  static constexpr uint64_t kInit[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                        0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                        0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  start(c, kInit);
}

void sha384_init(sha512_ctx* c) {
  // Because these differ from the SHA-512 values, a SHA-384 digest is not a prefix of the SHA-512
  // digest of the same data.
  static constexpr uint64_t kInit[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                        0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                        0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  start(c, kInit);
}

// Serves both digests, as they differ only in initial values and output length.
void sha512_update(sha512_ctx* c, const void* data, size_t n) {
  hash_absorb(c->block, &c->used, &c->total, data, n,
              [c](const unsigned char* b) { compress(c->h, b); });
}

void sha512_final(sha512_ctx* c, unsigned char out[kSha512Size]) { finish(c, out, kSha512Size); }

void sha384_final(sha512_ctx* c, unsigned char out[kSha384Size]) { finish(c, out, kSha384Size); }

void sha512(const void* data, size_t n, unsigned char out[kSha512Size]) {
  hash_once(sha512_init, sha512_update, sha512_final, data, n, out);
}

void sha384(const void* data, size_t n, unsigned char out[kSha384Size]) {
  // The final must be the SHA-384 one: sha512_final would write 64 bytes into a 48-byte out.
  hash_once(sha384_init, sha512_update, sha384_final, data, n, out);
}

}  // namespace quorvel
