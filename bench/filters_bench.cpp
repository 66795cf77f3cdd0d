// The document's Flate reading (flate_decode, growing a string as it
// decodes) next to inflate_decompress, and the speed of the other stream
// filters and of a filter chain.
//
// Flate, for long streams (8 of 4 MiB) and for many small ones (20,000 of
// 100 bytes to 4 KiB, as page contents, appearances and object streams come):
// - Exported/KnownSize: inflate_decompress into a buffer of exactly the
//   decoded size, which a caller rarely knows: the floor;
// - Exported/CountThenDecode: inflate_decompress measuring the size in
//   counting mode first, then decoding: the price of sizing by decoding
//   twice;
// - Lenient/FreshString: flate_decode into a new string per stream;
// - Lenient/ReusedString: flate_decode into one string cleared per stream,
//   as a caller with a scratch string does.
// The ratios of the lenient reading to the floor and to decoding twice are
// printed after the table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "inflate/ascii85.h"
#include "inflate/ascii_hex.h"
#include "inflate/filter_chain.h"
#include "inflate/flate.h"
#include "inflate/lzw.h"
#include "inflate/predictor.h"
#include "inflate/run_length.h"
#include "quorvel.h"
#include "support/filter_encoders.h"
#include "support/pdf_builder.h"

namespace {

using quorvel::decode_status;
constexpr uint64_t kNoLimit = UINT64_MAX;

// Page content as a form-filling program writes it: marked field content,
// positioned text runs and a few rectangles, with numbers that vary.
std::string page_content(std::mt19937& rng, size_t n) {
  static const char* const names[] = {"Jane Doe",   "1200.50",         "Springfield", "X",
                                      "2024-05-17", "Account 4471-22", "abc potato"};
  const auto pick = [&](unsigned below) { return static_cast<unsigned>(rng() % below); };
  std::string s;
  char line[160];
  while (s.size() < n) {
    const unsigned x = pick(500), y = pick(750);
    std::snprintf(line, sizeof line,
                  "/Tx BMC q 1 1 %u.%02u 14 re W n BT /Helv %u Tf 0 g %u.%u %u.%u Td (%s) Tj "
                  "ET Q EMC\n",
                  200 + pick(100), pick(100), 8 + pick(6), x, pick(10), y, pick(10),
                  names[pick(7)]);
    s += line;
    if (pick(4) == 0) {
      std::snprintf(line, sizeof line, "%u %u %u %u re %u.%03u g f\n", x, y, 10 + pick(90),
                    4 + pick(20), pick(2), pick(1000));
      s += line;
    }
  }
  s.resize(n);
  return s;
}

struct flate_set {
  std::vector<std::string> packed;
  std::vector<size_t> sizes;
  uint64_t total = 0;
};

flate_set make_set(size_t count, size_t min_size, size_t max_size, unsigned seed) {
  flate_set set;
  std::mt19937 rng(seed);
  for (size_t i = 0; i < count; i++) {
    const size_t n = min_size + (max_size > min_size ? rng() % (max_size - min_size) : 0);
    const std::string data = page_content(rng, n);
    set.packed.push_back(qtest::zlib_compress(data));
    set.sizes.push_back(n);
    set.total += n;
  }
  return set;
}

const flate_set& long_set() {
  static const flate_set s = make_set(8, 4u << 20, 4u << 20, 1);
  return s;
}

const flate_set& small_set() {
  static const flate_set s = make_set(20000, 100, 4096, 2);
  return s;
}

const flate_set& set_of(const benchmark::State& state) {
  return state.range(0) ? small_set() : long_set();
}

void finish(benchmark::State& state, const flate_set& set) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.total));
  state.SetLabel(state.range(0) ? "small" : "long");
}

void BM_ExportedKnownSize(benchmark::State& state) {
  const flate_set& set = set_of(state);
  std::vector<unsigned char> out(4u << 20);
  for (auto _ : state) {
    for (size_t i = 0; i < set.packed.size(); i++) {
      const std::string& z = set.packed[i];
      uint64_t got = 0;
      if (inflate_decompress(reinterpret_cast<const unsigned char*>(z.data()), z.size(), out.data(),
                             set.sizes[i], &got) != 0)
        std::abort();
      benchmark::DoNotOptimize(out.data());
    }
  }
  finish(state, set);
}

void BM_ExportedCountThenDecode(benchmark::State& state) {
  const flate_set& set = set_of(state);
  for (auto _ : state) {
    for (const std::string& z : set.packed) {
      const auto* src = reinterpret_cast<const unsigned char*>(z.data());
      uint64_t need = 0, got = 0;
      inflate_decompress(src, z.size(), reinterpret_cast<unsigned char*>(UINTPTR_MAX), 0, &need);
      std::vector<unsigned char> out(need);
      if (inflate_decompress(src, z.size(), out.data(), need, &got) != 0) std::abort();
      benchmark::DoNotOptimize(out.data());
    }
  }
  finish(state, set);
}

