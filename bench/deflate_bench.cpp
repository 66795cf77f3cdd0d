// Compression of PDF content by deflate_compress next to the system zlib, in
// one run: speed (MB/s of input) and total compressed size, on the data the
// writer compresses — page content streams and Form XObjects — each stream
// compressed on its own, as the writer does.
//
// Two sets of streams:
// - corpus: the page content streams (/Contents of every page) and the Form
//   XObjects of every file of the corpus (QUORVEL_CORPUS, default
//   ../shared/corpus next to the checkout), decoded with the library's
//   loader; skipped cleanly when the corpus is absent;
// - generated: content streams written here: text-heavy pages with kerned
//   text arrays, drawings of paths and numbers, and small appearance forms
//   as a form flattening produces them.
// Ours runs at every level it offers, zlib at levels 1, 6 and 9 through one
// z_stream per level reset between streams (its cheapest way for many
// streams). Every output of ours is checked once, before timing, to inflate
// back to its input. After the table, a summary per set: MB/s (the best of
// the runs), compressed bytes, size against zlib 6 and speed against zlib 1.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deflate/deflate.h"
#include "doc/doc.h"
#include "doc/load.h"
#include "doc/stream_content.h"
#include "quorvel.h"
#include "syntax/buf.h"
#include "syntax/dict.h"
#include "syntax/scan.h"

namespace {

struct stream_set {
  std::string name;
  std::vector<std::string> streams;
  uint64_t bytes = 0;
  void add(std::string s) {
    bytes += s.size();
    streams.push_back(std::move(s));
  }
};

// ---------------------------------------------------------------------------
// The corpus
// ---------------------------------------------------------------------------

std::string corpus_dir() {
  const char* env = std::getenv("QUORVEL_CORPUS");
  return env && *env ? env : QUORVEL_BENCH_CORPUS;
}

// Object numbers of the references «N G R» in t[pos, end) up to the first
// byte that is neither part of one nor white space (or the closing ']').
void read_refs(const char* t, int64_t end, int64_t pos, std::set<int64_t>* out) {
  bool in_array = false;
  pos = quorvel::skip_ws(t, pos, end);
  if (pos < end && t[pos] == '[') {
    in_array = true;
    pos++;
  }
  for (;;) {
    int64_t num = quorvel::parse_int_at(t, end, &pos);
    if (num < 0 || quorvel::parse_int_at(t, end, &pos) < 0) return;
    pos = quorvel::skip_ws(t, pos, end);
    if (pos >= end || t[pos] != 'R') return;
    out->insert(num);
    pos++;
    if (!in_array) return;
  }
}

// The page content streams and Form XObjects of one file.
void add_file(const std::string& path, stream_set* set) {
  quorvel::doc d{};
  if (quorvel::doc_load(path.c_str(), &d) != 0 || d.encrypted) {
    quorvel::doc_free(&d);
    return;
  }
  std::set<int64_t> wanted;
  for (uint32_t i = 0; i < d.pages.count; i++) {
    const quorvel::obj_entry* e = quorvel::obj_lookup(&d.obj_index, d.pages.items[i].page_num);
    quorvel::dict_span s;
    if (!e || !quorvel::entry_span(d.data, d.size, e, &s)) continue;
    const int64_t at = quorvel::find_name(s.text, s.end, s.start, s.end, "Contents");
    if (at >= 0) read_refs(s.text, s.end, at + 9, &wanted);
  }
  quorvel::stream_content sc;
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const quorvel::obj_entry* e = &d.obj_index.items[i];
    if (!e->is_stream()) continue;
    quorvel::dict_span s;
    const bool form = quorvel::entry_span(d.data, d.size, e, &s) &&
                      quorvel::text_has_subtype(s.text, s.end, s.start, "Form");
    if (!form && !wanted.count(e->num())) continue;
    quorvel::decoded_stream(d, e, 0, &sc);
    if (sc.status == quorvel::content_status::ok && sc.len > 0)
      set->add(std::string(sc.data, static_cast<size_t>(sc.len)));
  }
  quorvel::doc_free(&d);
}

