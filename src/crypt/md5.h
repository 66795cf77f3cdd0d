// md5: the MD5 message digest (RFC 1321), one-shot and incremental.
//
// MD5 is long broken as a collision-resistant hash; it is here because the
// standard security handler of revisions 2 to 4 derives its keys with it.
// Nothing here allocates or fails: every length, including 0, is valid.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

constexpr size_t kMd5Size = 16;  // digest bytes

// Incremental state. Zero-initialising it is not enough: call md5_init.
struct md5_ctx {
  uint32_t h[4];            // chaining value
  uint64_t total;           // bytes absorbed so far
  unsigned char block[64];  // the pending partial block
  size_t used;              // bytes of block in use (0..63)
};

// Starts a new digest.
void md5_init(md5_ctx* c);

// Absorbs n bytes at data (data may be null when n is 0). Feeding a message
// in any number of pieces gives the same digest as feeding it at once.
void md5_update(md5_ctx* c, const void* data, size_t n);

// Writes the 16-byte digest of everything absorbed since md5_init to out.
// The context is finished afterwards: md5_init it again before reuse.
void md5_final(md5_ctx* c, unsigned char out[kMd5Size]);

// The digest of n bytes at data in one call.
void md5(const void* data, size_t n, unsigned char out[kMd5Size]);

}  // namespace quorvel
