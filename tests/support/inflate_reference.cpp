// The decoding rules written out plainly: codes are decoded one bit at a
// time through the canonical counts and sorted symbols, and running out of
// input leaves the whole call through a non-local exit at the moment a byte
// is needed.
#include "support/inflate_reference.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>

namespace qtest {

// Indexed by length symbol minus 257 and paired with the extra-bit counts below. Symbol 266 is
// index 9: base 13 with 1 extra bit gives lengths 13 and 14, and the next base is 15.
const uint16_t kDeflateLens[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint16_t kDeflateLext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol. Symbol 10 has base 33 and 4 extra bits, so it covers distances 33 to
// 48, and symbol 11 starts at 49.
const uint16_t kDeflateDists[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t kDeflateDext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kDeflateOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

namespace {

// Longest code in bits. The count arrays have one element more, because counts[0] holds the number
// of symbols that have no code.
constexpr int kMaxBits = 15;
constexpr int kMaxLCodes = 286;
constexpr int kMaxDCodes = 30;
// Two more than kMaxLCodes: symbols 286 and 287 take part in building the fixed code, but codes()
// rejects them when they turn up in the data.
constexpr int kFixLCodes = 288;

// A canonical code: counts[n] is the number of symbols with n-bit codes, and symbols lists the
// coded symbols by length, then by value. The arrays belong to the caller and must outlive the
// table.
struct code_table {
  uint16_t* counts;
  uint16_t* symbols;
};

// Everything that changes while decoding. dst_count advances in counting mode too, because match
// distances are checked against it.
struct inflate_state {
  unsigned char* dst;
  uint64_t dst_cap;
  uint64_t dst_count;
  const unsigned char* src;
  uint64_t src_len;
  uint64_t src_pos;
  // Bits read from src but not yet used, lowest first. Between calls of bits() fewer than eight
  // remain, so the buffer never holds back a whole byte.
  int32_t bit_buf;
  int32_t bit_count;
  std::jmp_buf on_exhausted;
};

// The all-ones pointer is a marker, not memory, so this is tested before each access through dst.
bool counting(const inflate_state* s) { return reinterpret_cast<uintptr_t>(s->dst) == UINTPTR_MAX; }

// Takes need bits, the first one lowest. With an empty buffer, need 3 and the byte 0xB5, it
// returns 5 and keeps 0x16 with bit_count 5. A need of 0 returns 0 without touching the input,
// which symbols without extra bits rely on.
int bits(inflate_state* s, int need) {
  int32_t val = s->bit_buf;
  while (s->bit_count < need) {
    if (s->src_pos == s->src_len) std::longjmp(s->on_exhausted, 1);
    val |= static_cast<int32_t>(s->src[s->src_pos++]) << s->bit_count;
    s->bit_count += 8;
  }
  s->bit_buf = val >> need;
  s->bit_count -= need;
  return val & ((1 << need) - 1);
}

constexpr int kInvalid = -1;

// Adds one bit at a time and keeps first, the lowest code of the current length, and index, its
// place in symbols. With counts[1] = 1 and counts[2] = 2, the bits 1, 0 miss at length 1 (index
// becomes 1, first and code become 2) and match at length 2 as symbols[1].
int decode(inflate_state* s, const code_table* h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; len++) {
    code |= bits(s, 1);
    int count = h->counts[len];
    if (code - count < first) return h->symbols[index + (code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  // Fifteen bits matched nothing, as happens with a pattern that an incomplete code leaves
  // unassigned, or with an empty code.
  return kInvalid;
}

// Fills h from the n code lengths. The result is 0 for a complete code, positive for an incomplete
// one, and negative for an over-subscribed one, in which case symbols is not filled.
int construct(code_table* h, const uint16_t* length, int n) {
  for (int len = 0; len <= kMaxBits; len++) h->counts[len] = 0;
  for (int sym = 0; sym < n; sym++) h->counts[length[sym]]++;
  // No symbol has a code. This passes as complete, so a block of literals alone may have no
  // distance codes; any attempt to decode with the table yields kInvalid.
  if (h->counts[0] == n) return 0;
  // Counts the codes still free at each length. Lengths 1, 2, 2 give 1, then 0: complete. Lengths
  // 1, 1, 1 give 2 - 3 = -1: over-subscribed.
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
  // Visiting symbols in ascending order keeps them sorted by value within a length, as decode()
  // needs.
  for (int sym = 0; sym < n; sym++)
    if (length[sym] != 0) h->symbols[offs[length[sym]]++] = static_cast<uint16_t>(sym);
  return left;
}

// Block outcomes besides running out of input (which leaves through the
// exit point).
enum { kDone = 0, kMalformed = 1, kFull = 2 };

// Decodes literals and matches until the end-of-block symbol 256. The capacity is checked before
// each write, so a literal or match that does not fit writes nothing.
int codes(inflate_state* s, const code_table* lencode, const code_table* distcode) {
  for (;;) {
    int symbol = decode(s, lencode);
    if (symbol < 0) return kMalformed;
    if (symbol < 256) {
      if (!counting(s)) {
        if (s->dst_count == s->dst_cap) return kFull;
        s->dst[s->dst_count] = static_cast<unsigned char>(symbol);
      }
      s->dst_count++;
    } else if (symbol == 256) {
      return kDone;
    } else {
      symbol -= 257;
      if (symbol >= 29) return kMalformed;
      uint64_t len = kDeflateLens[symbol] + static_cast<uint64_t>(bits(s, kDeflateLext[symbol]));
      symbol = decode(s, distcode);
      if (symbol < 0) return kMalformed;
      uint64_t dist = kDeflateDists[symbol] + static_cast<uint64_t>(bits(s, kDeflateDext[symbol]));
      // A match may reach back only over output already produced, including that of earlier
      // blocks.
      if (dist > s->dst_count) return kMalformed;
      if (!counting(s)) {
        if (s->dst_count + len > s->dst_cap) return kFull;
        // The copy must run forward byte by byte, since source and target may overlap: distance 1
        // with length 5 repeats the last byte five times.
        for (uint64_t i = 0; i < len; i++)
          s->dst[s->dst_count + i] = s->dst[s->dst_count + i - dist];
      }
      s->dst_count += len;
    }
  }
}

// The two code_table members point into this same object's arrays, so a copy would still refer to
// the original.
struct fixed_tables {
  uint16_t lencnt[kMaxBits + 1], lensym[kFixLCodes];
  uint16_t distcnt[kMaxBits + 1], distsym[kMaxDCodes];
  code_table lencode{lencnt, lensym}, distcode{distcnt, distsym};
  fixed_tables() {
    uint16_t lengths[kFixLCodes];
    int sym = 0;
    for (; sym < 144; sym++) lengths[sym] = 8;
    for (; sym < 256; sym++) lengths[sym] = 9;
    for (; sym < 280; sym++) lengths[sym] = 7;
    for (; sym < kFixLCodes; sym++) lengths[sym] = 8;
    construct(&lencode, lengths, kFixLCodes);
    // Thirty of the 32 five-bit patterns are used, so construct() reports an incomplete code and
    // its result is ignored. The two spare patterns end in kInvalid.
    for (sym = 0; sym < kMaxDCodes; sym++) lengths[sym] = 5;
    construct(&distcode, lengths, kMaxDCodes);
  }
};

int fixed(inflate_state* s) {
  static const fixed_tables t;  // built once, thread-safely, then only read
  return codes(s, &t.lencode, &t.distcode);
}

// Reads the code lengths, themselves compressed with a small code, then builds both tables and
// decodes the block. The lencode arrays serve first for that small code and are overwritten once
// all the lengths are known.
int dynamic(inflate_state* s) {
  uint16_t lengths[kMaxLCodes + kMaxDCodes];
  uint16_t lencnt[kMaxBits + 1], lensym[kMaxLCodes];
  uint16_t distcnt[kMaxBits + 1], distsym[kMaxDCodes];
  code_table lencode{lencnt, lensym}, distcode{distcnt, distsym};
  int nlen = bits(s, 5) + 257;
  int ndist = bits(s, 5) + 1;
  int ncode = bits(s, 4) + 4;
  // The fields can reach 288 and 32, while lengths has room for 286 + 30, so this must come before
  // anything is stored.
  if (nlen > kMaxLCodes || ndist > kMaxDCodes) return kMalformed;
  int index;
  for (index = 0; index < ncode; index++)
    lengths[kDeflateOrder[index]] = static_cast<uint16_t>(bits(s, 3));
  // Lengths not sent count as zero; the array is uninitialised until here.
  for (; index < 19; index++) lengths[kDeflateOrder[index]] = 0;
  if (construct(&lencode, lengths, 19) != 0) return kMalformed;
  index = 0;
  // Literal and distance lengths form one sequence, so a repeat may run across the border between
  // them.
  while (index < nlen + ndist) {
    int symbol = decode(s, &lencode);
    if (symbol < 0) return kMalformed;
    if (symbol < 16) {
      lengths[index++] = static_cast<uint16_t>(symbol);
    } else {
      int len = 0, rep;
      if (symbol == 16) {
        if (index == 0) return kMalformed;
        len = lengths[index - 1];
        rep = 3 + bits(s, 2);
      } else if (symbol == 17) {
        rep = 3 + bits(s, 3);
      } else {
        rep = 11 + bits(s, 7);
      }
      // Checked before writing: at index 310 of 316, a repeat of 11 would end at 321 and is
      // refused.
      if (index + rep > nlen + ndist) return kMalformed;
      while (rep--) lengths[index++] = static_cast<uint16_t>(len);
    }
  }
  // Without a code for symbol 256 the block could never end.
  if (lengths[256] == 0) return kMalformed;
  int err = construct(&lencode, lengths, nlen);
  // An incomplete code is accepted only if every coded symbol has a one-bit code, which comes down
  // to a single symbol in use.
  if (err && (err < 0 || nlen != lencode.counts[0] + lencode.counts[1])) return kMalformed;
  err = construct(&distcode, lengths + nlen, ndist);
  if (err && (err < 0 || ndist != distcode.counts[0] + distcode.counts[1])) return kMalformed;
  return codes(s, &lencode, &distcode);
}

// Copies bytes that start on a byte boundary, so the leftover bits of the current byte are dropped
// first.
int stored(inflate_state* s) {
  s->bit_buf = 0;
  s->bit_count = 0;
  if (s->src_len - s->src_pos < 4) std::longjmp(s->on_exhausted, 1);
  // The length is low byte first and is followed by its complement: 5 is stored as 05 00 FA FF.
  unsigned len = s->src[s->src_pos] | (unsigned{s->src[s->src_pos + 1]} << 8);
  if (s->src[s->src_pos + 2] != (~len & 0xff) || s->src[s->src_pos + 3] != ((~len >> 8) & 0xff))
    return kMalformed;
  s->src_pos += 4;
  if (s->src_len - s->src_pos < len) std::longjmp(s->on_exhausted, 1);
  if (!counting(s)) {
    if (s->dst_count + len > s->dst_cap) return kFull;
    for (unsigned i = 0; i < len; i++) s->dst[s->dst_count + i] = s->src[s->src_pos + i];
  }
  s->dst_count += len;
  s->src_pos += len;
  return kDone;
}

// Everything the non-local exit may skip over lives in *s, so nothing here
// is left indeterminate after a longjmp.
int32_t run_blocks(inflate_state* s) {
  if (setjmp(s->on_exhausted)) return -1;
  int last;
  do {
    last = bits(s, 1);
    int type = bits(s, 2);
    int r = type == 0 ? stored(s) : type == 1 ? fixed(s) : type == 2 ? dynamic(s) : kMalformed;
    if (r == kFull) return -1;
    // Damage ends the loop but not the call: 0 is returned and the output so far stands. Running
    // out of input or room gives -1 instead.
    if (r == kMalformed) break;
  } while (!last);
  return 0;
}

}  // namespace

int32_t reference_inflate(const unsigned char* src, uint64_t src_len, unsigned char* dst,
                          uint64_t dst_cap, uint64_t* out_len) {
  // Missing pointers are refused, as the library refuses them.
  if (!out_len) return -1;
  *out_len = 0;
  if (src_len < 2 || dst_cap > (1ull << 30) || !src) return -1;
  if ((src[0] & 0x0f) != 8 || (src[1] & 0x20) != 0) return -1;
  inflate_state s;
  s.dst = dst;
  // A null dst is accepted with capacity 0; the first byte of output then fails as kFull.
  if (!counting(&s) && !dst && dst_cap) return -1;
  s.dst_cap = dst_cap;
  s.dst_count = 0;
  s.src = src + 2;
  s.src_len = src_len - 2;
  s.src_pos = 0;
  s.bit_buf = 0;
  s.bit_count = 0;
  if (run_blocks(&s) != 0) return -1;
  *out_len = s.dst_count;
  return 0;
}

int32_t reference_png_unfilter(unsigned char* data, uint64_t len, int32_t row_bytes) {
  if (row_bytes <= 0) return -1;
  const uint64_t rb = static_cast<uint64_t>(row_bytes);
  if (len < rb + 1) return 0;
  const uint64_t rows = len / (rb + 1);
  for (uint64_t i = 0; i < rows; i++) {
    // The type bytes of the i earlier rows are already gone, so row i starts at i * rb. With
    // 4-byte rows, row 1 starts at 4, not 5.
    unsigned char* row = data + i * rb;
    const unsigned t = row[0];
    // Rows before a bad type byte have already been changed in place when this returns.
    if (t > 4) return -1;
    for (uint64_t k = i * rb; k + 1 < len; k++) data[k] = data[k + 1];
    for (uint64_t x = 0; x < rb; x++) {
      const int a = x > 0 ? row[x - 1] : 0;
      const unsigned char* up = i > 0 ? data + (i - 1) * rb : nullptr;
      const int b = up ? up[x] : 0;
      const int c = (up && x > 0) ? up[x - 1] : 0;
      int pred = 0;
      switch (t) {
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c;
          const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 50, b
          // = 60, c = 50 the estimate is 60, so b is chosen.
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          break;
      }
      // The sum wraps at 256: 200 + 100 becomes 44.
      row[x] = static_cast<unsigned char>(row[x] + pred);
    }
  }
  return 0;
}

}  // namespace qtest
