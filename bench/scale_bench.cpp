// Side-by-side flattening of generated forms and of the corpus: quorvel's
// exact and compact paths on one thread and on all, against qpdf, with `cat`
// as the floor; on the 2,000-page form also the exact path without the
// output check ("nv" columns), for the check's cost.
//
// How to run (a Release build: `cmake --preset bench && cmake --build
// --preset bench`):
//
//   build/bench/bench/scale_bench                 forms up to 20,000 pages, then the corpus
//   build/bench/bench/scale_bench --huge          also 250,000 pages (or QUORVEL_BENCH_HUGE=1)
//   build/bench/bench/scale_bench --no-corpus --sizes 2000 --shapes form
//   build/bench/bench/scale_bench --instructions 2000   callgrind counts up to 2,000 pages
//   build/bench/bench/scale_bench --write-inputs DIR   only write the generated forms
//
// Options:
//   --sizes N,N,..       page counts (default 200,2000,20000; --huge adds 250000
//                        to the light shape)
//   --shapes form,light  --layouts own,inherited   which generated forms
//   --reps N             runs per tool and file (default 3; tables show medians)
//   --qpdf-reps N        qpdf runs per file (default: --reps)
//   --qpdf-reps-big N    qpdf runs on inputs of 256 MiB and more (default 1:
//                        those take minutes each)
//   --qpdf-max-pages N   no qpdf above N pages;  --no-qpdf  no qpdf at all
//   --corpus DIR         the real files (default ../shared/corpus, else
//                        /work/shared/corpus);  --no-corpus;  --corpus-reps N
//   --check              qpdf --check on one output of every tool and file
//   --instructions N     callgrind instruction counts of the exact path on one
//                        thread, for forms of up to N pages (slow: ~50x)
//   --keep DIR           generate into DIR and reuse the inputs found there
//   --tsv FILE           every single run, one a line
//   --timeout S          per run (default 3600)
//   --tool PATH          also run that quorvel executable's plain `flatten`
//                        (default: build/release/tools/quorvel of the same
//                        checkout when it exists)
//
// The generated forms: `form` has 20 filled text fields and 20 annotations
// of eight kinds per page (about 28 KiB and 100 objects per page: 57 MB and
// 200,000 objects at 2,000 pages); `light` has 2 and 2 (about 3.3 KiB per
// page), so that 250,000 pages stay at hundreds of MB (the form shape would
// be 7 GB and 25 million objects there, above the object numbers the
// loader reads).
// Each comes with the resources in every page (`own`) and inherited from a
// flat page tree (`inherited`). See form_gen.h.
//
// Every measured run is a process of its own, started through a small
// --measure process of this program: that one starts the run, waits for it
// and reports its wall time, its CPU time and its peak resident set
// (getrusage of the child), so the peak is the run's own and not inherited
// from the driver (the small process's own few MiB are a floor under every
// peak; the idle figure printed with the memory table is that floor).
// quorvel runs are this program again in its --flatten mode, which calls
// quorvel_flatten with the options of the column. The runs of one file are
// interleaved (every tool once, then every tool again), so load from other
// work on the machine spreads over all of them.
//
// The tables: per file, every tool's median and minimum wall time, CPU
// time, peak memory against the input, output size; then the speed-up over
// qpdf, the time per page from the smallest to the largest document, the
// peak memory, the corpus totals, and the goals with the measured numbers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "form_gen.h"
#include "quorvel.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Child processes.
// ---------------------------------------------------------------------------

volatile sig_atomic_t g_child_pid = 0;

void kill_child(int) {
  if (g_child_pid > 0) kill(g_child_pid, SIGKILL);
}

double now_s() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// --measure TIMEOUT STDOUT STDERR ARGS...: runs ARGS with its standard output
// and error going to the named files ("-" discards them) and prints "rc
// peak_kib wall user sys". rc is the exit status, 128 + the signal when it
// was killed (SIGKILL after TIMEOUT seconds), 127 when it could not start.
int measure_main(int argc, char** argv) {
  if (argc < 6) return 2;
  unsigned timeout = static_cast<unsigned>(std::atoi(argv[2]));
  const char* out = argv[3];
  const char* err = argv[4];
  std::vector<std::string> args(argv + 5, argv + argc);
  std::vector<char*> cargv = argv_of(args);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, std::strcmp(out, "-") ? out : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, std::strcmp(err, "-") ? err : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = kill_child;
  sigaction(SIGALRM, &sa, nullptr);
  double t0 = now_s();
  pid_t pid;
  int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    std::printf("127 0 0 0 0\n");
    return 0;
  }
  g_child_pid = pid;
  if (timeout > 0) alarm(timeout);
  int status = 0;
  struct rusage ru;
  std::memset(&ru, 0, sizeof ru);
  while (wait4(pid, &status, 0, &ru) < 0)
    if (errno != EINTR) return 1;
  double t1 = now_s();
  alarm(0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto tv = [](const timeval& v) {
    return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) * 1e-6;
  };
  std::printf("%d %ld %.6f %.6f %.6f\n", code, ru.ru_maxrss, t1 - t0, tv(ru.ru_utime),
              tv(ru.ru_stime));
  return 0;
}

// --flatten IN OUT THREADS COMPRESS [VERIFY]: one flattening with those
// options (VERIFY 0: without the output check).
int flatten_main(int argc, char** argv) {
  quorvel_options o;
  quorvel_options_init(&o);
  o.threads = std::atoi(argv[4]);
  o.compress = std::atoi(argv[5]);
  if (argc > 6) o.verify = std::atoi(argv[6]);
  if (quorvel_flatten(argv[2], argv[3], &o) == 0) return 0;
  std::fprintf(stderr, "%s\n", quorvel_last_error());
  return 1;
}

std::string g_self;
unsigned g_timeout = 3600;

struct run {
  int rc = -1;
  long peak_kib = 0;
  double wall = 0, cpu = 0;
  int64_t out_bytes = -1;
};