const stream_set& corpus_set() {
  static const stream_set set = [] {
    stream_set s;
    s.name = "corpus";
    const std::string dir = corpus_dir();
    std::ifstream manifest(dir + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);  // the column names
    while (std::getline(manifest, line)) {
      const std::string path = line.substr(0, line.find('\t'));
      if (!path.empty()) add_file(dir + "/" + path, &s);
    }
    return s;
  }();
  return set;
}

// ---------------------------------------------------------------------------
// Generated content
// ---------------------------------------------------------------------------

class content_writer {
 public:
  explicit content_writer(uint32_t seed) : rng_(seed) {
    static const char* const stems[] = {"form",    "total",   "date",    "name",     "tax",
                                        "line",    "amount",  "the",     "of",       "and",
                                        "to",      "in",      "for",     "is",       "on",
                                        "payment", "section", "account", "number",   "signature",
                                        "address", "period",  "return",  "schedule", "income"};
    for (const char* w : stems) words_.push_back(w);
    static const char letters[] = "etaoinshrdlucmfwypvbgkqjxz";
    while (words_.size() < 1500) {
      std::string w;
      const unsigned n = 2 + pick(9);
      for (unsigned i = 0; i < n; i++) w += letters[std::min<unsigned>(pick(26), pick(26))];
      words_.push_back(w);
    }
  }

  // A page: text lines set with Tj and kerned TJ arrays, rules and boxes,
  // placed forms and images, in a page description program's style.
  std::string page(size_t target) {
    std::string s;
    double y = 760;
    while (s.size() < target) {
      const unsigned kind = pick(10);
      if (kind < 6) {
        s += "BT\n/F" + std::to_string(1 + pick(5)) + " " + num(8 + pick(8), 0) + " Tf\n";
        s += num(36 + pick(60), 2) + " " + num(y, 2) + " Td\n";
        const unsigned lines = 1 + pick(12);
        for (unsigned i = 0; i < lines; i++) {
          if (pick(2)) {
            s += "[(";
            const unsigned parts = 2 + pick(8);
            for (unsigned k = 0; k < parts; k++) {
              s += words(1 + pick(3));
              s += ")" + std::to_string(static_cast<int>(pick(400)) - 200) + "(";
            }
            s += words(1) + ")]TJ\n0 -" + num(11 + pick(3), 1) + " TD\n";
          } else {
            s += "(" + words(3 + pick(8)) + ")Tj\nT*\n";
          }
        }
        s += "ET\n";
        y -= 14 * lines;
      } else if (kind < 8) {
        s += num(pick(100) / 100.0, 3) + " G\n" + num(0.5 + pick(3) / 2.0, 1) + " w\n";
        s += num(36 + pick(540), 3) + " " + num(y, 3) + " m\n";
        for (unsigned i = 0, n = 1 + pick(8); i < n; i++)
          s += num(36 + pick(540), 3) + " " + num(y - pick(40), 3) + (pick(3) ? " l\n" : " v\n");
        s += "S\n";
      } else if (kind == 8) {
        s += "q\n" + num(20 + pick(300), 2) + " 0 0 " + num(20 + pick(300), 2) + " " +
             num(36 + pick(400), 2) + " " + num(y, 2) + " cm\n/Im" + std::to_string(pick(8)) +
             " Do\nQ\n";
      } else {
        s += num(pick(1000) / 1000.0, 3) + " " + num(pick(1000) / 1000.0, 3) + " " +
             num(pick(1000) / 1000.0, 3) + " rg\n" + num(36 + pick(500), 2) + " " + num(y, 2) +
             " " + num(20 + pick(200), 2) + " " + num(10 + pick(20), 2) + " re\nf\n";
      }
      if (y < 40) y = 760;
    }
    return s;
  }

