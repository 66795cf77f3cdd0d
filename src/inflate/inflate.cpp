// zlib (RFC 1950) / DEFLATE (RFC 1951) decoding into a caller's buffer, in
// one call, without a sliding window: back-references are copied from the
// output itself, so the whole decoded data must fit the buffer.
//
// The decoder is lenient: the first malformed block or code ends decoding and
// the call succeeds with what was produced up to there. It fails only for a
// bad header, input that ends before the final block is complete, and output
// that would not fit.
//
// How the results stay exact while decoding several bits per step
// ----------------------------------------------------------------
// The outcome of a call is defined by a canonical decoder that takes one bit
// at a time and gives up the moment it needs a bit the input no longer has.
// This decoder keeps up to 63 bits in a 64-bit buffer and resolves a code
// with one table lookup, so it has to account for input ends itself:
// - Every step knows how many bits it consumes; it ends the call as out of
//   input exactly when fewer bits are left (in the buffer plus the unread
//   bytes) than the one-bit decoder would have asked for.
// - A bit pattern that is no code (the unused part of an incomplete code)
//   makes the one-bit decoder read 15 bits before it gives up, so it is
//   malformed data when 15 bits are left and an input end otherwise.
// - Output is written only after a whole literal or match has been decoded
//   and checked, byte for byte what the one-bit decoder writes. In the
//   caller's buffer nothing after the end of the match changes (the buffer
//   holds nothing else); a string's spare bytes past the decoded end may
//   get any values on the way, since the string is cut back to the decoded
//   size.
// The inner loop runs without any of these checks while at least 16 input
// bytes and room for a longest match and 16 bytes more are left (a refill
// then holds 56 bits, more than the 48 one literal/length plus distance can
// need, and a step has input for its two refills); the careful path with
// every check handles the rest.
//
// Two readings share the block decoder: inflate_decompress, into the
// caller's fixed buffer with the results its header documents, and
// flate_decode (flate.h), the document's reading, which grows a string as it
// decodes and keeps what was decoded from a stream that ends before its
// final block (form-filling programs end streams with a sync flush), telling
// that apart from damaged data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "inflate/flate.h"
#include "inflate/limited_output.h"
#include "quorvel.h"

