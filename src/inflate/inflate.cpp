// zlib (RFC 1950) / DEFLATE (RFC 1951) decoding into a caller's buffer.
//
// Provisional canonical decoder: one bit at a time, as RFC 1951 describes the
// codes. It is exact but slow; a table-driven decoder with the same results
// replaces it.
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

struct code_table {
  uint16_t* counts;
  uint16_t* symbols;
};

struct inflate_state {
  unsigned char* dst;
  uint64_t dst_cap;
  uint64_t dst_count;
  const unsigned char* src;
  uint64_t src_len;
  uint64_t src_pos;
  uint32_t bit_buf;
  int bit_count;
  bool counting;
};

// How a block ended: normally, on malformed data (decoding stops with
// success), with the output full, or with the input used up (both -1).
enum class end_kind { ok, malformed, out_full, exhausted };

// Takes `need` bits, lowest first; false when the input runs out.
bool bits(inflate_state* s, int need, int* val) {
  uint32_t v = s->bit_buf;
  while (s->bit_count < need) {
    if (s->src_pos == s->src_len) return false;
    v |= uint32_t{s->src[s->src_pos++]} << s->bit_count;
    s->bit_count += 8;
  }
  s->bit_buf = v >> need;
  s->bit_count -= need;
  *val = static_cast<int>(v & ((1u << need) - 1));
  return true;
}

