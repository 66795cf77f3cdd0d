// The document's reading of Flate streams (flate_decode): streams that end
// before a final block keep every byte decoded, with a result of their own;
// damaged and complete streams read exactly as inflate_decompress reads
// them; raw DEFLATE data is taken only when it is whole; the output grows as
// decoding goes, up to the limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "inflate/flate.h"
#include "quorvel.h"
#include "support/decode_cases.h"
#include "support/pdf_builder.h"

namespace {

using quorvel::decode_status;
using quorvel::flate_decode;
constexpr uint64_t kNoLimit = UINT64_MAX;

// Compresses the pieces one after another, each ended by a sync flush, as a
// form-filling program writes a stream it may append to; with finish the
// stream then gets its final block and trailer, without it the data simply
// stops after the last flush. window_bits < 0 writes raw DEFLATE data.
std::string deflate_pieces(const std::vector<std::string>& pieces, bool finish, int level = 6,
                           int window_bits = 15) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  const auto run = [&](const std::string& in, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    unsigned char chunk[16384];
    do {
      zs.next_out = chunk;
      zs.avail_out = sizeof chunk;
      deflate(&zs, flush);
      out.append(reinterpret_cast<char*>(chunk), sizeof chunk - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  for (const std::string& p : pieces) run(p, Z_SYNC_FLUSH);
  if (finish) run("", Z_FINISH);
  deflateEnd(&zs);
  return out;
}

std::string text(std::mt19937& rng, size_t n) {
  static const char* const words[] = {
      "BT",    "/Helv 9 Tf", "(abc potato) Tj", "ET", "q", "Q", "1 0 0 1 72 700 cm",
      "0.5 g", "re f",       "/Tx BMC",         "EMC"};
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 11];
    s += rng() % 3 ? ' ' : '\n';
  }
  s.resize(n);
  return s;
}

// What inflate_decompress makes of the stream: its result and bytes.
struct exported_result {
  int32_t result;
  std::string out;
};

exported_result exported(const std::string& in) {
  const auto* src = reinterpret_cast<const unsigned char*>(in.data());
  uint64_t need = 0;
  inflate_decompress(src, in.size(), reinterpret_cast<unsigned char*>(UINTPTR_MAX), 0, &need);
  std::string out(need + 1, '\0');
  uint64_t got = 0;
  const int32_t r = inflate_decompress(src, in.size(), reinterpret_cast<unsigned char*>(&out[0]),
                                       out.size(), &got);
  out.resize(got);
  return {r, out};
}

TEST(FlateStream, SyncFlushWithoutFinalBlockKeepsEverything) {
  std::mt19937 rng(1);
  struct flush_case {
    const char* what;
    int level;
    size_t size;
  };
  const flush_case cases[] = {
      {"small, default level", 6, 300},
      {"large, default level", 6, 200000},
      {"stored blocks", 0, 100000},
      {"fastest", 1, 50000},
      {"best", 9, 50000},
      {"one byte", 6, 1},
      {"nothing but the flush", 6, 0},
  };
  for (const flush_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = text(rng, c.size);
    const std::string z = deflate_pieces({data}, false, c.level);
    EXPECT_EQ(exported(z).result, -1);  // the exported decoder's strict reading
    std::string out = "kept";
    EXPECT_EQ(flate_decode(z, &out, kNoLimit), decode_status::truncated);
    EXPECT_EQ(out, "kept" + data);
    // The same pieces with their final block read as a whole stream.
    out.clear();
    EXPECT_EQ(flate_decode(deflate_pieces({data}, true, c.level), &out, kNoLimit),
              decode_status::ok);
    EXPECT_EQ(out, data);
  }
}

TEST(FlateStream, CutAfterEachFlushKeepsThePiecesBeforeIt) {
  std::mt19937 rng(2);
  std::vector<std::string> pieces;
  for (int i = 0; i < 5; i++) pieces.push_back(text(rng, 1000 + 3000 * i));
  for (size_t k = 1; k <= pieces.size(); k++) {
    SCOPED_TRACE(k);
    const std::vector<std::string> first(pieces.begin(), pieces.begin() + k);
    std::string want;
    for (const std::string& p : first) want += p;
    std::string out;
    EXPECT_EQ(flate_decode(deflate_pieces(first, false), &out, kNoLimit), decode_status::truncated);
    EXPECT_EQ(out, want);
  }
}

// Cut anywhere, a stream gives the start of its data; a stored block cut in
// its data keeps the bytes that are there.
TEST(FlateStream, EveryCutGivesAPrefix) {
  std::mt19937 rng(3);
  const std::string data = text(rng, 3000);
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    const std::string z = qtest::zlib_compress(data, level);
    size_t last = 0;
    for (size_t cut = 0; cut < z.size() - 4; cut++) {  // the trailer is not read
      SCOPED_TRACE(cut);
      std::string out;
      ASSERT_EQ(flate_decode(z.substr(0, cut), &out, kNoLimit), decode_status::truncated);
      ASSERT_EQ(out, data.substr(0, out.size()));
      ASSERT_GE(out.size(), last);
      last = out.size();
      // Level 0 is one stored block after 2 header and 5 block header bytes.
      if (level == 0) {
        ASSERT_EQ(out.size(), cut < 7 ? 0 : cut - 7);
      }
    }
    std::string out;
    EXPECT_EQ(flate_decode(z.substr(0, z.size() - 4), &out, kNoLimit), decode_status::ok);
    EXPECT_EQ(out, data);
  }
}

