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
//   and checked, byte for byte what the one-bit decoder writes, and never
//   past the end of the match: the buffer holds nothing else.
// The inner loop runs without any of these checks while at least 8 input
// bytes and room for a longest match are left (a refill then holds 56 bits,
// more than the 48 one literal/length plus distance can need); the careful
// path with every check handles the rest.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "quorvel.h"

namespace quorvel {
namespace {

constexpr uint64_t kMaxCap = 1ull << 30;
constexpr int kMaxBits = 15;
constexpr int kMaxLCodes = 286;
constexpr int kMaxDCodes = 30;
constexpr int kFixLCodes = 288;
constexpr unsigned kMaxMatch = 258;

// Bits resolved by one lookup. Longer codes (rare by construction: a code
// longer than k bits stands for a symbol seen less than once in 2^k) finish
// with a canonical walk.
constexpr int kLenRoot = 10;
constexpr int kDistRoot = 8;
constexpr int kClenRoot = 7;  // code-length codes are at most 7 bits long

// A canonical Huffman code: counts[n] codes of length n (counts[0]: symbols
// without a code) and the used symbols ordered by length, then value.
struct code_table {
  uint16_t* counts;
  uint16_t* symbols;
};

// Lookup entry: bits 0-3 the number of bits the code takes, bits 4-7 its
// kind, bits 8-31 the value (a literal byte; base | extra << 16 for lengths
// and distances; the symbol for code-length codes).
enum entry_kind : uint32_t {
  k_lit = 0,      // literal byte, or a code-length symbol
  k_base = 1,     // length or distance: base and number of extra bits
  k_eob = 2,      // end of block
  k_long = 3,     // longer than the table's root bits: walk the code
  k_invalid = 4,  // no code starts with these bits
  k_bad = 5,      // a code for a symbol that has no meaning (286, 287)
};

constexpr uint32_t entry_bits(uint32_t e) { return e & 15u; }
constexpr uint32_t entry_kind_of(uint32_t e) { return (e >> 4) & 15u; }
constexpr uint32_t entry_value(uint32_t e) { return e >> 8; }
constexpr uint32_t make_entry(uint32_t kind, uint32_t value, uint32_t bits) {
  return value << 8 | kind << 4 | bits;
}

// Which alphabet a table decodes, for the meaning of its symbols.
enum class alphabet { litlen, dist, clen };

const uint16_t kLens[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint16_t kLext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDists[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                             1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
const uint16_t kDext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t symbol_entry(alphabet a, unsigned sym, unsigned bits) {
  switch (a) {
    case alphabet::litlen:
      if (sym < 256) return make_entry(k_lit, sym, bits);
      if (sym == 256) return make_entry(k_eob, 0, bits);
      if (sym < 257 + 29)
        return make_entry(k_base, kLens[sym - 257] | uint32_t{kLext[sym - 257]} << 16, bits);
      return make_entry(k_bad, 0, bits);
    case alphabet::dist:
      if (sym < 30) return make_entry(k_base, kDists[sym] | uint32_t{kDext[sym]} << 16, bits);
      return make_entry(k_bad, 0, bits);
    case alphabet::clen:
      break;
  }
  return make_entry(k_lit, sym, bits);
}

// A code with its lookup table of 2^root entries, indexed by the next root
// input bits (first bit lowest).
struct fast_code {
  code_table code;
  uint32_t* entries;
  int root;
  alphabet kind;
};

// Counts the lengths and sorts the symbols. The result is the number of codes
// left unused: 0 for a complete code (or no codes at all), positive for an
// incomplete one, negative (returned at once) for an over-subscribed one.
int construct(code_table* h, const uint16_t* length, int n) {
  for (int len = 0; len <= kMaxBits; len++) h->counts[len] = 0;
  for (int sym = 0; sym < n; sym++) h->counts[length[sym]]++;
  if (h->counts[0] == n) return 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; len++) {
    left <<= 1;
    left -= h->counts[len];
    if (left < 0) return left;
  }
  uint16_t offs[kMaxBits + 1];
  offs[1] = 0;
  for (int len = 1; len < kMaxBits; len++)
    offs[len + 1] = static_cast<uint16_t>(offs[len] + h->counts[len]);
  for (int sym = 0; sym < n; sym++)
    if (length[sym] != 0) h->symbols[offs[length[sym]]++] = static_cast<uint16_t>(sym);
  return left;
}

uint32_t reverse_bits(uint32_t code, int len) {
  uint32_t r = 0;
  for (int i = 0; i < len; i++) {
    r = r << 1 | (code & 1u);
    code >>= 1;
  }
  return r;
}

// Fills the lookup table of a code that construct() accepted (never an
// over-subscribed one). Codes are handed out in canonical order; a code of
// len <= root bits fills every entry whose low len bits are its bits in input
// order, a longer code marks the entry of its first root bits.
void build_lookup(fast_code* f) {
  const uint32_t size = 1u << f->root;
  const uint32_t invalid = make_entry(k_invalid, 0, 0);
  for (uint32_t i = 0; i < size; i++) f->entries[i] = invalid;
  uint32_t code = 0;
  int index = 0;
  for (int len = 1; len <= kMaxBits; len++) {
    for (int k = 0; k < f->code.counts[len]; k++, code++) {
      unsigned sym = f->code.symbols[index++];
      if (len <= f->root) {
        uint32_t e = symbol_entry(f->kind, sym, static_cast<unsigned>(len));
        for (uint32_t i = reverse_bits(code, len); i < size; i += 1u << len) f->entries[i] = e;
      } else {
        uint32_t prefix = reverse_bits(code >> (len - f->root), f->root);
        f->entries[prefix] = make_entry(k_long, 0, static_cast<uint32_t>(f->root));
      }
    }
    code <<= 1;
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
      return symbol_entry(f->kind, f->code.symbols[index + (code - first)],
                          static_cast<unsigned>(len));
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
};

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

// Decodes one symbol with every input-end check; the entry returned is never
// k_long or k_invalid.
inline end_kind decode(inflate_state* s, const fast_code* f, uint32_t* out) {
  if (s->bit_count < kMaxBits) refill(s);
  // With fewer than 15 bits left the input is used up, so the bits above
  // bit_count are zeros and cannot complete a code by themselves.
  const uint32_t peek = static_cast<uint32_t>(s->bit_buf) & 0x7fffu;
  uint32_t e = f->entries[peek & ((1u << f->root) - 1)];
  if (entry_kind_of(e) == k_long) e = walk_code(f, peek);
  if (entry_kind_of(e) == k_invalid)
    return s->bit_count < kMaxBits ? end_kind::exhausted : end_kind::malformed;
  const unsigned n = entry_bits(e);
  if (n > s->bit_count) return end_kind::exhausted;
  s->bit_buf >>= n;
  s->bit_count -= n;
  *out = e;
  return end_kind::ok;
}

// Copies a match of len bytes from dist bytes back; overlapping matches
// repeat the pattern. Writes exactly [to, to + len).
inline void copy_match(unsigned char* to, uint64_t dist, unsigned len) {
  const unsigned char* from = to - dist;
  if (dist >= 8) {
    // Each 8-byte source chunk ends before its destination starts, and was
    // final before it is read, so chunks give the byte-by-byte result.
    while (len >= 8) {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
      len -= 8;
    }
    while (len--) *to++ = *from++;
  } else if (dist == 1) {
    std::memset(to, *from, len);
  } else {
    // The pattern of dist bytes is repeated from its first copy; copying from
    // the same start doubles the repeated part per step.
    while (len) {
      unsigned chunk = static_cast<unsigned>(to - from);
      if (chunk > len) chunk = len;
      std::memcpy(to, from, chunk);
      to += chunk;
      len -= chunk;
    }
  }
}

// Decodes one block's literals and matches.
template <bool Counting>
end_kind codes(inflate_state* s, const fast_code* lf, const fast_code* df) {
  // Fast loop: the state is kept in locals and no input-end or capacity check
  // is needed (see the top of the file).
  {
    const uint32_t* lt = lf->entries;
    const uint32_t* dt = df->entries;
    const uint64_t lmask = (uint64_t{1} << lf->root) - 1;
    const uint64_t dmask = (uint64_t{1} << df->root) - 1;
    const unsigned char* const in = s->src;
    const uint64_t in_len = s->src_len;
    unsigned char* const out = s->dst;
    const uint64_t cap = s->dst_cap;
    uint64_t pos = s->src_pos;
    uint64_t cnt = s->dst_count;
    uint64_t bb = s->bit_buf;
    unsigned bc = s->bit_count;
    end_kind result = end_kind::ok;
    bool done = false;
    while (in_len - pos >= 8 && (Counting || cap - cnt >= kMaxMatch)) {
      bb |= load_le64(in + pos) << bc;
      pos += (63 - bc) >> 3;
      bc |= 56;
      uint32_t e = lt[bb & lmask];
      if (entry_kind_of(e) == k_lit) {
        bb >>= entry_bits(e);
        bc -= entry_bits(e);
        if (!Counting) out[cnt] = static_cast<unsigned char>(entry_value(e));
        cnt++;
        // A second literal fits the bits and the room that are left.
        e = lt[bb & lmask];
        if (entry_kind_of(e) != k_lit) continue;
        bb >>= entry_bits(e);
        bc -= entry_bits(e);
        if (!Counting) out[cnt] = static_cast<unsigned char>(entry_value(e));
        cnt++;
        continue;
      }
      if (entry_kind_of(e) == k_long) {
        e = walk_code(lf, static_cast<uint32_t>(bb) & 0x7fffu);
        if (entry_kind_of(e) == k_lit) {
          bb >>= entry_bits(e);
          bc -= entry_bits(e);
          if (!Counting) out[cnt] = static_cast<unsigned char>(entry_value(e));
          cnt++;
          continue;
        }
      }
      if (entry_kind_of(e) != k_base) {
        if (entry_kind_of(e) == k_eob) {
          bb >>= entry_bits(e);
          bc -= entry_bits(e);
        } else {
          result = end_kind::malformed;  // 15 bits are there: see the top
        }
        done = true;
        break;
      }
      bb >>= entry_bits(e);
      bc -= entry_bits(e);
      uint32_t v = entry_value(e);
      unsigned extra = v >> 16;
      unsigned len = (v & 0xffffu) + static_cast<unsigned>(bb & ((uint64_t{1} << extra) - 1));
      bb >>= extra;
      bc -= extra;
      e = dt[bb & dmask];
      if (entry_kind_of(e) == k_long) e = walk_code(df, static_cast<uint32_t>(bb) & 0x7fffu);
      if (entry_kind_of(e) != k_base) {
        result = end_kind::malformed;
        done = true;
        break;
      }
      bb >>= entry_bits(e);
      bc -= entry_bits(e);
      v = entry_value(e);
      extra = v >> 16;
      uint64_t dist = (v & 0xffffu) + (bb & ((uint64_t{1} << extra) - 1));
      bb >>= extra;
      bc -= extra;
      if (dist > cnt) {
        result = end_kind::malformed;
        done = true;
        break;
      }
      if (!Counting) copy_match(out + cnt, dist, len);
      cnt += len;
    }
    s->src_pos = pos;
    s->dst_count = cnt;
    s->bit_buf = bb;
    s->bit_count = bc;
    if (done) return result;
  }
  // Careful loop: near the end of the input or of the room.
  for (;;) {
    uint32_t e;
    end_kind k = decode(s, lf, &e);
    if (k != end_kind::ok) return k;
    const uint32_t kind = entry_kind_of(e);
    if (kind == k_lit) {
      if (!Counting) {
        if (s->dst_count == s->dst_cap) return end_kind::out_full;
        s->dst[s->dst_count] = static_cast<unsigned char>(entry_value(e));
      }
      s->dst_count++;
      continue;
    }
    if (kind == k_eob) return end_kind::ok;
    if (kind != k_base) return end_kind::malformed;
    uint32_t v = entry_value(e), extra;
    if (!take(s, v >> 16, &extra)) return end_kind::exhausted;
    const unsigned len = (v & 0xffffu) + extra;
    k = decode(s, df, &e);
    if (k != end_kind::ok) return k;
    if (entry_kind_of(e) != k_base) return end_kind::malformed;
    v = entry_value(e);
    if (!take(s, v >> 16, &extra)) return end_kind::exhausted;
    const uint64_t dist = (v & 0xffffu) + extra;
    if (dist > s->dst_count) return end_kind::malformed;
    if (!Counting) {
      if (s->dst_count + len > s->dst_cap) return end_kind::out_full;
      copy_match(s->dst + s->dst_count, dist, len);
    }
    s->dst_count += len;
  }
}

end_kind run_codes(inflate_state* s, bool counting, const fast_code* lf, const fast_code* df) {
  return counting ? codes<true>(s, lf, df) : codes<false>(s, lf, df);
}

// The fixed codes, built once per process and only read afterwards.
uint16_t g_lencnt[kMaxBits + 1], g_lensym[kFixLCodes];
uint16_t g_distcnt[kMaxBits + 1], g_distsym[kMaxDCodes];
uint32_t g_lenlookup[1u << kLenRoot], g_distlookup[1u << kDistRoot];
std::once_flag g_fixed_once;

const fast_code g_lencode{{g_lencnt, g_lensym}, g_lenlookup, kLenRoot, alphabet::litlen};
const fast_code g_distcode{{g_distcnt, g_distsym}, g_distlookup, kDistRoot, alphabet::dist};

void build_fixed() {
  uint16_t lengths[kFixLCodes];
  fast_code lencode = g_lencode;
  fast_code distcode = g_distcode;
  int sym = 0;
  for (; sym < 144; sym++) lengths[sym] = 8;
  for (; sym < 256; sym++) lengths[sym] = 9;
  for (; sym < 280; sym++) lengths[sym] = 7;
  for (; sym < kFixLCodes; sym++) lengths[sym] = 8;
  construct(&lencode.code, lengths, kFixLCodes);
  build_lookup(&lencode);
  for (sym = 0; sym < kMaxDCodes; sym++) lengths[sym] = 5;
  construct(&distcode.code, lengths, kMaxDCodes);
  build_lookup(&distcode);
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
  fast_code lencode{{lencnt, lensym}, lenlookup, kLenRoot, alphabet::litlen};
  fast_code distcode{{distcnt, distsym}, distlookup, kDistRoot, alphabet::dist};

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
    fast_code clencode{{clencnt, clensym}, clenlookup, kClenRoot, alphabet::clen};
    int index;
    for (index = 0; index < ncode; index++) {
      uint32_t v;
      if (!take(s, 3, &v)) return end_kind::exhausted;
      lengths[kOrder[index]] = static_cast<uint16_t>(v);
    }
    for (; index < 19; index++) lengths[kOrder[index]] = 0;
    if (construct(&clencode.code, lengths, 19) != 0) return end_kind::malformed;
    build_lookup(&clencode);

    index = 0;
    while (index < nlen + ndist) {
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
      if (index + static_cast<int>(rep) > nlen + ndist) return end_kind::malformed;
      while (rep--) lengths[index++] = len;
    }
  }

  if (lengths[256] == 0) return end_kind::malformed;
  // An incomplete code is taken only when it is a single code of length 1.
  int err = construct(&lencode.code, lengths, nlen);
  if (err && (err < 0 || nlen != lencnt[0] + lencnt[1])) return end_kind::malformed;
  err = construct(&distcode.code, lengths + nlen, ndist);
  if (err && (err < 0 || ndist != distcnt[0] + distcnt[1])) return end_kind::malformed;
  build_lookup(&lencode);
  build_lookup(&distcode);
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
  if (s->src_len - s->src_pos < len) return end_kind::exhausted;
  if (!counting) {
    if (s->dst_count + len > s->dst_cap) return end_kind::out_full;
    if (len) std::memcpy(s->dst + s->dst_count, s->src + s->src_pos, len);
  }
  s->dst_count += len;
  s->src_pos += len;
  return end_kind::ok;
}

}  // namespace
}  // namespace quorvel

extern "C" QUORVEL_API int32_t inflate_decompress(const unsigned char* src, uint64_t src_len,
                                                  unsigned char* dst, uint64_t dst_cap,
                                                  uint64_t* out_len) {
  using namespace quorvel;
  // A missing pointer cannot be honoured: refuse rather than crash.
  if (!out_len) return -1;
  *out_len = 0;
  if (src_len < 2 || dst_cap > kMaxCap || !src) return -1;
  if ((src[0] & 0x0f) != 8 || (src[1] & 0x20) != 0) return -1;
  const bool counting = reinterpret_cast<uintptr_t>(dst) == UINTPTR_MAX;
  if (!counting && !dst && dst_cap) return -1;
  inflate_state s{};
  s.dst = dst;
  s.dst_cap = dst_cap;
  s.src = src + 2;
  s.src_len = src_len - 2;
  uint32_t last;
  do {
    uint32_t head;
    if (!take(&s, 3, &head)) return -1;
    last = head & 1u;
    const uint32_t type = head >> 1;
    end_kind k;
    if (type == 0) {
      k = stored(&s, counting);
    } else if (type == 1) {
      k = fixed(&s, counting);
    } else if (type == 2) {
      k = dynamic(&s, counting);
    } else {
      k = end_kind::malformed;
    }
    if (k == end_kind::exhausted || k == end_kind::out_full) return -1;
    if (k == end_kind::malformed) break;
  } while (!last);
  *out_len = s.dst_count;
  return 0;
}