int64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Runs args through --measure; `out` receives the output file's size after
// the run.
run measured(const std::vector<std::string>& args, const std::string& out,
             const std::string& stdout_to = "-", const std::string& stderr_to = "-") {
  run r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  std::vector<std::string> full = {g_self, "--measure", std::to_string(g_timeout), stdout_to,
                                   stderr_to};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> cargv = argv_of(full);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  pid_t pid;
  int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char text[128] = {0};
  size_t got = 0;
  ssize_t n;
  while (got < sizeof text - 1 && (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0)
    got += static_cast<size_t>(n);
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  double user = 0, sys = 0;
  if (std::sscanf(text, "%d %ld %lf %lf %lf", &r.rc, &r.peak_kib, &r.wall, &user, &sys) != 5)
    r.rc = -1;
  r.cpu = user + sys;
  r.out_bytes = out.empty() ? -1 : file_size(out);
  return r;
}

std::string first_line(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  char line[512] = {0};
  if (!std::fgets(line, sizeof line, f)) line[0] = '\0';
  std::fclose(f);
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

bool same_bytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> x(1 << 20), y(1 << 20);
  while (same) {
    size_t na = std::fread(x.data(), 1, x.size(), fa);
    size_t nb = std::fread(y.data(), 1, y.size(), fb);
    if (na != nb || std::memcmp(x.data(), y.data(), na) != 0) same = false;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

// ---------------------------------------------------------------------------
// What is run.
// ---------------------------------------------------------------------------

enum tool_kind { kCat, kQpdf, kQuorvel, kTool };

struct tool {
  const char* name;
  tool_kind kind;
  bool generate = false;  // qpdf: --generate-appearances
  int threads = 0, compress = 0;
  bool verify = true;  // quorvel: the output checked before it is published (the default)
};

// The order of the columns. Index constants name the ones the summaries use.
const tool kTools[] = {
    {"cat", kCat},
    {"qpdf+gen", kQpdf, true},
    {"qpdf", kQpdf, false},
    {"exact 1t", kQuorvel, false, 1, 0},
    {"exact all", kQuorvel, false, 0, 0},
    {"compact 1t", kQuorvel, false, 1, 1},
    {"compact all", kQuorvel, false, 0, 1},
    {"tool", kTool},
    // Without the output check, for its cost (on the 2,000-page form only).
    {"exact 1t nv", kQuorvel, false, 1, 0, false},
    {"exact all nv", kQuorvel, false, 0, 0, false},
};
enum {
  kTCat,
  kTQpdfGen,
  kTQpdf,
  kTExact1,
  kTExactAll,
  kTCompact1,
  kTCompactAll,
  kTTool,
  kTExact1Unchecked,
  kTExactAllUnchecked,
  kNTools
};

struct config {
  std::vector<int64_t> sizes;  // empty: the defaults per shape
  std::vector<std::string> shapes = {"form", "light"};
  std::vector<std::string> layouts = {"own", "inherited"};
  bool huge = false;
  int reps = 3, qpdf_reps = -1, qpdf_reps_big = 1, corpus_reps = 3;
  int64_t qpdf_max_pages = -1;
  bool qpdf = true, corpus = true, check = false;
  int64_t instructions_max_pages = 0;
  std::string corpus_dir, keep_dir, tsv, tool_path;
};

config g_cfg;
std::string g_work;
FILE* g_tsv = nullptr;

void remove_work() {
  if (!g_work.empty()) fs::remove_all(g_work);
}

std::vector<std::string> tool_args(const tool& t, const std::string& in, const std::string& out) {
  switch (t.kind) {
    case kCat:
      return {"cat", in};
    case kQpdf:
      if (t.generate)
        return {"qpdf", "--flatten-annotations=all", "--generate-appearances", in, out};
      return {"qpdf", "--flatten-annotations=all", in, out};
    case kTool:
      return {g_cfg.tool_path, "flatten", in, out};
    case kQuorvel:
      break;
  }
  return {g_self,
          "--flatten",
          in,
          out,
          std::to_string(t.threads),
          std::to_string(t.compress),
          t.verify ? "1" : "0"};
}

bool succeeded(const tool& t, int rc) { return rc == 0 || (t.kind == kQpdf && rc == 3); }

struct cell {
  std::vector<run> runs;
  std::string error;       // first line of the failing run's message
  int check = -2;          // qpdf --check exit status; -2 not run
  bool attempted = false;  // false: skipped (qpdf not wanted for this file)
  bool ok() const { return attempted && error.empty() && !runs.empty(); }
};

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double med_wall(const cell& c) {
  std::vector<double> v;
  for (const auto& r : c.runs) v.push_back(r.wall);
  return median(v);
}
double min_wall(const cell& c) {
  double m = INFINITY;
  for (const auto& r : c.runs) m = std::min(m, r.wall);
  return c.runs.empty() ? NAN : m;
}
double med_cpu(const cell& c) {
  std::vector<double> v;
  for (const auto& r : c.runs) v.push_back(r.cpu);
  return median(v);
}
double med_peak_mib(const cell& c) {
  std::vector<double> v;
  for (const auto& r : c.runs) v.push_back(static_cast<double>(r.peak_kib) / 1024.0);
  return median(v);
}
int64_t out_bytes(const cell& c) { return c.runs.empty() ? -1 : c.runs.back().out_bytes; }

struct measured_file {
  std::string label;  // "form 2000 own"
  std::string shape, layout;
  int64_t pages = 0;  // 0 for corpus files
  int64_t objects = 0;
  int64_t in_bytes = 0;
  cell cells[kNTools];
  bool same_exact = true, same_compact = true;  // 1 thread vs all threads
  double instructions = NAN;                    // exact 1t, callgrind
  std::vector<std::string> notes;
};

// Bytes of memory the system could give a new process now.
double mem_available() {
  FILE* f = std::fopen("/proc/meminfo", "rb");
  char line[256];
  double kib = NAN;
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "MemAvailable:", 13) == 0) kib = std::atof(line + 13);
  if (f) std::fclose(f);
  return kib * 1024.0;
}

// qpdf holds about 21 times its input at its peak on these forms: on a
// machine shared with other work, a run that would take most of the free
// memory is left out rather than risk pushing everything into the OOM
// killer.
constexpr double kQpdfPeakPerInput = 24.0;

// The form whose runs with and without the output check give its cost.
constexpr int64_t kCheckCostPages = 2000;

bool tool_wanted(int t, measured_file* f, bool corpus) {
  const tool& k = kTools[t];
  if (k.kind == kTool && g_cfg.tool_path.empty()) return false;
  if (k.kind == kQpdf &&
      (!g_cfg.qpdf || (g_cfg.qpdf_max_pages >= 0 && f->pages > g_cfg.qpdf_max_pages)))
    return false;
  if (k.kind == kQpdf && !corpus) {
    double need = kQpdfPeakPerInput * static_cast<double>(f->in_bytes);
    double avail = mem_available();
    if (need > 0.7 * avail) {
      char b[160];
      std::snprintf(b, sizeof b, "%s left out: it would need about %.1f GiB, %.1f GiB available",
                    k.name, need / 1073741824.0, avail / 1073741824.0);
      f->notes.push_back(b);
      return false;
    }
  }
  if (corpus) return t == kTQpdf || t == kTQpdfGen || t == kTExactAll || t == kTCompactAll;
  if (!k.verify) return f->shape == "form" && f->pages == kCheckCostPages;
  return true;
}

void write_tsv(const measured_file& f, int t, const run& r) {
  if (!g_tsv) return;
  std::fprintf(g_tsv, "%s\t%lld\t%lld\t%s\t%d\t%.6f\t%.6f\t%ld\t%lld\n", f.label.c_str(),
               static_cast<long long>(f.pages), static_cast<long long>(f.in_bytes), kTools[t].name,
               r.rc, r.wall, r.cpu, r.peak_kib, static_cast<long long>(r.out_bytes));
  std::fflush(g_tsv);
}

std::string out_path(int t) { return g_work + "/out-" + std::to_string(t) + ".pdf"; }

// Every wanted tool on one input, reps times, interleaved.
void measure_file(measured_file* f, const std::string& in, bool corpus, int reps) {
  std::string err = g_work + "/stderr.txt";
  for (int t = 0; t < kNTools; t++) f->cells[t].attempted = tool_wanted(t, f, corpus);
  bool big = f->in_bytes >= (int64_t{256} << 20);
  for (int rep = 0; rep < reps; rep++) {
    for (int t = 0; t < kNTools; t++) {
      cell& c = f->cells[t];
      if (!c.attempted || !c.error.empty()) continue;
      int qreps = big ? g_cfg.qpdf_reps_big : g_cfg.qpdf_reps < 0 ? reps : g_cfg.qpdf_reps;
      if (kTools[t].kind == kQpdf && rep >= qreps) continue;
      std::string out = out_path(t);
      run r = kTools[t].kind == kCat ? measured(tool_args(kTools[t], in, out), out, out, err)
                                     : measured(tool_args(kTools[t], in, out), out, "-", err);
      write_tsv(*f, t, r);
      if (!succeeded(kTools[t], r.rc)) {
        std::string why = first_line(err);
        c.error = "exit " + std::to_string(r.rc) + (why.empty() ? "" : ": " + why);
        continue;
      }
      c.runs.push_back(r);
    }
  }
  auto same = [&](int a, int b) {
    return !f->cells[a].ok() || !f->cells[b].ok() || same_bytes(out_path(a), out_path(b));
  };
  f->same_exact = same(kTExact1, kTExactAll);
  f->same_compact = same(kTCompact1, kTCompactAll);
  if (g_cfg.check)
    for (int t = 0; t < kNTools; t++) {
      cell& c = f->cells[t];
      if (!c.ok() || kTools[t].kind == kCat) continue;
      if (kQpdfPeakPerInput * static_cast<double>(out_bytes(c)) > 0.7 * mem_available()) {
        f->notes.push_back(std::string("qpdf --check of ") + kTools[t].name +
                           " left out: not enough free memory");
        continue;
      }
      run r = measured({"qpdf", "--check", out_path(t)}, "");
      c.check = r.rc;
    }
  for (int t = 0; t < kNTools; t++) fs::remove(out_path(t));
}

// Instructions of the exact path on one thread, counted by callgrind.
double count_instructions(const std::string& in) {
  std::string cg = g_work + "/callgrind.out";
  std::string out = g_work + "/out-cg.pdf";
  run r = measured({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg, g_self,
                    "--flatten", in, out, "1", "0"},
                   out);
  double ir = NAN;
  if (r.rc == 0) {
    FILE* f = std::fopen(cg.c_str(), "rb");
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "summary:", 8) == 0 || std::strncmp(line, "totals:", 7) == 0)
        ir = std::atof(line + (line[0] == 's' ? 8 : 7));
    }
    if (f) std::fclose(f);
  }
  fs::remove(cg);
  fs::remove(out);
  return ir;
}

