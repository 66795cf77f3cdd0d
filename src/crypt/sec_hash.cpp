// The revision 5 and 6 password hashes. The revision 6 rounds build the
// repeated block once per round in a stack buffer sized for the longest
// inputs (64 copies of 127 + 64 + 48 bytes) and encrypt it in place.
#include "crypt/sec_hash.h"

#include <cstring>

#include "crypt/aes.h"
#include "crypt/sha256.h"
#include "crypt/sha512.h"

namespace quorvel {
namespace {

constexpr size_t kMaxDigest = 64;
constexpr size_t kRepeat = 64;
constexpr size_t kMaxRound = kSecMaxPassword + kMaxDigest + kSecUserData;

}  // namespace

void sec_hash(int revision, const unsigned char* pw, size_t pw_len,
              const unsigned char salt[kSecSalt], const unsigned char* udata, size_t udata_len,
              unsigned char out[32]) {
  if (pw_len > kSecMaxPassword) pw_len = kSecMaxPassword;
  if (udata_len > kSecUserData) udata_len = kSecUserData;
  unsigned char k[kMaxDigest];
  size_t k_len = kSha256Size;
  sha256_ctx c;
  sha256_init(&c);
  sha256_update(&c, pw, pw_len);
  sha256_update(&c, salt, kSecSalt);
  sha256_update(&c, udata, udata_len);
  sha256_final(&c, k);
  if (revision == 5) {
    std::memcpy(out, k, 32);
    return;
  }

  static_assert(kRepeat % kAesBlock == 0, "64 copies of anything fill whole AES blocks");
  unsigned char e[kRepeat * kMaxRound];
  for (unsigned round = 0;; ++round) {
    // K1: password, digest and user data, 64 times.
    const size_t one = pw_len + k_len + udata_len;
    if (pw_len) std::memcpy(e, pw, pw_len);
    std::memcpy(e + pw_len, k, k_len);
    if (udata_len) std::memcpy(e + pw_len + k_len, udata, udata_len);
    for (size_t i = 1; i < kRepeat; ++i) std::memcpy(e + i * one, e, one);
    const size_t e_len = kRepeat * one;

    aes_enc_key key;
    aes_enc_init(&key, k, 16);
    aes_cbc_encrypt(&key, k + 16, e, e, e_len);

    // The first 16 bytes as a 128-bit number modulo 3: since 256 = 1 mod 3,
    // that is the sum of the bytes modulo 3.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += e[i];
    switch (sum % 3) {
      case 0:
        sha256(e, e_len, k);
        k_len = kSha256Size;
        break;
      case 1:
        sha384(e, e_len, k);
        k_len = kSha384Size;
        break;
      default:
        sha512(e, e_len, k);
        k_len = kSha512Size;
        break;
    }
    // Stop after at least 64 rounds (round counts from 0) once the last byte
    // of E is no greater than the round count minus 32.
    if (round >= 63 && e[e_len - 1] <= round + 1 - 32) break;
  }
  std::memcpy(out, k, 32);
}

}  // namespace quorvel
