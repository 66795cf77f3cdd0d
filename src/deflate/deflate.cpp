// The parser: finding repeats and cutting the input into blocks.
//
// Matches are found through hash chains. Every position with four bytes
// left goes into the chain of the hash of those four bytes: a table holds
// the newest position of each hash, and a ring indexed by position holds, as
// 16 bits, the distance back to the previous position of the same chain. A
// search walks the chain from the newest entry, at most `depth` entries and
// not beyond the window, keeping the longest match; matches are at least 4
// bytes long (3-byte matches, taken when nothing longer is at hand, make
// the parse worse on PDF content as often as better, and cost a second
// table). Positions are 32-bit cursors counted from a base two windows before
// the input, so that an empty table entry (0) is always out of reach; every
// 4 MiB the base moves forward and the table entries with it.
//
// Levels 1 to 3 take the longest match found at each position (greedy);
// levels 4 and up hold it while the next position is searched, with a
// smaller depth, for a longer one, which then takes its place while the held
// position goes out as a literal (lazy matching). The fast levels also leave
// the positions inside long matches out of the chains.
//
// Blocks: the parse is kept as sequences (a literal run, then a match) with
// the symbol counts of the block so far and of the current chunk of about 4
// KiB. At the end of every chunk the chunk's counts are compared with the
// block's: when coding the two apart (each with its own entropy-ideal code)
// saves more than a new block header would cost, the block so far is sent
// and the chunk starts a new one. Blocks are also sent at 128 KiB. No block
// but the last is shorter than 16 KiB, which bounds the number of blocks and
// with it the output bound.
#include "deflate/deflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "deflate/block.h"

namespace quorvel {
namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kMinBlock = 16384;
constexpr size_t kMaxBlock = 131072;
// The most bytes a block can span: a chunk ends as soon as it holds kChunk
// bytes (so it holds fewer than kChunk + 258, the last step adding at most a
// match), a block as soon as it holds kMaxBlock.
constexpr size_t kBlockSpan = kMaxBlock + kChunk + deflate_max_match;
constexpr uint32_t kOrigin = 2 * deflate_window;
constexpr size_t kRebaseAt = size_t{1} << 22;
constexpr unsigned kMaxHashBits = 16;
constexpr uint32_t kHashMul = 0x1E35A7BDu;

struct level_params {
  bool lazy;
  uint16_t depth;       // chain entries tried for a position
  uint16_t lazy_depth;  // the same for the position after a held match
  uint16_t nice;        // a match this long ends the search
  uint16_t max_lazy;    // a match this long is not held
  uint16_t max_insert;  // the positions inside a longer match are not entered (0: all are)
};

constexpr level_params kLevels[10] = {
    {false, 0, 0, 0, 0, 0},           // 0: stored
    {false, 1, 0, 16, 0, 16},         // 1
    {false, 4, 0, 24, 0, 32},         // 2
    {false, 8, 0, 32, 0, 0},          // 3
    {true, 6, 1, 32, 16, 0},          // 4
    {true, 8, 2, 32, 16, 0},          // 5
    {true, 10, 2, 32, 16, 0},         // 6
    {true, 32, 8, 64, 32, 0},         // 7
    {true, 128, 64, 128, 128, 0},     // 8
    {true, 1024, 1024, 258, 258, 0},  // 9
};

// The little-endian value of the sizeof(T) bytes at p, wherever p points.
template <typename T>
inline T load_le(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = 0;
  for (unsigned i = 0; i < sizeof v; i++) v |= static_cast<T>(T{p[i]} << (8 * i));
#endif
  return v;
}
inline uint32_t load32(const unsigned char* p) { return load_le<uint32_t>(p); }
inline uint64_t load64(const unsigned char* p) { return load_le<uint64_t>(p); }

// Length of the common prefix of a and b, at most max; reads only a[0, max)
// and b[0, max).
inline unsigned common_length(const unsigned char* a, const unsigned char* b, unsigned max) {
  unsigned n = 0;
  while (n + 8 <= max) {
    const uint64_t x = load64(a + n) ^ load64(b + n);
    if (x) return n + static_cast<unsigned>(__builtin_ctzll(x)) / 8;
    n += 8;
  }
  while (n < max && a[n] == b[n]) n++;
  return n;
}

// x * log2(x), to the precision a block-split decision needs, 0 for 0.
inline float x_log2_x(uint32_t x) {
  if (!x) return 0.0f;
  const float f = static_cast<float>(x);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  // x = m * 2^e with m in [1, 2); the quadratic is log2(m) + 1 within 0.005.
  const float e = static_cast<float>(static_cast<int>(bits >> 23) - 127);
  bits = (bits & 0x7FFFFFu) | 0x3F800000u;
  float m;
  std::memcpy(&m, &bits, sizeof m);
  return f * (e - 1.0f + (-0.34484843f * m + 2.02466578f) * m - 0.67487759f);
}

// The bits saved by coding the symbols counted in `block` and in `chunk`
// each with its own entropy-ideal code rather than both with one. With
// T log T - sum(f log f) the ideal size of counts f totalling T, the
// difference reduces to a sum over the symbols the chunk uses.
float split_gain(const uint32_t* block, const uint32_t* chunk, unsigned n) {
  uint32_t nb = 0, nc = 0;
  float sum = 0.0f;
  for (unsigned s = 0; s < n; s++) {
    nb += block[s];
    if (!chunk[s]) continue;
    nc += chunk[s];
    sum += x_log2_x(block[s] + chunk[s]) - x_log2_x(block[s]) - x_log2_x(chunk[s]);
  }
  return x_log2_x(nb + nc) - x_log2_x(nb) - x_log2_x(nc) - sum;
}

struct parser {
  level_params lp;
  // Matcher
  uint32_t* head;  // the newest position of each hash, 0 when none
  uint16_t* prev;  // distance back to the previous position of its chain (65535: none)
  size_t head_size, prev_size;
  unsigned shift;
  uint32_t prev_mask;
  const unsigned char* base;  // the cursor of p is kOrigin + (p - base)
  // The block being built
  deflate_seq* seqs;
  uint32_t blk_lit[deflate_num_litlen], blk_dist[deflate_num_dist];
  uint32_t chk_lit[deflate_num_litlen], chk_dist[deflate_num_dist];
  deflate_writer* w;

