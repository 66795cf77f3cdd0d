// Flattening speed and memory on generated documents of 200 and 2,000 pages,
// each page holding a text field, a checkbox, a Square annotation (all with
// appearance streams) and a Link, written with classic objects or with
// object streams and a cross-reference stream. One more case, next to the
// 2,000-page classic file, is the same form whose text fields and
// checkboxes have values but no appearance streams: every one of them
// needs a generated appearance ("gen"). When qpdf is installed, the same
// files are flattened with `qpdf --flatten-annotations=all` in the same run
// for comparison (with --generate-appearances for the "gen" file).
//
// Time is wall time per flattening: quorvel called in this process, qpdf
// started as a child. Peak memory is the maximum resident set of a separate
// process that does one flattening and exits (getrusage of that process):
// for quorvel this program re-executed in a child mode, for qpdf the qpdf
// process itself. The baseline of the child mode (the same program without a
// flattening) is reported too, so the library's own share can be read off.
//
// After the benchmarks a summary compares the two tools per file: speed-up,
// memory against input plus output size, and time per page.
//
// The cost of decryption is measured on the same documents rewritten by
// qpdf twice, once plainly and once encrypted with AES-256 (revision 6, an
// empty user password): both are flattened by quorvel, and the summary
// gives the ratio of the encrypted run to the plain one.
//
//   build/<dir>/bench/flatten_bench [--benchmark_filter=...]
//   build/<dir>/bench/flatten_bench --write-inputs DIR   (just the four inputs)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "quorvel.h"

extern char** environ;

namespace {

// ---------------------------------------------------------------------------
// The generated documents.
// ---------------------------------------------------------------------------

std::string deflate(const std::string& data) {
  uLongf cap = compressBound(static_cast<uLong>(data.size()));
  std::string out(cap, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&out[0]), &cap,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                6) != Z_OK)
    std::abort();
  out.resize(cap);
  return out;
}

std::string stream_obj(const std::string& dict, const std::string& data, bool flate) {
  std::string payload = flate ? deflate(data) : data;
  return "<<" + dict + (flate ? " /Filter /FlateDecode" : "") + " /Length " +
         std::to_string(payload.size()) + " >>\nstream\n" + payload + "\nendstream";
}

struct Obj {
  int64_t num;
  std::string body;
  bool is_stream;
};

// Object numbers: 1 catalog, 2 page tree root, 3 font, 4 and 5 the
// checkbox's two appearances (shared by every page), then eight per page.
constexpr int64_t kPerPage = 8;
int64_t page_base(int64_t i) { return 10 + i * kPerPage; }