// Decodes one symbol; -10 when input runs out, -1 for an invalid code.
int decode(inflate_state* s, const code_table* h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; len++) {
    int b;
    if (!bits(s, 1, &b)) return -10;
    code |= b;
    int count = h->counts[len];
    if (code - count < first) return h->symbols[index + (code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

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
  for (int len = 1; len < kMaxBits; len++) offs[len + 1] = offs[len] + h->counts[len];
  for (int sym = 0; sym < n; sym++)
    if (length[sym] != 0) h->symbols[offs[length[sym]]++] = static_cast<uint16_t>(sym);
  return left;
}

const uint16_t kLens[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint16_t kLext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDists[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                             1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
const uint16_t kDext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes one block's literals and matches.
end_kind codes(inflate_state* s, const code_table* lencode, const code_table* distcode) {
  for (;;) {
    int symbol = decode(s, lencode);
    if (symbol == -10) return end_kind::exhausted;
    if (symbol < 0) return end_kind::malformed;
    if (symbol < 256) {
      if (!s->counting) {
        if (s->dst_count == s->dst_cap) return end_kind::out_full;
        s->dst[s->dst_count] = static_cast<unsigned char>(symbol);
      }
      s->dst_count++;
    } else if (symbol == 256) {
      return end_kind::ok;
    } else {
      symbol -= 257;
      if (symbol >= 29) return end_kind::malformed;
      int extra;
      if (!bits(s, kLext[symbol], &extra)) return end_kind::exhausted;
      uint64_t len = kLens[symbol] + extra;
      symbol = decode(s, distcode);
      if (symbol == -10) return end_kind::exhausted;
      if (symbol < 0 || symbol >= 30) return end_kind::malformed;
      if (!bits(s, kDext[symbol], &extra)) return end_kind::exhausted;
      uint64_t dist = kDists[symbol] + extra;
      if (dist > s->dst_count) return end_kind::malformed;
      if (!s->counting) {
        if (s->dst_count + len > s->dst_cap) return end_kind::out_full;
        for (uint64_t i = 0; i < len; i++)
          s->dst[s->dst_count + i] = s->dst[s->dst_count + i - dist];
      }
      s->dst_count += len;
    }
  }
}

uint16_t g_lencnt[kMaxBits + 1], g_lensym[kFixLCodes];
uint16_t g_distcnt[kMaxBits + 1], g_distsym[kMaxDCodes];
std::once_flag g_fixed_once;

void build_fixed() {
  uint16_t lengths[kFixLCodes];
  code_table lencode{g_lencnt, g_lensym};
  code_table distcode{g_distcnt, g_distsym};
  int sym = 0;
  for (; sym < 144; sym++) lengths[sym] = 8;
  for (; sym < 256; sym++) lengths[sym] = 9;
  for (; sym < 280; sym++) lengths[sym] = 7;
  for (; sym < kFixLCodes; sym++) lengths[sym] = 8;
  construct(&lencode, lengths, kFixLCodes);
  for (sym = 0; sym < kMaxDCodes; sym++) lengths[sym] = 5;
  construct(&distcode, lengths, kMaxDCodes);
}

end_kind fixed(inflate_state* s) {
  std::call_once(g_fixed_once, build_fixed);
  code_table lencode{g_lencnt, g_lensym};
  code_table distcode{g_distcnt, g_distsym};
  return codes(s, &lencode, &distcode);
}

end_kind dynamic(inflate_state* s) {
  static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint16_t lengths[kMaxLCodes + kMaxDCodes];
  uint16_t lencnt[kMaxBits + 1], lensym[kMaxLCodes];
  uint16_t distcnt[kMaxBits + 1], distsym[kMaxDCodes];
  code_table lencode{lencnt, lensym};
  code_table distcode{distcnt, distsym};
  int nlen, ndist, ncode;
  if (!bits(s, 5, &nlen) || !bits(s, 5, &ndist) || !bits(s, 4, &ncode)) return end_kind::exhausted;
  nlen += 257;
  ndist += 1;
  ncode += 4;
  if (nlen > kMaxLCodes || ndist > kMaxDCodes) return end_kind::malformed;
  int index;
  for (index = 0; index < ncode; index++) {
    int v;
    if (!bits(s, 3, &v)) return end_kind::exhausted;
    lengths[order[index]] = static_cast<uint16_t>(v);
  }
  for (; index < 19; index++) lengths[order[index]] = 0;
  if (construct(&lencode, lengths, 19) != 0) return end_kind::malformed;
  index = 0;
  while (index < nlen + ndist) {
    int symbol = decode(s, &lencode);
    if (symbol == -10) return end_kind::exhausted;
    if (symbol < 0) return end_kind::malformed;
    if (symbol < 16) {
      lengths[index++] = static_cast<uint16_t>(symbol);
    } else {
      int len = 0, rep;
      if (symbol == 16) {
        if (index == 0) return end_kind::malformed;
        len = lengths[index - 1];
        if (!bits(s, 2, &rep)) return end_kind::exhausted;
        rep += 3;
      } else if (symbol == 17) {
        if (!bits(s, 3, &rep)) return end_kind::exhausted;
        rep += 3;
      } else {
        if (!bits(s, 7, &rep)) return end_kind::exhausted;
        rep += 11;
      }
      if (index + rep > nlen + ndist) return end_kind::malformed;
      while (rep--) lengths[index++] = static_cast<uint16_t>(len);
    }
  }
  if (lengths[256] == 0) return end_kind::malformed;
  int err = construct(&lencode, lengths, nlen);
  if (err && (err < 0 || nlen != lencode.counts[0] + lencode.counts[1])) return end_kind::malformed;
  err = construct(&distcode, lengths + nlen, ndist);
  if (err && (err < 0 || ndist != distcode.counts[0] + distcode.counts[1])) return end_kind::malformed;
  return codes(s, &lencode, &distcode);
}

end_kind stored(inflate_state* s) {
  s->bit_buf = 0;
  s->bit_count = 0;
  if (s->src_len - s->src_pos < 4) return end_kind::exhausted;
  unsigned len = s->src[s->src_pos] | (unsigned{s->src[s->src_pos + 1]} << 8);
  if (s->src[s->src_pos + 2] != (~len & 0xff) || s->src[s->src_pos + 3] != ((~len >> 8) & 0xff))
    return end_kind::malformed;
  s->src_pos += 4;
  if (s->src_len - s->src_pos < len) return end_kind::exhausted;
  if (!s->counting) {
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
  *out_len = 0;
  if (src_len < 2 || dst_cap > kMaxCap) return -1;
  if ((src[0] & 0x0f) != 8 || (src[1] & 0x20) != 0) return -1;
  inflate_state s{};
  s.counting = reinterpret_cast<uintptr_t>(dst) == UINTPTR_MAX;
  s.dst = dst;
  s.dst_cap = dst_cap;
  s.src = src + 2;
  s.src_len = src_len - 2;
  int last;
  do {
    int type;
    if (!bits(&s, 1, &last) || !bits(&s, 2, &type)) return -1;
    end_kind k;
    if (type == 0) {
      k = stored(&s);
    } else if (type == 1) {
      k = fixed(&s);
    } else if (type == 2) {
      k = dynamic(&s);
    } else {
      k = end_kind::malformed;
    }
    if (k == end_kind::exhausted || k == end_kind::out_full) return -1;
    if (k == end_kind::malformed) break;
  } while (!last);
  *out_len = s.dst_count;
  return 0;
}
