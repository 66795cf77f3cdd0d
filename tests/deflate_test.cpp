// The DEFLATE compressor: round trips through the system zlib and through
// the library's own decoder for a table of inputs at every level, in both
// formats and both containers; the block types and match extremes it
// chooses, seen through a block walker written here; the output bound; the
// call contract (appending, failures, levels, determinism across threads);
// the length-limited code construction against brute force; and Adler-32.
#include "deflate/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "deflate/block.h"
#include "deflate/huffman.h"
#include "quorvel.h"
#include "support/inflate_reference.h"

namespace {

using bytes = std::vector<unsigned char>;
using quorvel::deflate_bound;
using quorvel::deflate_compress;
using quorvel::deflate_compress_raw;

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes d(n);
  for (auto& b : d) b = static_cast<unsigned char>(rng());
  return d;
}

// Page content as a PDF writer produces it: text objects with kerned arrays,
// paths with coordinates, colours, placed forms.
bytes content_stream(size_t n, uint32_t seed) {
  static const char* const words[] = {"Total", "amount", "due", "the",  "of",   "form",
                                      "page",  "line",   "tax", "date", "Name", "(continued)"};
  std::mt19937 rng(seed);
  auto num = [&](unsigned max) {
    return std::to_string(rng() % max) + "." + std::to_string(rng() % 100);
  };
  std::string s;
  while (s.size() < n) {
    switch (rng() % 4) {
      case 0:
        s += "BT\n/F" + std::to_string(rng() % 3) + " 10 Tf\n" + num(600) + " " + num(800) +
             " Td\n[(" + words[rng() % 12] + ")" + std::to_string(rng() % 300) + "(" +
             words[rng() % 12] + ")]TJ\nET\n";
        break;
      case 1:
        s += num(600) + " " + num(800) + " m\n" + num(600) + " " + num(800) + " l\nS\n";
        break;
      case 2:
        s += "q\n1 0 0 1 " + num(600) + " " + num(800) + " cm\n/Fm" + std::to_string(rng() % 9) +
             " Do\nQ\n";
        break;
      default:
        s += num(2) + " " + num(2) + " " + num(2) + " rg\n" + num(600) + " " + num(800) + " " +
             num(200) + " " + num(30) + " re\nf\n";
    }
  }
  s.resize(n);
  return text_bytes(s);
}

