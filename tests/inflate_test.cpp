// The zlib/DEFLATE decoder: the documented edge cases, round trips through
// the system zlib, and a differential comparison with a one-bit canonical
// reference decoder on valid, damaged, truncated and hand-made streams, with
// small capacities and in counting mode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "inflate/flate.h"
#include "quorvel.h"
#include "support/inflate_reference.h"
#include "support/sanitizers.h"

namespace {

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------
using bytes = std::vector<unsigned char>;
unsigned char* const kCount = reinterpret_cast<unsigned char*>(UINTPTR_MAX);

bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Compresses with the system zlib. flush_every > 0 cuts the input into pieces
// ended by alternating full and sync flushes (more blocks, empty stored
// blocks between them).
bytes zdeflate(const bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY,
               int window_bits = 15, int mem_level = 8, size_t flush_every = 0,
               const bytes* dictionary = nullptr) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, window_bits, mem_level, strategy), Z_OK);
  if (dictionary)
    deflateSetDictionary(&zs, dictionary->data(), static_cast<uInt>(dictionary->size()));
  bytes out;
  unsigned char chunk[16384];
  size_t pos = 0;
  int piece = 0;
  for (;;) {
    size_t n = data.size() - pos;
    if (flush_every && n > flush_every) n = flush_every;
    const bool final_piece = pos + n == data.size();
    const int flush = final_piece ? Z_FINISH : (piece++ % 2 ? Z_SYNC_FLUSH : Z_FULL_FLUSH);
    zs.next_in = const_cast<unsigned char*>(data.data() + pos);
    zs.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      zs.next_out = chunk;
      zs.avail_out = sizeof chunk;
      rc = deflate(&zs, flush);
      out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    pos += n;
    if (final_piece) break;
  }
  deflateEnd(&zs);
  return out;
}

// Data of several characters: words, noise, runs, short periods and a skewed
// byte distribution (which gives Huffman codes up to 15 bits).
bytes make_data(std::mt19937& rng, size_t n, int kind) {
  static const char* const words[] = {"the",   "stream", "object", "page",   "form", "field",
                                      "annot", "0 0 1",  "BT",     "/F1 12", "Tf",   "ET\n",
                                      "q",     "Q\n",    "re f",   "endobj", "xref", "<<"};
  bytes d;
  d.reserve(n);
  while (d.size() < n) {
    switch (kind) {
      case 0: {  // text
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        d.insert(d.end(), w, w + std::strlen(w));
        d.push_back(rng() % 7 ? ' ' : '\n');
        break;
      }
      case 1:  // noise
        d.push_back(static_cast<unsigned char>(rng()));
        break;
      case 2: {  // runs
        size_t run = 1 + rng() % 600;
        d.insert(d.end(), run, static_cast<unsigned char>(rng() % 4));
        break;
      }
      case 3: {  // short periods
        unsigned period = 2 + rng() % 7;
        unsigned char pat[8];
        for (unsigned i = 0; i < period; i++) pat[i] = static_cast<unsigned char>(rng());
        size_t reps = 1 + rng() % 80;
        for (size_t r = 0; r < reps; r++) d.insert(d.end(), pat, pat + period);
        break;
      }
      default: {  // skewed: byte k with probability about 2^-(k+1)
        unsigned k = 0;
        while (k < 40 && (rng() & 1)) k++;
        d.push_back(static_cast<unsigned char>(k * 5));
        break;
      }
    }
  }
  d.resize(n);
  return d;
}

struct outcome {
  int32_t result;
  uint64_t out_len;
  bytes out;  // the whole buffer (empty when counting)
};

constexpr size_t kGuard = 16;
constexpr unsigned char kFill = 0xA5;

constexpr bool kAsan = qtest::kAddressSanitizer;

// Runs a decoder on an exact-size copy of src. The destination is cap bytes
// pre-filled with a pattern; under AddressSanitizer it is exactly cap bytes
// long, otherwise guard bytes follow it and must stay untouched.
template <typename Fn>
outcome run(Fn fn, const bytes& src, uint64_t cap, bool counting) {
  std::unique_ptr<unsigned char[]> in(new unsigned char[src.size() ? src.size() : 1]);
  if (!src.empty()) std::memcpy(in.get(), src.data(), src.size());
  outcome o{};
  if (counting) {
    o.out_len = 12345;
    o.result = fn(in.get(), src.size(), kCount, cap, &o.out_len);
    return o;
  }
  const size_t guard = kAsan ? 0 : kGuard;
  std::unique_ptr<unsigned char[]> out(new unsigned char[cap + guard + (cap + guard == 0)]);
  std::memset(out.get(), kFill, cap + guard);
  o.out_len = 12345;
  o.result = fn(in.get(), src.size(), out.get(), cap, &o.out_len);
  for (size_t i = 0; i < guard; i++)
    EXPECT_EQ(out[cap + i], kFill) << "write past dst_cap at +" << i;
  o.out.assign(out.get(), out.get() + cap);
  return o;
}

outcome run_lib(const bytes& src, uint64_t cap, bool counting = false) {
  return run(inflate_decompress, src, cap, counting);
}
outcome run_ref(const bytes& src, uint64_t cap, bool counting = false) {
  return run(qtest::reference_inflate, src, cap, counting);
}

// Both decoders on one input and capacity; true when they agree.
::testing::AssertionResult same(const bytes& src, uint64_t cap, bool counting) {
  outcome a = run_lib(src, cap, counting), b = run_ref(src, cap, counting);
  if (a.result != b.result || a.out_len != b.out_len)
    return ::testing::AssertionFailure()
           << "cap " << cap << (counting ? " counting" : "") << ": library " << a.result << "/"
           << a.out_len << ", reference " << b.result << "/" << b.out_len << " (src " << src.size()
           << " bytes)";
  if (a.result != 0 && a.out_len != 0)
    return ::testing::AssertionFailure() << "out_len not 0 after a failure";
  if (a.out != b.out) {
    size_t i = 0;
    while (a.out[i] == b.out[i]) i++;
    return ::testing::AssertionFailure() << "cap " << cap << ": buffers differ at byte " << i;
  }
  return ::testing::AssertionSuccess();
}