  // A field appearance as a flattening draws it into a Form XObject.
  std::string form() {
    std::string s = "/Tx BMC\nq\n1 1 " + num(40 + pick(300), 2) + " " + num(10 + pick(20), 2) +
                    " re\nW\nn\nBT\n/Helv " + num(8 + pick(6), 0) + " Tf\n0 g\n2 " +
                    num(2 + pick(10), 3) + " Td\n(" + words(1 + pick(6)) + ") Tj\nET\nQ\nEMC\n";
    if (pick(3) == 0) {
      s = "q\n0.75 g\n0 0 " + num(12 + pick(8), 0) + " " + num(12 + pick(8), 0) + " re\nf\nQ\n" + s;
    }
    return s;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  std::string num(double v, int decimals) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v + (decimals ? pick(1000) / 1000.0 : 0.0));
    std::string s = b;
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }

  std::string words(unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; i++) {
      if (i) s += ' ';
      // A Zipf-like choice: small indexes far more often.
      const size_t r = static_cast<size_t>(words_.size() * std::pow(pick(1000) / 1000.0, 3.0));
      s += words_[std::min(r, words_.size() - 1)];
    }
    return s;
  }

  std::mt19937 rng_;
  std::vector<std::string> words_;
};

const stream_set& generated_set() {
  static const stream_set set = [] {
    stream_set s;
    s.name = "generated";
    content_writer cw(4242);
    for (int i = 0; i < 160; i++) s.add(cw.page(4000 + static_cast<size_t>(i % 16) * 9000));
    for (int i = 0; i < 4000; i++) s.add(cw.form());
    return s;
  }();
  return set;
}

const stream_set& set_by_index(int i) { return i == 0 ? corpus_set() : generated_set(); }

// ---------------------------------------------------------------------------
// The two compressors
// ---------------------------------------------------------------------------

// Every stream of the set compressed by ours inflates back to itself;
// returns the total compressed size, or 0 when one does not.
uint64_t checked_size(const stream_set& set, int level) {
  uint64_t total = 0;
  std::string out;
  std::vector<unsigned char> back;
  for (const std::string& s : set.streams) {
    out.clear();
    if (quorvel::deflate_compress(s.data(), s.size(), level, &out) != 0) return 0;
    back.resize(s.size() + 1);
    uint64_t n = 0;
    if (inflate_decompress(reinterpret_cast<const unsigned char*>(out.data()), out.size(),
                           back.data(), back.size(), &n) != 0 ||
        n != s.size() || std::memcmp(s.data(), back.data(), n) != 0)
      return 0;
    total += out.size();
  }
  return total;
}