// ---------------------------------------------------------------------------
// Printing.
// ---------------------------------------------------------------------------

std::string mib(double bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", bytes / 1048576.0);
  return b;
}

void print_file(const measured_file& f) {
  double in = static_cast<double>(f.in_bytes);
  std::printf("\n== %s: %s MiB", f.label.c_str(), mib(in).c_str());
  if (f.pages) std::printf(", %lld pages", static_cast<long long>(f.pages));
  if (f.objects) std::printf(", %lld objects", static_cast<long long>(f.objects));
  std::printf("\n%-12s %9s %9s %9s %9s %9s %8s %9s %7s %9s %7s %6s\n", "tool", "median s", "min s",
              "cpu s", "runs", "peak MiB", "peak/in", "out MiB", "out/in", "us/page", "vs qpdf",
              "check");
  const cell& q = f.cells[kTQpdf];
  for (int t = 0; t < kNTools; t++) {
    const cell& c = f.cells[t];
    if (!c.attempted) continue;
    if (!c.ok()) {
      std::printf("%-12s failed: %s\n", kTools[t].name, c.error.c_str());
      continue;
    }
    double w = med_wall(c);
    char perpage[32] = "-", vs[32] = "-", check[16] = "-";
    if (f.pages)
      std::snprintf(perpage, sizeof perpage, "%.1f", w * 1e6 / static_cast<double>(f.pages));
    if (q.ok()) std::snprintf(vs, sizeof vs, "%.1fx", med_wall(q) / w);
    if (c.check != -2)
      std::snprintf(check, sizeof check, "%s", c.check == 0 ? "ok" : c.check == 3 ? "warn" : "ERR");
    std::printf("%-12s %9.3f %9.3f %9.3f %9zu %9.1f %8.2f %9s %7.2f %9s %7s %6s\n", kTools[t].name,
                w, min_wall(c), med_cpu(c), c.runs.size(), med_peak_mib(c),
                med_peak_mib(c) * 1048576.0 / in, mib(static_cast<double>(out_bytes(c))).c_str(),
                static_cast<double>(out_bytes(c)) / in, perpage, vs, check);
  }
  for (const auto& n : f.notes) std::printf("note: %s\n", n.c_str());
  if (!f.same_exact) std::printf("!! exact 1t and exact all outputs differ\n");
  if (!f.same_compact) std::printf("!! compact 1t and compact all outputs differ\n");
  if (!std::isnan(f.instructions))
    std::printf("exact 1t instructions (callgrind): %.0f, %.0f per page\n", f.instructions,
                f.instructions / static_cast<double>(f.pages));
  std::fflush(stdout);
}

