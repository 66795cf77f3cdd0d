/*
 * Keeps a warning log per thread: adding raises the count and discards the cached text, and
 * reading returns the stored lines or, past the limit, a cached copy with a closing tally.
 */
#include "syntax/warn.h"

#include <cstdarg>
#include <string>

#include "syntax/fmt.h"

namespace quorvel {

namespace {

constexpr int32_t kMaxWarningLines = 100;

struct warning_list {
  std::string text;   // the listed lines, each ending in '\n'
  std::string shown;  // text with the count of unlisted ones, built on demand
  int32_t count = 0;
};

thread_local warning_list t_warnings;

}  // namespace

void add_warning(const char* fmt, ...) {
  warning_list& w = t_warnings;
  w.count++;
  w.shown.clear();
  // The count has already risen, so warning 100 is stored and 101 is only counted.
  if (w.count > kMaxWarningLines) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  fmt_vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  w.text += line;
  w.text += '\n';
}

void clear_warnings() {
  t_warnings.text.clear();
  t_warnings.shown.clear();
  t_warnings.count = 0;
}

// The returned pointer may dangle once this thread adds or clears warnings.
const char* warnings_text() {
  warning_list& w = t_warnings;
  if (w.count <= kMaxWarningLines) return w.text.c_str();
  // Empty means stale; 103 warnings end in "... and 3 more".
  if (w.shown.empty()) {
    char more[64];
    fmt_snprintf(more, sizeof more, "... and %d more\n", w.count - kMaxWarningLines);
    w.shown = w.text + more;
  }
  return w.shown.c_str();
}

int32_t warning_count() { return t_warnings.count; }

}  // namespace quorvel