// Compares the decoders on a stream at several capacities, in counting
// mode, and on truncated copies of it.
void compare_all(const bytes& src, std::mt19937& rng, int truncations = 6) {
  outcome full = run_ref(src, 0, true);
  const uint64_t size = full.result == 0 ? full.out_len : 4096;
  ASSERT_TRUE(same(src, 0, true));
  ASSERT_TRUE(same(src, 1u << 30, true));
  std::vector<uint64_t> caps = {size, size + 1 + rng() % 300, 0, 1};
  if (size > 0) caps.push_back(size - 1);
  if (size > 1) caps.push_back(rng() % size);
  if (size > 300) caps.push_back(size - 1 - rng() % 300);
  for (uint64_t cap : caps) ASSERT_TRUE(same(src, cap, false)) << "untruncated";
  // The input decoding stops in: the shortest prefix that still succeeds
  // (a longer prefix reads the same bytes, a shorter one runs out sooner,
  // so it is found by bisection). Cuts right around it end the input inside
  // the last code read, where the bit accounting is most delicate.
  if (full.result == 0 && src.size() > 2) {
    size_t lo = 2, hi = src.size();  // prefix hi succeeds
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      bytes part(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(mid));
      if (run_ref(part, 0, true).result == 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    for (size_t cut = hi >= 5 ? hi - 3 : 2; cut <= std::min(src.size(), hi + 1); cut++) {
      bytes part(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(cut));
      ASSERT_TRUE(same(part, 0, true)) << "cut at " << cut << " of " << hi;
      ASSERT_TRUE(same(part, size + 1, false)) << "cut at " << cut << " of " << hi;
    }
  }
  // Truncations: near the end (where the careful path works) and anywhere.
  for (int t = 0; t < truncations && src.size() > 2; t++) {
    size_t cut = t < truncations / 2 ? src.size() - 1 - rng() % std::min<size_t>(src.size() - 1, 24)
                                     : rng() % src.size();
    bytes part(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_TRUE(same(part, size + 64, false)) << "cut at " << cut;
    ASSERT_TRUE(same(part, 0, true)) << "cut at " << cut;
  }
}

// ---------------------------------------------------------------------------
// A DEFLATE writer for hand-made streams: any code lengths, any symbols,
// including the malformed ones.
// ---------------------------------------------------------------------------
struct bit_writer {
  bytes out{0x78, 0x9C};
  uint64_t acc = 0;
  int n = 0;
  void put(uint32_t v, int bits) {
    for (int i = 0; i < bits; i++) {
      acc |= uint64_t{(v >> i) & 1u} << n;
      if (++n == 8) {
        out.push_back(static_cast<unsigned char>(acc));
        acc = 0;
        n = 0;
      }
    }
  }
  // A Huffman code word goes out first bit most significant.
  void put_code(uint32_t code, int len) {
    for (int i = len - 1; i >= 0; i--) put((code >> i) & 1u, 1);
  }
  void align() {
    if (n) put(0, 8 - n);
  }
  bytes finish() {
    align();
    return out;
  }
};

// Canonical codes for a set of lengths (over-subscribed sets get some codes
// all the same; the decoder refuses them before any is used).
std::vector<uint32_t> canonical_codes(const std::vector<int>& lengths) {
  int counts[16] = {0};
  for (int l : lengths) counts[l]++;
  counts[0] = 0;
  uint32_t next[16] = {0}, code = 0;
  for (int len = 1; len < 16; len++) {
    code = (code + static_cast<uint32_t>(counts[len - 1])) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// Depths of a random complete prefix code with k leaves (k >= 2), deepest
// at most max_len; deep_bias favours splitting the deepest leaf (long codes).
std::vector<int> random_complete_depths(std::mt19937& rng, int k, int max_len, bool deep_bias) {
  std::vector<int> leaves = {0};
  while (static_cast<int>(leaves.size()) < k) {
    std::vector<size_t> can;
    for (size_t i = 0; i < leaves.size(); i++)
      if (leaves[i] < max_len) can.push_back(i);
    if (can.empty()) break;
    size_t pick = can[rng() % can.size()];
    if (deep_bias && rng() % 2) {
      for (size_t i : can)
        if (leaves[i] > leaves[pick]) pick = i;
    }
    int d = leaves[pick] + 1;
    leaves[pick] = d;
    leaves.push_back(d);
  }
  return leaves;
}

// Lengths for an alphabet of n symbols: a complete code on a random subset
// (always holding `must` when >= 0), or one of the special shapes.
enum class code_shape { complete, single, empty, incomplete, oversubscribed };

std::vector<int> random_lengths(std::mt19937& rng, int n, int max_len, code_shape shape, int must) {
  std::vector<int> len(static_cast<size_t>(n), 0);
  std::vector<int> syms(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) syms[static_cast<size_t>(i)] = i;
  std::shuffle(syms.begin(), syms.end(), rng);
  if (must >= 0) {
    auto it = std::find(syms.begin(), syms.end(), must);
    std::iter_swap(syms.begin(), it);
  }
  if (n < 2 && shape != code_shape::empty) shape = code_shape::single;
  switch (shape) {
    case code_shape::empty:
      break;
    case code_shape::single:
      len[static_cast<size_t>(syms[0])] = 1;
      break;
    case code_shape::complete:
    case code_shape::incomplete:
    case code_shape::oversubscribed: {
      int k = 2 + static_cast<int>(rng() % static_cast<unsigned>(n - 1));
      if (rng() % 3 == 0) k = std::min(n, 2 + static_cast<int>(rng() % 8));
      std::vector<int> depths = random_complete_depths(rng, k, max_len, rng() % 3 == 0);
      for (size_t i = 0; i < depths.size(); i++) len[static_cast<size_t>(syms[i])] = depths[i];
      if (shape == code_shape::incomplete) {
        // Drop one code (keeping `must`), or lengthen one.
        size_t i = depths.size() > 2 ? 1 + rng() % (depths.size() - 1) : 1;
        int& l = len[static_cast<size_t>(syms[i])];
        if (l < max_len && rng() % 2) {
          l++;
        } else {
          l = 0;
        }
      } else if (shape == code_shape::oversubscribed) {
        size_t i = rng() % depths.size();
        int& l = len[static_cast<size_t>(syms[i])];
        if (l > 1) {
          l--;
        } else if (depths.size() < static_cast<size_t>(n)) {
          len[static_cast<size_t>(syms[depths.size()])] = max_len;
        }
      }
      break;
    }
  }
  return len;
}

code_shape pick_shape(std::mt19937& rng, bool allow_empty) {
  unsigned r = rng() % 40;
  if (r < 30) return code_shape::complete;
  if (r < 33) return code_shape::single;
  if (r < 35) return allow_empty ? code_shape::empty : code_shape::single;
  if (r < 38) return code_shape::incomplete;
  return code_shape::oversubscribed;
}

// One run of code-length symbols: (symbol, extra bits value).
struct clen_item {
  int sym;
  uint32_t extra;
};

// Run-length codes the lengths as the code-length alphabet allows, choosing
// among the ways at random; sometimes it breaks the rules on purpose.
std::vector<clen_item> rle_lengths(std::mt19937& rng, const std::vector<int>& lengths,
                                   bool allow_faults) {
  std::vector<clen_item> items;
  size_t i = 0;
  while (i < lengths.size()) {
    int l = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == l) run++;
    if (l == 0 && run >= 11 && rng() % 4) {
      size_t r = std::min<size_t>(run, 11 + rng() % 128);
      items.push_back({18, static_cast<uint32_t>(r - 11)});
      i += r;
    } else if (l == 0 && run >= 3 && rng() % 3) {
      size_t r = std::min<size_t>(run, 3 + rng() % 8);
      items.push_back({17, static_cast<uint32_t>(r - 3)});
      i += r;
    } else if (i > 0 && lengths[i - 1] == l && run >= 3 && rng() % 2) {
      size_t r = std::min<size_t>(run, 3 + rng() % 4);
      items.push_back({16, static_cast<uint32_t>(r - 3)});
      i += r;
    } else {
      items.push_back({l, 0});
      i++;
    }
  }
  if (allow_faults && rng() % 25 == 0) {
    if (rng() % 2) {
      items.insert(items.begin(), {16, static_cast<uint32_t>(rng() % 4)});  // nothing to repeat
    } else {
      items.push_back({18, 127});  // a repeat past the end
    }
  }
  return items;
}

// Writes a dynamic block header for the two codes (now and then with a broken
// code-length code on purpose).
void write_dynamic_header(bit_writer& w, std::mt19937& rng, const std::vector<int>& litlen,
                          const std::vector<int>& dist, bool allow_faults) {
  std::vector<int> all(litlen);
  all.insert(all.end(), dist.begin(), dist.end());
  std::vector<clen_item> items = rle_lengths(rng, all, allow_faults);
  // A complete code-length code over the symbols used (two at least).
  std::vector<int> used;
  for (const clen_item& it : items)
    if (std::find(used.begin(), used.end(), it.sym) == used.end()) used.push_back(it.sym);
  while (used.size() < 2) {
    int extra = static_cast<int>(rng() % 19);
    if (std::find(used.begin(), used.end(), extra) == used.end()) used.push_back(extra);
  }
  if (rng() % 3 == 0) {  // unused symbols with codes too
    int extra = static_cast<int>(rng() % 19);
    if (std::find(used.begin(), used.end(), extra) == used.end()) used.push_back(extra);
  }
  std::vector<int> clen(19, 0);
  std::vector<int> depths = random_complete_depths(rng, static_cast<int>(used.size()), 7, false);
  if (static_cast<int>(depths.size()) < static_cast<int>(used.size())) {
    // Cannot happen with at most 19 symbols and depth 7; keep going anyway.
    depths.resize(used.size(), 7);
  }
  std::shuffle(depths.begin(), depths.end(), rng);
  for (size_t i = 0; i < used.size(); i++) clen[static_cast<size_t>(used[i])] = depths[i];
  if (allow_faults && rng() % 30 == 0) {
    // Break the code-length code: incomplete, over-subscribed or empty.
    unsigned how = rng() % 3;
    if (how == 0) {
      clen[static_cast<size_t>(used[0])] = std::min(7, clen[static_cast<size_t>(used[0])] + 1);
    } else if (how == 1) {
      clen[static_cast<size_t>(used[0])] = std::max(1, clen[static_cast<size_t>(used[0])] - 1);
    } else {
      std::fill(clen.begin(), clen.end(), 0);
    }
  }
  int hclen = 4;
  for (int i = 0; i < 19; i++)
    if (clen[qtest::kDeflateOrder[i]]) hclen = std::max(hclen, i + 1);
  if (rng() % 4 == 0) hclen = std::min(19, hclen + static_cast<int>(rng() % 3));
  w.put(static_cast<uint32_t>(litlen.size() - 257), 5);
  w.put(static_cast<uint32_t>(dist.size() - 1), 5);
  w.put(static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; i++) w.put(static_cast<uint32_t>(clen[qtest::kDeflateOrder[i]]), 3);
  std::vector<uint32_t> ccodes = canonical_codes(clen);
  for (const clen_item& it : items) {
    w.put_code(ccodes[static_cast<size_t>(it.sym)], clen[static_cast<size_t>(it.sym)]);
    if (it.sym == 16) w.put(it.extra, 2);
    if (it.sym == 17) w.put(it.extra, 3);
    if (it.sym == 18) w.put(it.extra, 7);
  }
}

// Writes a block body with the given codes: literals and matches drawn from
// the coded symbols, distances mostly within the output so far, and now and
// then a symbol or bit pattern that ends decoding.
void write_body(bit_writer& w, std::mt19937& rng, const std::vector<int>& litlen,
                const std::vector<int>& dist, uint64_t* produced, bool allow_faults) {
  std::vector<uint32_t> lcodes = canonical_codes(litlen), dcodes = canonical_codes(dist);
  std::vector<int> lits, lensyms, dsyms;
  for (size_t s = 0; s < litlen.size(); s++) {
    if (!litlen[s]) continue;
    if (s < 256) lits.push_back(static_cast<int>(s));
    if (s > 256 && s < 286) lensyms.push_back(static_cast<int>(s));
  }
  for (size_t s = 0; s < dist.size() && s < 30; s++)
    if (dist[s]) dsyms.push_back(static_cast<int>(s));
  const int n = static_cast<int>(rng() % 400);
  for (int i = 0; i < n; i++) {
    if (allow_faults && rng() % 500 == 0) {
      // Raw bits: maybe an unused pattern of an incomplete code, or noise.
      w.put(static_cast<uint32_t>(rng()), 15);
      continue;
    }
    if (allow_faults && litlen.size() == 288 && rng() % 300 == 0) {
      // Symbols 286 and 287 have fixed codes but no meaning.
      size_t s = 286 + rng() % 2;
      w.put_code(lcodes[s], litlen[s]);
      continue;
    }
    if (allow_faults && dist.size() == 32 && !lensyms.empty() && rng() % 100 == 0) {
      // Distance codes 30 and 31 take the fixed code's unused 5-bit patterns.
      int ls = lensyms[rng() % lensyms.size()];
      w.put_code(lcodes[static_cast<size_t>(ls)], litlen[static_cast<size_t>(ls)]);
      w.put(0, qtest::kDeflateLext[ls - 257]);
      w.put_code(dcodes[30 + rng() % 2], 5);
      w.put(static_cast<uint32_t>(rng()), 10);
      continue;
    }
    const bool match = !lensyms.empty() && !dsyms.empty() && (lits.empty() || rng() % 3 == 0);
    if (!match) {
      if (lits.empty()) break;
      int s = lits[rng() % lits.size()];
      w.put_code(lcodes[static_cast<size_t>(s)], litlen[static_cast<size_t>(s)]);
      (*produced)++;
      continue;
    }
    int ls = lensyms[rng() % lensyms.size()];
    w.put_code(lcodes[static_cast<size_t>(ls)], litlen[static_cast<size_t>(ls)]);
    uint32_t lx = rng() & ((1u << qtest::kDeflateLext[ls - 257]) - 1);
    w.put(lx, qtest::kDeflateLext[ls - 257]);
    // Prefer a distance symbol that reaches no further than the output.
    int ds = dsyms[rng() % dsyms.size()];
    if (rng() % 40) {
      for (int tries = 0; tries < 8 && qtest::kDeflateDists[ds] > *produced; tries++)
        ds = dsyms[rng() % dsyms.size()];
    }
    w.put_code(dcodes[static_cast<size_t>(ds)], dist[static_cast<size_t>(ds)]);
    uint64_t room =
        *produced >= qtest::kDeflateDists[ds] ? *produced - qtest::kDeflateDists[ds] : 0;
    uint32_t dmax = (1u << qtest::kDeflateDext[ds]) - 1;
    uint32_t dx = rng() % 40 ? static_cast<uint32_t>(std::min<uint64_t>(dmax, room)) : dmax;
    if (dmax) dx = static_cast<uint32_t>(rng() % (uint64_t{dx} + 1));
    w.put(dx, qtest::kDeflateDext[ds]);
    *produced += qtest::kDeflateLens[ls - 257] + lx;
  }
  if (litlen.size() > 256 && litlen[256]) w.put_code(lcodes[256], litlen[256]);
}

std::vector<int> fixed_litlen() {
  std::vector<int> l(288);
  for (int s = 0; s < 288; s++)
    l[static_cast<size_t>(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// A whole random stream of stored, fixed and dynamic blocks.
bytes random_stream(std::mt19937& rng, bool allow_faults) {
  bit_writer w;
  uint64_t produced = 0;
  const int blocks = 1 + static_cast<int>(rng() % 4);
  for (int b = 0; b < blocks; b++) {
    const bool last = b == blocks - 1;
    unsigned type = rng() % 8;
    type = type == 0 ? 0 : type < 3 ? 1 : 2;
    if (allow_faults && rng() % 40 == 0) type = 3;
    w.put(last, 1);
    w.put(type, 2);
    if (type == 0) {
      w.align();
      uint32_t len = rng() % 3 ? rng() % 300 : rng() % 66000 % 65536;
      uint32_t nlen = ~len & 0xffffu;
      if (allow_faults && rng() % 20 == 0) nlen ^= 1u << (rng() % 16);
      w.put(len, 16);
      w.put(nlen, 16);
      for (uint32_t i = 0; i < len; i++) w.put(rng() & 0xffu, 8);
      produced += len;
    } else if (type == 1) {
      std::vector<int> l = fixed_litlen();
      std::vector<int> d(32, 5);  // codes 30 and 31 exist in the bits only
      if (!(allow_faults && rng() % 10 == 0)) d.resize(30);
      write_body(w, rng, l, d, &produced, allow_faults);
    } else if (type == 2) {
      int nlen = 257 + static_cast<int>(rng() % 30);
      int ndist = 1 + static_cast<int>(rng() % 30);
      if (allow_faults && rng() % 60 == 0) nlen = 287 + static_cast<int>(rng() % 2);
      if (allow_faults && rng() % 60 == 0) ndist = 31 + static_cast<int>(rng() % 2);
      code_shape ls = allow_faults ? pick_shape(rng, false) : code_shape::complete;
      code_shape dsh = allow_faults ? pick_shape(rng, true) : code_shape::complete;
      std::vector<int> litlen = random_lengths(rng, nlen, 15, ls, 256);
      std::vector<int> dist = random_lengths(rng, ndist, 15, dsh, -1);
      if (allow_faults && rng() % 50 == 0) litlen[256] = 0;
      write_dynamic_header(w, rng, litlen, dist, allow_faults);
      write_body(w, rng, litlen, dist, &produced, allow_faults);
    }
  }
  // Trailer or garbage after the final block.
  bytes out = w.finish();
  const unsigned tail = rng() % 6;
  for (unsigned i = 0; i < tail; i++) out.push_back(static_cast<unsigned char>(rng()));
  return out;
}

// ---------------------------------------------------------------------------
// Documented edge cases
// ---------------------------------------------------------------------------
struct edge_case {
  const char* what;
  bytes src;
  uint64_t cap;
  int32_t result;
  uint64_t out_len;
};

TEST(Inflate, DocumentedEdgeCases) {
  const edge_case cases[] = {
      {"final fixed block with only end-of-block", {0x78, 0x9C, 0x03, 0x00}, 16, 0, 0},
      {"final block of type 3", {0x78, 0x9C, 0x07}, 16, 0, 0},
      {"window bits are not examined", {0x58, 0x9C, 0x03, 0x00}, 16, 0, 0},
      {"method other than 8", {0x77, 0x9C, 0x03, 0x00}, 16, -1, 0},
      {"preset dictionary", {0x78, 0xBC, 0x03, 0x00}, 16, -1, 0},
      {"header check value is not tested", {0x78, 0x00, 0x03, 0x00}, 16, 0, 0},
      {"two header bytes only", {0x78, 0x9C}, 16, -1, 0},
      {"one byte", {0x78}, 16, -1, 0},
      {"nothing", {}, 16, -1, 0},
      {"capacity over 1 GiB", {0x78, 0x9C, 0x03, 0x00}, (1ull << 30) + 1, -1, 0},
      {"block header cut", {0x78, 0x9C, 0x00}, 16, -1, 0},
      {"stored header cut", {0x78, 0x9C, 0x01, 0x02, 0x00, 0xFD}, 16, -1, 0},
      {"stored data cut", {0x78, 0x9C, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}, 16, -1, 0},
      {"stored block", {0x78, 0x9C, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 16, 0, 3},
      {"stored block, exact room",
       {0x78, 0x9C, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'},
       3,
       0,
       3},
      {"stored block, no room",
       {0x78, 0x9C, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'},
       2,
       -1,
       0},
      {"empty stored block", {0x78, 0x9C, 0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, 0, 0},
      {"stored complement wrong",
       {0x78, 0x9C, 0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'},
       16,
       0,
       0},
      {"non-final block, then the input ends", {0x78, 0x9C, 0x02, 0x00}, 16, -1, 0},
  };
  for (const edge_case& c : cases) {
    outcome o;
    if (c.cap > 4096) {  // the capacity is refused before anything is written
      unsigned char buf[64];
      o.out_len = 7;
      o.result = inflate_decompress(c.src.data(), c.src.size(), buf, c.cap, &o.out_len);
    } else {
      o = run_lib(c.src, c.cap);
      EXPECT_TRUE(same(c.src, c.cap, false)) << c.what;
    }
    EXPECT_EQ(o.result, c.result) << c.what;
    EXPECT_EQ(o.out_len, c.out_len) << c.what;
  }
}

TEST(Inflate, CapacityLimitAppliesWhenCountingToo) {
  const bytes src = {0x78, 0x9C, 0x03, 0x00};
  uint64_t n = 9;
  EXPECT_EQ(inflate_decompress(src.data(), src.size(), kCount, (1ull << 30) + 1, &n), -1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(inflate_decompress(src.data(), src.size(), kCount, 1ull << 30, &n), 0);
  EXPECT_EQ(n, 0u);
}

TEST(Inflate, MissingPointersAreRefused) {
  const bytes src = {0x78, 0x9C, 0x03, 0x00};
  unsigned char buf[4];
  uint64_t n = 9;
  EXPECT_EQ(inflate_decompress(src.data(), src.size(), buf, sizeof buf, nullptr), -1);
  EXPECT_EQ(inflate_decompress(nullptr, 4, buf, sizeof buf, &n), -1);
  EXPECT_EQ(n, 0u);
  n = 9;
  EXPECT_EQ(inflate_decompress(src.data(), src.size(), nullptr, 4, &n), -1);
  EXPECT_EQ(n, 0u);
  // No room needed for no output.
  EXPECT_EQ(inflate_decompress(src.data(), src.size(), nullptr, 0, &n), 0);
}

TEST(Inflate, LongestMatchAtDistanceOneRepeatsTheLiteral) {
  bit_writer w;
  w.put(1, 1);  // final
  w.put(1, 2);  // fixed
  std::vector<uint32_t> codes = canonical_codes(fixed_litlen());
  w.put_code(codes['x'], 8);
  w.put_code(codes[285], 8);  // length 258, no extra bits
  w.put_code(0, 5);           // distance code 0: distance 1
  w.put_code(codes[256], 7);
  const bytes src = w.finish();
  outcome o = run_lib(src, 259);
  ASSERT_EQ(o.result, 0);
  ASSERT_EQ(o.out_len, 259u);
  EXPECT_EQ(o.out, bytes(259, 'x'));
  EXPECT_EQ(run_lib(src, 258).result, -1);
  EXPECT_TRUE(same(src, 259, false));
}

// Matches are copied in chunks (and short periods as repeated words) where
// that gives what a byte-by-byte copy gives: every distance up to past the
// chunk size, with every length around the chunk boundaries, must produce
// exactly the bytes of the plain copy and nothing beyond them.
TEST(Inflate, MatchesOfEveryShortDistanceAndLengthCopyLikeByteByByte) {
  const std::vector<uint32_t> codes = canonical_codes(fixed_litlen());
  auto put_length = [&](bit_writer& w, unsigned len) {
    int s = 28;
    while (qtest::kDeflateLens[s] > len) s--;
    const int sym = 257 + s;
    w.put_code(codes[static_cast<size_t>(sym)], sym < 280 ? 7 : 8);
    w.put(len - qtest::kDeflateLens[s], qtest::kDeflateLext[s]);
  };
  auto put_distance = [&](bit_writer& w, unsigned dist) {
    int s = 29;
    while (qtest::kDeflateDists[s] > dist) s--;
    w.put_code(static_cast<uint32_t>(s), 5);
    w.put(dist - qtest::kDeflateDists[s], qtest::kDeflateDext[s]);
  };
  std::vector<unsigned> lengths;
  for (unsigned len = 3; len <= 40; len++) lengths.push_back(len);
  for (unsigned len : {63u, 64u, 65u, 127u, 255u, 257u, 258u}) lengths.push_back(len);
  for (unsigned dist = 1; dist <= 24; dist++) {
    for (unsigned len : lengths) {
      bit_writer w;
      w.put(1, 1);
      w.put(1, 2);
      bytes want;
      for (unsigned i = 0; i < 24; i++) {
        const unsigned char c = static_cast<unsigned char>('A' + i);
        w.put_code(codes[c], 8);
        want.push_back(c);
      }
      put_length(w, len);
      put_distance(w, dist);
      for (unsigned i = 0; i < len; i++) want.push_back(want[want.size() - dist]);
      w.put_code(codes['z'], 8);  // a literal after the match
      want.push_back('z');
      w.put_code(codes[256], 7);
      bytes src = w.finish();
      // Bytes after the final block are ignored; with them the match is
      // decoded by the fast loop too, not only near the end of the input.
      if (len % 2) src.insert(src.end(), 16, 0x55);
      SCOPED_TRACE("distance " + std::to_string(dist) + " length " + std::to_string(len));
      outcome o = run_lib(src, want.size() + 300);
      ASSERT_EQ(o.result, 0);
      ASSERT_EQ(o.out_len, want.size());
      ASSERT_EQ(bytes(o.out.begin(), o.out.begin() + static_cast<std::ptrdiff_t>(want.size())),
                want);
      ASSERT_TRUE(same(src, want.size() + 300, false));
      ASSERT_TRUE(same(src, want.size(), false));
      ASSERT_TRUE(same(src, want.size() - 2, false));
    }
  }
}

// A block whose first code is the longest match there is in bits (a 15-bit
// length code with 5 extra bits, a 15-bit distance code with 13) takes 48 of
// the buffer's bits at once; when the block starts with few input bytes
// left, the refills that follow must stay inside the input. The header is
// padded by whole code-length entries and trailing bytes follow the final
// block, so that the block starts at every bit alignment and with every
// amount of input left around the fast loop's threshold; the input is an
// exact-size copy, so a read past it shows under AddressSanitizer, and a
// stray byte taken for input would change what the reference says.
TEST(Inflate, LongestMatchInBitsNearTheEndOfTheInput) {
  // Code lengths of a complete code in which the given symbol and one more
  // have 15-bit codes: a chain of depths 1 to 14, then two of 15.
  const auto chain = [](size_t n, const std::vector<int>& syms) {
    std::vector<int> len(n, 0);
    for (size_t i = 0; i < syms.size(); i++)
      len[static_cast<size_t>(syms[i])] = i + 1 < syms.size() ? static_cast<int>(i) + 1 : 15;
    return len;
  };
  std::vector<int> lit_syms;
  for (int c = 'a'; c < 'a' + 14; c++) lit_syms.push_back(c);
  lit_syms.push_back(256);
  lit_syms.push_back(284);
  const std::vector<int> litlen = chain(286, lit_syms);
  std::vector<int> dist_syms;
  for (int d = 0; d < 14; d++) dist_syms.push_back(d);
  dist_syms.push_back(14);
  dist_syms.push_back(29);
  const std::vector<int> dist = chain(30, dist_syms);
  const std::vector<uint32_t> lcodes = canonical_codes(litlen), dcodes = canonical_codes(dist);
  std::mt19937 rng(9);
  for (int variant = 0; variant < 64; variant++) {
    // A random complete code-length code over the 16 length symbols (codes
    // of 1 to 7 bits): the header takes another number of bits each time.
    std::vector<int> clen(19, 0);
    std::vector<int> depths = random_complete_depths(rng, 16, 7, variant % 2 != 0);
    std::shuffle(depths.begin(), depths.end(), rng);
    for (int sym = 0; sym < 16; sym++)
      clen[static_cast<size_t>(sym)] = depths[static_cast<size_t>(sym)];
    const std::vector<uint32_t> ccodes = canonical_codes(clen);
    const int literals_first = variant % 8 == 7 ? 3 : 0;
    for (size_t trailing = 0; trailing < 26; trailing++) {
      bit_writer w;
      // A stored block of history for the distance of 24,577.
      w.put(0, 1);
      w.put(0, 2);
      w.align();
      const uint32_t n = 25000;
      w.out.insert(w.out.end(),
                   {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                    static_cast<unsigned char>(~n), static_cast<unsigned char>(~n >> 8)});
      for (uint32_t i = 0; i < n; i++) w.out.push_back(static_cast<unsigned char>(rng()));
      // The final block's header, with its code-length code sent in full.
      w.put(1, 1);
      w.put(2, 2);
      w.put(static_cast<uint32_t>(litlen.size() - 257), 5);
      w.put(static_cast<uint32_t>(dist.size() - 1), 5);
      w.put(19 - 4, 4);
      for (int i = 0; i < 19; i++) w.put(static_cast<uint32_t>(clen[qtest::kDeflateOrder[i]]), 3);
      std::vector<int> all(litlen);
      all.insert(all.end(), dist.begin(), dist.end());
      for (int l : all) w.put_code(ccodes[static_cast<size_t>(l)], clen[static_cast<size_t>(l)]);
      // Now and then literals come first and move the match along.
      for (int k = 0; k < literals_first; k++) w.put_code(lcodes['a'], litlen['a']);
      w.put_code(lcodes[284], 15);
      w.put(0, 5);  // length 227
      w.put_code(dcodes[29], 15);
      w.put(static_cast<uint32_t>(rng() % 400), 13);  // distance 24,577 and up
      w.put_code(lcodes[256], 15);
      bytes src = w.finish();
      for (size_t t = 0; t < trailing; t++) src.push_back(static_cast<unsigned char>(rng()));
      SCOPED_TRACE("variant " + std::to_string(variant) + " trailing " + std::to_string(trailing));
      const uint64_t want = n + static_cast<uint64_t>(literals_first) + 227;
      outcome o = run_lib(src, want);
      EXPECT_EQ(o.result, 0);
      EXPECT_EQ(o.out_len, want);
      ASSERT_TRUE(same(src, want, false));
      ASSERT_TRUE(same(src, 0, true));
      // The document's reading too, whose output grows.
      std::unique_ptr<char[]> in(new char[src.size()]);
      std::memcpy(in.get(), src.data(), src.size());
      std::string got;
      EXPECT_EQ(quorvel::flate_decode(std::string_view(in.get(), src.size()), &got, UINT64_MAX),
                quorvel::decode_status::ok);
      EXPECT_EQ(got.size(), want);
    }
  }
}

TEST(Inflate, DistanceTooFarEndsDecodingWithTheOutputSoFar) {
  bit_writer w;
  w.put(1, 1);
  w.put(1, 2);
  std::vector<uint32_t> codes = canonical_codes(fixed_litlen());
  w.put_code(codes['a'], 8);
  w.put_code(codes['b'], 8);
  w.put_code(codes[257], 7);  // length 3
  w.put_code(2, 5);           // distance 3: one too far
  w.put_code(codes['c'], 8);
  w.put_code(codes[256], 7);
  const bytes src = w.finish();
  outcome o = run_lib(src, 16);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.out_len, 2u);
  EXPECT_TRUE(same(src, 16, false));
  EXPECT_TRUE(same(src, 2, false));  // checked before the room
}

// The unused 5-bit distance patterns of the fixed code make the one-bit
// decoder read 15 bits before it calls the code invalid: with fewer bits
// left the input has run out (-1), with 15 the data is malformed (0).
TEST(Inflate, UnusedCodePatternNeedsFifteenBitsBeforeItIsMalformed) {
  for (int more_bytes = 0; more_bytes <= 2; more_bytes++) {
    bit_writer w;
    w.put(1, 1);
    w.put(1, 2);
    std::vector<uint32_t> codes = canonical_codes(fixed_litlen());
    w.put_code(codes['a'], 8);
    w.put_code(codes[257], 7);
    w.put_code(30, 5);  // 23 bits so far; one bit of padding follows
    bytes src = w.finish();
    src.insert(src.end(), static_cast<size_t>(more_bytes), 0);
    outcome o = run_lib(src, 16);
    // 1 bit left, then 9, then 17: only the last has the 10 bits needed.
    EXPECT_EQ(o.result, more_bytes == 2 ? 0 : -1) << more_bytes;
    EXPECT_EQ(o.out_len, more_bytes == 2 ? 1u : 0u) << more_bytes;
    EXPECT_TRUE(same(src, 16, false));
    EXPECT_TRUE(same(src, 0, true));
  }
}

// A repeat code first in the code lengths ends decoding before its two
// extra bits are read, so a stream ending right after it still succeeds.
TEST(Inflate, RepeatWithNothingBeforeItIsMalformedEvenWithoutItsExtraBits) {
  int ended_early = 0;
  for (int hclen = 4; hclen <= 19; hclen++) {
    bit_writer w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);
    w.put(0, 5);
    w.put(static_cast<uint32_t>(hclen - 4), 4);
    for (int i = 0; i < hclen; i++)
      w.put(qtest::kDeflateOrder[i] == 16 || qtest::kDeflateOrder[i] == 0 ? 1 : 0, 3);
    w.put_code(1, 1);  // symbols 0 and 16 have codes 0 and 1
    const int padding = (8 - w.n) % 8;
    const bytes src = w.finish();
    outcome o = run_lib(src, 16);
    EXPECT_TRUE(same(src, 16, false)) << hclen;
    if (padding < 2) {
      ended_early++;
      EXPECT_EQ(o.result, 0) << hclen;
    }
  }
  EXPECT_GT(ended_early, 0);
}

TEST(Inflate, BadStoredBlockAfterAGoodBlockKeepsTheGoodBlock) {
  const bytes text = to_bytes("a good first block of text, a good first block");
  // A good fixed block, then a final stored block with a wrong complement.
  bit_writer w;
  w.put(0, 1);
  w.put(1, 2);
  std::vector<uint32_t> codes = canonical_codes(fixed_litlen());
  for (unsigned char c : text) w.put_code(codes[c], c < 144 ? 8 : 9);
  w.put_code(codes[256], 7);
  w.put(1, 1);
  w.put(0, 2);
  w.align();
  w.put(5, 16);
  w.put(0x1234, 16);
  for (int i = 0; i < 5; i++) w.put('z', 8);
  const bytes src = w.finish();
  outcome o = run_lib(src, 1000);
  ASSERT_EQ(o.result, 0);
  ASSERT_EQ(o.out_len, text.size());
  EXPECT_EQ(bytes(o.out.begin(), o.out.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
}

TEST(Inflate, PresetDictionaryIsRefused) {
  const bytes dict = to_bytes("dictionary words");
  const bytes src =
      zdeflate(to_bytes("words words dictionary"), 6, Z_DEFAULT_STRATEGY, 15, 8, 0, &dict);
  ASSERT_TRUE(src[1] & 0x20);
  EXPECT_EQ(run_lib(src, 100).result, -1);
}

// ---------------------------------------------------------------------------
// Round trips and the differential comparison
// ---------------------------------------------------------------------------
TEST(Inflate, RoundTripsZlibStreamsOfManySettings) {
  std::mt19937 rng(1);
  struct setting {
    int level, strategy, window_bits, mem_level;
    size_t flush_every;
  };
  const setting settings[] = {
      {0, Z_DEFAULT_STRATEGY, 15, 8, 0},
      {1, Z_DEFAULT_STRATEGY, 15, 8, 0},
      {6, Z_DEFAULT_STRATEGY, 15, 8, 0},
      {9, Z_DEFAULT_STRATEGY, 15, 9, 0},
      {6, Z_FILTERED, 12, 8, 0},
      {6, Z_HUFFMAN_ONLY, 15, 8, 0},
      {6, Z_RLE, 15, 8, 0},
      {6, Z_FIXED, 15, 8, 0},
      {9, Z_DEFAULT_STRATEGY, 9, 1, 0},
      {5, Z_DEFAULT_STRATEGY, 15, 1, 777},
      {0, Z_DEFAULT_STRATEGY, 15, 8, 5000},
  };
  for (int kind = 0; kind <= 5; kind++) {
    bytes data;
    if (kind < 5) {
      data = make_data(rng, 16000 + rng() % 16000, kind);
    } else {
      for (int k = 0; k < 5; k++) {
        bytes part = make_data(rng, 6000, k);
        data.insert(data.end(), part.begin(), part.end());
      }
    }
    for (const setting& st : settings) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " level " + std::to_string(st.level) +
                   " strategy " + std::to_string(st.strategy));
      const bytes src =
          zdeflate(data, st.level, st.strategy, st.window_bits, st.mem_level, st.flush_every);
      outcome o = run_lib(src, data.size());
      ASSERT_EQ(o.result, 0);
      ASSERT_EQ(o.out_len, data.size());
      ASSERT_EQ(o.out, data);
      outcome c = run_lib(src, 0, true);
      EXPECT_EQ(c.result, 0);
      EXPECT_EQ(c.out_len, data.size());
      compare_all(src, rng, 4);
    }
  }
}

TEST(Inflate, LargeStreamsUseLongDistancesAndLongCodes) {
  std::mt19937 rng(2);
  bytes data;
  for (int k = 0; data.size() < 600000; k++) {
    bytes part = make_data(rng, 3000 + rng() % 30000, k % 5);
    data.insert(data.end(), part.begin(), part.end());
  }
  for (int level : {1, 9}) {
    const bytes src = zdeflate(data, level);
    outcome o = run_lib(src, data.size());
    ASSERT_EQ(o.result, 0);
    ASSERT_EQ(o.out, data);
    ASSERT_TRUE(same(src, data.size(), false));
    ASSERT_TRUE(same(src, data.size() - 1, false));
    ASSERT_TRUE(same(src, 0, true));
  }
}

TEST(Inflate, MatchesTheReferenceOnDamagedZlibStreams) {
  std::mt19937 rng(3);
  for (int round = 0; round < 120; round++) {
    bytes data = make_data(rng, 200 + rng() % 6000, static_cast<int>(rng() % 5));
    int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    bytes src = zdeflate(data, static_cast<int>(rng() % 10), strategies[rng() % 4], 15,
                         1 + static_cast<int>(rng() % 9));
    for (int m = 0; m < 6; m++) {
      bytes bad = src;
      const unsigned how = rng() % 4;
      const size_t at = 2 + rng() % (bad.size() - 2);
      if (how == 0) {
        bad[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
      } else if (how == 1) {
        bad[at] = static_cast<unsigned char>(rng());
      } else if (how == 2) {
        bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(at),
                   static_cast<unsigned char>(rng()));
      } else {
        bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at));
      }
      SCOPED_TRACE("round " + std::to_string(round) + " mutation " + std::to_string(m));
      compare_all(bad, rng, 4);
    }
  }
}

// zlib's inflate(), a decoder written apart from this one, on damaged
// streams with a sound header (so that zlib reads them as well): where zlib
// decodes to the end (whatever its Adler-32 check says) or stops at damaged
// data, inflate_decompress succeeds with the same bytes; where zlib runs out
// of input, it fails. They may judge differently only near the end of the
// input: zlib calls some codes invalid (or reads a repeat code's extra bits)
// at other bit counts than the one-bit reading this decoder keeps to.
struct zlib_outcome {
  int rc;
  bytes out;
  uInt avail_in;
  bool check_failed;  // Z_DATA_ERROR from the Adler-32 trailer alone
};

zlib_outcome zinflate(const bytes& src, size_t cap) {
  z_stream zs{};
  EXPECT_EQ(inflateInit(&zs), Z_OK);
  bytes out(cap);
  zs.next_in = const_cast<unsigned char*>(src.data());
  zs.avail_in = static_cast<uInt>(src.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(cap);
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  const bool check_failed =
      rc == Z_DATA_ERROR && zs.msg && std::strcmp(zs.msg, "incorrect data check") == 0;
  zlib_outcome z{rc, out, zs.avail_in, check_failed};
  inflateEnd(&zs);
  return z;
}

TEST(Inflate, AgreesWithZlibOnDamagedStreams) {
  std::mt19937 rng(8);
  constexpr size_t kCap = 128u << 10;
  int whole = 0, damaged = 0, cut = 0;
  for (int round = 0; round < 300; round++) {
    const bytes data = make_data(rng, 100 + rng() % 20000, static_cast<int>(rng() % 5));
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED};
    const bytes src = zdeflate(data, static_cast<int>(rng() % 10), strategies[rng() % 5], 15,
                               1 + static_cast<int>(rng() % 9), rng() % 4 ? 0 : 1 + rng() % 4000);
    for (int m = 0; m < 8; m++) {
      bytes bad = src;
      const size_t at = 2 + rng() % (bad.size() - 2);
      switch (rng() % 4) {
        case 0:
          bad[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
          break;
        case 1:
          bad[at] = static_cast<unsigned char>(rng());
          break;
        case 2:
          bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          bad.resize(at);
          break;
      }
      SCOPED_TRACE("round " + std::to_string(round) + " mutation " + std::to_string(m));
      const zlib_outcome z = zinflate(bad, kCap);
      if (z.rc != Z_STREAM_END && z.out.size() == kCap) continue;  // zlib's room ran out
      const outcome o = run_lib(bad, kCap);
      const bool same_bytes = o.result == 0 && o.out_len == z.out.size() &&
                              std::equal(z.out.begin(), z.out.end(), o.out.begin());
      if (z.rc == Z_STREAM_END || z.check_failed) {
        EXPECT_TRUE(same_bytes) << "zlib decoded it whole; library " << o.result << "/" << o.out_len
                                << ", zlib " << z.out.size();
        whole++;
      } else if (z.rc == Z_DATA_ERROR) {
        if (z.avail_in >= 4) {
          EXPECT_TRUE(same_bytes) << "zlib stopped at damaged data; library " << o.result << "/"
                                  << o.out_len << ", zlib " << z.out.size();
        } else {
          EXPECT_TRUE(same_bytes || o.result == -1) << "near the end of the input";
        }
        damaged++;
      } else {
        ASSERT_EQ(z.rc, Z_BUF_ERROR);
        EXPECT_TRUE(o.result == -1 || same_bytes)
            << "zlib ran out of input; library " << o.result << "/" << o.out_len;
        cut++;
      }
    }
  }
  // The mix must have exercised every outcome.
  EXPECT_GT(whole, 300);
  EXPECT_GT(damaged, 150);
  EXPECT_GT(cut, 150);
}

TEST(Inflate, MatchesTheReferenceOnRandomBytes) {
  std::mt19937 rng(4);
  for (int round = 0; round < 3000; round++) {
    bytes src = {0x78, 0x9C};
    const size_t n = rng() % 64;
    for (size_t i = 0; i < n; i++) src.push_back(static_cast<unsigned char>(rng()));
    // A final fixed or dynamic block header makes most of them decode a while.
    if (n && rng() % 2) src[2] = static_cast<unsigned char>((src[2] & ~7u) | (rng() % 2 ? 3u : 5u));
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(same(src, 0, true));
    ASSERT_TRUE(same(src, 4096, false));
    ASSERT_TRUE(same(src, rng() % 40, false));
  }
}

TEST(Inflate, MatchesTheReferenceOnHandMadeStreams) {
  std::mt19937 rng(5);
  for (int round = 0; round < 1000; round++) {
    const bool faults = round % 3 != 0;
    bytes src = random_stream(rng, faults);
    SCOPED_TRACE("round " + std::to_string(round) + (faults ? " with faults" : ""));
    compare_all(src, rng, 6);
    if (!faults) {
      // Every block is sound: the stream must decode whole.
      outcome o = run_ref(src, 0, true);
      EXPECT_EQ(o.result, 0);
    }
  }
}

TEST(Inflate, EveryPrefixOfSmallStreamsMatchesTheReference) {
  std::mt19937 rng(6);
  for (int round = 0; round < 40; round++) {
    bytes src = round % 2 ? random_stream(rng, round % 4 == 1)
                          : zdeflate(make_data(rng, 300, round % 5), 6);
    for (size_t cut = 0; cut <= src.size(); cut++) {
      bytes part(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(cut));
      ASSERT_TRUE(same(part, 0, true)) << "round " << round << " cut " << cut;
      ASSERT_TRUE(same(part, 70000, false)) << "round " << round << " cut " << cut;
    }
  }
}

TEST(Inflate, ManyThreadsMeetTheirFirstFixedBlockTogether) {
  std::mt19937 rng(7);
  const bytes data = make_data(rng, 20000, 0);
  const bytes src = zdeflate(data, 6, Z_FIXED);
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&] {
      std::vector<unsigned char> out(data.size());
      ready++;
      while (ready.load() < kThreads) {
      }
      uint64_t n = 0;
      if (inflate_decompress(src.data(), src.size(), out.data(), out.size(), &n) == 0 &&
          n == data.size() && out == data)
        good++;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads);
}

}  // namespace