namespace quorvel {
namespace {

constexpr uint64_t kMaxCap = 1ull << 30;
constexpr int kMaxBits = 15;
constexpr int kMaxLCodes = 286;
constexpr int kMaxDCodes = 30;
constexpr int kFixLCodes = 288;
constexpr unsigned kMaxMatch = 258;

// Most bits resolved by one lookup; a table is no wider than its longest
// code, since a narrower one is cheaper to build (which counts for the many
// small streams of a PDF file). Longer codes (rare by construction: a code
// longer than k bits stands for a symbol seen less than once in 2^k) finish
// with a canonical walk.
constexpr int kLenRoot = 10;
constexpr int kDistRoot = 8;
constexpr int kClenRoot = 7;  // code-length codes are at most 7 bits long

// A canonical Huffman code: counts[n] codes of length n (counts[0]: symbols
// without a code) and the used symbols ordered by length, then value (sorted
// only when some code is longer than its table's root: only the walk reads
// them).
struct code_table {
  uint16_t* counts;
  uint16_t* symbols;
};

// Lookup entry: bits 0-5 the bits one lookup takes in all (the code, and for
// a length or distance its extra bits too), bit 7 set for the kinds that end
// the fast loop's common paths (k_eob and those after it), bits 8-11 the
// length of the code alone, bits 12-15 the kind, bits 16-30 the value (a
// literal byte, the base of a length or distance, a code-length symbol), bit
// 31 set for a literal byte. With both bit counts in the entry, the fast loop
// drops a length or distance with its extra bits in one shift; with the two
// flags, it tells the kinds apart with one bit test each.
enum entry_kind : uint32_t {
  k_base = 0,     // length or distance: base and number of extra bits
  k_lit = 1,      // literal byte, or a code-length symbol
  k_eob = 2,      // end of block
  k_long = 3,     // longer than the table's root bits: walk the code
  k_invalid = 4,  // no code starts with these bits
  k_bad = 5,      // a code for a symbol that has no meaning (286, 287)
};

constexpr uint32_t kLiteralFlag = 1u << 31;
constexpr uint32_t kExceptionalFlag = 1u << 7;

constexpr uint32_t entry_bits(uint32_t e) { return e & 63u; }
constexpr uint32_t entry_code_bits(uint32_t e) { return (e >> 8) & 15u; }
constexpr uint32_t entry_extra_bits(uint32_t e) { return entry_bits(e) - entry_code_bits(e); }
constexpr uint32_t entry_kind_of(uint32_t e) { return (e >> 12) & 15u; }
constexpr uint32_t entry_value(uint32_t e) { return (e >> 16) & 0x7fffu; }
constexpr bool is_literal(uint32_t e) { return (e & kLiteralFlag) != 0; }
constexpr bool is_exceptional(uint32_t e) { return (e & kExceptionalFlag) != 0; }
// An entry of a symbol without its code: only the extra bits are counted.
constexpr uint32_t make_entry(uint32_t kind, uint32_t value, uint32_t extra) {
  return value << 16 | kind << 12 | (kind >= k_eob ? kExceptionalFlag : 0u) | extra;
}
// The entry of a symbol whose code is len bits long.
constexpr uint32_t with_code_bits(uint32_t e, uint32_t len) { return e + (len << 8 | len); }

constexpr uint16_t kLens[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint16_t kLext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDists[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint16_t kDext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The lookup entry of every symbol of the three alphabets without its bit
// count, worked out once at compile time: building a table then only adds
// the length of each code.
struct symbol_entries {
  uint32_t litlen[288];
  uint32_t dist[30];
  uint32_t clen[19];
};

constexpr symbol_entries make_symbol_entries() {
  symbol_entries t{};
  for (uint32_t sym = 0; sym < 288; sym++) {
    if (sym < 256) {
      t.litlen[sym] = make_entry(k_lit, sym, 0) | kLiteralFlag;
    } else if (sym == 256) {
      t.litlen[sym] = make_entry(k_eob, 0, 0);
    } else if (sym < 257 + 29) {
      t.litlen[sym] = make_entry(k_base, kLens[sym - 257], kLext[sym - 257]);
    } else {
      t.litlen[sym] = make_entry(k_bad, 0, 0);  // 286 and 287 have codes but no meaning
    }
  }
  for (uint32_t sym = 0; sym < 30; sym++) t.dist[sym] = make_entry(k_base, kDists[sym], kDext[sym]);
  for (uint32_t sym = 0; sym < 19; sym++) t.clen[sym] = make_entry(k_lit, sym, 0);
  return t;
}

constexpr symbol_entries kSymbolEntries = make_symbol_entries();

// A code with its lookup table of 2^root entries, indexed by the next root
// input bits (first bit lowest). root is the longest code's length, at most
// max_root: a table no wider than the code needs is the cheapest to build.
// A table of the literal/length or distance code is then repeated up to
// 2^max_root entries, so that the fast loop indexes it with a constant mask.
struct fast_code {
  code_table code;
  uint32_t* entries;
  const uint32_t* symbol_entry;  // the alphabet's entries, by symbol
  int max_root;
  int root;
  bool full_width;
};

// Counts the lengths. The result is the number of codes left unused: 0 for
// a complete code (or no codes at all), positive for an incomplete one,
// negative (returned at once) for an over-subscribed one. The symbols are
// sorted later, and only when a table needs them (see build_lookup).
int construct(code_table* h, const uint16_t* length, int n) {
  uint16_t* const counts = h->counts;
  // Four sets of counters, taken in turn: runs of equal lengths would
  // otherwise make every increment wait for the one before.
  uint16_t part[4][kMaxBits + 1] = {};
  int sym = 0;
  for (; sym + 4 <= n; sym += 4) {
    part[0][length[sym]]++;
    part[1][length[sym + 1]]++;
    part[2][length[sym + 2]]++;
    part[3][length[sym + 3]]++;
  }
  for (; sym < n; sym++) part[0][length[sym]]++;
  for (int len = 0; len <= kMaxBits; len++)
    counts[len] = static_cast<uint16_t>(part[0][len] + part[1][len] + part[2][len] + part[3][len]);
  if (counts[0] == n) return 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; len++) {
    left <<= 1;
    left -= counts[len];
    if (left < 0) return left;
  }
  return left;
}

// Orders the used symbols by code length, then value, for walk_code.
void sort_symbols(code_table* h, const uint16_t* length, int n) {
  uint16_t offs[kMaxBits + 1];
  offs[1] = 0;
  for (int len = 1; len < kMaxBits; len++)
    offs[len + 1] = static_cast<uint16_t>(offs[len] + h->counts[len]);
  uint16_t* const symbols = h->symbols;
  for (int sym = 0; sym < n; sym++)
    if (length[sym] != 0) symbols[offs[length[sym]]++] = static_cast<uint16_t>(sym);
}

constexpr struct reversed_bytes {
  uint8_t v[256];
  constexpr reversed_bytes() : v() {
    for (unsigned i = 0; i < 256; i++) {
      unsigned r = 0;
      for (unsigned b = 0; b < 8; b++) r |= ((i >> b) & 1u) << (7 - b);
      v[i] = static_cast<uint8_t>(r);
    }
  }
} kReversed{};

// A code of len bits (first bit most significant) in input order.
inline uint32_t reverse_code(uint32_t code, int len) {
  const uint32_t r = uint32_t{kReversed.v[code & 0xffu]} << 8 | kReversed.v[code >> 8];
  return r >> (16 - len);
}

// Fills the lookup table of the code with the given lengths, which
// construct() accepted (never an over-subscribed one); complete tells whether
// its codes cover every bit pattern. Each symbol's canonical code is handed
// out in symbol order (codes of one length are consecutive numbers in symbol
// order); a code of len <= root bits fills every entry whose low len bits are
// its bits in input order, a longer code marks the entry of its first root
// bits, and then the sorted symbols are made for walk_code.
void build_lookup(fast_code* f, const uint16_t* length, int n, bool complete) {
  const uint16_t* counts = f->code.counts;
  int longest = kMaxBits;
  while (longest > 1 && counts[longest] == 0) longest--;
  f->root = longest < f->max_root ? longest : f->max_root;
  const int root = f->root;
  const uint32_t size = 1u << root;
  uint32_t* const entries = f->entries;
  // A complete code writes every entry below; only the patterns that start
  // no code need marking.
  if (!complete) {
    const uint32_t invalid = make_entry(k_invalid, 0, 0);
    for (uint32_t i = 0; i < size; i++) entries[i] = invalid;
  }
  uint16_t next[kMaxBits + 1];
  uint32_t code = 0;
  next[0] = 0;
  for (int len = 1; len <= kMaxBits; len++) {
    code = (code + (len > 1 ? counts[len - 1] : 0u)) << 1;
    next[len] = static_cast<uint16_t>(code);
  }
  const uint32_t* symbol_entry = f->symbol_entry;
  for (int sym = 0; sym < n; sym++) {
    const int len = length[sym];
    if (len == 0) continue;
    const uint32_t rev = reverse_code(next[len]++, len);
    if (len <= root) {
      const uint32_t e = with_code_bits(symbol_entry[sym], static_cast<uint32_t>(len));
      for (uint32_t i = rev; i < size; i += 1u << len) entries[i] = e;
    } else {
      entries[rev & (size - 1)] = make_entry(k_long, 0, 0);
    }
  }
  if (longest > root) sort_symbols(&f->code, length, n);
  if (f->full_width) {
    for (uint32_t have = size; have < (1u << f->max_root); have *= 2)
      std::memcpy(entries + have, entries, have * sizeof *entries);
  }
}

// Resolves a code longer than the root bits from the next 15 input bits by
// walking the canonical code; an unused pattern gives k_invalid.
uint32_t walk_code(const fast_code* f, uint32_t peek) {
  const uint16_t* counts = f->code.counts;
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; len++) {
    code |= static_cast<int>(peek & 1u);
    peek >>= 1;
    int count = counts[len];
    if (code - count < first)
      return with_code_bits(f->symbol_entry[f->code.symbols[index + (code - first)]],
                            static_cast<uint32_t>(len));
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return make_entry(k_invalid, 0, 0);
}

struct inflate_state {
  unsigned char* dst;
  uint64_t dst_cap;
  uint64_t dst_count;
  const unsigned char* src;
  uint64_t src_len;
  uint64_t src_pos;
  // Bits read and not yet used, lowest first; bit_count of them are valid.
  // Above them the buffer may hold the low bits of src[src_pos] (a wide
  // refill's partial byte), never anything else; once the input is used up
  // it holds zeros there.
  uint64_t bit_buf;
  unsigned bit_count;
  // Asked for room when the output is full: makes dst_cap - dst_count at
  // least `room` (dst may move) and says whether it could. Null for a fixed
  // buffer. It may grow the buffer by less than asked and still say no.
  bool (*grow)(inflate_state* s, uint64_t room);
  void* grow_context;
  // Whether a stored block cut by the end of the input keeps the bytes that
  // are there (the lenient reading) or none (inflate_decompress's).
  bool keep_cut_stored;
  // Counting only: decoding ends out_full once more than this many bytes
  // are counted (0: counts to the end, as inflate_decompress does).
  uint64_t count_limit;
};

inline bool make_room(inflate_state* s, uint64_t room) { return s->grow && s->grow(s, room); }

// How decoding of a block ended: normally, on malformed data (decoding stops
// with success), with the output full or the input used up (both -1).
enum class end_kind { ok, malformed, out_full, exhausted };

inline uint64_t load_le64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Tops the bit buffer up to 56 bits or more, or to whatever input is left.
inline void refill(inflate_state* s) {
  if (s->src_len - s->src_pos >= 8) {
    s->bit_buf |= load_le64(s->src + s->src_pos) << s->bit_count;
    s->src_pos += (63 - s->bit_count) >> 3;
    s->bit_count |= 56;
  } else {
    while (s->bit_count < 56 && s->src_pos < s->src_len) {
      s->bit_buf |= uint64_t{s->src[s->src_pos++]} << s->bit_count;
      s->bit_count += 8;
    }
  }
}

// Takes n (at most 56) bits; false when the input has fewer.
inline bool take(inflate_state* s, unsigned n, uint32_t* val) {
  if (s->bit_count < n) {
    refill(s);
    if (s->bit_count < n) return false;
  }
  *val = static_cast<uint32_t>(s->bit_buf & ((uint64_t{1} << n) - 1));
  s->bit_buf >>= n;
  s->bit_count -= n;
  return true;
}

// Decodes one symbol with every input-end check and takes its code's bits
// (not the extra bits); the entry returned is never k_long or k_invalid.
inline end_kind decode(inflate_state* s, const fast_code* f, uint32_t* out) {
  if (s->bit_count < kMaxBits) refill(s);
  // With fewer than 15 bits left the input is used up, so the bits above
  // bit_count are zeros and cannot complete a code by themselves.
  const uint32_t peek = static_cast<uint32_t>(s->bit_buf) & 0x7fffu;
  uint32_t e = f->entries[peek & ((1u << f->root) - 1)];
  if (entry_kind_of(e) == k_long) e = walk_code(f, peek);
  if (entry_kind_of(e) == k_invalid)
    return s->bit_count < kMaxBits ? end_kind::exhausted : end_kind::malformed;
  const unsigned n = entry_code_bits(e);
  if (n > s->bit_count) return end_kind::exhausted;
  s->bit_buf >>= n;
  s->bit_count -= n;
  *out = e;
  return end_kind::ok;
}

inline void copy8(unsigned char* to, const unsigned char* from) { std::memcpy(to, from, 8); }
inline void copy4(unsigned char* to, const unsigned char* from) { std::memcpy(to, from, 4); }

// Copies a match of len (at least 3) bytes from dist bytes back; overlapping
// matches repeat the pattern. Writes exactly [to, to + len), every byte with
// the value a byte-by-byte copy gives it.
inline void copy_match(unsigned char* to, uint64_t dist, unsigned len) {
  const unsigned char* from = to - dist;
  if (dist >= 8) {
    // An 8-byte chunk ends before its destination starts, so it is final
    // when it is read. The last chunk is placed to end with the match; it
    // writes some bytes again, with the values they already have.
    if (len >= 8) {
      unsigned char* const end = to + len;
      do {
        copy8(to, from);
        to += 8;
        from += 8;
      } while (end - to >= 8);
      if (to != end) copy8(end - 8, end - 8 - dist);
    } else if (len >= 4) {
      copy4(to, from);
      copy4(to + len - 4, from + len - 4);
    } else {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
    return;
  }
  // A short period: the output repeats dist bytes. An 8-byte word of the
  // pattern is stored at steps of the largest multiple of dist up to 8, where
  // it lines up with the period; the last few bytes go one at a time.
  if (len < 8) {
    for (unsigned i = 0; i < len; i++) to[i] = from[i];
    return;
  }
  unsigned char pattern[8];
  for (unsigned i = 0; i < 8; i++) pattern[i] = i < dist ? from[i] : pattern[i - dist];
  static constexpr unsigned char kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};
  const unsigned step = kStep[dist];
  unsigned i = 0;
  for (; i + 8 <= len; i += step) std::memcpy(to + i, pattern, 8);
  for (; i < len; i++) to[i] = to[i - dist];
}

// Words in memory order, for the match copies of the fast loop.
inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store64(unsigned char* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
inline void copy16(unsigned char* to, const unsigned char* from) { std::memcpy(to, from, 16); }

// A word's bits moved toward its later bytes in memory.
inline uint64_t toward_later_bytes(uint64_t w, unsigned bits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return w >> bits;
#else
  return w << bits;
#endif
}

// Sixteen bytes of ones, then sixteen of zeros: the word at kPrefixMask + 16
// - n has its first n bytes (n <= 16; all 8 when n >= 8) set, in memory order.
constexpr unsigned char kPrefixMask[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                           0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline uint64_t first_bytes_mask(unsigned n) { return load64(kPrefixMask + 16 - n); }

// Writes the first n (at most 8) bytes of the word w at to; the other bytes
// of the word's place are read and written back as they were.
inline void store_first(unsigned char* to, uint64_t w, unsigned n) {
  const uint64_t m = first_bytes_mask(n);
  store64(to, (w & m) | (load64(to) & ~m));
}

// The match copy of the fast loop, where the buffer goes on for at least 16
// bytes after the match (kFastRoom). Exact: the bytes after the match are
// left as they were (some are read and written back unchanged), as
// inflate_decompress promises for the caller's buffer. Otherwise up to 15
// bytes after the match may be overwritten with any values, which the
// string output allows: the string is cut back to the decoded size at the
// end, and every later literal or match writes its own bytes over them.
// Either way every byte of the match gets the value a byte-by-byte copy
// gives it: a chunk is read only where the bytes it reads are final.
template <bool Exact>
inline void copy_match_fast(unsigned char* to, uint64_t dist, unsigned len) {
  const unsigned char* from = to - dist;
  unsigned char* const end = to + len;
  if (dist >= 16) {
    if (!Exact) {
      do {
        copy16(to, from);
        to += 16;
        from += 16;
      } while (to < end);
    } else if (len <= 16) {
      // Both words are read before either is written: the second starts
      // within the match's source, which ends before the match.
      const uint64_t a = load64(from), b = load64(from + 8);
      const uint64_t ma = first_bytes_mask(len), mb = load64(kPrefixMask + 24 - len);
      const uint64_t oa = load64(to), ob = load64(to + 8);
      store64(to, (a & ma) | (oa & ~ma));
      store64(to + 8, (b & mb) | (ob & ~mb));
    } else {
      do {
        copy16(to, from);
        to += 16;
        from += 16;
      } while (end - to > 16);
      copy16(end - 16, end - 16 - dist);
    }
    return;
  }
  if (dist >= 8) {
    if (!Exact) {
      do {
        store64(to, load64(from));
        to += 8;
        from += 8;
      } while (to < end);
    } else if (len <= 8) {
      store_first(to, load64(from), len);
    } else {
      do {
        store64(to, load64(from));
        to += 8;
        from += 8;
      } while (end - to > 8);
      store64(end - 8, load64(end - 8 - dist));
    }
    return;
  }
  // A short period: the output repeats its last dist bytes. A word of the
  // pattern, made from them, is stored at steps of the largest multiple of
  // dist up to 8, where it lines up with the period.
  uint64_t w = load64(from) & first_bytes_mask(static_cast<unsigned>(dist));
  for (unsigned shift = 8 * static_cast<unsigned>(dist); shift < 64; shift *= 2)
    w |= toward_later_bytes(w, shift);
  static constexpr unsigned char kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};
  const unsigned step = kStep[dist];
  if (!Exact) {
    do {
      store64(to, w);
      to += step;
    } while (to < end);
    return;
  }
  while (end - to >= 8) {
    store64(to, w);
    to += step;
  }
  if (to != end) store_first(to, w, static_cast<unsigned>(end - to));
}

// Input bytes the fast loop needs at the start of a step: it refills twice
// in a step (after a refill of up to 7 bytes, the second needs 8 more).
constexpr uint64_t kFastInput = 16;
// Room the fast loop needs at the start of a step: a longest match, and the
// 16 bytes after it that its copy may touch (up to three literals fit too).
constexpr uint64_t kFastRoom = kMaxMatch + 16;

// Decodes one block's literals and matches. Growing: the output can grow
// (s->grow is set); the fixed-buffer code is kept free of the test.
template <bool Counting, bool Growing>
end_kind codes(inflate_state* s, const fast_code* lf, const fast_code* df) {
  // Fast loop: the state is kept in locals and no input-end or capacity check
  // is needed within a step (see the top of the file). The next length or
  // literal code's entry is looked up as soon as its bits are known, so that
  // the lookup overlaps the writing of the current literal or match.
  {
    const uint32_t* lt = lf->entries;
    const uint32_t* dt = df->entries;
    constexpr uint64_t lmask = (uint64_t{1} << kLenRoot) - 1;
    constexpr uint64_t dmask = (uint64_t{1} << kDistRoot) - 1;
    // Pointers rather than indices keep the loop's state in registers: the
    // input position, and the output's start (which moves when it grows)
    // and the place to write. Counting only counts.
    const unsigned char* ip = s->src + s->src_pos;
    const bool enough_input = s->src_len - s->src_pos >= kFastInput;
    const bool can_start = enough_input && (Counting || s->dst_cap - s->dst_count >= kFastRoom ||
                                            (Growing && make_room(s, kFastRoom)));
    unsigned char* base = Counting ? nullptr : s->dst;
    unsigned char* op = Counting ? nullptr : base + s->dst_count;
    const uint64_t counted_before = s->dst_count;
    uint64_t count = 0;  // counting: the decoded size since the loop began
    uint64_t bb = s->bit_buf;
    unsigned bc = s->bit_count;
    end_kind result = end_kind::ok;
    bool done = false;
    // The last input and output positions a step may start at (set where
    // there is enough of both to start one): a step needs kFastInput and
    // kFastRoom. Counting goes on while no more than count_stop bytes are
    // counted (past the count limit, the careful loop ends the block).
    const unsigned char* const ip_stop = s->src + (enough_input ? s->src_len - kFastInput : 0);
    unsigned char* op_stop = Counting || !can_start ? nullptr : base + (s->dst_cap - kFastRoom);
    const uint64_t climit = Counting && s->count_limit ? s->count_limit : UINT64_MAX;
    const uint64_t count_stop = climit >= counted_before ? climit - counted_before : 0;
    // A growing buffer that runs out of room grows, and the loop goes on;
    // when it cannot grow enough, the careful loop works up to its end.
    const auto grown = [&] {
      s->dst_count = static_cast<uint64_t>(op - base);
      if (!make_room(s, kFastRoom)) return false;
      base = s->dst;
      op = base + s->dst_count;
      op_stop = base + (s->dst_cap - kFastRoom);
      return true;
    };
    const auto can_step = [&] {
      return ip <= ip_stop &&
             (Counting ? count <= count_stop : (op <= op_stop || (Growing && grown())));
    };
    // Tops the buffer up to 56 bits or more; the bits above bit_count are
    // the next input bits (see inflate_state), so an entry looked up before
    // a refill stays the right one.
    const auto refill_fast = [&] {
      bb |= load_le64(ip) << bc;
      ip += (63 - bc) >> 3;
      bc |= 56;
    };
    // The extra bits of a length or distance entry (kind k_base: bits 12-15
    // are clear, so bits 8-13 hold the code length alone).
    const auto extra_of = [](uint64_t saved, uint32_t e) {
      const uint64_t both = saved & ((uint64_t{1} << entry_bits(e)) - 1);
      return static_cast<unsigned>(both >> ((e >> 8) & 63u));
    };
    const auto put = [&](uint32_t e) {
      if (!Counting)
        *op++ = static_cast<unsigned char>(e >> 16);
      else
        count++;
    };
    if (can_start) {
      refill_fast();
      uint32_t e = lt[bb & lmask];
      // At the top of a step the buffer holds 56 bits or more, and e is
      // the entry for its lowest bits. The test comes after the first
      // refill too, which may have taken up to 7 bytes of kFastInput.
      while (can_step()) {
        uint64_t saved = bb;
        bb >>= entry_bits(e);
        bc -= entry_bits(e);
        if (is_literal(e)) {
          // Up to three literals on one refill: 30 bits at most (a code in
          // the table is at most 10 bits long), and the rest still index
          // the next entry.
          put(e);
          e = lt[bb & lmask];
          if (is_literal(e)) {
            bb >>= entry_bits(e);
            bc -= entry_bits(e);
            put(e);
            e = lt[bb & lmask];
            if (is_literal(e)) {
              bb >>= entry_bits(e);
              bc -= entry_bits(e);
              put(e);
              e = lt[bb & lmask];
            }
          }
          refill_fast();
          continue;
        }
        if (is_exceptional(e)) {
          if (entry_kind_of(e) == k_long) {
            // No bits were taken for it: walk the code, then take them.
            e = walk_code(lf, static_cast<uint32_t>(bb) & 0x7fffu);
            saved = bb;
            bb >>= entry_bits(e);
            bc -= entry_bits(e);
            if (is_literal(e)) {
              put(e);
              e = lt[bb & lmask];
              refill_fast();
              continue;
            }
          }
          if (is_exceptional(e)) {
            if (entry_kind_of(e) != k_eob) result = end_kind::malformed;  // see the top
            done = true;
            break;
          }
        }
        // The length code and its extra bits, taken together; then the
        // distance's.
        const unsigned len = (e >> 16) + extra_of(saved, e);
        uint32_t d = dt[bb & dmask];
        if (is_exceptional(d)) {
          if (entry_kind_of(d) == k_long) d = walk_code(df, static_cast<uint32_t>(bb) & 0x7fffu);
          if (is_exceptional(d)) {
            result = end_kind::malformed;
            done = true;
            break;
          }
        }
        saved = bb;
        bb >>= entry_bits(d);
        bc -= entry_bits(d);
        const uint64_t dist = (d >> 16) + extra_of(saved, d);
        if (dist > (Counting ? counted_before + count : static_cast<uint64_t>(op - base))) {
          result = end_kind::malformed;
          done = true;
          break;
        }
        // The next entry from the bits left, when they index it (nearly
        // always).
        if (bc < static_cast<unsigned>(kLenRoot)) refill_fast();
        e = lt[bb & lmask];
        refill_fast();
        if (!Counting) {
          copy_match_fast<!Growing>(op, dist, len);
          op += len;
        } else {
          count += len;
        }
      }
    }
    s->src_pos = static_cast<uint64_t>(ip - s->src);
    s->dst_count = Counting ? counted_before + count : static_cast<uint64_t>(op - base);
    s->bit_buf = bb;
    s->bit_count = bc;
    if (done) return result;
  }
  // Careful loop: near the end of the input or of the room (or past the
  // count limit).
  const uint64_t climit = Counting && s->count_limit ? s->count_limit : UINT64_MAX;
  for (;;) {
    if (Counting && s->dst_count > climit) return end_kind::out_full;
    uint32_t e;
    end_kind k = decode(s, lf, &e);
    if (k != end_kind::ok) return k;
    const uint32_t kind = entry_kind_of(e);
    if (kind == k_lit) {
      if (!Counting) {
        if (s->dst_count == s->dst_cap && !(Growing && make_room(s, 1))) return end_kind::out_full;
        s->dst[s->dst_count] = static_cast<unsigned char>(entry_value(e));
      }
      s->dst_count++;
      continue;
    }
    if (kind == k_eob) return end_kind::ok;
    if (kind != k_base) return end_kind::malformed;
    uint32_t extra;
    if (!take(s, entry_extra_bits(e), &extra)) return end_kind::exhausted;
    const unsigned len = entry_value(e) + extra;
    k = decode(s, df, &e);
    if (k != end_kind::ok) return k;
    if (entry_kind_of(e) != k_base) return end_kind::malformed;
    if (!take(s, entry_extra_bits(e), &extra)) return end_kind::exhausted;
    const uint64_t dist = entry_value(e) + extra;
    if (dist > s->dst_count) return end_kind::malformed;
    if (!Counting) {
      if (s->dst_count + len > s->dst_cap && !(Growing && make_room(s, len)))
        return end_kind::out_full;
      copy_match(s->dst + s->dst_count, dist, len);
    }
    s->dst_count += len;
  }
}

end_kind run_codes(inflate_state* s, bool counting, const fast_code* lf, const fast_code* df) {
  if (counting) return codes<true, false>(s, lf, df);
  return s->grow ? codes<false, true>(s, lf, df) : codes<false, false>(s, lf, df);
}

// The fixed codes, built once per process and only read afterwards.
uint16_t g_lencnt[kMaxBits + 1], g_lensym[kFixLCodes];
uint16_t g_distcnt[kMaxBits + 1], g_distsym[kMaxDCodes];
uint32_t g_lenlookup[1u << kLenRoot], g_distlookup[1u << kDistRoot];
std::once_flag g_fixed_once;

fast_code g_lencode{{g_lencnt, g_lensym}, g_lenlookup, kSymbolEntries.litlen, kLenRoot, 0, true};
fast_code g_distcode{{g_distcnt, g_distsym}, g_distlookup, kSymbolEntries.dist, kDistRoot, 0, true};

void build_fixed() {
  uint16_t lengths[kFixLCodes];
  int sym = 0;
  for (; sym < 144; sym++) lengths[sym] = 8;
  for (; sym < 256; sym++) lengths[sym] = 9;
  for (; sym < 280; sym++) lengths[sym] = 7;
  for (; sym < kFixLCodes; sym++) lengths[sym] = 8;
  construct(&g_lencode.code, lengths, kFixLCodes);
  build_lookup(&g_lencode, lengths, kFixLCodes, true);
  // 30 codes of 5 bits leave two patterns unused.
  for (sym = 0; sym < kMaxDCodes; sym++) lengths[sym] = 5;
  construct(&g_distcode.code, lengths, kMaxDCodes);
  build_lookup(&g_distcode, lengths, kMaxDCodes, false);
}

end_kind fixed(inflate_state* s, bool counting) {
  std::call_once(g_fixed_once, build_fixed);
  return run_codes(s, counting, &g_lencode, &g_distcode);
}

end_kind dynamic(inflate_state* s, bool counting) {
  uint16_t lengths[kMaxLCodes + kMaxDCodes];
  uint16_t lencnt[kMaxBits + 1], lensym[kMaxLCodes];
  uint16_t distcnt[kMaxBits + 1], distsym[kMaxDCodes];
  uint32_t lenlookup[1u << kLenRoot], distlookup[1u << kDistRoot];
  fast_code lencode{{lencnt, lensym}, lenlookup, kSymbolEntries.litlen, kLenRoot, 0, true};
  fast_code distcode{{distcnt, distsym}, distlookup, kSymbolEntries.dist, kDistRoot, 0, true};

  // HLIT, HDIST and HCLEN are read before any of them is judged.
  uint32_t header;
  if (!take(s, 14, &header)) return end_kind::exhausted;
  const int nlen = static_cast<int>(header & 31u) + 257;
  const int ndist = static_cast<int>((header >> 5) & 31u) + 1;
  const int ncode = static_cast<int>(header >> 10) + 4;
  if (nlen > kMaxLCodes || ndist > kMaxDCodes) return end_kind::malformed;

  // The code-length code: its lengths are all read, then it must be complete.
  {
    uint16_t clencnt[kMaxBits + 1], clensym[19];
    uint32_t clenlookup[1u << kClenRoot];
    fast_code clencode{{clencnt, clensym}, clenlookup, kSymbolEntries.clen, kClenRoot, 0, false};
    int index;
    for (index = 0; index < ncode; index++) {
      uint32_t v;
      if (!take(s, 3, &v)) return end_kind::exhausted;
      lengths[kOrder[index]] = static_cast<uint16_t>(v);
    }
    for (; index < 19; index++) lengths[kOrder[index]] = 0;
    if (construct(&clencode.code, lengths, 19) != 0) return end_kind::malformed;
    build_lookup(&clencode, lengths, 19, clencnt[0] != 19);  // complete, or no codes at all

    index = 0;
    const int total = nlen + ndist;
    if (clencnt[0] != 19) {
      // Fast loop: while 8 input bytes are left, a refill holds 56 bits,
      // enough for four symbols of at most 7 code and 7 extra bits; a
      // complete code decodes every bit pattern, so no lookup can fail.
      const uint32_t* const ct = clencode.entries;
      const uint64_t cmask = (uint64_t{1} << clencode.root) - 1;
      uint64_t bb = s->bit_buf;
      unsigned bc = s->bit_count;
      uint64_t pos = s->src_pos;
      bool bad = false;
      while (index < total && s->src_len - pos >= 8 && !bad) {
        bb |= load_le64(s->src + pos) << bc;
        pos += (63 - bc) >> 3;
        bc |= 56;
        for (int k = 0; k < 4 && index < total; k++) {
          const uint32_t e = ct[bb & cmask];
          bb >>= entry_code_bits(e);
          bc -= entry_code_bits(e);
          const uint32_t symbol = entry_value(e);
          if (symbol < 16) {
            lengths[index++] = static_cast<uint16_t>(symbol);
            continue;
          }
          uint16_t len = 0;
          unsigned rep;
          if (symbol == 16) {
            if (index == 0) {
              bad = true;
              break;
            }
            len = lengths[index - 1];
            rep = 3 + static_cast<unsigned>(bb & 3u);
            bb >>= 2;
            bc -= 2;
          } else if (symbol == 17) {
            rep = 3 + static_cast<unsigned>(bb & 7u);
            bb >>= 3;
            bc -= 3;
          } else {
            rep = 11 + static_cast<unsigned>(bb & 127u);
            bb >>= 7;
            bc -= 7;
          }
          if (index + static_cast<int>(rep) > total) {
            bad = true;
            break;
          }
          while (rep--) lengths[index++] = len;
        }
      }
      s->bit_buf = bb;
      s->bit_count = bc;
      s->src_pos = pos;
      if (bad) return end_kind::malformed;
    }
    // Careful loop: near the end of the input (or with no codes at all).
    while (index < total) {
      uint32_t e;
      end_kind k = decode(s, &clencode, &e);
      if (k != end_kind::ok) return k;
      const uint32_t symbol = entry_value(e);
      if (symbol < 16) {
        lengths[index++] = static_cast<uint16_t>(symbol);
        continue;
      }
      uint16_t len = 0;
      uint32_t rep;
      if (symbol == 16) {
        if (index == 0) return end_kind::malformed;
        len = lengths[index - 1];
        if (!take(s, 2, &rep)) return end_kind::exhausted;
        rep += 3;
      } else if (symbol == 17) {
        if (!take(s, 3, &rep)) return end_kind::exhausted;
        rep += 3;
      } else {
        if (!take(s, 7, &rep)) return end_kind::exhausted;
        rep += 11;
      }
      if (index + static_cast<int>(rep) > total) return end_kind::malformed;
      while (rep--) lengths[index++] = len;
    }
  }

  if (lengths[256] == 0) return end_kind::malformed;
  // An incomplete code is taken only when it is a single code of length 1.
  // A complete code is one with codes (symbol 256 has one here) and none
  // left unused.
  const int len_left = construct(&lencode.code, lengths, nlen);
  if (len_left && (len_left < 0 || nlen != lencnt[0] + lencnt[1])) return end_kind::malformed;
  const int dist_left = construct(&distcode.code, lengths + nlen, ndist);
  if (dist_left && (dist_left < 0 || ndist != distcnt[0] + distcnt[1])) return end_kind::malformed;
  build_lookup(&lencode, lengths, nlen, len_left == 0);
  build_lookup(&distcode, lengths + nlen, ndist, dist_left == 0 && distcnt[0] != ndist);
  return run_codes(s, counting, &lencode, &distcode);
}

end_kind stored(inflate_state* s, bool counting) {
  // Drop the partial byte: whole bytes still in the buffer go back to the
  // input.
  s->src_pos -= s->bit_count >> 3;
  s->bit_buf = 0;
  s->bit_count = 0;
  if (s->src_len - s->src_pos < 4) return end_kind::exhausted;
  const unsigned char* p = s->src + s->src_pos;
  const unsigned len = p[0] | (unsigned{p[1]} << 8);
  if (p[2] != (~len & 0xffu) || p[3] != ((~len >> 8) & 0xffu)) return end_kind::malformed;
  s->src_pos += 4;
  if (s->src_len - s->src_pos < len) {
    if (s->keep_cut_stored) {
      const uint64_t part = s->src_len - s->src_pos;
      if (!counting) {
        if (s->dst_count + part > s->dst_cap && !make_room(s, part)) return end_kind::out_full;
        if (part) std::memcpy(s->dst + s->dst_count, s->src + s->src_pos, part);
      }
      s->dst_count += part;
      s->src_pos = s->src_len;
    }
    return end_kind::exhausted;
  }
  if (!counting) {
    if (s->dst_count + len > s->dst_cap && !make_room(s, len)) return end_kind::out_full;
    if (len) std::memcpy(s->dst + s->dst_count, s->src + s->src_pos, len);
  }
  s->dst_count += len;
  s->src_pos += len;
  return end_kind::ok;
}

// Decodes blocks until the final one is done (ok) or decoding ends early.
end_kind run_blocks(inflate_state* s, bool counting) {
  uint32_t last;
  do {
    uint32_t head;
    if (!take(s, 3, &head)) return end_kind::exhausted;
    last = head & 1u;
    const uint32_t type = head >> 1;
    end_kind k;
    if (type == 0) {
      k = stored(s, counting);
    } else if (type == 1) {
      k = fixed(s, counting);
    } else if (type == 2) {
      k = dynamic(s, counting);
    } else {
      k = end_kind::malformed;
    }
    if (k != end_kind::ok) return k;
  } while (!last);
  return end_kind::ok;
}

// The header inflate_decompress accepts: method 8, no preset dictionary.
bool zlib_header_ok(const unsigned char* src) {
  return (src[0] & 0x0f) == 8 && (src[1] & 0x20) == 0;
}

// The caller's string as the decoder's output: the decoded bytes start at
// `base`, and the string is resized as decoding needs room, up to `limit`
// decoded bytes. src and n are the data being decoded, measured once the
// output grows large.
struct string_output {
  std::string* out;
  size_t base;
  uint64_t limit;
  const unsigned char* src;
  uint64_t n;
  bool measured;   // total holds the decoded size
  uint64_t total;  // more than limit when the data decodes to more
};

// The bytes the DEFLATE data src, n decodes to, read as the lenient reading
// does (a cut stored block keeps its bytes), counted without writing
// anything; counting stops past `most` (the result is then above it).
uint64_t measured_size(const unsigned char* src, uint64_t n, uint64_t most) {
  inflate_state c{};
  c.src = src;
  c.src_len = n;
  c.keep_cut_stored = true;
  c.count_limit = most;
  run_blocks(&c, true);
  return c.dst_count;
}

// The string's size runs ahead of the decoded bytes by up to a step (as
// much again for a short string), within a capacity reserved from the first
// guess or grown by doubling: resize() then zeroes only the bytes about to
// be written, while they are still in the cache (not the whole guess up
// front), and the copies of a growing string stay linear in the output.
constexpr uint64_t kGrowStep = 64u << 10;

bool grow_string(inflate_state* s, uint64_t room) {
  string_output* o = static_cast<string_output*>(s->grow_context);
  uint64_t most = std::min<uint64_t>(o->limit, o->out->max_size() - o->base);
  const uint64_t step = std::min(std::max<uint64_t>(s->dst_cap, 4096), kGrowStep);
  uint64_t cap = std::min(most, std::max(s->dst_count + room, s->dst_cap + step));
  const uint64_t doubled = std::min<uint64_t>(2 * o->out->capacity(), o->base + most);
  if (!o->measured && o->base + cap > o->out->capacity() &&
      std::max(o->base + cap, doubled) - o->base > kMostExpected) {
    // Past the first guesses the output may be large: its size is measured
    // once, by decoding without writing, and the string's capacity grows
    // once to exactly that. A doubling string would hold its old and its
    // new storage at once and end up to twice as large as the output, so
    // that a run would need far more memory than the decoded bytes it is
    // allowed; the measured string holds the output and, while it grows,
    // the at most kMostExpected bytes decoded before.
    o->measured = true;
    o->total = measured_size(o->src, o->n, most);
  }
  if (o->measured) {
    if (o->total > most) return false;  // the output would pass the limit
    most = std::max(s->dst_cap, o->total);
    cap = std::min(cap, most);
  }
  if (cap > s->dst_cap) {
    const size_t size = o->base + static_cast<size_t>(cap);
    if (size > o->out->capacity() && o->measured) {
      // A fresh string, which takes exactly what it is asked for: reserve()
      // on the grown one may round up to twice its old capacity.
      std::string exact;
      exact.reserve(static_cast<size_t>(o->base + most));
      exact.append(*o->out);
      o->out->swap(exact);
    } else if (size > o->out->capacity()) {
      o->out->reserve(std::max<size_t>(size, static_cast<size_t>(doubled)));
    }
    o->out->resize(size);
    s->dst = reinterpret_cast<unsigned char*>(&(*o->out)[o->base]);
    s->dst_cap = cap;
  }
  return s->dst_cap - s->dst_count >= room;
}

// Decodes DEFLATE data into *out from o.base on, leaving the string's size
// at the end of what was decoded. *used is set to the input bytes the
// blocks took (the last one counted whole).
end_kind inflate_to_string(const unsigned char* src, uint64_t n, string_output o, uint64_t* used) {
  o.src = src;
  o.n = n;
  o.measured = false;
  // Capacity for a first guess of four times the input, which suits page
  // content: most streams then never move. Damaged data may end long before
  // the guess, so no more than kMostExpected is reserved in advance.
  const uint64_t first = std::min<uint64_t>({o.limit, n * 4 + 256, kMostExpected});
  if (o.base + first > o.out->capacity()) o.out->reserve(o.base + static_cast<size_t>(first));
  const uint64_t size = std::min(first, kGrowStep);
  o.out->resize(o.base + static_cast<size_t>(size));
  inflate_state s{};
  s.dst = reinterpret_cast<unsigned char*>(&(*o.out)[o.base]);
  s.dst_cap = size;
  s.src = src;
  s.src_len = n;
  s.grow = grow_string;
  s.grow_context = &o;
  s.keep_cut_stored = true;
  const end_kind k = run_blocks(&s, false);
  o.out->resize(o.base + static_cast<size_t>(s.dst_count));
  *used = s.src_pos - (s.bit_count >> 3);
  return k;
}

}  // namespace

decode_status flate_decode(std::string_view in, std::string* out, uint64_t limit) {
  const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
  const uint64_t n = in.size();
  if (n < 2) return decode_status::truncated;
  const string_output o{out, out->size(), limit, nullptr, 0, false, 0};
  uint64_t used = 0;
  if (zlib_header_ok(src)) {
    switch (inflate_to_string(src + 2, n - 2, o, &used)) {
      case end_kind::ok:
        return decode_status::ok;
      case end_kind::malformed:
        return decode_status::damaged;
      case end_kind::exhausted:
        return decode_status::truncated;
      case end_kind::out_full:
        break;
    }
    return decode_status::over_limit;
  }
  // No zlib header: raw DEFLATE data is taken only when it ends exactly as a
  // whole stream does, since arbitrary bytes can decode for a while.
  const end_kind k = inflate_to_string(src, n, o, &used);
  if (k == end_kind::out_full) return decode_status::over_limit;
  bool whole = k == end_kind::ok;
  for (uint64_t i = used; whole && i < n; i++) {
    whole = is_pdf_space(src[i]);
  }
  if (whole) return decode_status::ok;
  out->resize(o.base);
  return decode_status::damaged;
}

}  // namespace quorvel

extern "C" QUORVEL_API int32_t inflate_decompress(const unsigned char* src, uint64_t src_len,
                                                  unsigned char* dst, uint64_t dst_cap,
                                                  uint64_t* out_len) {
  using namespace quorvel;
  // A missing pointer cannot be honoured: refuse rather than crash.
  if (!out_len) return -1;
  *out_len = 0;
  if (src_len < 2 || dst_cap > kMaxCap || !src) return -1;
  if (!zlib_header_ok(src)) return -1;
  const bool counting = reinterpret_cast<uintptr_t>(dst) == UINTPTR_MAX;
  if (!counting && !dst && dst_cap) return -1;
  inflate_state s{};
  s.dst = dst;
  s.dst_cap = dst_cap;
  s.src = src + 2;
  s.src_len = src_len - 2;
  const end_kind k = run_blocks(&s, counting);
  if (k == end_kind::exhausted || k == end_kind::out_full) return -1;
  *out_len = s.dst_count;
  return 0;
}
