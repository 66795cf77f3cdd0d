#include "syntax/error.h"

#include <cstdarg>
#include <cstring>

#include "syntax/fmt.h"

namespace quorvel {

thread_local char g_err[kErrSize];

namespace {

// Formats into a scratch copy first: callers wrap the previous message
// ("input: %s" with g_err as the argument), and vsnprintf must not read the
// text it is overwriting.
void format_into(char (&tmp)[kErrSize], const char* fmt, va_list ap) {
  int n = fmt_vsnprintf(tmp, sizeof tmp, fmt, ap);
  if (n < 0) tmp[0] = '\0';
}

void store(const char* tmp) {
  for (int i = 0; i < kErrSize; i++) {
    g_err[i] = tmp[i];
    if (tmp[i] == '\0') break;
  }
  g_err[kErrSize - 1] = '\0';
}

}  // namespace

void set_error(const char* fmt, ...) {
  char tmp[kErrSize];
  va_list ap;
  va_start(ap, fmt);
  format_into(tmp, fmt, ap);
  va_end(ap);
  store(tmp);
}

void set_system_error(int err, const char* fmt, ...) {
  char tmp[kErrSize];
  va_list ap;
  va_start(ap, fmt);
  format_into(tmp, fmt, ap);
  va_end(ap);
  if (!err) {
    store(tmp);
    return;
  }
  char with_reason[kErrSize];
  fmt_snprintf(with_reason, sizeof with_reason, "%s: %s", tmp, std::strerror(err));
  store(with_reason);
}

void clear_error() { g_err[0] = '\0'; }

}  // namespace quorvel
