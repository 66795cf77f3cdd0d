// Decoding speed of inflate_decompress next to the system zlib's
// uncompress(), on 8 MiB of mixed data compressed several ways. Both decode
// the same stream into a buffer of the exact size; the rate is decoded bytes
// per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorvel.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr size_t kSize = 8u << 20;

// Page-content-like text: operators, coordinates, words.
void add_text(std::mt19937& rng, bytes& d, size_t n) {
  static const char* const words[] = {"BT ", "ET\n", "q ", "Q\n", "re ", "f\n", "cm ", "Tf ",
                                      "Tj\n", "/F1 ", "/GS0 gs ", "0 g ", "1 1 1 rg ", "l ",
                                      "m ", "S\n", "(Name) ", "(Address line) ", "Td "};
  const size_t end = d.size() + n;
  char num[32];
  while (d.size() < end) {
    if (rng() % 3 == 0) {
      int len = std::snprintf(num, sizeof num, "%u.%02u ", static_cast<unsigned>(rng() % 800),
                              static_cast<unsigned>(rng() % 100));
      d.insert(d.end(), num, num + len);
    } else {
      const char* w = words[rng() % (sizeof words / sizeof *words)];
      d.insert(d.end(), w, w + std::strlen(w));
    }
  }
  d.resize(end);
}

// Image-like binary: smooth gradients with a little noise, and some
// incompressible stretches.
void add_binary(std::mt19937& rng, bytes& d, size_t n) {
  const size_t end = d.size() + n;
  while (d.size() < end) {
    if (rng() % 8 == 0) {
      for (int i = 0; i < 512; i++) d.push_back(static_cast<unsigned char>(rng()));
    } else {
      unsigned v = rng() % 256, step = rng() % 3;
      for (int i = 0; i < 1024; i++) {
        d.push_back(static_cast<unsigned char>(v + (rng() % 4 == 0 ? rng() % 3 : 0)));
        if (i % 16 == 15) v += step;
      }
    }
  }
  d.resize(end);
}

bytes make_mixed() {
  std::mt19937 rng(2024);
  bytes d;
  d.reserve(kSize);
  while (d.size() < kSize) {
    size_t n = 4096 + rng() % 65536;
    if (n > kSize - d.size()) n = kSize - d.size();
    if (rng() % 2) {
      add_text(rng, d, n);
    } else {
      add_binary(rng, d, n);
    }
  }
  return d;
}

bytes compress(const bytes& data, int level, int strategy) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) std::abort();
  bytes out(deflateBound(&zs, data.size()));
  zs.next_in = const_cast<unsigned char*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct corpus {
  bytes data;
  bytes level6, level1, level9, fixed, huffman_only;
  corpus() : data(make_mixed()) {
    level6 = compress(data, 6, Z_DEFAULT_STRATEGY);
    level1 = compress(data, 1, Z_DEFAULT_STRATEGY);
    level9 = compress(data, 9, Z_DEFAULT_STRATEGY);
    fixed = compress(data, 6, Z_FIXED);
    huffman_only = compress(data, 6, Z_HUFFMAN_ONLY);
  }
  const bytes& stream(int64_t which) const {
    switch (which) {
      case 1: return level1;
      case 9: return level9;
      case 100: return fixed;
      case 200: return huffman_only;
      default: return level6;
    }
  }
};

const corpus& the_corpus() {
  static const corpus c;
  return c;
}

std::string label(int64_t which, const bytes& src) {
  const char* name = which == 100 ? "fixed codes" : which == 200 ? "huffman only"
                     : which == 1 ? "level 1" : which == 9 ? "level 9" : "level 6";
  return std::string(name) + ", " + std::to_string(src.size()) + " compressed bytes";
}

void BM_Quorvel(benchmark::State& state) {
  const corpus& c = the_corpus();
  const bytes& src = c.stream(state.range(0));
  bytes out(c.data.size());
  uint64_t n = 0;
  if (inflate_decompress(src.data(), src.size(), out.data(), out.size(), &n) != 0 ||
      n != c.data.size() || out != c.data) {
    state.SkipWithError("decoded data differ");
    return;
  }
  for (auto _ : state) {
    inflate_decompress(src.data(), src.size(), out.data(), out.size(), &n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.data.size()));
  state.SetLabel(label(state.range(0), src));
}

void BM_QuorvelCounting(benchmark::State& state) {
  const corpus& c = the_corpus();
  const bytes& src = c.stream(state.range(0));
  uint64_t n = 0;
  for (auto _ : state) {
    inflate_decompress(src.data(), src.size(), reinterpret_cast<unsigned char*>(UINTPTR_MAX),
                       0, &n);
    benchmark::DoNotOptimize(n);
  }
  if (n != c.data.size()) state.SkipWithError("counted size differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.data.size()));
  state.SetLabel(label(state.range(0), src));
}

void BM_Zlib(benchmark::State& state) {
  const corpus& c = the_corpus();
  const bytes& src = c.stream(state.range(0));
  bytes out(c.data.size());
  for (auto _ : state) {
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, src.data(), static_cast<uLong>(src.size())) != Z_OK) {
      state.SkipWithError("zlib failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.data.size()));
  state.SetLabel(label(state.range(0), src));
}

}  // namespace

BENCHMARK(BM_Quorvel)->Arg(6)->Arg(1)->Arg(9)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->Arg(6)->Arg(1)->Arg(9)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuorvelCounting)->Arg(6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