  uint32_t cursor(const unsigned char* p) const {
    return kOrigin + static_cast<uint32_t>(p - base);
  }

  uint32_t hash(const unsigned char* p) const { return (load32(p) * kHashMul) >> shift; }

  // The link from cur to the earlier position `to`: its distance, or 65535
  // when that is beyond any window (which ends a walk at the window check,
  // and never reaches below 1, since real cursors start at kOrigin).
  static uint16_t link(uint32_t cur, uint32_t to) {
    const uint32_t d = cur - to;
    return static_cast<uint16_t>(d > 0xFFFF ? 0xFFFF : d);
  }

  void insert(const unsigned char* p, uint32_t cur) {
    uint32_t& h = head[hash(p)];
    prev[cur & prev_mask] = link(cur, h);
    h = cur;
  }

  // Inserts p (with max_len >= 4 bytes left, max_len <= 258) and returns
  // the length of the longest match found for it if longer than `best`, else
  // `best`; *dist receives its distance. At most `depth` earlier positions of
  // its chain are tried, and a match of `nice` bytes ends the search.
  unsigned find(const unsigned char* p, uint32_t cur, unsigned max_len, unsigned nice,
                unsigned depth, unsigned best, unsigned* dist) {
    const uint32_t v = load32(p);
    uint32_t& h = head[(v * kHashMul) >> shift];
    // The next position is searched or inserted next: start loading its
    // chain head while this one is walked.
    if (max_len >= 5) __builtin_prefetch(&head[hash(p + 1)]);
    uint32_t c = h;
    h = cur;
    // The link is written after the walk: at the full distance the
    // candidate's link shares this position's slot.
    const uint32_t first = c;
    const uint32_t limit = cur - deflate_window;
    if (nice > max_len) nice = max_len;
    // Until a match is found every candidate that starts with the same four
    // bytes is one; after that only a candidate that also agrees on the four
    // bytes ending one past the best length can be longer.
    if (best < 4) {
      for (;;) {
        if (c < limit || !depth) goto done;
        const unsigned char* q = p - (cur - c);
        depth--;
        if (load32(q) == v) {
          best = 4 + common_length(p + 4, q + 4, max_len - 4);
          *dist = cur - c;
          c -= prev[c & prev_mask];
          break;
        }
        c -= prev[c & prev_mask];
      }
    }
    while (best < nice) {
      const uint32_t tail = load32(p + best - 3);
      const unsigned char* q;
      for (;;) {
        if (c < limit || !depth) goto done;
        q = p - (cur - c);
        depth--;
        if (load32(q + best - 3) == tail && load32(q) == v) break;
        c -= prev[c & prev_mask];
      }
      const unsigned len = 4 + common_length(p + 4, q + 4, max_len - 4);
      if (len > best) {
        best = len;
        *dist = cur - c;
      }
      c -= prev[c & prev_mask];
    }
  done:
    prev[cur & prev_mask] = link(cur, first);
    return best;
  }