const measured_file* find(const std::vector<measured_file>& files, const std::string& shape,
                          const std::string& layout, int64_t pages) {
  for (const auto& f : files)
    if (f.shape == shape && f.layout == layout && f.pages == pages) return &f;
  return nullptr;
}

void print_speedups(const std::vector<measured_file>& files) {
  std::printf(
      "\nSpeed-up over qpdf --flatten-annotations=all (median wall times; the column in\n"
      "brackets is against qpdf --generate-appearances)\n");
  std::printf("%-24s %10s %10s %14s %14s %14s %14s %10s\n", "file", "qpdf s", "cat s", "exact 1t",
              "exact all", "compact 1t", "compact all", "tool");
  for (const auto& f : files) {
    const cell& q = f.cells[kTQpdf];
    const cell& qg = f.cells[kTQpdfGen];
    char qs[32] = "-";
    if (q.ok()) std::snprintf(qs, sizeof qs, "%.3f", med_wall(q));
    std::printf("%-24s %10s %10.3f", f.label.c_str(), qs,
                f.cells[kTCat].ok() ? med_wall(f.cells[kTCat]) : NAN);
    for (int t : {kTExact1, kTExactAll, kTCompact1, kTCompactAll, kTTool}) {
      const cell& c = f.cells[t];
      char b[48] = "-";
      if (c.ok() && q.ok() && qg.ok())
        std::snprintf(b, sizeof b, "%.1fx [%.1fx]", med_wall(q) / med_wall(c),
                      med_wall(qg) / med_wall(c));
      else if (c.ok() && q.ok())
        std::snprintf(b, sizeof b, "%.1fx", med_wall(q) / med_wall(c));
      else if (c.ok())
        std::snprintf(b, sizeof b, "%.3fs", med_wall(c));
      std::printf(" %*s", t == kTTool ? 10 : 14, b);
    }
    std::printf("\n");
  }
}

std::vector<int64_t> sizes_of(const std::vector<measured_file>& files, const std::string& shape) {
  std::vector<int64_t> s;
  for (const auto& f : files)
    if (f.shape == shape && std::find(s.begin(), s.end(), f.pages) == s.end()) s.push_back(f.pages);
  std::sort(s.begin(), s.end());
  return s;
}

// Growth of the time per page: the largest ratio of a larger document's
// per-page time to a smaller one's (1.0 = flat; fixed start-up costs make
// the smallest documents dearer per page, which this does not count).
double growth(const std::vector<double>& per_page) {
  double g = NAN;
  for (size_t i = 0; i < per_page.size(); i++)
    for (size_t j = i + 1; j < per_page.size(); j++)
      if (!std::isnan(per_page[i]) && !std::isnan(per_page[j])) {
        double r = per_page[j] / per_page[i];
        g = std::isnan(g) ? r : std::max(g, r);
      }
  return g;
}

// One value per size for a shape and layout (NAN where not measured).
template <typename F>
std::vector<double> series(const std::vector<measured_file>& files, const std::string& shape,
                           const std::string& layout, const std::vector<int64_t>& sizes, F value) {
  std::vector<double> v;
  for (int64_t s : sizes) {
    const measured_file* f = find(files, shape, layout, s);
    v.push_back(f ? value(*f) : NAN);
  }
  return v;
}

// Seconds per page of one tool (NAN where it did not run).
std::vector<double> per_page_time(const std::vector<measured_file>& files, const std::string& shape,
                                  const std::string& layout, const std::vector<int64_t>& sizes,
                                  int t) {
  return series(files, shape, layout, sizes, [t](const measured_file& f) {
    return f.cells[t].ok() ? med_wall(f.cells[t]) / static_cast<double>(f.pages) : NAN;
  });
}