// Wherever inflate_decompress succeeds, the same bytes come out, as a whole
// or damaged stream; where it fails for lack of input, they are truncated.
TEST(FlateStream, ReadsAsTheExportedDecoderDoes) {
  std::mt19937 rng(4);
  int damaged = 0, truncated = 0;
  for (int i = 0; i < 400; i++) {
    std::string z = qtest::zlib_compress(text(rng, 100 + rng() % 5000), 1 + i % 9);
    const int flips = i % 4;
    for (int f = 0; f < flips; f++)
      z[2 + rng() % (z.size() - 2)] ^= static_cast<char>(1 << rng() % 8);
    if (i % 5 == 0) z.resize(rng() % z.size());
    SCOPED_TRACE(i);
    const exported_result want = exported(z);
    std::string out;
    const decode_status got = flate_decode(z, &out, kNoLimit);
    if (want.result == 0) {
      EXPECT_TRUE(got == decode_status::ok || got == decode_status::damaged);
      if (flips == 0 && i % 5 != 0) {
        EXPECT_EQ(got, decode_status::ok);
      }
      damaged += got == decode_status::damaged;
      EXPECT_EQ(out, want.out);
    } else if (z.size() >= 2 && (z[0] & 0x0f) == 8 && (z[1] & 0x20) == 0) {
      EXPECT_EQ(got, decode_status::truncated);
      truncated++;
    }
  }
  // The mix must have exercised both.
  EXPECT_GT(damaged, 10);
  EXPECT_GT(truncated, 10);
}

TEST(FlateStream, HandMadeStreams) {
  const std::string good = qtest::zlib_compress("stream data");
  qtest::run_decode_cases(
      flate_decode,
      {
          {"empty final fixed block", std::string("\x78\x9c\x03\x00", 4), decode_status::ok, ""},
          {"block type 3", "\x78\x9c\x07", decode_status::damaged, ""},
          {"header only", "\x78\x9c", decode_status::truncated, ""},
          {"one byte", "\x78", decode_status::truncated, ""},
          {"nothing", "", decode_status::truncated, ""},
          {"stored block, complement wrong, after a good block",
           std::string("\x78\x01\x00\x02\x00\xfd\xff"
                       "ab"
                       "\x01\x01\x00\x00\x00"
                       "c",
                       15),
           decode_status::damaged, "ab"},
          {"preset dictionary, and not raw data", "\x78\xbb" + good.substr(2),
           decode_status::damaged, ""},
          {"not compressed at all", "BT /F1 12 Tf (Hello) Tj ET", decode_status::damaged, ""},
      });
}

