// sha256: the SHA-256 message digest (FIPS 180-4), one-shot and incremental.
//
// The revision 5 and 6 security handlers hash with it, the revision 6 hash
// many times over, so the incremental form absorbs pieces without copying
// them first. Nothing here allocates or fails: every length is valid.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

constexpr size_t kSha256Size = 32;  // digest bytes

// Incremental state. Zero-initialising it is not enough: call sha256_init.
struct sha256_ctx {
  uint32_t h[8];            // chaining value
  uint64_t total;           // bytes absorbed so far
  unsigned char block[64];  // the pending partial block
  size_t used;              // bytes of block in use (0..63)
};

// Starts a new digest.
void sha256_init(sha256_ctx* c);

// Absorbs n bytes at data (data may be null when n is 0). Any split of a
// message into pieces gives the same digest.
void sha256_update(sha256_ctx* c, const void* data, size_t n);

// Writes the 32-byte digest of everything absorbed since sha256_init to out.
// The context is finished afterwards: sha256_init it again before reuse.
void sha256_final(sha256_ctx* c, unsigned char out[kSha256Size]);

// The digest of n bytes at data in one call.
void sha256(const void* data, size_t n, unsigned char out[kSha256Size]);

}  // namespace quorvel