std::vector<Obj> document_objects(int64_t pages, bool need_appearances) {
  std::vector<Obj> objs;
  std::string kids, fields;
  for (int64_t i = 0; i < pages; i++) {
    int64_t b = page_base(i);
    kids += std::to_string(b) + " 0 R ";
    fields += std::to_string(b + 2) + " 0 R " + std::to_string(b + 3) + " 0 R ";
  }
  objs.push_back({1,
                  "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields +
                      "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>",
                  false});
  objs.push_back(
      {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>", false});
  objs.push_back(
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       false});
  objs.push_back({4,
                  stream_obj(" /Type /XObject /Subtype /Form /BBox [0 0 20 20]",
                             "0 G 1 w 1 1 18 18 re S 0 g 4 4 12 12 re f", false),
                  true});
  objs.push_back({5,
                  stream_obj(" /Type /XObject /Subtype /Form /BBox [0 0 20 20]",
                             "0 G 1 w 1 1 18 18 re S", false),
                  true});
  for (int64_t i = 0; i < pages; i++) {
    int64_t b = page_base(i);
    std::string n = std::to_string(i + 1);
    auto ref = [&](int64_t k) { return std::to_string(b + k) + " 0 R"; };
    objs.push_back({b,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                    "<< /F1 3 0 R >> >> /Contents " +
                        ref(1) + " /Annots [" + ref(2) + " " + ref(3) + " " + ref(4) + " " +
                        ref(5) + "] >>",
                    false});
    std::string content = "BT /F1 24 Tf 72 720 Td (Page " + n + ") Tj ET\n";
    for (int k = 0; k < 20; k++)
      content += "BT /F1 10 Tf 72 " + std::to_string(680 - 14 * k) + " Td (Line " +
                 std::to_string(k) + " of the generated body text on page " + n + ".) Tj ET\n";
    content += "0.8 g 72 300 468 40 re f\n";
    objs.push_back({b + 1, stream_obj("", content, true), true});
    objs.push_back({b + 2,
                    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name" + n + ") /V (Value " + n +
                        ") /DA (/Helv 12 Tf 0 g) /F 4 /P " + ref(0) + " /Rect [72 200 272 224]" +
                        (need_appearances ? "" : " /AP << /N " + ref(6) + " >>") + " >>",
                    false});
    objs.push_back({b + 3,
                    "<< /Type /Annot /Subtype /Widget /FT /Btn /T (check" + n +
                        ") /V /Yes /AS /Yes /F 4 /P " + ref(0) + " /Rect [300 200 320 220]" +
                        (need_appearances ? "" : " /AP << /N << /Yes 4 0 R /Off 5 0 R >> >>") +
                        " >>",
                    false});
    objs.push_back({b + 4,
                    "<< /Type /Annot /Subtype /Square /F 4 /P " + ref(0) +
                        " /Rect [350 150 450 250] /C [1 0 0] /AP << /N " + ref(7) + " >> >>",
                    false});
    objs.push_back({b + 5,
                    "<< /Type /Annot /Subtype /Link /Rect [72 100 200 120] /Border [0 0 0] "
                    "/A << /S /URI /URI (https://example.com/" +
                        n + ") >> >>",
                    false});
    objs.push_back({b + 6,
                    stream_obj(" /Type /XObject /Subtype /Form /BBox [0 0 200 24]"
                               " /Resources << /Font << /Helv 3 0 R >> >>",
                               "/Tx BMC q 1 1 198 22 re W n BT /Helv 12 Tf 0 g 2 7 Td (Value " + n +
                                   ") Tj ET Q EMC",
                               true),
                    true});
    objs.push_back({b + 7,
                    stream_obj(" /Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                               "1 0 0 RG 3 w 1.5 1.5 97 97 re S", true),
                    true});
  }
  return objs;
}

std::string header() { return "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"; }

void append_obj(std::string* out, int64_t num, const std::string& body) {
  *out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
}

// Classic: every object on its own, a cross-reference table.
std::string classic_file(const std::vector<Obj>& objs) {
  std::string out = header();
  int64_t max = 0;
  for (const auto& o : objs) max = std::max(max, o.num);
  std::vector<int64_t> off(static_cast<size_t>(max) + 1, -1);
  for (const auto& o : objs) {
    off[static_cast<size_t>(o.num)] = static_cast<int64_t>(out.size());
    append_obj(&out, o.num, o.body);
  }
  int64_t xref = static_cast<int64_t>(out.size());
  out += "xref\n0 " + std::to_string(max + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (int64_t n = 1; n <= max; n++) {
    if (off[static_cast<size_t>(n)] >= 0)
      std::snprintf(line, sizeof line, "%010lld 00000 n \n",
                    static_cast<long long>(off[static_cast<size_t>(n)]));
    else
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(max + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Compressed: the objects that are not streams packed 100 to an object
// stream, located by a cross-reference stream.
std::string objstm_file(const std::vector<Obj>& objs) {
  std::string out = header();
  int64_t max = 0;
  for (const auto& o : objs) max = std::max(max, o.num);
  std::vector<const Obj*> packed;
  for (const auto& o : objs)
    if (!o.is_stream) packed.push_back(&o);
  const size_t per_stm = 100;
  int64_t first_stm = max + 1;
  int64_t stm_count = static_cast<int64_t>((packed.size() + per_stm - 1) / per_stm);
  int64_t xref_num = first_stm + stm_count;
  int64_t size = xref_num + 1;
  // Per object: type, field 2, field 3.
  std::vector<std::tuple<int, int64_t, int64_t>> ent(static_cast<size_t>(size),
                                                     std::make_tuple(0, 0, 0));
  ent[0] = std::make_tuple(0, 0, 65535);
  for (const auto& o : objs)
    if (o.is_stream) {
      ent[static_cast<size_t>(o.num)] = std::make_tuple(1, static_cast<int64_t>(out.size()), 0);
      append_obj(&out, o.num, o.body);
    }
  for (int64_t s = 0; s < stm_count; s++) {
    std::string head, body;
    size_t from = static_cast<size_t>(s) * per_stm;
    size_t to = std::min(packed.size(), from + per_stm);
    for (size_t k = from; k < to; k++) {
      head += std::to_string(packed[k]->num) + " " + std::to_string(body.size()) + " ";
      body += packed[k]->body + "\n";
      ent[static_cast<size_t>(packed[k]->num)] =
          std::make_tuple(2, first_stm + s, static_cast<int64_t>(k - from));
    }
    int64_t num = first_stm + s;
    ent[static_cast<size_t>(num)] = std::make_tuple(1, static_cast<int64_t>(out.size()), 0);
    append_obj(&out, num,
               stream_obj(" /Type /ObjStm /N " + std::to_string(to - from) + " /First " +
                              std::to_string(head.size()),
                          head + body, true));
  }
  int64_t xref_off = static_cast<int64_t>(out.size());
  ent[static_cast<size_t>(xref_num)] = std::make_tuple(1, xref_off, 0);
  std::string rows;
  for (const auto& e : ent) {
    rows += static_cast<char>(std::get<0>(e));
    int64_t f2 = std::get<1>(e), f3 = std::get<2>(e);
    for (int sh = 24; sh >= 0; sh -= 8) rows += static_cast<char>((f2 >> sh) & 0xFF);
    rows += static_cast<char>((f3 >> 8) & 0xFF);
    rows += static_cast<char>(f3 & 0xFF);
  }
  append_obj(&out, xref_num,
             stream_obj(" /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Root 1 0 R",
                        rows, true));
  out += "startxref\n" + std::to_string(xref_off) + "\n%%EOF\n";
  return out;
}

// ---------------------------------------------------------------------------
// Files, child processes, results.
// ---------------------------------------------------------------------------

std::string g_dir;

void remove_dir() {
  if (g_dir.empty()) return;
  std::string cmd = "rm -rf '" + g_dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
}

std::string work_dir() {
  if (g_dir.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/flatten-bench-XXXXXX";
    if (!mkdtemp(&tmpl[0])) std::abort();
    g_dir = tmpl;
    std::atexit(remove_dir);
  }
  return g_dir;
}

int64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// One generated input: its page count, whether it is written with object
// streams, and whether its fields need generated appearances.
struct Input {
  int64_t pages;
  bool objstm;
  bool gen;
  std::tuple<int64_t, bool, bool> key() const { return std::make_tuple(pages, objstm, gen); }
  std::string name() const {
    return std::to_string(pages) + (objstm ? "-objstm" : "") + (gen ? "-gen" : "");
  }
};
const Input kInputs[] = {
    {200, false, false}, {200, true, false},  {2000, false, false},
    {2000, false, true}, {2000, true, false},
};

// The input file, generated once.
const std::string& input_file(const Input& input) {
  static std::map<std::tuple<int64_t, bool, bool>, std::string> files;
  auto it = files.find(input.key());
  if (it != files.end()) return it->second;
  std::vector<Obj> objs = document_objects(input.pages, input.gen);
  std::string bytes = input.objstm ? objstm_file(objs) : classic_file(objs);
  std::string path = work_dir() + "/in-" + input.name() + ".pdf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    std::abort();
  return files.emplace(input.key(), path).first->second;
}

// Runs argv as a child with its output discarded; returns its exit status
// (-1 when it did not exit normally) and, when asked, its peak resident set
// in KiB as getrusage reports it.
int spawn_wait(const std::vector<std::string>& args, long* maxrss_kib, int stdout_fd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage ru;
  std::memset(&ru, 0, sizeof ru);
  if (wait4(pid, &status, 0, &ru) != pid) return -1;
  if (maxrss_kib) *maxrss_kib = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string g_self;

// Runs argv as a grandchild through this program's --measure mode and
// returns its exit status and peak resident set in KiB. The detour matters:
// a process started from this one inherits, in the kernel's peak count, the
// resident set of the process it was started from (the count is taken over
// at exec), and this process holds the generated files and the benchmark's
// state. The small --measure process in between keeps that out.
int run_measured(const std::vector<std::string>& args, long* maxrss_kib) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> full = {g_self, "--measure"};
  full.insert(full.end(), args.begin(), args.end());
  int rc = spawn_wait(full, nullptr, fds[1]);
  close(fds[1]);
  char text[64] = {0};
  ssize_t n = read(fds[0], text, sizeof text - 1);
  close(fds[0]);
  if (n <= 0) return -1;
  *maxrss_kib = std::atol(text);
  return rc;
}

bool have_qpdf() {
  static int have = -1;
  if (have < 0) {
    long rss;
    have = spawn_wait({"qpdf", "--version"}, &rss) == 0 ? 1 : 0;
  }
  return have == 1;
}

struct Result {
  double seconds = 0;  // per flattening, the best of the benchmark's runs
  long peak_kib = 0;
  int64_t in_bytes = 0, out_bytes = 0;
};
std::map<std::pair<std::tuple<int64_t, bool, bool>, bool>, Result> g_results;  // (input, qpdf)
long g_baseline_kib = 0;

void report(benchmark::State& state, int64_t pages, const Result& r) {
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["best_ms"] = r.seconds * 1e3;
  state.counters["best_us_per_page"] = r.seconds * 1e6 / static_cast<double>(pages);
  state.counters["in_MiB"] = static_cast<double>(r.in_bytes) / 1048576.0;
  state.counters["out_MiB"] = static_cast<double>(r.out_bytes) / 1048576.0;
  state.counters["peak_MiB"] = static_cast<double>(r.peak_kib) / 1024.0;
  state.counters["peak_per_io"] =
      static_cast<double>(r.peak_kib) * 1024.0 / static_cast<double>(r.in_bytes + r.out_bytes);
}

Input input_of(const benchmark::State& state) {
  return Input{state.range(0), state.range(1) != 0, state.range(2) != 0};
}

void BM_Quorvel(benchmark::State& state) {
  const Input input = input_of(state);
  const int64_t pages = input.pages;
  const std::string& in = input_file(input);
  std::string out = work_dir() + "/quorvel-out.pdf";
  double best = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int32_t r = quorvel_all(in.c_str(), out.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (r != 0) {
      state.SkipWithError(quorvel_last_error());
      return;
    }
    double t = std::chrono::duration<double>(t1 - t0).count();
    best = n == 0 ? t : std::min(best, t);
    n++;
  }
  Result res;
  res.seconds = best;
  res.in_bytes = file_size(in);
  res.out_bytes = file_size(out);
  long rss = 0;
  if (run_measured({g_self, "--flatten-child", in, out}, &rss) != 0) {
    state.SkipWithError("the measuring child failed");
    return;
  }
  res.peak_kib = rss;
  state.counters["baseline_MiB"] = static_cast<double>(g_baseline_kib) / 1024.0;
  report(state, pages, res);
  g_results[std::make_pair(input.key(), false)] = res;
}

// The input for (pages, objstm) rewritten by qpdf, encrypted with AES-256
// or not; "" when qpdf is missing or fails. Made once.
const std::string& qpdf_written(int64_t pages, bool objstm, bool encrypted) {
  static std::map<std::tuple<int64_t, bool, bool>, std::string> files;
  auto key = std::make_tuple(pages, objstm, encrypted);
  auto it = files.find(key);
  if (it != files.end()) return it->second;
  std::string path = work_dir() + "/qpdf-" + std::to_string(pages) + (objstm ? "-objstm" : "") +
                     (encrypted ? "-aes256" : "") + ".pdf";
  std::vector<std::string> args = {"qpdf"};
  if (encrypted) args.insert(args.end(), {"--encrypt", "", "owner", "256", "--"});
  args.insert(args.end(), {input_file(Input{pages, objstm, false}), path});
  long rss;
  int rc = have_qpdf() ? spawn_wait(args, &rss) : -1;
  return files.emplace(key, rc == 0 || rc == 3 ? path : "").first->second;
}

// (pages, objstm) -> the plain and the encrypted file's results.
std::map<std::pair<int64_t, bool>, std::pair<Result, Result>> g_crypt;

// The same document written by qpdf plainly and with AES-256, flattened one
// after the other in every iteration, so that both see the same load on the
// machine; the best time of each is kept.
void BM_DecryptCost(benchmark::State& state) {
  int64_t pages = state.range(0);
  bool objstm = state.range(1) != 0;
  const std::string& plain = qpdf_written(pages, objstm, false);
  const std::string& enc = qpdf_written(pages, objstm, true);
  if (plain.empty() || enc.empty()) {
    state.SkipWithError("qpdf not installed or failed");
    return;
  }
  std::string out = work_dir() + "/quorvel-out.pdf";
  Result r[2];
  int64_t n = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; k++) {
      auto t0 = std::chrono::steady_clock::now();
      int32_t rc = quorvel_all((k ? enc : plain).c_str(), out.c_str());
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (rc != 0) {
        state.SkipWithError(quorvel_last_error());
        return;
      }
      r[k].seconds = n == 0 ? t : std::min(r[k].seconds, t);
    }
    n++;
  }
  for (int k = 0; k < 2; k++) {
    const std::string& in = k ? enc : plain;
    r[k].in_bytes = file_size(in);
    if (run_measured({g_self, "--flatten-child", in, out}, &r[k].peak_kib) != 0) {
      state.SkipWithError("the measuring child failed");
      return;
    }
    r[k].out_bytes = file_size(out);
  }
  state.counters["plain_best_ms"] = r[0].seconds * 1e3;
  state.counters["aes256_best_ms"] = r[1].seconds * 1e3;
  state.counters["ratio"] = r[1].seconds / r[0].seconds;
  state.counters["plain_peak_MiB"] = static_cast<double>(r[0].peak_kib) / 1024.0;
  state.counters["aes256_peak_MiB"] = static_cast<double>(r[1].peak_kib) / 1024.0;
  g_crypt[std::make_pair(pages, objstm)] = std::make_pair(r[0], r[1]);
}

void BM_Qpdf(benchmark::State& state) {
  if (!have_qpdf()) {
    state.SkipWithError("qpdf not installed");
    return;
  }
  const Input input = input_of(state);
  const int64_t pages = input.pages;
  const std::string& in = input_file(input);
  std::string out = work_dir() + "/qpdf-out.pdf";
  // qpdf flattens only stored appearances; for fields without them it is
  // asked to generate them first.
  std::vector<std::string> cmd = {"qpdf", "--flatten-annotations=all"};
  if (input.gen) cmd.push_back("--generate-appearances");
  cmd.push_back(in);
  cmd.push_back(out);
  double best = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = spawn_wait(cmd, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    // qpdf exits 3 when it succeeded with warnings.
    if (rc != 0 && rc != 3) {
      state.SkipWithError("qpdf failed");
      return;
    }
    double t = std::chrono::duration<double>(t1 - t0).count();
    best = n == 0 ? t : std::min(best, t);
    n++;
  }
  long peak = 0;
  int rc = run_measured(cmd, &peak);
  if (rc != 0 && rc != 3) {
    state.SkipWithError("the measuring run of qpdf failed");
    return;
  }
  Result res;
  res.seconds = best;
  res.in_bytes = file_size(in);
  res.out_bytes = file_size(out);
  res.peak_kib = peak;
  report(state, pages, res);
  g_results[std::make_pair(input.key(), true)] = res;
}

void args(benchmark::internal::Benchmark* b) {
  for (const Input& in : kInputs) b->Args({in.pages, in.objstm, in.gen});
  b->ArgNames({"pages", "objstm", "gen"});
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
}

BENCHMARK(BM_Quorvel)->Apply(args)->MinTime(1.0);
BENCHMARK(BM_DecryptCost)
    ->ArgsProduct({{2000}, {0, 1}})
    ->ArgNames({"pages", "objstm"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
// qpdf takes seconds per large file: a few runs are enough.
BENCHMARK(BM_Qpdf)->Apply(args)->Iterations(5);

// The cost of decryption: the encrypted file's flattening against the
// plain one's.
void print_crypt_summary() {
  for (const auto& c : g_crypt) {
    const Result& plain = c.second.first;
    const Result& enc = c.second.second;
    std::printf(
        "%lld pages%s written by qpdf: AES-256 %.2f ms, plain %.2f ms, ratio %.2f (peak %.1f "
        "against %.1f MiB)\n",
        static_cast<long long>(c.first.first), c.first.second ? " objstm" : "", enc.seconds * 1e3,
        plain.seconds * 1e3, enc.seconds / plain.seconds, enc.peak_kib / 1024.0,
        plain.peak_kib / 1024.0);
  }
}

void print_summary() {
  if (g_results.empty()) return;
  std::printf(
      "\nSummary (wall time per flattening, best of the benchmark's runs, which shields the\n"
      "comparison from other load on the machine; peak = max resident set of one run)\n");
  std::printf("%-14s %12s %12s %8s %10s %10s %10s %10s %12s %12s\n", "file", "quorvel ms",
              "qpdf ms", "speedup", "q peak MiB", "q/(in+out)", "qpdf MiB", "mem ratio",
              "q us/page", "qpdf us/page");
  for (const Input& in : kInputs) {
    const int64_t pages = in.pages;
    auto q = g_results.find(std::make_pair(in.key(), false));
    if (q == g_results.end()) continue;
    auto p = g_results.find(std::make_pair(in.key(), true));
    const Result& a = q->second;
    double io = static_cast<double>(a.in_bytes + a.out_bytes);
    const std::string label = in.name();
    const char* name = label.c_str();
    if (p != g_results.end()) {
      const Result& b = p->second;
      std::printf("%-14s %12.2f %12.2f %7.1fx %10.1f %10.2f %10.1f %9.1fx %12.1f %12.1f\n", name,
                  a.seconds * 1e3, b.seconds * 1e3, b.seconds / a.seconds, a.peak_kib / 1024.0,
                  a.peak_kib * 1024.0 / io, b.peak_kib / 1024.0,
                  static_cast<double>(b.peak_kib) / static_cast<double>(a.peak_kib),
                  a.seconds * 1e6 / static_cast<double>(pages),
                  b.seconds * 1e6 / static_cast<double>(pages));
    } else {
      std::printf("%-14s %12.2f %12s %8s %10.1f %10.2f %10s %10s %12.1f %12s\n", name,
                  a.seconds * 1e3, "-", "-", a.peak_kib / 1024.0, a.peak_kib * 1024.0 / io, "-",
                  "-", a.seconds * 1e6 / static_cast<double>(pages), "-");
    }
  }
  std::printf("child baseline (this program, no flattening): %.1f MiB\n", g_baseline_kib / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Child modes used for the memory measurements.
  if (argc == 4 && std::strcmp(argv[1], "--flatten-child") == 0)
    return quorvel_all(argv[2], argv[3]) == 0 ? 0 : 1;
  if (argc == 2 && std::strcmp(argv[1], "--idle-child") == 0) return 0;
  if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0) {
    long rss = 0;
    int rc = spawn_wait(std::vector<std::string>(argv + 2, argv + argc), &rss);
    std::printf("%ld\n", rss);
    return rc < 0 ? 125 : rc;
  }
  // Writes the generated inputs to a directory, to look at them or to run
  // other tools on them.
  if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
    for (const Input& in : kInputs) {
      std::string to = std::string(argv[2]) + "/bench-" + in.name() + ".pdf";
      if (std::rename(input_file(in).c_str(), to.c_str()) != 0) return 1;
      std::printf("%s\n", to.c_str());
    }
    return 0;
  }

  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = '\0';
  g_self = self;
  run_measured({g_self, "--idle-child"}, &g_baseline_kib);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  print_crypt_summary();
  return 0;
}
