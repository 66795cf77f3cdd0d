// DEFLATE compression (RFC 1951) of a whole byte range in one call, as a
// zlib stream (RFC 1950: two header bytes, the DEFLATE data, the Adler-32 of
// the input) or as raw DEFLATE data, appended to a growable container.
//
// Contract shared by every compressing call:
// - src, n: the input, n bytes at src (src may be null only when n is 0).
//   Any size is accepted, also beyond 4 GiB.
// - level: the effort, from deflate_level_stored (0: stored blocks only, no
//   compression) through deflate_level_fastest (1) to deflate_level_best
//   (9); deflate_level_default (6) is the balance meant for PDF content.
//   A negative level selects the default, one above 9 means 9. Every level
//   finds repeats with a hash-chain matcher (levels 4 and up with lazy
//   matching), cuts the input into blocks where its statistics change, and
//   sends each block as whichever of a dynamic Huffman block, a fixed
//   Huffman block or stored blocks is smallest.
// - out: the compressed bytes are appended after the out->size() bytes it
//   holds. The container grows geometrically; nothing before its original
//   end is touched.
// - The result is 0, or -1 when out is null, when src is null with n > 0, or
//   when memory runs out; after -1 the container has its original size and
//   content (but perhaps a larger capacity).
// - The output is a pure function of (input bytes, level, format): the same
//   on every run, thread and platform.
// - Size: the output never exceeds deflate_bound(n) bytes (raw data: that
//   less 6), since no block takes more room than storing it would.
// - Thread safety: no call shares mutable state with another; any number of
//   calls may run at once, on different containers.
// - Memory: a work area that grows with the input up to about 0.7 MB (the
//   hash chains and the parse of one block), released before returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

constexpr int deflate_level_stored = 0;
constexpr int deflate_level_fastest = 1;
constexpr int deflate_level_default = 6;
constexpr int deflate_level_best = 9;

// The most bytes a zlib stream of n input bytes can take at any level:
// n + n / 2048 + 22 (the input, block headers and padding, the zlib header
// and trailer). Raw DEFLATE data of n bytes takes at most 6 bytes less.
// For n below 2^63.
uint64_t deflate_bound(uint64_t n);

// Appends the zlib stream of the input to *out (contract above).
int deflate_compress(const void* src, size_t n, int level, std::string* out);
int deflate_compress(const void* src, size_t n, int level, std::vector<unsigned char>* out);

// Appends the raw DEFLATE data of the input, without the zlib header and
// trailer, to *out (contract above).
int deflate_compress_raw(const void* src, size_t n, int level, std::string* out);
int deflate_compress_raw(const void* src, size_t n, int level, std::vector<unsigned char>* out);

// The Adler-32 checksum (RFC 1950, 9) of n more bytes at data, continuing
// from `adler` (start with 1, the checksum of no bytes). data may be null
// when n is 0.
uint32_t deflate_adler32(uint32_t adler, const void* data, size_t n);

}  // namespace quorvel