// Random blocks, each followed by a copy exactly 32768 bytes back: the only
// matches are at the largest distance.
bytes far_copies() {
  bytes d = random_bytes(32768, 5);
  const bytes tail = random_bytes(3000, 6);
  d.insert(d.end(), d.begin(), d.begin() + 20000);
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

bytes all_byte_values() {
  bytes d;
  for (int round = 0; round < 40; round++)
    for (int b = 0; b < 256; b++)
      d.push_back(static_cast<unsigned char>((b * (2 * round + 1)) & 255));
  return d;
}

struct input_case {
  const char* name;
  std::function<bytes()> make;
};

const std::vector<input_case>& input_cases() {
  static const std::vector<input_case> cases = {
      {"empty", [] { return bytes(); }},
      {"one_byte", [] { return bytes{'q'}; }},
      {"short_text", [] { return text_bytes("BT /F1 12 Tf 72 712 Td (Hello, world) Tj ET\n"); }},
      {"run_of_one_byte", [] { return bytes(300000, 'x'); }},
      {"random", [] { return random_bytes(200000, 1); }},
      {"content_70k", [] { return content_stream(70 * 1024, 2); }},
      {"content_6m", [] { return content_stream(6u << 20, 3); }},
      {"far_copies", far_copies},
      {"all_byte_values", all_byte_values},
      {"text_noise_text",
       [] {
         bytes d = content_stream(40000, 11);
         const bytes noise = random_bytes(40000, 12);
         const bytes more = content_stream(40000, 13);
         d.insert(d.end(), noise.begin(), noise.end());
         d.insert(d.end(), more.begin(), more.end());
         return d;
       }},
      {"short_period",
       [] {
         bytes d;
         for (int i = 0; i < 5000; i++)
           d.push_back(static_cast<unsigned char>("0 0 1 rg\n"[i % 9]));
         return d;
       }},
  };
  return cases;
}

const bytes& input(size_t i) {
  static std::vector<bytes> made(input_cases().size());
  static std::vector<bool> done(input_cases().size());
  if (!done[i]) {
    made[i] = input_cases()[i].make();
    done[i] = true;
  }
  return made[i];
}

const bytes& input(const std::string& name) {
  for (size_t i = 0; i < input_cases().size(); i++)
    if (name == input_cases()[i].name) return input(i);
  throw std::invalid_argument("no input " + name);
}

// ---------------------------------------------------------------------------
// Decoders and a block walker
// ---------------------------------------------------------------------------

bool zlib_inflate(const bytes& packed, bool raw, const bytes& want) {
  z_stream zs{};
  if (inflateInit2(&zs, raw ? -15 : 15) != Z_OK) return false;
  bytes out(want.size() + 1);
  zs.next_in = const_cast<unsigned char*>(packed.data());
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && zs.total_out == want.size() && zs.avail_in == 0 &&
                  std::equal(want.begin(), want.end(), out.begin());
  inflateEnd(&zs);
  return ok;
}

// The library's decoder takes zlib streams; raw data gets a header put
// before it (the decoder ignores the trailer).
bool own_inflate(const bytes& packed, bool raw, const bytes& want) {
  bytes stream = packed;
  if (raw) stream.insert(stream.begin(), {0x78, 0x01});
  bytes out(want.size() + 1);
  uint64_t n = 0;
  return inflate_decompress(stream.data(), stream.size(), out.data(), out.size(), &n) == 0 &&
         n == want.size() && std::equal(want.begin(), want.end(), out.begin());
}

// Walks raw DEFLATE data bit by bit, recording the type of every block and
// the longest match and farthest distance used, and decoding the data.
struct walk {
  bool ok = false;
  std::vector<int> types;  // 0 stored, 1 fixed, 2 dynamic
  unsigned max_len = 0, max_dist = 0;
  unsigned longest_code = 0;  // in the codes of dynamic blocks
  size_t matches = 0;
  bytes out;
};

class walker {
 public:
  walker(const unsigned char* p, size_t n) : p_(p), n_(n) {}

  walk run() {
    walk w;
    try {
      bool last = false;
      while (!last) {
        last = bits(1);
        const int type = static_cast<int>(bits(2));
        w.types.push_back(type);
        if (type == 0) {
          stored(w);
        } else if (type == 1) {
          std::vector<uint8_t> lens(288), dlens(30, 5);
          for (int s = 0; s < 288; s++) lens[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
          codes(w, lens, dlens);
        } else if (type == 2) {
          dynamic(w);
        } else {
          return w;
        }
      }
      w.ok = true;
    } catch (const std::out_of_range&) {
      w.ok = false;
    }
    return w;
  }

 private:
  struct code {
    std::vector<int> count, symbol;
  };

  unsigned bits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; i++, bit_++) {
      if (bit_ / 8 >= n_) throw std::out_of_range("input ends");
      v |= ((p_[bit_ / 8] >> (bit_ % 8)) & 1u) << i;
    }
    return v;
  }

  static code make(const std::vector<uint8_t>& lens) {
    code c{std::vector<int>(16), {}};
    for (uint8_t l : lens) c.count[l]++;
    c.count[0] = 0;
    for (int l = 1; l < 16; l++)
      for (size_t s = 0; s < lens.size(); s++)
        if (lens[s] == l) c.symbol.push_back(static_cast<int>(s));
    return c;
  }

  int decode(const code& c) {
    int first = 0, index = 0, value = 0;
    for (int l = 1; l < 16; l++) {
      value |= static_cast<int>(bits(1));
      if (value - first < c.count[l]) return c.symbol[index + value - first];
      index += c.count[l];
      first = (first + c.count[l]) << 1;
      value <<= 1;
    }
    throw std::out_of_range("no such code");
  }

  void stored(walk& w) {
    bit_ = (bit_ + 7) / 8 * 8;
    const unsigned len = bits(16), nlen = bits(16);
    if ((len ^ 0xFFFF) != nlen) throw std::out_of_range("bad stored length");
    for (unsigned i = 0; i < len; i++) w.out.push_back(static_cast<unsigned char>(bits(8)));
  }

  void dynamic(walk& w) {
    const unsigned hlit = bits(5) + 257, hdist = bits(5) + 1, hclen = bits(4) + 4;
    std::vector<uint8_t> pre(19);
    for (unsigned i = 0; i < hclen; i++)
      pre[qtest::kDeflateOrder[i]] = static_cast<uint8_t>(bits(3));
    const code pc = make(pre);
    std::vector<uint8_t> lens;
    while (lens.size() < hlit + hdist) {
      const int s = decode(pc);
      if (s < 16) {
        lens.push_back(static_cast<uint8_t>(s));
      } else {
        if (s == 16 && lens.empty()) throw std::out_of_range("repeat without length");
        const uint8_t v = s == 16 ? lens.back() : 0;
        const unsigned n = s == 16 ? 3 + bits(2) : s == 17 ? 3 + bits(3) : 11 + bits(7);
        lens.insert(lens.end(), n, v);
      }
    }
    if (lens.size() != hlit + hdist) throw std::out_of_range("lengths overrun");
    w.longest_code =
        std::max<unsigned>(w.longest_code, *std::max_element(lens.begin(), lens.end()));
    codes(w, std::vector<uint8_t>(lens.begin(), lens.begin() + hlit),
          std::vector<uint8_t>(lens.begin() + hlit, lens.end()));
  }

  void codes(walk& w, const std::vector<uint8_t>& lens, const std::vector<uint8_t>& dlens) {
    const code lc = make(lens), dc = make(dlens);
    for (;;) {
      const int s = decode(lc);
      if (s < 256) {
        w.out.push_back(static_cast<unsigned char>(s));
      } else if (s == 256) {
        return;
      } else {
        if (s > 285) throw std::out_of_range("bad length symbol");
        const unsigned len = qtest::kDeflateLens[s - 257] + bits(qtest::kDeflateLext[s - 257]);
        const int ds = decode(dc);
        if (ds > 29) throw std::out_of_range("bad distance symbol");
        const unsigned dist = qtest::kDeflateDists[ds] + bits(qtest::kDeflateDext[ds]);
        if (dist > w.out.size()) throw std::out_of_range("too far back");
        for (unsigned i = 0; i < len; i++) w.out.push_back(w.out[w.out.size() - dist]);
        w.max_len = std::max(w.max_len, len);
        w.max_dist = std::max(w.max_dist, dist);
        w.matches++;
      }
    }
  }

  const unsigned char* p_;
  size_t n_;
  size_t bit_ = 0;
};