void print_series(const std::string& layout, const char* what, const std::vector<double>& v,
                  const char* format) {
  std::printf("  %-10s %-13s", layout.c_str(), what);
  for (double x : v)
    if (std::isnan(x))
      std::printf(" %10s", "-");
    else
      std::printf(format, x);
  double g = growth(v);
  if (std::isnan(g))
    std::printf(" %8s\n", "-");
  else
    std::printf(" %8.2f\n", g);
}

void print_per_page(const std::vector<measured_file>& files) {
  std::printf(
      "\nTime per page in microseconds (median wall time / pages); growth = the largest ratio\n"
      "of a larger document's per-page time to a smaller one's (1.00 = flat)\n");
  for (const auto& shape : g_cfg.shapes) {
    std::vector<int64_t> sizes = sizes_of(files, shape);
    if (sizes.empty()) continue;
    std::printf("%-26s", shape.c_str());
    for (int64_t s : sizes) std::printf(" %10lld", static_cast<long long>(s));
    std::printf(" %8s\n", "growth");
    for (const auto& layout : g_cfg.layouts)
      for (int t = 0; t < kNTools; t++) {
        std::vector<double> pp = per_page_time(files, shape, layout, sizes, t);
        if (std::all_of(pp.begin(), pp.end(), [](double x) { return std::isnan(x); })) continue;
        for (double& x : pp) x *= 1e6;
        print_series(layout, kTools[t].name, pp, " %10.2f");
      }
    // Instruction counts, which load on the machine does not change.
    bool any = false;
    for (const auto& f : files) any = any || (f.shape == shape && !std::isnan(f.instructions));
    if (!any) continue;
    for (const auto& layout : g_cfg.layouts)
      print_series(layout, "exact 1t Ir",
                   series(files, shape, layout, sizes,
                          [](const measured_file& f) {
                            return f.instructions / static_cast<double>(f.pages);
                          }),
                   " %10.0f");
  }
}

void print_memory(const std::vector<measured_file>& files, double idle_mib) {
  std::printf(
      "\nPeak resident set / input size (median of the runs; %.1f MiB of it is the\n"
      "measuring program's own floor in the quorvel columns)\n",
      idle_mib);
  std::printf("%-24s %10s", "file", "input MiB");
  for (int t = 0; t < kNTools; t++) std::printf(" %11s", kTools[t].name);
  std::printf("\n");
  for (const auto& f : files) {
    std::printf("%-24s %10s", f.label.c_str(), mib(static_cast<double>(f.in_bytes)).c_str());
    for (int t = 0; t < kNTools; t++)
      if (f.cells[t].ok())
        std::printf(" %11.2f",
                    med_peak_mib(f.cells[t]) * 1048576.0 / static_cast<double>(f.in_bytes));
      else
        std::printf(" %11s", "-");
    std::printf("\n");
  }
}

struct corpus_totals {
  int files = 0;     // every file found
  int compared = 0;  // files every corpus tool flattened
  double in = 0;
  double wall[kNTools] = {0}, out[kNTools] = {0};
  std::vector<double> ratio[kNTools];  // per file, against qpdf
  std::vector<std::string> failures;
  std::vector<std::pair<double, std::string>> compact_larger;  // excess bytes, text
  std::vector<std::string> check_failures;                     // "file: tool, tool"
};

corpus_totals g_corpus;

void print_corpus(const corpus_totals& c) {
  if (c.files == 0) return;
  std::printf(
      "\nCorpus: %d files, %s MiB; %d flattened by every tool below (the totals and ratios are "
      "over those)\n",
      c.files, mib(c.in).c_str(), c.compared);
  std::printf("%-12s %10s %12s %12s %14s %14s\n", "tool", "total s", "out MiB", "out/in",
              "out/qpdf total", "median/file");
  for (int t : {kTQpdf, kTQpdfGen, kTExactAll, kTCompactAll}) {
    std::printf("%-12s %10.2f %12s %12.2f %14.2f %14.2f\n", kTools[t].name, c.wall[t],
                mib(c.out[t]).c_str(), c.out[t] / c.in, c.out[t] / c.out[kTQpdf],
                median(c.ratio[t]));
  }
  if (!c.failures.empty()) {
    std::printf("failures (file left out of the totals):\n");
    for (const auto& s : c.failures) std::printf("  %s\n", s.c_str());
  }
  if (!c.check_failures.empty()) {
    std::printf("outputs failing qpdf --check: %zu files\n", c.check_failures.size());
    for (const auto& s : c.check_failures) std::printf("  %s\n", s.c_str());
  }
  std::vector<std::pair<double, std::string>> larger = c.compact_larger;
  std::sort(larger.rbegin(), larger.rend());
  std::printf("compact output larger than qpdf's: %zu files%s\n", larger.size(),
              larger.empty() ? "" : " (largest excess first; bytes)");
  if (!larger.empty())
    std::printf("  %-52s %9s %9s %9s %9s %9s %s\n", "file", "input", "qpdf", "exact", "compact",
                "excess", "input has");
  for (size_t i = 0; i < larger.size() && i < 25; i++)
    std::printf("  %s\n", larger[i].second.c_str());
}

constexpr int64_t kMemoryGoalMinInput = int64_t{32} << 20;

void goal_line(const char* what, bool measured, bool pass, const std::string& numbers) {
  std::printf("  [%s] %s: %s\n",
              !measured ? "n/a "
              : pass    ? "PASS"
                        : "FAIL",
              what, measured ? numbers.c_str() : "not measured in this run");
}

