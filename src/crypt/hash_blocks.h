// hash_blocks: the block buffering shared by the Merkle-Damgard digests of
// this folder (MD5, SHA-256, SHA-512): bytes are gathered into whole blocks
// for the digest's compression function, and the message is ended with the
// 0x80 byte, zeros and the message length in bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvel {

// Absorbs n bytes at data: first completes the pending partial block
// (block[0..*used)), then compresses whole blocks straight from data, and
// keeps the rest as the new partial block. *total counts every byte.
template <size_t B, class Compress>
void hash_absorb(unsigned char (&block)[B], size_t* used, uint64_t* total, const void* data,
                 size_t n, Compress compress) {
  if (n == 0) return;  // data may be null then
  const unsigned char* p = static_cast<const unsigned char*>(data);
  *total += n;
  if (*used) {
    const size_t take = n < B - *used ? n : B - *used;
    std::memcpy(block + *used, p, take);
    *used += take;
    p += take;
    n -= take;
    if (*used < B) return;
    compress(block);
    *used = 0;
  }
  for (; n >= B; p += B, n -= B) compress(p);
  if (n) std::memcpy(block, p, n);
  *used = n;
}

// Ends the message: 0x80, zeros up to len_bytes before a block end, then the
// bit length of the total in len_bytes bytes (8 or 16), big- or
// little-endian. The length counts bits modulo 2^128, as the digests define.
template <size_t B, class Compress>
void hash_finish(unsigned char (&block)[B], size_t* used, uint64_t total, size_t len_bytes,
                 bool big_endian, Compress compress) {
  unsigned char tail[2 * B] = {0x80};
  const size_t room = B - len_bytes;  // where the length starts in a block
  const size_t pad = (*used < room ? room : B + room) - *used;
  unsigned char len[16] = {};  // little-endian bit count
  for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>((total << 3) >> (8 * i));
  len[8] = static_cast<unsigned char>(total >> 61);
  for (size_t i = 0; i < len_bytes; ++i)
    tail[pad + i] = big_endian ? len[len_bytes - 1 - i] : len[i];
  uint64_t ignored = 0;
  hash_absorb(block, used, &ignored, tail, pad + len_bytes, compress);
}

// A digest of one whole message through a digest's incremental functions.
template <class Ctx>
void hash_once(void (*init)(Ctx*), void (*update)(Ctx*, const void*, size_t),
               void (*final)(Ctx*, unsigned char*), const void* data, size_t n,
               unsigned char* out) {
  Ctx c;
  init(&c);
  update(&c, data, n);
  final(&c, out);
}

}  // namespace quorvel
