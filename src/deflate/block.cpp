// The block writer. Every block is costed three ways before a bit is
// written: as a dynamic Huffman block (its header included), with the fixed
// codes, and as stored blocks from the current bit position. The cheapest is
// sent, so a block never takes more room than storing it would, which is what
// makes the documented output bound hold.
//
// Bits go out least significant first through a 64-bit buffer that is
// written to memory 8 bytes at a time: after each flush fewer than 8 bits are
// pending, and between flushes at most 48 bits are added (three literals, or
// one match with its extra bits), so the buffer never overflows. Every 8-byte
// store may reach 7 bytes past the last output byte, so each write asks the
// container for its exact size plus 8 bytes and gives back the unused part.
#include "deflate/block.h"

#include <algorithm>
#include <cstring>

#include "deflate/huffman.h"

namespace quorvel {
namespace {

constexpr unsigned kNumLitLenUsed = 286;
constexpr unsigned kNumDistUsed = 30;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kNumPrecode = 19;
constexpr unsigned kMaxStored = 65535;
constexpr unsigned kSlack = 8;

constexpr uint8_t kPrecodeOrder[kNumPrecode] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

inline void store_le64(unsigned char* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

// The bits of one write, held in registers while a block is sent.
struct bit_out {
  uint64_t bits;
  unsigned nbits;
  unsigned char* out;

  void put(uint64_t v, unsigned n) {
    bits |= v << nbits;
    nbits += n;
  }
  void flush() {
    store_le64(out, bits);
    const unsigned whole = nbits >> 3;
    out += whole;
    bits >>= whole * 8;
    nbits &= 7;
  }
};

// Room for `bytes` more output bytes plus the store slack; the pending bits
// move into the returned writer.
bit_out begin_write(deflate_writer* w, size_t bytes, unsigned char** base) {
  *base = w->sink.resize(w->sink.container, w->len + bytes + kSlack);
  return bit_out{w->bits, w->nbits, *base + w->len};
}

void end_write(deflate_writer* w, const bit_out& b, const unsigned char* base) {
  w->len = static_cast<size_t>(b.out - base);
  w->bits = b.bits;
  w->nbits = b.nbits;
}

struct block_code {
  uint16_t lit_code[deflate_num_litlen];
  uint8_t lit_len[deflate_num_litlen];
  uint16_t dist_code[deflate_num_dist];
  uint8_t dist_len[deflate_num_dist];
};

// The fixed codes of RFC 1951, 3.2.6, made once (function-local statics are
// initialised exactly once even when several threads arrive together).
const block_code& fixed_code() {
  static const block_code code = [] {
    block_code c{};
    for (unsigned s = 0; s < deflate_num_litlen; s++)
      c.lit_len[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::fill(c.dist_len, c.dist_len + deflate_num_dist, uint8_t{5});
    deflate_canonical_codes(c.lit_len, deflate_num_litlen, c.lit_code);
    deflate_canonical_codes(c.dist_len, deflate_num_dist, c.dist_code);
    return c;
  }();
  return code;
}

// The description of a dynamic block's two codes: their lengths run-length
// coded with the code-length alphabet (16 repeats the previous length 3 to 6
// times, 17 and 18 give 3 to 10 and 11 to 138 zeros), which is itself sent
// with a Huffman code of at most 7 bits.
struct dynamic_header {
  unsigned hlit, hdist, hclen;
  uint8_t item[kNumLitLenUsed + kNumDistUsed];
  uint8_t extra[kNumLitLenUsed + kNumDistUsed];
  unsigned items;
  uint8_t pre_len[kNumPrecode];
  uint16_t pre_code[kNumPrecode];
  uint64_t bits;  // everything after the 3 bits of the block header
};

void build_header(const block_code& c, dynamic_header* h) {
  h->hlit = kNumLitLenUsed;
  while (h->hlit > 257 && c.lit_len[h->hlit - 1] == 0) h->hlit--;
  h->hdist = kNumDistUsed;
  while (h->hdist > 1 && c.dist_len[h->hdist - 1] == 0) h->hdist--;

  uint8_t lens[kNumLitLenUsed + kNumDistUsed];
  std::memcpy(lens, c.lit_len, h->hlit);
  std::memcpy(lens + h->hlit, c.dist_len, h->hdist);
  const unsigned total = h->hlit + h->hdist;
  unsigned n = 0;
  auto add = [&](unsigned sym, unsigned extra) {
    h->item[n] = static_cast<uint8_t>(sym);
    h->extra[n++] = static_cast<uint8_t>(extra);
  };
  for (unsigned i = 0; i < total;) {
    const uint8_t v = lens[i];
    unsigned run = 1;
    while (i + run < total && lens[i + run] == v) run++;
    i += run;
    if (v == 0) {
      for (; run >= 11; run -= std::min(run, 138u)) add(18, std::min(run, 138u) - 11);
      if (run >= 3) {
        add(17, run - 3);
        run = 0;
      }
    } else {
      add(v, 0);
      run--;
      for (; run >= 3; run -= std::min(run, 6u)) add(16, std::min(run, 6u) - 3);
    }
    for (; run > 0; run--) add(v, 0);
  }
  h->items = n;

  uint32_t freq[kNumPrecode] = {};
  for (unsigned k = 0; k < n; k++) freq[h->item[k]]++;
  deflate_code_lengths(freq, kNumPrecode, 7, h->pre_len);
  deflate_canonical_codes(h->pre_len, kNumPrecode, h->pre_code);
  h->hclen = kNumPrecode;
  while (h->hclen > 4 && h->pre_len[kPrecodeOrder[h->hclen - 1]] == 0) h->hclen--;

  uint64_t bits = 5 + 5 + 4 + 3 * h->hclen;
  for (unsigned s = 0; s < kNumPrecode; s++) bits += uint64_t{freq[s]} * h->pre_len[s];
  bits += 2 * freq[16] + 3 * freq[17] + 7 * freq[18];
  h->bits = bits;
}

void write_header(bit_out& b, const dynamic_header& h) {
  b.put(h.hlit - 257, 5);
  b.put(h.hdist - 1, 5);
  b.put(h.hclen - 4, 4);
  b.flush();
  for (unsigned k = 0; k < h.hclen; k++) {
    b.put(h.pre_len[kPrecodeOrder[k]], 3);
    b.flush();
  }
  static constexpr uint8_t kExtraBits[3] = {2, 3, 7};
  for (unsigned k = 0; k < h.items; k++) {
    const unsigned s = h.item[k];
    b.put(h.pre_code[s], h.pre_len[s]);
    if (s >= 16) b.put(h.extra[k], kExtraBits[s - 16]);
    b.flush();
  }
}

// The body of a Huffman block: the parse in the given codes, then the end of
// the block.
void write_symbols(bit_out& b, const block_code& c, const unsigned char* p, const deflate_seq* seqs,
                   size_t nseq) {
  for (size_t i = 0; i < nseq; i++) {
    uint32_t r = seqs[i].litrun;
    for (; r >= 3; r -= 3, p += 3) {
      b.put(c.lit_code[p[0]], c.lit_len[p[0]]);
      b.put(c.lit_code[p[1]], c.lit_len[p[1]]);
      b.put(c.lit_code[p[2]], c.lit_len[p[2]]);
      b.flush();
    }
    if (r) {
      for (; r; r--, p++) b.put(c.lit_code[*p], c.lit_len[*p]);
      b.flush();
    }
    const unsigned len = seqs[i].len;
    if (!len) continue;
    const unsigned dist = seqs[i].dist;
    const unsigned ls = deflate_symbol_tables.len_sym[len];
    const unsigned ds = deflate_dist_sym(dist);
    const unsigned lsym = 257 + ls;
    b.put(c.lit_code[lsym] | uint64_t{len - deflate_len_base[ls]} << c.lit_len[lsym],
          c.lit_len[lsym] + deflate_len_extra[ls]);
    b.put(c.dist_code[ds] | uint64_t{dist - deflate_dist_base[ds]} << c.dist_len[ds],
          c.dist_len[ds] + deflate_dist_extra[ds]);
    b.flush();
    p += len;
  }
  b.put(c.lit_code[kEndOfBlock], c.lit_len[kEndOfBlock]);
  b.flush();
}

// Bits of the range sent as stored blocks when nbits bits are pending: each
// block's 3 header bits, padding to a byte boundary (the first block's
// depends on nbits, the later ones start aligned), LEN and NLEN, the bytes.
uint64_t stored_bits(size_t len, unsigned nbits) {
  const uint64_t blocks = len ? (len + kMaxStored - 1) / kMaxStored : 1;
  const unsigned first_pad = (8 - (nbits + 3) % 8) % 8;
  return blocks * (3 + 32) + (blocks - 1) * 5 + first_pad + 8 * uint64_t{len};
}

}  // namespace

void deflate_write_bytes(deflate_writer* w, const void* src, size_t n) {
  unsigned char* base = w->sink.resize(w->sink.container, w->len + n);
  std::memcpy(base + w->len, src, n);
  w->len += n;
}

void deflate_write_stored(deflate_writer* w, const unsigned char* begin, const unsigned char* end,
                          bool final) {
  size_t len = static_cast<size_t>(end - begin);
  unsigned char* base;
  bit_out b = begin_write(w, stored_bits(len, w->nbits) / 8 + 1, &base);
  do {
    const unsigned part = static_cast<unsigned>(std::min<size_t>(len, kMaxStored));
    len -= part;
    b.put(final && len == 0 ? 1 : 0, 3);
    b.flush();
    if (b.nbits) {  // the partial byte is in memory already: keep it, padded
      b.out++;
      b.bits = 0;
      b.nbits = 0;
    }
    const unsigned char head[4] = {
        static_cast<unsigned char>(part), static_cast<unsigned char>(part >> 8),
        static_cast<unsigned char>(~part), static_cast<unsigned char>(~part >> 8)};
    std::memcpy(b.out, head, 4);
    if (part) std::memcpy(b.out + 4, begin, part);
    b.out += 4 + part;
    begin += part;
  } while (len);
  end_write(w, b, base);
}

void deflate_write_block(deflate_writer* w, const unsigned char* begin, const unsigned char* end,
                         const deflate_seq* seqs, size_t nseq, const uint32_t* lit_freq,
                         const uint32_t* dist_freq, bool final) {
  uint32_t lf[deflate_num_litlen] = {};
  uint32_t df[deflate_num_dist] = {};
  std::memcpy(lf, lit_freq, kNumLitLenUsed * sizeof *lf);
  std::memcpy(df, dist_freq, kNumDistUsed * sizeof *df);
  lf[kEndOfBlock] = 1;

  block_code dyn;
  deflate_code_lengths(lf, kNumLitLenUsed, 15, dyn.lit_len);
  deflate_code_lengths(df, kNumDistUsed, 15, dyn.dist_len);
  std::fill(dyn.lit_len + kNumLitLenUsed, dyn.lit_len + deflate_num_litlen, uint8_t{0});
  std::fill(dyn.dist_len + kNumDistUsed, dyn.dist_len + deflate_num_dist, uint8_t{0});
  dynamic_header h;
  build_header(dyn, &h);

  const block_code& fix = fixed_code();
  // Sums in 32 bits (a block has far fewer than 2^27 symbols), which the
  // compiler turns into vector code.
  uint32_t extra = 0, dyn_sum = 0, fix_sum = 0;
  for (unsigned s = 0; s < kNumLitLenUsed; s++) {
    dyn_sum += lf[s] * dyn.lit_len[s];
    fix_sum += lf[s] * fix.lit_len[s];
  }
  for (unsigned s = 0; s < 29; s++) extra += lf[257 + s] * deflate_len_extra[s];
  for (unsigned s = 0; s < kNumDistUsed; s++) {
    dyn_sum += df[s] * dyn.dist_len[s];
    fix_sum += df[s] * fix.dist_len[s];
    extra += df[s] * deflate_dist_extra[s];
  }
  const uint64_t dyn_bits = 3 + h.bits + uint64_t{dyn_sum} + extra;
  const uint64_t fix_bits = 3 + uint64_t{fix_sum} + extra;
  const size_t len = static_cast<size_t>(end - begin);
  const uint64_t store_bits = stored_bits(len, w->nbits);

  if (store_bits <= std::min(dyn_bits, fix_bits)) {
    deflate_write_stored(w, begin, end, final);
    return;
  }
  const bool use_fixed = fix_bits <= dyn_bits;
  unsigned char* base;
  bit_out b = begin_write(w, (w->nbits + std::min(dyn_bits, fix_bits) + 7) / 8, &base);
  b.put(final ? 1 : 0, 1);
  b.put(use_fixed ? 1 : 2, 2);
  if (use_fixed) {
    write_symbols(b, fix, begin, seqs, nseq);
  } else {
    deflate_canonical_codes(dyn.lit_len, deflate_num_litlen, dyn.lit_code);
    deflate_canonical_codes(dyn.dist_len, deflate_num_dist, dyn.dist_code);
    write_header(b, h);
    write_symbols(b, dyn, begin, seqs, nseq);
  }
  end_write(w, b, base);
}

void deflate_write_align(deflate_writer* w) {
  if (!w->nbits) return;
  unsigned char* base;
  bit_out b = begin_write(w, 1, &base);
  b.flush();
  b.out++;
  b.bits = 0;
  b.nbits = 0;
  end_write(w, b, base);
}

}  // namespace quorvel