walk walk_raw(const bytes& raw) { return walker(raw.data(), raw.size()).run(); }

bytes compress_raw(const bytes& in, int level) {
  bytes out;
  EXPECT_EQ(deflate_compress_raw(in.data(), in.size(), level, &out), 0);
  return out;
}

// ---------------------------------------------------------------------------
// Round trips: every input, every level, both formats, both containers
// ---------------------------------------------------------------------------

TEST(DeflateRoundTrip, EveryInputLevelAndFormat) {
  for (size_t i = 0; i < input_cases().size(); i++) {
    const bytes& in = input(i);
    const bool big = in.size() > (1u << 20);
    for (int level = 0; level <= 9; level++) {
      if (big && level % 3 != 0) continue;  // the large input at a few levels
      for (bool raw : {false, true}) {
        SCOPED_TRACE(std::string(input_cases()[i].name) + " level " + std::to_string(level) +
                     (raw ? " raw" : " zlib"));
        bytes packed;
        std::string as_string;
        ASSERT_EQ(raw ? deflate_compress_raw(in.data(), in.size(), level, &packed)
                      : deflate_compress(in.data(), in.size(), level, &packed),
                  0);
        ASSERT_EQ(raw ? deflate_compress_raw(in.data(), in.size(), level, &as_string)
                      : deflate_compress(in.data(), in.size(), level, &as_string),
                  0);
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), as_string.begin(),
                               [](unsigned char a, char b) {
                                 return a == static_cast<unsigned char>(b);
                               }) &&
                    packed.size() == as_string.size())
            << "the two containers got different bytes";
        EXPECT_LE(packed.size(), deflate_bound(in.size()) - (raw ? 6 : 0));
        EXPECT_TRUE(zlib_inflate(packed, raw, in)) << "zlib does not inflate it back";
        EXPECT_TRUE(own_inflate(packed, raw, in)) << "inflate_decompress does not give it back";
      }
    }
  }
}