void print_goals(const std::vector<measured_file>& files) {
  std::printf("\nGoals (median wall times of this run)\n");
  char b[512];
  for (const auto& layout : g_cfg.layouts) {
    const measured_file* f = find(files, "form", layout, 2000);
    bool have = f && f->cells[kTQpdf].ok();
    for (int t : {kTExactAll, kTExact1}) {
      bool ok = have && f->cells[t].ok();
      double x = ok ? med_wall(f->cells[kTQpdf]) / med_wall(f->cells[t]) : NAN;
      std::snprintf(b, sizeof b, "%.1fx (qpdf %.2f s, %s %.3f s)", x,
                    have ? med_wall(f->cells[kTQpdf]) : NAN, kTools[t].name,
                    ok ? med_wall(f->cells[t]) : NAN);
      std::string what =
          std::string("exact path (") + kTools[t].name + ") >= 25x qpdf, form 2000 " + layout;
      goal_line(what.c_str(), ok, x >= 25, b);
    }
    bool ok = have && f->cells[kTCompactAll].ok();
    double x = ok ? med_wall(f->cells[kTQpdf]) / med_wall(f->cells[kTCompactAll]) : NAN;
    std::snprintf(b, sizeof b, "%.1fx", x);
    goal_line(("compact path >= 10x qpdf, form 2000 " + layout).c_str(), ok, x >= 10, b);
    if (ok) {
      double qo = static_cast<double>(out_bytes(f->cells[kTQpdf]));
      double co = static_cast<double>(out_bytes(f->cells[kTCompactAll]));
      std::snprintf(b, sizeof b, "%s MiB vs qpdf %s MiB (%.2fx)", mib(co).c_str(), mib(qo).c_str(),
                    co / qo);
      goal_line(("compact output <= qpdf's, form 2000 " + layout).c_str(), true, co <= qo, b);
    }
  }
  // Flat time per page: every shape and layout, from the smallest to the
  // largest size measured; 1.25 leaves room for load on a shared machine.
  for (const auto& shape : g_cfg.shapes)
    for (const auto& layout : g_cfg.layouts) {
      std::vector<int64_t> sizes = sizes_of(files, shape);
      for (int t : {kTExact1, kTExactAll}) {
        double g = growth(per_page_time(files, shape, layout, sizes, t));
        if (sizes.size() < 2) continue;
        std::snprintf(b, sizeof b, "growth %.2f over %lld..%lld pages", g,
                      static_cast<long long>(sizes.front()), static_cast<long long>(sizes.back()));
        std::string what =
            std::string("per-page time flat (") + kTools[t].name + "), " + shape + " " + layout;
        goal_line(what.c_str(), !std::isnan(g), g <= 1.25, b);
      }
      // The same on instruction counts, which load does not disturb: a
      // stricter bound.
      std::vector<int64_t> counted;
      for (int64_t s : sizes) {
        const measured_file* f = find(files, shape, layout, s);
        if (f && !std::isnan(f->instructions)) counted.push_back(s);
      }
      if (counted.size() < 2) continue;
      double g = growth(series(files, shape, layout, counted, [](const measured_file& f) {
        return f.instructions / static_cast<double>(f.pages);
      }));
      std::snprintf(b, sizeof b, "growth %.2f over %lld..%lld pages", g,
                    static_cast<long long>(counted.front()),
                    static_cast<long long>(counted.back()));
      goal_line(("per-page instructions flat (exact 1t), " + shape + " " + layout).c_str(), true,
                g <= 1.1, b);
    }
  // Below a few tens of MB the process's fixed floor (code, libraries,
  // stacks: a few MiB) dominates the ratio, so it is judged on the larger
  // inputs only (the memory table shows all of them).
  double worst = 0;
  std::string worst_file;
  for (const auto& f : files)
    for (int t : {kTExact1, kTExactAll}) {
      if (!f.cells[t].ok() || f.in_bytes < kMemoryGoalMinInput) continue;
      double r = med_peak_mib(f.cells[t]) * 1048576.0 / static_cast<double>(f.in_bytes);
      if (r > worst) {
        worst = r;
        worst_file = f.label + ", " + kTools[t].name;
      }
    }
  std::snprintf(b, sizeof b, "worst %.2fx (%s)", worst, worst_file.c_str());
  goal_line("exact path peak RSS <= 1.5x input, generated forms of 32 MiB and more",
            !worst_file.empty(), worst <= 1.5, b);
  // The output check's cost: the exact path with and without it (median
  // wall times), on one thread and on all.
  for (const auto& layout : g_cfg.layouts) {
    const measured_file* f = find(files, "form", layout, kCheckCostPages);
    const struct {
      int with, without;
      const char* threads;
      double goal;
    } costs[] = {{kTExact1, kTExact1Unchecked, "1 thread", 0.15},
                 {kTExactAll, kTExactAllUnchecked, "all threads", 0.10}};
    for (const auto& c : costs) {
      const bool ok = f && f->cells[c.with].ok() && f->cells[c.without].ok();
      const double with = ok ? med_wall(f->cells[c.with]) : NAN;
      const double without = ok ? med_wall(f->cells[c.without]) : NAN;
      const double cost = with / without - 1;
      std::snprintf(b, sizeof b, "%.1f%% (%.3f s checked, %.3f s without; cpu %.3f s / %.3f s)",
                    100 * cost, with, without, ok ? med_cpu(f->cells[c.with]) : NAN,
                    ok ? med_cpu(f->cells[c.without]) : NAN);
      char what[128];
      std::snprintf(what, sizeof what, "output check <= %.0f%% of the run, form %lld %s, %s",
                    100 * c.goal, static_cast<long long>(kCheckCostPages), layout.c_str(),
                    c.threads);
      goal_line(what, ok, cost <= c.goal, b);
    }
  }
  if (g_corpus.compared > 0) {
    double r = g_corpus.out[kTCompactAll] / g_corpus.out[kTQpdf];
    std::snprintf(b, sizeof b, "%.2fx in total, %zu files larger", r,
                  g_corpus.compact_larger.size());
    goal_line("compact output <= qpdf's over the corpus", true, r <= 1.0, b);
  }
}

// ---------------------------------------------------------------------------
// The runs.
// ---------------------------------------------------------------------------

std::vector<int64_t> parse_list(const char* s) {
  std::vector<int64_t> v;
  while (*s) {
    char* end;
    long long n = std::strtoll(s, &end, 10);
    if (end == s) break;
    v.push_back(n);
    s = *end ? end + 1 : end;
  }
  return v;
}

