// Decoding speed of inflate_decompress next to the system zlib's inflate()
// on data of the kind PDF files compress: page content streams (text and
// path operators with their numbers), prose, and object-stream dictionaries,
// all compressed by zlib at its default level.
//
// Two figures matter, each measured for both decoders in the same run:
// - long data: 16 streams of 4 MiB (64 MiB of output per iteration), each
//   decoded by one call; throughput in decoded bytes per second;
// - many small streams as PDF files hold them: 20,000 streams of 100 bytes
//   to 4 KiB decoded, each by one call; the cost per stream, where the
//   per-call set-up dominates. zlib gets its cheapest way to decode many
//   streams: one z_stream, inflateReset() + inflate() per stream.
// After the table the ratios (ours against zlib) are printed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quorvel.h"

namespace {

using bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// Realistic data
// ---------------------------------------------------------------------------

// Words in Zipf-like frequencies: common English words first, then made-up
// ones for the long tail of a real vocabulary.
class vocabulary {
 public:
  vocabulary() {
    static const char* const common[] = {
        "the",      "of",        "and",      "to",           "a",         "in",        "is",
        "that",     "for",       "it",       "as",           "was",       "with",      "be",
        "by",       "on",        "not",      "he",           "this",      "are",       "or",
        "his",      "from",      "at",       "which",        "but",       "have",      "an",
        "had",      "they",      "you",      "were",         "their",     "one",       "all",
        "we",       "can",       "her",      "has",          "there",     "been",      "if",
        "more",     "when",      "will",     "would",        "who",       "so",        "no",
        "form",     "field",     "page",     "document",     "signature", "date",      "name",
        "address",  "number",    "account",  "agreement",    "section",   "total",     "amount",
        "payment",  "tax",       "income",   "information",  "required",  "applicant", "please",
        "complete", "following", "must",     "year",         "under",     "may",       "any",
        "other",    "such",      "shall",    "each",         "provided",  "before",    "after",
        "within",   "days",      "notice",   "party",        "parties",   "terms",     "conditions",
        "company",  "state",     "county",   "city",         "code",      "phone",     "email",
        "office",   "use",       "only",     "part",         "line",      "enter",     "check",
        "box",      "attach",    "schedule", "instructions", "report",    "period",    "value",
        "rate",     "balance",   "credit",   "federal",      "return",    "employer",  "employee",
        "benefits", "insurance", "policy",   "coverage",     "claim",     "medical",   "service",
        "services", "provider",  "patient",  "record",       "records"};
    for (const char* w : common) words_.push_back(w);
    std::mt19937 rng(77);
    static const char* const syl[] = {"ra",   "ti",  "on", "mer", "cal",  "pro", "vi",    "ded",
                                      "ment", "al",  "ex", "pen", "se",   "con", "tract", "ing",
                                      "de",   "ter", "mi", "na",  "tion", "ly",  "re",    "sta"};
    while (words_.size() < 3000) {
      std::string w;
      const unsigned n = 1 + rng() % 4;
      for (unsigned i = 0; i < n; i++) w += syl[rng() % (sizeof syl / sizeof *syl)];
      words_.push_back(w);
    }
    std::vector<double> weights(words_.size());
    for (size_t r = 0; r < weights.size(); r++) weights[r] = 1.0 / static_cast<double>(r + 2);
    pick_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  }
  const std::string& word(std::mt19937& rng) { return words_[pick_(rng)]; }