// The zlib framing: header check bits, method and window, and the Adler-32
// trailer, which zlib's inflate verifies (a wrong one is a data error) and
// which must equal zlib's own checksum of the input.
TEST(DeflateRoundTrip, ZlibHeaderAndTrailer) {
  for (size_t i = 0; i < input_cases().size(); i++) {
    const bytes& in = input(i);
    for (int level : {0, 1, 6, 9}) {
      SCOPED_TRACE(std::string(input_cases()[i].name) + " level " + std::to_string(level));
      bytes z;
      ASSERT_EQ(deflate_compress(in.data(), in.size(), level, &z), 0);
      ASSERT_GE(z.size(), 6u);
      EXPECT_EQ(z[0], 0x78);
      EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
      EXPECT_EQ(z[1] & 0x20, 0) << "no preset dictionary";
      uLong want = adler32(0, nullptr, 0);
      want = adler32(want, in.data(), static_cast<uInt>(in.size()));
      const uint32_t got = uint32_t{z[z.size() - 4]} << 24 | uint32_t{z[z.size() - 3]} << 16 |
                           uint32_t{z[z.size() - 2]} << 8 | z[z.size() - 1];
      EXPECT_EQ(got, want);
      uLongf n = static_cast<uLongf>(in.size() + 1);
      bytes back(n);
      EXPECT_EQ(uncompress(back.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
      EXPECT_EQ(n, in.size());
      bytes broken = z;
      broken.back() ^= 1;
      n = static_cast<uLongf>(in.size() + 1);
      EXPECT_EQ(uncompress(back.data(), &n, broken.data(), static_cast<uLong>(broken.size())),
                Z_DATA_ERROR)
          << "zlib verifies the trailer";
    }
  }
}

// ---------------------------------------------------------------------------
// What the blocks are made of
// ---------------------------------------------------------------------------

TEST(DeflateBlocks, IncompressibleDataIsStoredWithBoundedExpansion) {
  for (size_t n : {size_t{1000}, size_t{65535}, size_t{65536}, size_t{200000}, size_t{1} << 20}) {
    const bytes in = random_bytes(n, static_cast<uint32_t>(n));
    for (int level : {0, 1, 6, 9}) {
      SCOPED_TRACE("n " + std::to_string(n) + " level " + std::to_string(level));
      const bytes raw = compress_raw(in, level);
      const walk w = walk_raw(raw);
      ASSERT_TRUE(w.ok);
      EXPECT_EQ(w.out, in);
      for (int t : w.types) EXPECT_EQ(t, 0);
      // Five bytes per stored block of up to 65535 bytes, and per block
      // boundary the parse chose (one per 16 KiB at the most), plus one.
      EXPECT_LE(raw.size(), n + 5 * ((n + 65534) / 65535 + n / 16384) + 1);
    }
  }
}

TEST(DeflateBlocks, KindOfBlockFollowsTheData) {
  // A few words: the fixed codes cost less than describing a code.
  const walk small = walk_raw(compress_raw(input("short_text"), 6));
  ASSERT_TRUE(small.ok);
  EXPECT_EQ(small.types, std::vector<int>{1});
  // Empty input: one final block holding only its end.
  const bytes empty = compress_raw(bytes(), 6);
  EXPECT_EQ(empty, (bytes{0x03, 0x00}));
  // Real content: dynamic blocks, and more than one over 6 MB.
  const walk big = walk_raw(compress_raw(input("content_6m"), 6));
  ASSERT_TRUE(big.ok);
  EXPECT_GT(big.types.size(), 1u);
  for (int t : big.types) EXPECT_EQ(t, 2);
  // Text, noise, text: blocks are cut where the data changes, so that the
  // whole costs about what its three parts cost compressed one by one (with
  // one block the noise and the text would share a code, some 5 % more).
  const bytes& mixed_in = input("text_noise_text");
  const bytes mixed_raw = compress_raw(mixed_in, 6);
  const walk mixed = walk_raw(mixed_raw);
  ASSERT_TRUE(mixed.ok);
  EXPECT_EQ(mixed.out, mixed_in);
  EXPECT_GE(mixed.types.size(), 3u);
  size_t parts = 0;
  for (size_t at = 0; at < mixed_in.size(); at += 40000)
    parts += compress_raw(bytes(mixed_in.begin() + at, mixed_in.begin() + at + 40000), 6).size();
  EXPECT_LE(mixed_raw.size(), parts * 102 / 100) << "the parts alone: " << parts;
  // Level 0 stores, whatever the data.
  const walk stored = walk_raw(compress_raw(input("run_of_one_byte"), 0));
  ASSERT_TRUE(stored.ok);
  for (int t : stored.types) EXPECT_EQ(t, 0);
}

// The extremes of the format are reached: copies exactly one window back
// are found, and a run is coded with matches of the longest length.
TEST(DeflateBlocks, LargestDistanceAndLength) {
  for (int level = 1; level <= 9; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    const bytes& far = input("far_copies");
    const bytes raw = compress_raw(far, level);
    const walk w = walk_raw(raw);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.out, far);
    EXPECT_EQ(w.max_dist, 32768u);
    EXPECT_LT(raw.size(), 32768u + 3000u + 1000u) << "the copy is not coded as matches";

    const bytes run_raw = compress_raw(input("run_of_one_byte"), level);
    const walk run = walk_raw(run_raw);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.max_len, 258u);
    EXPECT_LT(run_raw.size(), 1000u) << "300,000 equal bytes";
  }
}

