// sha512: the SHA-512 and SHA-384 message digests (FIPS 180-4), one-shot and
// incremental. SHA-384 is SHA-512 started from other initial values and cut
// to 48 bytes, so both share one context.
//
// The revision 6 security handler hashes with either, depending on the data.
// Nothing here allocates or fails: every length is valid.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

constexpr size_t kSha384Size = 48;  // digest bytes
constexpr size_t kSha512Size = 64;

// Incremental state of either digest. Zero-initialising it is not enough:
// call sha512_init or sha384_init, and finish with the matching final.
struct sha512_ctx {
  uint64_t h[8];             // chaining value
  uint64_t total;            // bytes absorbed so far
  unsigned char block[128];  // the pending partial block
  size_t used;               // bytes of block in use (0..127)
};

// Starts a new SHA-512 digest.
void sha512_init(sha512_ctx* c);

// Starts a new SHA-384 digest.
void sha384_init(sha512_ctx* c);

// Absorbs n bytes at data (data may be null when n is 0), for either digest.
// Any split of a message into pieces gives the same digest.
void sha512_update(sha512_ctx* c, const void* data, size_t n);

// Writes the 64-byte SHA-512 digest of everything absorbed since
// sha512_init. The context is finished afterwards.
void sha512_final(sha512_ctx* c, unsigned char out[kSha512Size]);

// Writes the 48-byte SHA-384 digest of everything absorbed since
// sha384_init. The context is finished afterwards.
void sha384_final(sha512_ctx* c, unsigned char out[kSha384Size]);

// The digests of n bytes at data in one call.
void sha512(const void* data, size_t n, unsigned char out[kSha512Size]);
void sha384(const void* data, size_t n, unsigned char out[kSha384Size]);

}  // namespace quorvel