void BM_LenientFreshString(benchmark::State& state) {
  const flate_set& set = set_of(state);
  for (auto _ : state) {
    for (const std::string& z : set.packed) {
      std::string out;
      if (quorvel::flate_decode(z, &out, kNoLimit) != decode_status::ok) std::abort();
      benchmark::DoNotOptimize(out.data());
    }
  }
  finish(state, set);
}

void BM_LenientReusedString(benchmark::State& state) {
  const flate_set& set = set_of(state);
  std::string out;
  for (auto _ : state) {
    for (const std::string& z : set.packed) {
      out.clear();
      if (quorvel::flate_decode(z, &out, kNoLimit) != decode_status::ok) std::abort();
      benchmark::DoNotOptimize(out.data());
    }
  }
  finish(state, set);
}

BENCHMARK(BM_ExportedKnownSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportedCountThenDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LenientFreshString)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LenientReusedString)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------
// The other filters, on 4.2 MB of page content each (a whole number of the
// predictor's rows of 1,200 bytes)
// ---------------------------------------------------------------------------

const std::string& plain() {
  static const std::string s = [] {
    std::mt19937 rng(3);
    return page_content(rng, 1200 * 3500);
  }();
  return s;
}

// One filter: how its input is made from the plain data, and how it is
// decoded.
struct filter_bench {
  const char* name;
  std::string (*encode)();
  decode_status (*decode)(const std::string& in, std::string* out);
};

const filter_bench kFilters[] = {
    {"BM_AsciiHex", [] { return qtest::ascii_hex_encode(plain()); },
     [](const std::string& in, std::string* out) {
       return quorvel::ascii_hex_decode(in, out, kNoLimit);
     }},
    {"BM_Ascii85", [] { return qtest::ascii85_encode(plain()); },
     [](const std::string& in, std::string* out) {
       return quorvel::ascii85_decode(in, out, kNoLimit);
     }},
    {"BM_RunLength", [] { return qtest::run_length_encode(plain()); },
     [](const std::string& in, std::string* out) {
       return quorvel::run_length_decode(in, out, kNoLimit);
     }},
    {"BM_Lzw", [] { return qtest::lzw_encode(plain()); },
     [](const std::string& in, std::string* out) {
       return quorvel::lzw_decode(in, 1, out, kNoLimit);
     }},
    // Flate with a PNG predictor (3 colours of 8 bits, 400 columns, rows of
    // every filter type), through the chain.
    {"BM_ChainFlatePng",
     [] {
       return qtest::zlib_compress(qtest::png_predict(plain(), {3, 8, 400}, {0, 1, 2, 3, 4}));
     },
     [](const std::string& in, std::string* out) {
       const quorvel::filter_step step{quorvel::filter_kind::flate, {{12, 3, 8, 400}, 1}};
       return quorvel::decode_filter_chain(in, &step, 1, out, kNoLimit);
     }},
};

void run_filter(benchmark::State& state, const filter_bench& f) {
  const std::string in = f.encode();
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (f.decode(in, &out) != decode_status::ok || out.size() != plain().size()) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain().size()));
}

// The console table, then the ratios of the lenient reading to the two ways
// of using inflate_decompress.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // The fastest run of each benchmark, or its median when only aggregates
  // are reported (the median is never below the fastest run).
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || !(r.aggregate_name.empty() || r.aggregate_name == "median")) continue;
      auto [it, added] = fastest_.emplace(r.run_name.str(), r.GetAdjustedRealTime());
      if (!added && r.GetAdjustedRealTime() < it->second) it->second = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* size : {"0", "1"}) {
      const auto time = [&](const char* name) {
        auto it = fastest_.find(std::string(name) + "/" + size + "/real_time");
        return it == fastest_.end() ? 0.0 : it->second;
      };
      const double known = time("BM_ExportedKnownSize"), twice = time("BM_ExportedCountThenDecode"),
                   fresh = time("BM_LenientFreshString"), reused = time("BM_LenientReusedString");
      if (known <= 0 || twice <= 0 || fresh <= 0 || reused <= 0) continue;
      std::printf(
          "%s streams: lenient/known size %.2f (fresh string) %.2f (reused string); "
          "lenient/count then decode %.2f (fresh) %.2f (reused)\n",
          *size == '0' ? "long" : "small", fresh / known, reused / known, fresh / twice,
          reused / twice);
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, double> fastest_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const filter_bench& f : kFilters)
    benchmark::RegisterBenchmark(f.name, [&f](benchmark::State& state) {
      run_filter(state, f);
    })->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