// A block whose symbol counts double from one symbol to the next (1, 2, 4,
// ... 2^17) needs codes of 18 bits in an unrestricted optimal code: the
// block writer sends it with codes limited to 15 bits that decode back to
// the data. (Matches flatten such counts in a real parse, so the block is
// handed to the writer as literals, as the parser would describe it.)
TEST(DeflateBlocks, DeepCodesAreLimitedInRealBlocks) {
  bytes in;
  for (unsigned k = 0; k < 18; k++)
    in.insert(in.end(), size_t{1} << k, static_cast<unsigned char>(k * 7 + 1));
  std::mt19937 rng(5);
  std::shuffle(in.begin(), in.end(), rng);
  uint32_t lit[quorvel::deflate_num_litlen] = {}, dist[quorvel::deflate_num_dist] = {};
  for (unsigned char x : in) lit[x]++;
  const quorvel::deflate_seq seq{static_cast<uint32_t>(in.size()), 0, 0};
  bytes raw;
  quorvel::deflate_writer w{{&raw,
                             [](void* c, size_t n) {
                               auto* v = static_cast<bytes*>(c);
                               v->resize(n);
                               return v->data();
                             }},
                            0,
                            0,
                            0};
  quorvel::deflate_write_block(&w, in.data(), in.data() + in.size(), &seq, 1, lit, dist, true);
  quorvel::deflate_write_align(&w);
  raw.resize(w.len);
  const walk got = walk_raw(raw);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.types, std::vector<int>{2});
  EXPECT_EQ(got.longest_code, 15u);
  EXPECT_EQ(got.out, in);
  EXPECT_TRUE(zlib_inflate(raw, true, in));
}

// A copy one byte beyond the window cannot be used: the data then costs
// about its size.
TEST(DeflateBlocks, NothingBeyondTheWindow) {
  bytes d = random_bytes(32769, 9);
  d.insert(d.end(), d.begin(), d.begin() + 10000);
  const walk w = walk_raw(compress_raw(d, 9));
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.out, d);
  EXPECT_LE(w.max_dist, 32768u);
}

// More effort never costs much: on content each level is within 1 % of the
// one below it or better, and the default is well below the fastest.
TEST(DeflateBlocks, LevelsTradeSpeedForSize) {
  const bytes& in = input("content_70k");
  std::vector<size_t> size(10);
  for (int level = 0; level <= 9; level++) size[level] = compress_raw(in, level).size();
  for (int level = 2; level <= 9; level++) EXPECT_LE(size[level], size[level - 1] * 101 / 100);
  EXPECT_LT(size[6], size[1]);
  EXPECT_LT(size[1], in.size() / 2);
}

// ---------------------------------------------------------------------------
// The call contract
// ---------------------------------------------------------------------------

TEST(DeflateContract, AppendsAfterWhatTheContainerHolds) {
  const bytes& in = input("content_70k");
  bytes alone;
  ASSERT_EQ(deflate_compress(in.data(), in.size(), 6, &alone), 0);
  bytes after = text_bytes("%PDF-1.7 prefix");
  const bytes prefix = after;
  ASSERT_EQ(deflate_compress(in.data(), in.size(), 6, &after), 0);
  ASSERT_EQ(after.size(), prefix.size() + alone.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), after.begin()));
  EXPECT_TRUE(std::equal(alone.begin(), alone.end(), after.begin() + prefix.size()));

  std::string s = "keep";
  ASSERT_EQ(deflate_compress_raw(in.data(), in.size(), 6, &s), 0);
  EXPECT_EQ(s.compare(0, 4, "keep"), 0);
}