std::vector<std::string> parse_words(const char* s) {
  std::vector<std::string> v;
  std::string w;
  for (; *s; s++)
    if (*s == ',') {
      if (!w.empty()) v.push_back(w);
      w.clear();
    } else {
      w += *s;
    }
  if (!w.empty()) v.push_back(w);
  return v;
}

form_gen::form_shape shape_of(const std::string& name) {
  form_gen::form_shape s;
  if (name == "light") s.fields = s.annots = 2;
  return s;
}

std::vector<int64_t> sizes_for(const std::string& shape) {
  if (!g_cfg.sizes.empty()) return g_cfg.sizes;
  std::vector<int64_t> s = {200, 2000, 20000};
  if (shape == "light" && g_cfg.huge) s.push_back(250000);
  return s;
}

// The input for one generated form: made once, kept in --keep DIR.
bool generated_input(const std::string& shape, const std::string& layout, int64_t pages,
                     std::string* path, form_gen::form_stats* st) {
  std::string dir = g_cfg.keep_dir.empty() ? g_work : g_cfg.keep_dir;
  *path = dir + "/" + shape + "-" + layout + "-" + std::to_string(pages) + ".pdf";
  std::string stats_path = *path + ".objects";
  if (!g_cfg.keep_dir.empty() && file_size(*path) > 0) {
    FILE* f = std::fopen(stats_path.c_str(), "rb");
    long long n = 0;
    if (f && std::fscanf(f, "%lld", &n) == 1) {
      std::fclose(f);
      st->objects = n;
      st->bytes = static_cast<uint64_t>(file_size(*path));
      return true;
    }
    if (f) std::fclose(f);
  }
  form_gen::form_params params;
  params.pages = pages;
  params.shape = shape_of(shape);
  params.inherited_resources = layout == "inherited";
  std::string tmp = *path + ".part";
  if (!form_gen::write_form(tmp, params, st) || std::rename(tmp.c_str(), path->c_str()) != 0)
    return false;
  FILE* f = std::fopen(stats_path.c_str(), "wb");
  if (f) {
    std::fprintf(f, "%lld\n", static_cast<long long>(st->objects));
    std::fclose(f);
  }
  return true;
}

void run_forms(std::vector<measured_file>* files) {
  for (const auto& shape : g_cfg.shapes)
    for (int64_t pages : sizes_for(shape))
      for (const auto& layout : g_cfg.layouts) {
        measured_file f;
        f.shape = shape;
        f.layout = layout;
        f.pages = pages;
        f.label = shape + " " + std::to_string(pages) + " " + layout;
        std::string in;
        form_gen::form_stats st;
        double t0 = now_s();
        if (!generated_input(shape, layout, pages, &in, &st)) {
          std::printf("\n== %s: could not write the input\n", f.label.c_str());
          continue;
        }
        std::fprintf(stderr, "[%s: input ready in %.1f s, measuring]\n", f.label.c_str(),
                     now_s() - t0);
        f.objects = st.objects;
        f.in_bytes = static_cast<int64_t>(st.bytes);
        measure_file(&f, in, false, g_cfg.reps);
        if (pages <= g_cfg.instructions_max_pages) f.instructions = count_instructions(in);
        print_file(f);
        files->push_back(f);
        if (g_cfg.keep_dir.empty()) fs::remove(in);
      }
}

std::string default_corpus() {
  for (const char* d : {"../shared/corpus", "/work/shared/corpus"})
    if (fs::is_directory(d)) return d;
  return "";
}

// Whether the file holds object streams (qpdf keeps them; the exact path
// writes their members as plain objects).
bool has_object_streams(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string data;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  return data.find("/ObjStm") != std::string::npos;
}

void run_corpus() {
  std::string dir = g_cfg.corpus_dir.empty() ? default_corpus() : g_cfg.corpus_dir;
  if (dir.empty() || !fs::is_directory(dir)) {
    std::printf("\nCorpus: no folder found, skipped\n");
    return;
  }
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".pdf") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  corpus_totals& c = g_corpus;
  std::fprintf(stderr, "[corpus: %zu files]\n", paths.size());
  for (const auto& p : paths) {
    measured_file f;
    f.label = fs::relative(p, dir).string();
    f.in_bytes = file_size(p);
    measure_file(&f, p, true, g_cfg.corpus_reps);
    c.files++;
    // Failures, one reason per distinct message (both qpdf columns, or both
    // quorvel columns, usually fail alike), without the path.
    std::vector<std::pair<std::string, std::string>> reasons;  // message, tools
    std::string bad_checks;
    for (int t = 0; t < kNTools; t++) {
      const cell& k = f.cells[t];
      if (!k.attempted) continue;
      if (k.check != -2 && k.check != 0 && k.check != 3)
        bad_checks += std::string(bad_checks.empty() ? "" : ", ") + kTools[t].name;
      if (k.ok()) continue;
      std::string msg = k.error;
      for (size_t at; (at = msg.find(p)) != std::string::npos;) msg.replace(at, p.size(), "IN");
      if (msg.size() > 110) msg = msg.substr(0, 107) + "...";
      auto it = std::find_if(reasons.begin(), reasons.end(),
                             [&](const auto& r) { return r.first == msg; });
      if (it == reasons.end())
        reasons.push_back({msg, kTools[t].name});
      else
        it->second += std::string(", ") + kTools[t].name;
    }
    if (!bad_checks.empty()) c.check_failures.push_back(f.label + ": " + bad_checks);
    if (!reasons.empty()) {
      std::string why;
      for (const auto& r : reasons) why += "\n      " + r.second + ": " + r.first;
      c.failures.push_back(f.label + why);
      continue;
    }
    c.compared++;
    c.in += static_cast<double>(f.in_bytes);
    double q = static_cast<double>(out_bytes(f.cells[kTQpdf]));
    for (int t = 0; t < kNTools; t++) {
      if (!f.cells[t].attempted) continue;
      c.wall[t] += med_wall(f.cells[t]);
      c.out[t] += static_cast<double>(out_bytes(f.cells[t]));
      c.ratio[t].push_back(static_cast<double>(out_bytes(f.cells[t])) / q);
    }
    double co = static_cast<double>(out_bytes(f.cells[kTCompactAll]));
    if (co > q) {
      char b[512];
      std::snprintf(b, sizeof b, "%-52s %9lld %9.0f %9.0f %9.0f %9.0f %s", f.label.c_str(),
                    static_cast<long long>(f.in_bytes), q,
                    static_cast<double>(out_bytes(f.cells[kTExactAll])), co, co - q,
                    has_object_streams(p) ? "object streams" : "");
      c.compact_larger.push_back({co - q, b});
    }
  }
}