TEST(FlateStream, RawDeflateOnlyWhenWhole) {
  std::mt19937 rng(6);
  const std::string data = text(rng, 20000);
  const std::string raw = deflate_pieces({data}, true, 6, -15);
  qtest::run_decode_cases(
      flate_decode,
      {
          {"whole", raw, decode_status::ok, data},
          {"with an end of line after it", raw + "\r\n", decode_status::ok, data},
          {"stored blocks", deflate_pieces({"tiny"}, true, 0, -15), decode_status::ok, "tiny"},
          {"with other bytes after it", raw + "xx", decode_status::damaged, ""},
          {"cut", raw.substr(0, raw.size() / 2), decode_status::damaged, ""},
          {"ended by a sync flush", deflate_pieces({data}, false, 6, -15), decode_status::damaged,
           ""},
      });
}

TEST(FlateStream, GrowsFromAnySizeUpToTheLimit) {
  // 24 MiB out of a few kilobytes: many growths from a small first guess.
  std::string data(24u << 20, '\0');
  for (size_t i = 0; i < data.size(); i += 4099) data[i] = static_cast<char>(i / 4099);
  const std::string z = qtest::zlib_compress(data, 9);
  std::string out(1u << 20, 'p');  // appended after a megabyte already there
  EXPECT_EQ(flate_decode(z, &out, kNoLimit), decode_status::ok);
  ASSERT_EQ(out.size(), (1u << 20) + data.size());
  EXPECT_TRUE(out.compare(1u << 20, data.size(), data) == 0);
  EXPECT_EQ(out.find_first_not_of('p'), 1u << 20);

  for (uint64_t limit : {data.size(), data.size() - 1, uint64_t{1} << 20, uint64_t{300}}) {
    SCOPED_TRACE(limit);
    std::string part;
    const decode_status r = flate_decode(z, &part, limit);
    EXPECT_EQ(r, limit == data.size() ? decode_status::ok : decode_status::over_limit);
    EXPECT_LE(part.size(), limit);
    EXPECT_EQ(part, data.substr(0, part.size()));
    // The string holds no more than the limit (and what it held) needs.
    if (limit < data.size()) {
      EXPECT_LE(part.capacity(), 2 * limit + 64);
    }
  }
}

TEST(FlateStream, ALargeOutputIsMeasuredAndDecodedOnce) {
  // 80 MiB out of a few hundred kilobytes: past the first guesses the
  // output's size is measured, and the string grows once to it. Whole,
  // limited just below its size, and cut (a stored block cut by the end of
  // the input keeps what is there), it reads as the exported decoder and
  // zlib read it.
  std::string data(80u << 20, 'q');
  for (size_t i = 0; i < data.size(); i += 65521) data[i] = static_cast<char>('a' + i % 26);
  const std::string z = qtest::zlib_compress(data, 9);
  std::string out;
  EXPECT_EQ(flate_decode(z, &out, kNoLimit), decode_status::ok);
  EXPECT_TRUE(out == data);
  // No spare storage past the measured size (the library may round up a
  // few bytes).
  EXPECT_LE(out.capacity() - out.size(), 64u);
  EXPECT_TRUE(exported(z).out == data);

  std::string part;
  EXPECT_EQ(flate_decode(z, &part, data.size() - 1), decode_status::over_limit);
  EXPECT_LE(part.size(), data.size() - 1);
  EXPECT_EQ(part.compare(0, part.size(), data, 0, part.size()), 0);

  std::string cut;
  EXPECT_EQ(flate_decode(z.substr(0, z.size() / 2), &cut, kNoLimit), decode_status::truncated);
  EXPECT_GT(cut.size(), 0u);
  EXPECT_EQ(cut.compare(0, cut.size(), data, 0, cut.size()), 0);

  // Stored blocks (level 0), cut inside one.
  const std::string stored = qtest::zlib_compress(data, 0);
  std::string kept;
  EXPECT_EQ(flate_decode(stored.substr(0, stored.size() - 1000), &kept, kNoLimit),
            decode_status::truncated);
  EXPECT_EQ(kept.size(), data.size() - 1000 + 4);  // the Adler-32 trailer was cut
  EXPECT_EQ(kept.compare(0, kept.size(), data, 0, kept.size()), 0);
}

}  // namespace