TEST(DeflateContract, RefusedCallsLeaveTheContainerAlone) {
  std::string s = "abc";
  EXPECT_EQ(deflate_compress(nullptr, 5, 6, &s), -1);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(deflate_compress_raw(nullptr, 1, 1, &s), -1);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(deflate_compress("x", 1, 6, static_cast<std::string*>(nullptr)), -1);
  EXPECT_EQ(deflate_compress("x", 1, 6, static_cast<bytes*>(nullptr)), -1);
  // No input at all is fine with a null pointer.
  bytes out;
  EXPECT_EQ(deflate_compress(nullptr, 0, 6, &out), 0);
  EXPECT_TRUE(zlib_inflate(out, false, bytes()));
}

TEST(DeflateContract, LevelsOutsideTheRange) {
  const bytes& in = input("content_70k");
  EXPECT_EQ(compress_raw(in, -1), compress_raw(in, quorvel::deflate_level_default));
  EXPECT_EQ(compress_raw(in, -100), compress_raw(in, quorvel::deflate_level_default));
  EXPECT_EQ(compress_raw(in, 10), compress_raw(in, quorvel::deflate_level_best));
  EXPECT_EQ(compress_raw(in, 1000), compress_raw(in, quorvel::deflate_level_best));
}

// Many calls at once share nothing: each thread's output equals the output
// of the same call made alone.
TEST(DeflateContract, ThreadsGetTheSameBytes) {
  const bytes& a = input("content_70k");
  const bytes& b = input("all_byte_values");
  const bytes want_a = compress_raw(a, 6), want_b = compress_raw(b, 9);
  std::vector<std::thread> threads;
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      bool ok = true;
      for (int k = 0; k < 10; k++) {
        bytes out;
        if (t % 2) {
          deflate_compress_raw(a.data(), a.size(), 6, &out);
          ok = ok && out == want_a;
        } else {
          deflate_compress_raw(b.data(), b.size(), 9, &out);
          ok = ok && out == want_b;
        }
      }
      same[t] = ok;
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; t++) EXPECT_TRUE(same[t]) << "thread " << t;
}

TEST(DeflateContract, BoundFormula) {
  EXPECT_EQ(deflate_bound(0), 22u);
  EXPECT_EQ(deflate_bound(2048), 2048u + 1 + 22);
  EXPECT_EQ(deflate_bound(uint64_t{1} << 30), (uint64_t{1} << 30) + (uint64_t{1} << 19) + 22);
}

// ---------------------------------------------------------------------------
// Code construction
// ---------------------------------------------------------------------------

uint64_t code_cost(const std::vector<uint32_t>& f, const std::vector<uint8_t>& len) {
  uint64_t c = 0;
  for (size_t i = 0; i < f.size(); i++) c += uint64_t{f[i]} * len[i];
  return c;
}

// Kraft sum of the lengths, scaled by 2^15: exactly 2^15 for a complete code.
uint64_t kraft(const std::vector<uint8_t>& len) {
  uint64_t k = 0;
  for (uint8_t l : len)
    if (l) k += uint64_t{1} << (15 - l);
  return k;
}

std::vector<uint8_t> lengths(const std::vector<uint32_t>& f, unsigned limit) {
  std::vector<uint8_t> len(f.size(), 99);
  quorvel::deflate_code_lengths(f.data(), static_cast<unsigned>(f.size()), limit, len.data());
  return len;
}

// The cheapest code with lengths of at most `limit`, by trying every
// assignment of non-increasing lengths to the symbols in descending order of
// frequency (small alphabets only).
uint64_t brute_force_cost(std::vector<uint32_t> f, unsigned limit) {
  f.erase(std::remove(f.begin(), f.end(), 0u), f.end());
  std::sort(f.rbegin(), f.rend());
  uint64_t best = UINT64_MAX;
  std::vector<unsigned> len(f.size());
  std::function<void(size_t, unsigned, uint64_t, uint64_t)> go = [&](size_t i, unsigned min_len,
                                                                     uint64_t used, uint64_t cost) {
    const uint64_t full = uint64_t{1} << limit;
    if (used > full || cost >= best) return;
    if (i == f.size()) {
      if (used == full) best = cost;
      return;
    }
    for (unsigned l = min_len; l <= limit; l++)
      go(i + 1, l, used + (full >> l), cost + uint64_t{f[i]} * l);
  };
  go(0, 1, 0, 0);
  return best;
}