int usage() {
  std::fprintf(stderr, "see the comment at the top of bench/scale_bench.cpp for the options\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0) return measure_main(argc, argv);
  if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "--flatten") == 0)
    return flatten_main(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) return 0;

  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = '\0';
  g_self = self;

  config& c = g_cfg;
  const char* huge = std::getenv("QUORVEL_BENCH_HUGE");
  c.huge = huge && *huge && std::strcmp(huge, "0") != 0;
  std::string write_inputs;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--huge") {
      c.huge = true;
    } else if (a == "--no-qpdf") {
      c.qpdf = false;
    } else if (a == "--no-corpus") {
      c.corpus = false;
    } else if (a == "--check") {
      c.check = true;
    } else if (a == "--sizes" && (v = value())) {
      c.sizes = parse_list(v);
    } else if (a == "--shapes" && (v = value())) {
      c.shapes = parse_words(v);
    } else if (a == "--layouts" && (v = value())) {
      c.layouts = parse_words(v);
    } else if (a == "--reps" && (v = value())) {
      c.reps = std::max(1, std::atoi(v));
    } else if (a == "--qpdf-reps" && (v = value())) {
      c.qpdf_reps = std::max(1, std::atoi(v));
    } else if (a == "--qpdf-reps-big" && (v = value())) {
      c.qpdf_reps_big = std::max(1, std::atoi(v));
    } else if (a == "--corpus-reps" && (v = value())) {
      c.corpus_reps = std::max(1, std::atoi(v));
    } else if (a == "--qpdf-max-pages" && (v = value())) {
      c.qpdf_max_pages = std::atoll(v);
    } else if (a == "--instructions" && (v = value())) {
      c.instructions_max_pages = std::atoll(v);
    } else if (a == "--corpus" && (v = value())) {
      c.corpus_dir = v;
    } else if (a == "--keep" && (v = value())) {
      c.keep_dir = v;
    } else if (a == "--tsv" && (v = value())) {
      c.tsv = v;
    } else if (a == "--tool" && (v = value())) {
      c.tool_path = v;
    } else if (a == "--timeout" && (v = value())) {
      g_timeout = static_cast<unsigned>(std::atoi(v));
    } else if (a == "--write-inputs" && (v = value())) {
      write_inputs = v;
    } else {
      std::fprintf(stderr, "unknown or incomplete option %s\n", a.c_str());
      return usage();
    }
  }
  for (const auto& s : c.shapes)
    if (s != "form" && s != "light") return usage();
  for (const auto& l : c.layouts)
    if (l != "own" && l != "inherited") return usage();

  if (!write_inputs.empty()) {
    c.keep_dir = write_inputs;
    fs::create_directories(write_inputs);
    for (const auto& shape : c.shapes)
      for (int64_t pages : sizes_for(shape))
        for (const auto& layout : c.layouts) {
          std::string path;
          form_gen::form_stats st;
          if (!generated_input(shape, layout, pages, &path, &st)) return 1;
          std::printf("%s  %lld objects, %llu bytes\n", path.c_str(),
                      static_cast<long long>(st.objects),
                      static_cast<unsigned long long>(st.bytes));
        }
    return 0;
  }

  if (c.tool_path.empty()) {
    // build/bench/bench/scale_bench -> build/release/tools/quorvel
    fs::path guess = fs::path(g_self).parent_path().parent_path().parent_path() / "release" /
                     "tools" / "quorvel";
    if (fs::exists(guess)) c.tool_path = guess.string();
  }
  if (!c.keep_dir.empty()) fs::create_directories(c.keep_dir);
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/scale-bench-XXXXXX";
  if (!mkdtemp(&tmpl[0])) return 1;
  g_work = tmpl;
  std::atexit(remove_work);
  if (!c.tsv.empty()) {
    g_tsv = std::fopen(c.tsv.c_str(), "wb");
    if (g_tsv)
      std::fprintf(g_tsv, "file\tpages\tin_bytes\ttool\trc\twall_s\tcpu_s\tpeak_kib\tout_bytes\n");
  }
  if (c.qpdf && measured({"qpdf", "--version"}, "").rc != 0) {
    std::printf("qpdf not found: its columns are left out\n");
    c.qpdf = false;
  }
  double idle_mib = static_cast<double>(measured({g_self, "--idle"}, "").peak_kib) / 1024.0;
  std::printf("scale_bench: quorvel %s, %ld processors online, %d runs per tool and file\n",
              quorvel_version(), sysconf(_SC_NPROCESSORS_ONLN), c.reps);
  std::printf("tool column: %s\n", c.tool_path.empty() ? "(none)" : c.tool_path.c_str());
  std::fflush(stdout);

  std::vector<measured_file> files;
  run_forms(&files);
  if (c.corpus) run_corpus();

  print_speedups(files);
  print_per_page(files);
  print_memory(files, idle_mib);
  print_corpus(g_corpus);
  print_goals(files);
  if (g_tsv) std::fclose(g_tsv);
  return 0;
}
