// Fuzz target: the three flattening modes on arbitrary bytes, each on the
// three kinds of output (exact, compact, compact with object streams), run
// from a file (the library reads and writes whole files) in a private
// temporary directory; one more run per input takes the other options and
// paths (memory in and out, links kept, no generated appearances, a page
// selection, several threads), chosen from the input's bytes. A run that
// succeeds has its output counted again, so the loader also sees the
// writer's own files.
//
// Every run checks its output before publishing it. A failed check is a safe
// failure, but still a writer fault: the run should have written a sound
// output or refused the input with a reason of its own. Set the environment
// variable QUORVEL_FUZZ_TRAP_CHECK=1 (or build with
// -DQUORVEL_FUZZ_TRAP_CHECK=1) to stop on such a failure, so that the fuzzer
// hunts for them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvel.h"

#ifndef QUORVEL_FUZZ_TRAP_CHECK
#define QUORVEL_FUZZ_TRAP_CHECK 0
#endif

namespace {

std::string g_dir;
std::string g_in;
std::string g_out;
bool g_trap_check = QUORVEL_FUZZ_TRAP_CHECK != 0;

void remove_files() {
  unlink(g_in.c_str());
  unlink(g_out.c_str());
  // The library writes through a temporary file next to the output and
  // renames it; after a failed run nothing else may be left, but leave the
  // directory in place rather than deleting unknown files.
  rmdir(g_dir.c_str());
}

bool setup() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/flatten-fuzz-XXXXXX";
  if (!mkdtemp(&tmpl[0])) return false;
  g_dir = tmpl;
  g_in = g_dir + "/in.pdf";
  g_out = g_dir + "/out.pdf";
  const char* trap = std::getenv("QUORVEL_FUZZ_TRAP_CHECK");
  if (trap && *trap) g_trap_check = std::strcmp(trap, "0") != 0;
  std::atexit(remove_files);
  return true;
}

bool write_input(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_in.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A failure must be -1 with its words; anything else is a fault. So is a
// failed output check, when asked to trap on one.
void check_failure(int32_t r, const quorvel_options& opt) {
  const char* e = quorvel_last_error();
  if (r != -1 || e[0] == '\0') std::abort();
  if (g_trap_check && std::strncmp(e, "output check failed", 19) == 0) {
    std::fprintf(stderr,
                 "mode %d, compress %d, object streams %d, links %d, no_generate %d, "
                 "pages %s, threads %d: %s\n",
                 opt.mode, opt.compress, opt.object_streams, opt.keep_links, opt.no_generate,
                 opt.pages ? opt.pages : "all", opt.threads, e);
    __builtin_trap();
  }
}

void run_file(const quorvel_options& opt) {
  int32_t r = quorvel_flatten(g_in.c_str(), g_out.c_str(), &opt);
  if (r == 0) {
    (void)quorvel_field_count(g_out.c_str());
    (void)quorvel_annotation_count(g_out.c_str());
  } else {
    check_failure(r, opt);
  }
  unlink(g_out.c_str());
}

void run_memory(const uint8_t* data, size_t size, const quorvel_options& opt) {
  void* out = nullptr;
  size_t out_len = 0;
  int32_t r = quorvel_flatten_mem(data, size, &out, &out_len, &opt);
  if (r == 0) {
    if (!out || out_len == 0) std::abort();
    quorvel_free(out);
  } else {
    if (out || out_len != 0) std::abort();
    check_failure(r, opt);
  }
}

// A number made of the input's bytes, to choose the options of the last run
// without spending input bytes on them.
uint32_t input_hash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  if (!ready || !write_input(data, size)) return 0;
  static const int kinds[3][2] = {{0, 0}, {1, 0}, {1, 1}};  // compress, object streams
  for (int mode = 1; mode <= 3; mode++) {
    for (const auto& kind : kinds) {
      quorvel_options opt;
      quorvel_options_init(&opt);
      opt.mode = mode;
      opt.compress = kind[0];
      opt.object_streams = kind[1];
      opt.threads = 1;
      run_file(opt);
    }
  }
  static const char* const kPages[4] = {nullptr, "1", "2-", "1,3"};
  uint32_t h = input_hash(data, size);
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.mode = 1 + static_cast<int32_t>(h % 3);
  const auto& kind = kinds[(h >> 2) % 3];
  opt.compress = kind[0];
  opt.object_streams = kind[1];
  opt.keep_links = (h >> 4) & 1;
  opt.no_generate = (h >> 5) & 1;
  opt.pages = kPages[(h >> 6) & 3];
  opt.threads = (h >> 8) & 1 ? 3 : 1;
  if (size > 0 && (h >> 9) & 1)
    run_memory(data, size, opt);
  else
    run_file(opt);
  return 0;
}