TEST(DeflateHuffman, DeepFrequenciesAreLimitedCompleteAndOptimal) {
  // Frequencies that double from one symbol to the next make the only
  // optimal unrestricted code as deep as the alphabet is long, less one.
  std::vector<uint32_t> doubling(30);
  for (size_t i = 0; i < doubling.size(); i++) doubling[i] = 1u << i;
  EXPECT_EQ(lengths({1, 1, 2, 4}, 15), (std::vector<uint8_t>{3, 3, 2, 1}));
  for (unsigned limit : {15u, 7u, 5u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const std::vector<uint8_t> len = lengths(doubling, limit);
    EXPECT_EQ(*std::max_element(len.begin(), len.end()), limit);
    EXPECT_EQ(kraft(len), 1u << 15);
    for (size_t i = 1; i < len.size(); i++) EXPECT_LE(len[i], len[i - 1]) << "symbol " << i;
  }
  // The 7-bit limit of the code-length code, on its 19 symbols.
  const std::vector<uint32_t> pre(doubling.begin(), doubling.begin() + 19);
  const std::vector<uint8_t> len7 = lengths(pre, 7);
  EXPECT_EQ(*std::max_element(len7.begin(), len7.end()), 7);
  EXPECT_EQ(kraft(len7), 1u << 15);

  // Small alphabets against every possible code, limited and not.
  std::mt19937 rng(17);
  for (int round = 0; round < 300; round++) {
    const size_t n = 2 + rng() % 9;
    std::vector<uint32_t> f(n);
    for (auto& x : f)
      x = rng() % 4 == 0 ? 0 : (rng() % 3 == 0 ? 1 + rng() % 5 : 1u << (rng() % 16));
    const size_t used = n - static_cast<size_t>(std::count(f.begin(), f.end(), 0u));
    if (used < 2) continue;
    unsigned limit = 1;
    while ((1u << limit) < used) limit++;
    limit += rng() % 3;
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<uint8_t> len = lengths(f, limit);
    EXPECT_EQ(code_cost(f, len), brute_force_cost(f, limit));
    EXPECT_EQ(kraft(len), 1u << 15);
    for (size_t i = 0; i < n; i++) {
      EXPECT_EQ(len[i] == 0, f[i] == 0);
      EXPECT_LE(len[i], limit);
    }
  }
}

TEST(DeflateHuffman, FewSymbolsStillMakeACompleteCode) {
  EXPECT_EQ(lengths({0, 0, 0, 0}, 15), (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(lengths({0, 0, 7, 0}, 15), (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(lengths({9, 0, 0}, 7), (std::vector<uint8_t>{1, 1, 0}));
}

TEST(DeflateHuffman, CanonicalCodesAreReversedAndPrefixFree) {
  // RFC 1951's example: lengths (3, 3, 3, 3, 3, 2, 4, 4) give codes 010,
  // 011, 100, 101, 110, 00, 1110, 1111, sent most significant bit first.
  const std::vector<uint8_t> len = {3, 3, 3, 3, 3, 2, 4, 4};
  std::vector<uint16_t> code(len.size());
  quorvel::deflate_canonical_codes(len.data(), 8, code.data());
  const unsigned want[8] = {2, 3, 4, 5, 6, 0, 14, 15};
  for (size_t i = 0; i < len.size(); i++) {
    unsigned reversed = 0;
    for (unsigned b = 0; b < len[i]; b++) reversed |= ((code[i] >> b) & 1u) << (len[i] - 1 - b);
    EXPECT_EQ(reversed, want[i]) << "symbol " << i;
  }
}

// ---------------------------------------------------------------------------
// Adler-32
// ---------------------------------------------------------------------------

TEST(DeflateAdler32, MatchesZlibAcrossLengthsAndPieces) {
  // All 0xFF is the worst case for the deferred reduction.
  for (const bytes& d : {bytes(20000, 0xFF), random_bytes(70000, 3), bytes()}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{5552}, size_t{5553}, d.size()}) {
      if (n > d.size()) continue;
      const uLong want = adler32(adler32(0, nullptr, 0), d.data(), static_cast<uInt>(n));
      EXPECT_EQ(quorvel::deflate_adler32(1, d.data(), n), want) << "n " << n;
      const size_t half = n / 3;
      const uint32_t a = quorvel::deflate_adler32(1, d.data(), half);
      EXPECT_EQ(quorvel::deflate_adler32(a, d.data() + half, n - half), want) << "pieces, n " << n;
    }
  }
}

}  // namespace
