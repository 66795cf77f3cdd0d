// Writing DEFLATE blocks (RFC 1951, 3.2): the symbol tables shared with the
// parser, the bit writer over a growable container, and the block writer that
// sends a parsed stretch of input as whichever block type is smallest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

constexpr unsigned deflate_min_match = 3;
constexpr unsigned deflate_max_match = 258;
constexpr unsigned deflate_window = 32768;  // the farthest distance
constexpr unsigned deflate_num_litlen = 288;
constexpr unsigned deflate_num_dist = 32;

// The length and distance symbols of RFC 1951, 3.2.5: their first value and
// the number of extra bits that follow them.
inline constexpr uint16_t deflate_len_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t deflate_len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t deflate_dist_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t deflate_dist_extra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                   4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                   9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Symbol lookup, built at compile time: the length symbol (0 to 28, sent as
// literal/length symbol 257 + it) of every match length, and the distance
// symbol (0 to 29) of every distance through deflate_dist_sym().
struct deflate_tables {
  uint8_t len_sym[deflate_max_match + 1];
  uint8_t dist_sym[512];  // distance d - 1 below 256, then 256 + ((d - 1) >> 7)
  constexpr deflate_tables() : len_sym(), dist_sym() {
    unsigned s = 0;
    for (unsigned len = 3; len <= deflate_max_match; len++) {
      while (s < 28 && deflate_len_base[s + 1] <= len) s++;
      len_sym[len] = static_cast<uint8_t>(s);
    }
    s = 0;
    for (unsigned d = 0; d < 256; d++) {
      while (s < 29 && deflate_dist_base[s + 1] <= d + 1) s++;
      dist_sym[d] = static_cast<uint8_t>(s);
    }
    for (unsigned i = 2; i < 256; i++) {
      while (s < 29 && deflate_dist_base[s + 1] <= (i << 7) + 1) s++;
      dist_sym[256 + i] = static_cast<uint8_t>(s);
    }
  }
};
inline constexpr deflate_tables deflate_symbol_tables{};

// Distance symbol of a distance of 1 to 32768.
inline unsigned deflate_dist_sym(unsigned dist) {
  const unsigned d = dist - 1;
  return deflate_symbol_tables.dist_sym[d < 256 ? d : 256 + (d >> 7)];
}

// One step of a block's parse: `litrun` literals, the next input bytes in
// order, then, when len is not 0, a match of len bytes (3 to 258) at distance
// dist (1 to 32768).
struct deflate_seq {
  uint32_t litrun;
  uint16_t len;
  uint16_t dist;
};

// Where the compressed bytes go: a growable byte container behind one call
// that resizes it to n bytes, keeping the first ones, and returns its first
// byte (it may throw std::bad_alloc or std::length_error).
struct deflate_sink {
  void* container;
  unsigned char* (*resize)(void* container, size_t n);
};

// A stream being written: the container, the number of its bytes that hold
// output, and the bits not yet completing a byte (fewer than 8 between calls).
struct deflate_writer {
  deflate_sink sink;
  size_t len;
  uint64_t bits;
  unsigned nbits;
};

// Appends n bytes; requires a byte boundary (nbits == 0).
void deflate_write_bytes(deflate_writer* w, const void* src, size_t n);

// Sends the input range [begin, end) as stored blocks (of at most 65535
// bytes each, one empty block when the range is empty); `final` marks the
// last of them as the stream's final block.
void deflate_write_stored(deflate_writer* w, const unsigned char* begin, const unsigned char* end,
                          bool final);

// Sends the input range [begin, end) of at most 2^24 bytes, parsed into
// seqs[0, nseq) (which cover it exactly), as one block: a dynamic or fixed
// Huffman block, or stored blocks when that is smaller, whichever takes
// fewest bits, counted exactly. lit_freq[0, 286) and dist_freq[0, 30) are
// the parse's literal/length and distance symbol counts (the end-of-block
// symbol is added here).
void deflate_write_block(deflate_writer* w, const unsigned char* begin, const unsigned char* end,
                         const deflate_seq* seqs, size_t nseq, const uint32_t* lit_freq,
                         const uint32_t* dist_freq, bool final);

// Completes the last byte with zero bits.
void deflate_write_align(deflate_writer* w);

}  // namespace quorvel
