// Fuzz target: the three flattening modes on arbitrary bytes, each run from
// a file (the library reads and writes whole files) in a private temporary
// directory; a run that succeeds has its output counted again, so the
// loader also sees the writer's own files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvel.h"

namespace {

std::string g_dir;
std::string g_in;
std::string g_out;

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
  std::atexit(remove_files);
  return true;
}

bool write_input(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_in.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setup();
  if (!ready || !write_input(data, size)) return 0;
  for (int mode = 1; mode <= 3; mode++) {
    int32_t r = mode == 1   ? quorvel_forms(g_in.c_str(), g_out.c_str())
                : mode == 2 ? quorvel_annotations(g_in.c_str(), g_out.c_str())
                            : quorvel_all(g_in.c_str(), g_out.c_str());
    if (r == 0) {
      (void)quorvel_field_count(g_out.c_str());
      (void)quorvel_annotation_count(g_out.c_str());
    } else if (r != -1 || quorvel_last_error()[0] == '\0') {
      // A failure must be -1 with its words; anything else is a fault.
      std::abort();
    }
    unlink(g_out.c_str());
  }
  return 0;
}