 private:
  std::vector<std::string> words_;
  std::discrete_distribution<size_t> pick_;
};

vocabulary& vocab() {
  static vocabulary v;
  return v;
}

std::string number(std::mt19937& rng, unsigned max, unsigned decimals) {
  char buf[32];
  const unsigned whole = rng() % max;
  if (decimals == 0 || rng() % 3 == 0) {
    std::snprintf(buf, sizeof buf, "%u", whole);
  } else if (decimals == 1) {
    std::snprintf(buf, sizeof buf, "%u.%u", whole, static_cast<unsigned>(rng() % 10));
  } else {
    std::snprintf(buf, sizeof buf, "%u.%02u", whole, static_cast<unsigned>(rng() % 100));
  }
  return buf;
}

// Prose: sentences of Zipf-distributed words, paragraphs.
void add_prose(std::mt19937& rng, std::string& d, size_t n) {
  const size_t end = d.size() + n;
  while (d.size() < end) {
    const unsigned words = 5 + rng() % 20;
    for (unsigned i = 0; i < words; i++) {
      std::string w = vocab().word(rng);
      if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
      d += w;
      if (i + 1 < words) d += rng() % 9 == 0 ? ", " : " ";
    }
    d += rng() % 6 == 0 ? ".\n\n" : ". ";
  }
  d.resize(end);
}

// A line of text for a Tj or TJ operand.
std::string text_run(std::mt19937& rng) {
  std::string t;
  const unsigned words = 1 + rng() % 9;
  for (unsigned i = 0; i < words; i++) {
    if (i) t += ' ';
    t += vocab().word(rng);
  }
  return t;
}

// Page content: text objects, paths, colours, transformations, as a page
// description program writes them.
void add_content(std::mt19937& rng, std::string& d, size_t n) {
  const size_t end = d.size() + n;
  while (d.size() < end) {
    switch (rng() % 6) {
      case 0:
      case 1: {  // a text object of a few lines
        d += "BT\n/F" + std::to_string(1 + rng() % 4) + " " + number(rng, 24, 1) + " Tf\n";
        d += number(rng, 16, 1) + " TL\n";
        d += number(rng, 540, 2) + " " + number(rng, 760, 2) + " Td\n";
        const unsigned lines = 1 + rng() % 6;
        for (unsigned i = 0; i < lines; i++) {
          if (rng() % 3) {
            d += "(" + text_run(rng) + ") Tj\nT*\n";
          } else {
            d += "[(" + text_run(rng) + ") " + std::to_string(static_cast<int>(rng() % 60) - 30) +
                 " (" + text_run(rng) + ")] TJ\n";
          }
        }
        d += "ET\n";
        break;
      }
      case 2: {  // a stroked path
        d += "q\n" + number(rng, 2, 2) + " " + number(rng, 2, 2) + " " + number(rng, 2, 2) +
             " RG\n" + number(rng, 3, 1) + " w\n";
        d += number(rng, 612, 2) + " " + number(rng, 792, 2) + " m\n";
        const unsigned segs = 1 + rng() % 5;
        for (unsigned i = 0; i < segs; i++) {
          if (rng() % 4 == 0) {
            for (int k = 0; k < 3; k++)
              d += number(rng, 612, 2) + " " + number(rng, 792, 2) + (k < 2 ? " " : " c\n");
          } else {
            d += number(rng, 612, 2) + " " + number(rng, 792, 2) + " l\n";
          }
        }
        d += rng() % 2 ? "S\nQ\n" : "h\nS\nQ\n";
        break;
      }
      case 3:  // a filled rectangle
        d += number(rng, 2, 3) + " g\n" + number(rng, 612, 2) + " " + number(rng, 792, 2) + " " +
             number(rng, 300, 2) + " " + number(rng, 40, 2) + " re\nf\n";
        break;
      case 4:  // a placed form or image
        d += "q\n1 0 0 1 " + number(rng, 612, 2) + " " + number(rng, 792, 2) + " cm\n/" +
             (rng() % 2 ? "Fm" : "Im") + std::to_string(rng() % 20) + " Do\nQ\n";
        break;
      default:  // state changes
        d += "/GS" + std::to_string(rng() % 3) + " gs\n" + number(rng, 2, 2) + " " +
             number(rng, 2, 2) + " " + number(rng, 2, 2) + " rg\n";
        break;
    }
  }
  d.resize(end);
}

// Object-stream members: annotation and field dictionaries.
void add_objects(std::mt19937& rng, std::string& d, size_t n) {
  static const char* const types[] = {"/Tx", "/Btn", "/Ch", "/Sig"};
  const size_t end = d.size() + n;
  unsigned obj = 10 + rng() % 500;
  while (d.size() < end) {
    d += "<< /Type /Annot /Subtype /Widget /FT " + std::string(types[rng() % 4]) + " /T (" +
         vocab().word(rng) + std::to_string(rng() % 100) + ") /Rect [" + number(rng, 612, 2) + " " +
         number(rng, 792, 2) + " " + number(rng, 612, 2) + " " + number(rng, 792, 2) +
         "] /F 4 /P " + std::to_string(3 + rng() % 40) + " 0 R /DA (/Helv " +
         std::to_string(rng() % 14) + " Tf 0 g) /MK << /BC [0 0 1] >> /AP << /N " +
         std::to_string(obj++) + " 0 R >> >>\n";
  }
  d.resize(end);
}

bytes compress(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  bytes out(n);
  if (compress2(out.data(), &n, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    std::abort();
  out.resize(n);
  return out;
}

struct stream_set {
  std::vector<std::string> plain;
  std::vector<bytes> packed;
  uint64_t plain_bytes = 0, packed_bytes = 0, largest = 0;
  void add(std::string data) {
    packed.push_back(compress(data));
    plain_bytes += data.size();
    packed_bytes += packed.back().size();
    largest = std::max<uint64_t>(largest, data.size());
    plain.push_back(std::move(data));
  }
};

constexpr size_t kLongStreams = 16;
constexpr size_t kLongSize = 4u << 20;
constexpr size_t kSmallStreams = 20000;

const stream_set& long_data() {
  static const stream_set set = [] {
    stream_set s;
    std::mt19937 rng(2024);
    for (size_t i = 0; i < kLongStreams; i++) {
      std::string d;
      d.reserve(kLongSize);
      if (i % 2 == 0) {
        add_content(rng, d, kLongSize);  // a page of content, text and paths
      } else {
        while (d.size() < kLongSize) {  // a document's worth of mixed text
          const size_t n = std::min<size_t>(kLongSize - d.size(), 4096 + rng() % 65536);
          if (rng() % 3) {
            add_prose(rng, d, n);
          } else {
            add_content(rng, d, n);
          }
        }
      }
      s.add(std::move(d));
    }
    return s;
  }();
  return set;
}

const stream_set& small_data() {
  static const stream_set set = [] {
    stream_set s;
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> log_size(std::log(100.0), std::log(4096.0));
    for (size_t i = 0; i < kSmallStreams; i++) {
      const size_t n = static_cast<size_t>(std::exp(log_size(rng)));
      std::string d;
      const unsigned kind = rng() % 4;
      if (kind < 2) {
        add_content(rng, d, n);  // appearance streams and small pages
      } else if (kind == 2) {
        add_objects(rng, d, n);  // object streams
      } else {
        add_prose(rng, d, n);  // text of annotations and metadata
      }
      s.add(std::move(d));
    }
    return s;
  }();
  return set;
}

// The room a reader gives a stream it decodes: 20 times the stored size plus
// 4 KiB, within the shared output buffer.
uint64_t room_for(const bytes& packed, uint64_t buffer) {
  return std::min<uint64_t>(buffer, 20 * packed.size() + 4096);
}

// ---------------------------------------------------------------------------
// The two decoders, one call per stream
// ---------------------------------------------------------------------------
bool ours(const bytes& src, unsigned char* out, uint64_t cap, uint64_t* n) {
  return inflate_decompress(src.data(), src.size(), out, cap, n) == 0;
}

struct zlib_decoder {
  z_stream zs{};
  zlib_decoder() {
    if (inflateInit(&zs) != Z_OK) std::abort();
  }
  ~zlib_decoder() { inflateEnd(&zs); }
  zlib_decoder(const zlib_decoder&) = delete;
  zlib_decoder& operator=(const zlib_decoder&) = delete;
  bool run(const bytes& src, unsigned char* out, uint64_t cap, uint64_t* n) {
    if (inflateReset(&zs) != Z_OK) return false;
    zs.next_in = const_cast<unsigned char*>(src.data());
    zs.avail_in = static_cast<uInt>(src.size());
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(cap);
    const int rc = inflate(&zs, Z_FINISH);
    *n = zs.total_out;
    return rc == Z_STREAM_END;
  }
};

// Every stream decodes to its data (only to its size when counting).
template <typename Decode>
bool check_all(const stream_set& set, std::vector<unsigned char>& out, Decode decode,
               bool counting) {
  for (size_t i = 0; i < set.packed.size(); i++) {
    uint64_t n = 0;
    const std::string& want = set.plain[i];
    if (!decode(set.packed[i], out.data(), room_for(set.packed[i], out.size()), &n) ||
        n != want.size() || (!counting && std::memcmp(out.data(), want.data(), n) != 0))
      return false;
  }
  return true;
}

template <typename Decode>
void decode_all(benchmark::State& state, const stream_set& set, Decode decode,
                bool counting = false) {
  std::vector<unsigned char> out(std::max<uint64_t>(set.largest, 256u << 10));
  if (!check_all(set, out, decode, counting)) {
    state.SkipWithError("decoded data differ");
    return;
  }
  for (auto _ : state) {
    for (const bytes& src : set.packed) {
      uint64_t n = 0;
      decode(src, out.data(), room_for(src, out.size()), &n);
      benchmark::DoNotOptimize(n);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(set.plain_bytes));
  state.counters["streams"] = static_cast<double>(set.packed.size());
  state.counters["per_stream"] = benchmark::Counter(
      static_cast<double>(set.packed.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(std::to_string(set.plain_bytes >> 10) + " KiB from " +
                 std::to_string(set.packed_bytes >> 10) + " KiB");
}

void BM_LongQuorvel(benchmark::State& state) { decode_all(state, long_data(), ours); }

void BM_LongZlib(benchmark::State& state) {
  zlib_decoder z;
  decode_all(state, long_data(), [&](const bytes& s, unsigned char* o, uint64_t c, uint64_t* n) {
    return z.run(s, o, c, n);
  });
}

void BM_LongQuorvelCounting(benchmark::State& state) {
  decode_all(
      state, long_data(),
      [](const bytes& s, unsigned char*, uint64_t, uint64_t* n) {
        return inflate_decompress(s.data(), s.size(), reinterpret_cast<unsigned char*>(UINTPTR_MAX),
                                  0, n) == 0;
      },
      true);
}

void BM_SmallQuorvel(benchmark::State& state) { decode_all(state, small_data(), ours); }

void BM_SmallZlib(benchmark::State& state) {
  zlib_decoder z;
  decode_all(state, small_data(), [&](const bytes& s, unsigned char* o, uint64_t c, uint64_t* n) {
    return z.run(s, o, c, n);
  });
}

// ---------------------------------------------------------------------------
// Ratios after the table
// ---------------------------------------------------------------------------

// The console table, plus a time per iteration of every benchmark, from
// which the ratios are printed at the end: the best of its runs, or the
// median when only aggregates are reported.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const double t = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Iteration) {
        auto it = best_.find(name);
        if (it == best_.end() || t < it->second) best_[name] = t;
      } else if (r.aggregate_name == "median") {
        median_[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& m : median_) best_.emplace(m.first, m.second);  // keeps a best run
    std::FILE* out = stdout;
    std::fflush(out);
    if (has("BM_LongQuorvel") && has("BM_LongZlib")) {
      const double mb = static_cast<double>(long_data().plain_bytes) / 1e6;
      std::fprintf(out,
                   "long data (%.0f MB per iteration, 1 MB = 10^6 bytes): ours %.0f MB/s, "
                   "zlib %.0f MB/s, "
                   "throughput ratio ours/zlib %.2f\n",
                   mb, mb / best_["BM_LongQuorvel"], mb / best_["BM_LongZlib"],
                   best_["BM_LongZlib"] / best_["BM_LongQuorvel"]);
    }
    if (has("BM_SmallQuorvel") && has("BM_SmallZlib")) {
      const double k = static_cast<double>(small_data().packed.size());
      std::fprintf(out,
                   "small streams (%.0f per iteration): ours %.0f ns, zlib %.0f ns per stream, "
                   "cost ratio ours/zlib %.2f\n",
                   k, best_["BM_SmallQuorvel"] / k * 1e9, best_["BM_SmallZlib"] / k * 1e9,
                   best_["BM_SmallQuorvel"] / best_["BM_SmallZlib"]);
    }
    std::fflush(out);
  }

 private:
  bool has(const std::string& name) const { return best_.count(name) != 0; }
  std::map<std::string, double> best_, median_;
};

}  // namespace

BENCHMARK(BM_LongQuorvel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongZlib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongQuorvelCounting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallQuorvel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallZlib)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG unfilter works in place, compacting rows forward as it goes: its
// time must grow linearly with the number of rows (the time per row stays
// flat from 1,000 to 100,000 rows), also when a bad type byte near the end
// makes it move the rest of the data.
void BM_Unfilter(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool bad_last = state.range(1) != 0;
  const int32_t row_bytes = 32;
  std::vector<unsigned char> filtered(static_cast<size_t>(rows) * (row_bytes + 1));
  uint32_t seed = 12345;
  for (int64_t r = 0; r < rows; r++) {
    unsigned char* row = filtered.data() + r * (row_bytes + 1);
    row[0] = static_cast<unsigned char>(r % 5);  // None, Sub, Up, Average, Paeth in turn
    for (int32_t i = 1; i <= row_bytes; i++) {
      seed = seed * 1103515245u + 12345u;
      row[i] = static_cast<unsigned char>(seed >> 16);
    }
  }
  if (bad_last) filtered[static_cast<size_t>(rows - 1) * (row_bytes + 1)] = 9;
  std::vector<unsigned char> work(filtered.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(filtered.begin(), filtered.end(), work.begin());
    state.ResumeTiming();
    benchmark::DoNotOptimize(inflate_png_unfilter(work.data(), work.size(), row_bytes));
  }
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

BENCHMARK(BM_Unfilter)
    ->ArgNames({"rows", "bad_last"})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