  // Moves the base forward so that cursors stay far from overflowing. The
  // shift is a multiple of the window, which keeps every position's slot in
  // the link ring; entries that would fall below the base become 0.
  void rebase(const unsigned char* p) {
    const size_t off = static_cast<size_t>(p - base);
    const uint32_t delta =
        static_cast<uint32_t>((off - deflate_window) & ~size_t{deflate_window - 1});
    for (size_t i = 0; i < head_size; i++) head[i] = head[i] > delta ? head[i] - delta : 0;
    base += delta;
  }

  // Whether the open chunk had better start a block of its own: the bits
  // saved by giving the block and the chunk each its own ideal code exceed
  // the price of one more block header, estimated as a base plus two bits
  // for every symbol the chunk uses (its length in the header). Sampling
  // noise alone saves under a bit per used symbol.
  bool chunk_differs() const {
    unsigned used = 0;
    for (unsigned s = 0; s < 286; s++) used += chk_lit[s] != 0;
    for (unsigned s = 0; s < 30; s++) used += chk_dist[s] != 0;
    return split_gain(blk_lit, chk_lit, 286) + split_gain(blk_dist, chk_dist, 30) >
           100.0f + 2.0f * static_cast<float>(used);
  }
};

// Where the parse of the current block stands.
struct parse_state {
  const unsigned char* lit_start;    // first literal not yet in a sequence
  const unsigned char* block_start;  // first byte of the block
  const unsigned char* chunk_start;  // first byte of the open chunk
  size_t nseq;                       // sequences of the block and the open chunk
  size_t chunk_seq;                  // the open chunk's first sequence
};

// Ends the open chunk at p: closes its literal run, then either sends the
// block before it (when it differs) or adds it to the block, and sends the
// block when it is long enough or the input ends.
void close_chunk(parser& z, parse_state& s, const unsigned char* p, bool final) {
  if (s.lit_start < p) {
    z.seqs[s.nseq++] = deflate_seq{static_cast<uint32_t>(p - s.lit_start), 0, 0};
    s.lit_start = p;
  }
  if (static_cast<size_t>(s.chunk_start - s.block_start) >= kMinBlock && s.chunk_start < p &&
      z.chunk_differs()) {
    deflate_write_block(z.w, s.block_start, s.chunk_start, z.seqs, s.chunk_seq, z.blk_lit,
                        z.blk_dist, false);
    std::memmove(z.seqs, z.seqs + s.chunk_seq, (s.nseq - s.chunk_seq) * sizeof *z.seqs);
    s.nseq -= s.chunk_seq;
    std::memcpy(z.blk_lit, z.chk_lit, sizeof z.blk_lit);
    std::memcpy(z.blk_dist, z.chk_dist, sizeof z.blk_dist);
    s.block_start = s.chunk_start;
  } else {
    for (unsigned i = 0; i < deflate_num_litlen; i++) z.blk_lit[i] += z.chk_lit[i];
    for (unsigned i = 0; i < deflate_num_dist; i++) z.blk_dist[i] += z.chk_dist[i];
  }
  std::memset(z.chk_lit, 0, sizeof z.chk_lit);
  std::memset(z.chk_dist, 0, sizeof z.chk_dist);
  s.chunk_start = p;
  s.chunk_seq = s.nseq;
  if (final || static_cast<size_t>(p - s.block_start) >= kMaxBlock) {
    deflate_write_block(z.w, s.block_start, p, z.seqs, s.nseq, z.blk_lit, z.blk_dist, final);
    s.nseq = s.chunk_seq = 0;
    std::memset(z.blk_lit, 0, sizeof z.blk_lit);
    std::memset(z.blk_dist, 0, sizeof z.blk_dist);
    s.block_start = p;
  }
  if (!final && static_cast<size_t>(p - z.base) > kRebaseAt) z.rebase(p);
}

template <bool kLazy>
void parse(parser& z, const unsigned char* const in, const unsigned char* const end) {
  const unsigned char* p = in;
  parse_state s{in, in, in, 0, 0};
  // Positions before hash_end have the four bytes a hash reads.
  const unsigned char* const hash_end = end - in >= 4 ? end - 3 : in;
  const unsigned depth = z.lp.depth, lazy_depth = z.lp.lazy_depth, nice = z.lp.nice,
                 max_lazy = z.lp.max_lazy, max_insert = z.lp.max_insert ? z.lp.max_insert : ~0u;
  while (p < end) {
    unsigned len = 0, dist = 0;
    if (p < hash_end) {
      unsigned max_len = static_cast<unsigned>(std::min<size_t>(deflate_max_match, end - p));
      len = z.find(p, z.cursor(p), max_len, nice, depth, 2, &dist);
      if (len >= deflate_min_match) {
        const unsigned char* inserted = p + 1;  // positions before it are in the tables
        if (kLazy) {
          while (len < max_lazy && p + 1 < hash_end) {
            max_len = static_cast<unsigned>(std::min<size_t>(deflate_max_match, end - p - 1));
            unsigned next_dist = 0;
            const unsigned next =
                z.find(p + 1, z.cursor(p + 1), max_len, nice, lazy_depth, len, &next_dist);
            inserted = p + 2;
            if (next <= len) break;
            z.chk_lit[*p]++;
            p++;
            len = next;
            dist = next_dist;
          }
        }
        z.seqs[s.nseq++] = deflate_seq{static_cast<uint32_t>(p - s.lit_start),
                                       static_cast<uint16_t>(len), static_cast<uint16_t>(dist)};
        z.chk_lit[257 + deflate_symbol_tables.len_sym[len]]++;
        z.chk_dist[deflate_dist_sym(dist)]++;
        const unsigned char* const match_end = p + len;
        const unsigned char* const insert_end = std::min(match_end, hash_end);
        // Past max_insert only the last two positions go in, the ones the
        // next search most likely wants (a run continues one back).
        if (len > max_insert) inserted = std::max(inserted, match_end - 2);
        uint32_t cur = z.cursor(inserted);
        for (const unsigned char* q = inserted; q < insert_end; q++) z.insert(q, cur++);
        p = match_end;
        s.lit_start = p;
      } else {
        z.chk_lit[*p++]++;
      }
    } else {
      z.chk_lit[*p++]++;
    }
    if (static_cast<size_t>(p - s.chunk_start) >= kChunk) {
      // A chunk that ends the input ends the stream: no empty final block.
      close_chunk(z, s, p, p == end);
      if (p == end) return;
    }
  }
  close_chunk(z, s, p, true);
}

unsigned hash_bits_for(size_t n) {
  unsigned bits = 8;
  while (bits < kMaxHashBits && (size_t{1} << bits) < n / 2) bits++;
  return bits;
}

void compress_blocks(const unsigned char* in, size_t n, int level, deflate_writer* w) {
  if (level == deflate_level_stored) {
    // Pieces of a few stored blocks each, so that the container grows with
    // the output rather than by the whole input at once.
    constexpr size_t kPiece = 16 * 65535;
    size_t done = 0;
    do {
      const size_t part = std::min(n - done, kPiece);
      deflate_write_stored(w, in + done, in + done + part, done + part == n);
      done += part;
    } while (done < n);
    return;
  }
  parser z;
  z.lp = kLevels[level];
  z.w = w;
  const unsigned bits = hash_bits_for(n);
  z.head_size = size_t{1} << bits;
  z.shift = 32 - bits;
  z.prev_size = 256;  // one slot per position, or per window position
  while (z.prev_size < deflate_window && z.prev_size < n) z.prev_size *= 2;
  z.prev_mask = static_cast<uint32_t>(z.prev_size - 1);
  const size_t span = std::min(n, kBlockSpan);
  const size_t seq_cap = span / deflate_min_match + span / kChunk + 4;
  std::unique_ptr<uint32_t[]> head(new uint32_t[z.head_size]);
  std::unique_ptr<uint16_t[]> prev(new uint16_t[z.prev_size]);
  std::unique_ptr<deflate_seq[]> seqs(new deflate_seq[seq_cap]);
  std::memset(head.get(), 0, z.head_size * sizeof(uint32_t));
  z.head = head.get();
  z.prev = prev.get();
  z.seqs = seqs.get();
  z.base = in;
  std::memset(z.blk_lit, 0, sizeof z.blk_lit);
  std::memset(z.blk_dist, 0, sizeof z.blk_dist);
  std::memset(z.chk_lit, 0, sizeof z.chk_lit);
  std::memset(z.chk_dist, 0, sizeof z.chk_dist);
  if (z.lp.lazy) {
    parse<true>(z, in, in + n);
  } else {
    parse<false>(z, in, in + n);
  }
}

int normalized_level(int level) {
  if (level < 0) return deflate_level_default;
  return std::min(level, deflate_level_best);
}

template <typename Container>
unsigned char* resize_container(void* c, size_t n) {
  auto* out = static_cast<Container*>(c);
  out->resize(n);
  return reinterpret_cast<unsigned char*>(out->data());
}

template <typename Container>
int compress_into(const void* src, size_t n, int level, Container* out, bool zlib) {
  if (!out || (!src && n)) return -1;
  const size_t original = out->size();
  const auto* in = static_cast<const unsigned char*>(src);
  level = normalized_level(level);
  try {
    deflate_writer w{{out, resize_container<Container>}, original, 0, 0};
    if (zlib) {
      // CMF: method 8 with a 32 KiB window; FLG: the level class, then the
      // check bits that make the pair a multiple of 31.
      const unsigned cmf = 0x78;
      const unsigned flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
      unsigned flg = flevel << 6;
      flg += 31 - (cmf * 256 + flg) % 31;
      const unsigned char head[2] = {static_cast<unsigned char>(cmf),
                                     static_cast<unsigned char>(flg)};
      deflate_write_bytes(&w, head, 2);
    }
    compress_blocks(in, n, level, &w);
    deflate_write_align(&w);
    if (zlib) {
      const uint32_t a = deflate_adler32(1, in, n);
      const unsigned char tail[4] = {
          static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16),
          static_cast<unsigned char>(a >> 8), static_cast<unsigned char>(a)};
      deflate_write_bytes(&w, tail, 4);
    }
    out->resize(w.len);
  } catch (const std::bad_alloc&) {
    out->resize(original);
    return -1;
  } catch (const std::length_error&) {
    out->resize(original);
    return -1;
  }
  return 0;
}

}  // namespace

