// rc4: the RC4 stream cipher (the "V2" crypt method of PDF and the cipher of
// the security handler's revisions 2 to 4). Encrypting and decrypting are
// the same operation: the key stream is XORed onto the data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

constexpr size_t kRc4MaxKey = 256;  // key bytes; the least is 1

// The cipher state: a permutation of the 256 byte values and two indexes.
struct rc4_state {
  unsigned char s[256];
  unsigned char i, j;
};

// Runs the key schedule. Returns false, leaving *st as it was, when key_len
// is 0 or over 256 (those keys have no schedule); true otherwise.
bool rc4_init(rc4_state* st, const unsigned char* key, size_t key_len);

// XORs the next n key-stream bytes onto in and writes the result to out.
// out may be in (in place) but must not otherwise overlap it. Successive
// calls continue the key stream, so a message may be processed in pieces.
void rc4_apply(rc4_state* st, const unsigned char* in, unsigned char* out, size_t n);

// A whole message under a fresh key: rc4_init then rc4_apply. Returns false,
// writing nothing, when the key length is not 1..256.
bool rc4(const unsigned char* key, size_t key_len, const unsigned char* in, unsigned char* out,
         size_t n);

}  // namespace quorvel
