// Number formatting: the library's formatter next to the C library's
// snprintf on what page content is made of.
// - one "%f": fmt_fixed() (the direct appender), fmt_snprintf("%f"),
//   std::to_chars(fixed, 6) as a reference, and snprintf("%f"), over
//   coordinates of a page (0 to 842 points, every bit of the mantissa used)
//   and over short decimals as forms write them (612, 72.5, 0.25);
// - one drawing line, "q %f 0 0 %f %f %f cm /Fl%d Do Q\n", by fmt_snprintf
//   and by snprintf.
// Times are per formatted number or line. After the table the ratios
// (snprintf's time over ours) are printed.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "syntax/fmt.h"

namespace {

constexpr size_t kValues = 4096;

const std::vector<double>& coordinates() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> page(0.0, 842.0);
    std::vector<double> v(kValues);
    for (double& x : v) x = page(rng);
    return v;
  }();
  return values;
}

const std::vector<double>& short_decimals() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(12);
    std::vector<double> v(kValues);
    for (double& x : v) x = static_cast<double>(rng() % 84200) / 100.0;
    return v;
  }();
  return values;
}

const std::vector<double>& values_for(const benchmark::State& state) {
  return state.range(0) == 0 ? coordinates() : short_decimals();
}

// Calls format(v) for every value of the benchmark's set; times per value.
template <class Format>
void run_fixed(benchmark::State& state, Format format) {
  const std::vector<double>& values = values_for(state);
  for (auto _ : state) {
    for (double v : values) {
      benchmark::DoNotOptimize(format(v));
      benchmark::ClobberMemory();
    }
  }
  state.SetLabel(state.range(0) == 0 ? "coordinates" : "short decimals");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}

void BM_FixedOurs(benchmark::State& state) {
  char out[quorvel::kFmtFixedMax];
  run_fixed(state, [&](double v) { return quorvel::fmt_fixed(out, v, 6); });
}

void BM_FixedOursSnprintf(benchmark::State& state) {
  char out[64];
  run_fixed(state, [&](double v) { return quorvel::fmt_snprintf(out, sizeof out, "%f", v); });
}

void BM_FixedToChars(benchmark::State& state) {
  char out[quorvel::kFmtFixedMax];
  run_fixed(state, [&](double v) {
    return std::to_chars(out, out + sizeof out, v, std::chars_format::fixed, 6).ptr;
  });
}

void BM_FixedLibc(benchmark::State& state) {
  char out[64];
  run_fixed(state, [&](double v) { return std::snprintf(out, sizeof out, "%f", v); });
}

// The placement of a Form XObject: scale, translation and name.
#define DRAWING_LINE "q %f 0 0 %f %f %f cm /Fl%d Do Q\n"

// Calls format(a, b, c, d, n) with four values of the benchmark's set and a
// number, for every four values; times per line.
template <class Format>
void run_line(benchmark::State& state, Format format) {
  const std::vector<double>& v = values_for(state);
  for (auto _ : state) {
    for (size_t i = 0; i + 4 <= kValues; i += 4) {
      benchmark::DoNotOptimize(format(v[i], v[i + 1], v[i + 2], v[i + 3], static_cast<int>(i)));
      benchmark::ClobberMemory();
    }
  }
  state.SetLabel(state.range(0) == 0 ? "coordinates" : "short decimals");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues / 4);
}

void BM_LineOurs(benchmark::State& state) {
  char out[256];
  run_line(state, [&](double a, double b, double c, double d, int n) {
    return quorvel::fmt_snprintf(out, sizeof out, DRAWING_LINE, a, b, c, d, n);
  });
}

void BM_LineLibc(benchmark::State& state) {
  char out[256];
  run_line(state, [&](double a, double b, double c, double d, int n) {
    return std::snprintf(out, sizeof out, DRAWING_LINE, a, b, c, d, n);
  });
}

BENCHMARK(BM_FixedOurs)->Arg(0)->Arg(1);
BENCHMARK(BM_FixedOursSnprintf)->Arg(0)->Arg(1);
BENCHMARK(BM_FixedToChars)->Arg(0)->Arg(1);
BENCHMARK(BM_FixedLibc)->Arg(0)->Arg(1);
BENCHMARK(BM_LineOurs)->Arg(0)->Arg(1);
BENCHMARK(BM_LineLibc)->Arg(0)->Arg(1);

// The console table, then the time per item of each run by name, from which
// the ratios snprintf / ours are printed.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const auto items = r.counters.find("items_per_second");
      if (items == r.counters.end() || items->second.value <= 0) continue;
      ns_per_item_[r.benchmark_name()] = 1e9 / items->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* const args[] = {"0", "1"};
    const char* const names[] = {"coordinates", "short decimals"};
    for (int a = 0; a < 2; a++) {
      const std::string arg = std::string("/") + args[a];
      print_ratio(names[a], "%f", "BM_FixedLibc" + arg, "BM_FixedOurs" + arg);
      print_ratio(names[a], "%f via fmt_snprintf", "BM_FixedLibc" + arg,
                  "BM_FixedOursSnprintf" + arg);
      print_ratio(names[a], "drawing line", "BM_LineLibc" + arg, "BM_LineOurs" + arg);
    }
  }

 private:
  void print_ratio(const char* values, const char* what, const std::string& libc,
                   const std::string& ours) {
    const auto l = ns_per_item_.find(libc);
    const auto o = ns_per_item_.find(ours);
    if (l == ns_per_item_.end() || o == ns_per_item_.end()) return;
    std::printf("%-15s %-20s snprintf %7.1f ns, ours %6.1f ns: %5.1fx faster\n", values, what,
                l->second, o->second, l->second / o->second);
  }

  std::map<std::string, double> ns_per_item_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