struct zlib_compressor {
  z_stream zs{};
  std::vector<unsigned char> out;
  explicit zlib_compressor(int level) {
    if (deflateInit(&zs, level) != Z_OK) std::abort();
  }
  ~zlib_compressor() { deflateEnd(&zs); }
  zlib_compressor(const zlib_compressor&) = delete;
  zlib_compressor& operator=(const zlib_compressor&) = delete;
  size_t run(const std::string& s) {
    out.resize(deflateBound(&zs, static_cast<uLong>(s.size())));
    deflateReset(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    zs.avail_in = static_cast<uInt>(s.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
    return zs.total_out;
  }
};

struct result {
  std::string set, who;
  int level;
  uint64_t out_bytes;
};
std::map<std::string, result>& results() {
  static std::map<std::string, result> r;
  return r;
}

void finish(benchmark::State& state, const stream_set& set, uint64_t out_bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(set.bytes));
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
  state.counters["ratio"] = static_cast<double>(out_bytes) / static_cast<double>(set.bytes);
}

void bm_ours(benchmark::State& state, int set_index, int level) {
  const stream_set& set = set_by_index(set_index);
  if (set.streams.empty()) {
    state.SkipWithError("no streams (corpus absent)");
    return;
  }
  const uint64_t size = checked_size(set, level);
  if (!size) {
    state.SkipWithError("output does not inflate back to the input");
    return;
  }
  std::string out;
  for (auto _ : state) {
    for (const std::string& s : set.streams) {
      out.clear();
      quorvel::deflate_compress(s.data(), s.size(), level, &out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  finish(state, set, size);
}

void bm_zlib(benchmark::State& state, int set_index, int level) {
  const stream_set& set = set_by_index(set_index);
  if (set.streams.empty()) {
    state.SkipWithError("no streams (corpus absent)");
    return;
  }
  zlib_compressor z(level);
  uint64_t size = 0;
  for (const std::string& s : set.streams) size += z.run(s);
  for (auto _ : state) {
    for (const std::string& s : set.streams) benchmark::DoNotOptimize(z.run(s));
  }
  finish(state, set, size);
}

// ---------------------------------------------------------------------------
// The summary after the table
// ---------------------------------------------------------------------------

class summary_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const double t = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      const std::string name = r.run_name.function_name;
      auto it = best_.find(name);
      if (it == best_.end() || t < it->second) best_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fflush(out);
    for (int si = 0; si < 2; si++) {
      const stream_set& set = set_by_index(si);
      if (set.streams.empty()) {
        std::fprintf(out, "\n%s: no streams (corpus absent), skipped\n", set.name.c_str());
        continue;
      }
      const result* z1 = find(set.name, "zlib", 1);
      const result* z6 = find(set.name, "zlib", 6);
      std::fprintf(out, "\n%s: %zu streams, %.2f MB (1 MB = 10^6 bytes)\n", set.name.c_str(),
                   set.streams.size(), static_cast<double>(set.bytes) / 1e6);
      std::fprintf(out, "%-8s %5s %9s %12s %9s %10s\n", "", "level", "MB/s", "bytes", "vs zlib6",
                   "speed/z1");
      for (const auto& kv : results()) {
        const result& r = kv.second;
        if (r.set != set.name || !best_.count(kv.first)) continue;
        const double mbs = static_cast<double>(set.bytes) / 1e6 / best_[kv.first];
        std::fprintf(out, "%-8s %5d %9.1f %12llu", r.who.c_str(), r.level, mbs,
                     static_cast<unsigned long long>(r.out_bytes));
        if (z6) {
          std::fprintf(
              out, " %+8.2f%%",
              100.0 *
                  (static_cast<double>(r.out_bytes) / static_cast<double>(z6->out_bytes) - 1.0));
        }
        if (z1 && best_.count(key(set.name, "zlib", 1)))
          std::fprintf(out, " %9.2fx", best_[key(set.name, "zlib", 1)] / best_[kv.first]);
        std::fprintf(out, "\n");
      }
    }
    std::fflush(out);
  }

  static std::string key(const std::string& set, const std::string& who, int level) {
    return who + "/" + set + "/L" + std::to_string(level);
  }

 private:
  const result* find(const std::string& set, const std::string& who, int level) const {
    auto it = results().find(key(set, who, level));
    return it == results().end() ? nullptr : &it->second;
  }
  std::map<std::string, double> best_;
};

void register_all() {
  for (int si = 0; si < 2; si++) {
    const std::string set = si == 0 ? "corpus" : "generated";
    auto add = [&](const std::string& who, int level) {
      const std::string name = summary_reporter::key(set, who, level);
      results()[name] = result{set, who, level, 0};
      benchmark::RegisterBenchmark(name.c_str(),
                                   [si, level, who, name](benchmark::State& st) {
                                     if (who == "ours") {
                                       bm_ours(st, si, level);
                                     } else {
                                       bm_zlib(st, si, level);
                                     }
                                     if (st.counters.count("out_bytes"))
                                       results()[name].out_bytes =
                                           static_cast<uint64_t>(st.counters["out_bytes"].value);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    };
    for (int level : {1, 6, 9}) add("zlib", level);
    for (int level = quorvel::deflate_level_stored; level <= quorvel::deflate_level_best; level++)
      add("ours", level);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  // The machine's load changes while the benchmarks run one after another:
  // by default each runs five times, the runs of all of them in random
  // order, and the summary keeps each one's best run. Flags given on the
  // command line come later and win.
  std::vector<char*> args = {argv[0]};
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=5";
  char min_time[] = "--benchmark_min_time=0.3";
  args.insert(args.end(), {interleave, repetitions, min_time});
  args.insert(args.end(), argv + 1, argv + argc);
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  summary_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