uint64_t deflate_bound(uint64_t n) { return n + (n >> 11) + 22; }

int deflate_compress(const void* src, size_t n, int level, std::string* out) {
  return compress_into(src, n, level, out, true);
}

int deflate_compress(const void* src, size_t n, int level, std::vector<unsigned char>* out) {
  return compress_into(src, n, level, out, true);
}

int deflate_compress_raw(const void* src, size_t n, int level, std::string* out) {
  return compress_into(src, n, level, out, false);
}

int deflate_compress_raw(const void* src, size_t n, int level, std::vector<unsigned char>* out) {
  return compress_into(src, n, level, out, false);
}

uint32_t deflate_adler32(uint32_t adler, const void* data, size_t n) {
  constexpr uint32_t kMod = 65521;
  // The most bytes before b could overflow 32 bits in the byte-by-byte form;
  // a multiple of 16.
  constexpr size_t kMaxRun = 5552;
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t a = adler & 0xFFFF, b = adler >> 16;
  while (n) {
    size_t k = std::min(n, kMaxRun);
    n -= k;
    // Groups of 16 bytes x0..x15: a gains their sum, b gains 16 times the a
    // before them plus 16 x0 + 15 x1 + ... + x15. Summed over the groups,
    // b gains 16 * groups * a (the a at the start), 16 times the byte sums
    // of all the groups before each one, and the weighted sums.
    const size_t groups = k / 16;
    uint64_t sums = 0, earlier = 0, weighted = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i w_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i w_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i v_sum = zero, v_earlier = zero, v_weighted = zero;
    for (size_t g = 0; g < groups; g++, p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      v_earlier = _mm_add_epi32(v_earlier, v_sum);
      v_sum = _mm_add_epi32(v_sum, _mm_sad_epu8(x, zero));
      v_weighted = _mm_add_epi32(v_weighted,
                                 _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w_lo),
                                               _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w_hi)));
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v_sum);
    sums = uint64_t{lanes[0]} + lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v_earlier);
    earlier = uint64_t{lanes[0]} + lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v_weighted);
    weighted = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
#else
    for (size_t g = 0; g < groups; g++, p += 16) {
      uint32_t sum = 0, w = 0;
      for (unsigned i = 0; i < 16; i++) {
        sum += p[i];
        w += (16 - i) * uint32_t{p[i]};
      }
      earlier += sums;
      sums += sum;
      weighted += w;
    }
#endif
    b += 16 * groups * a + 16 * earlier + weighted;
    a += sums;
    for (k -= groups * 16; k; k--) {
      a += *p++;
      b += a;
    }
    a %= kMod;
    b %= kMod;
  }
  return static_cast<uint32_t>(b << 16 | a);
}

}  // namespace quorvel
