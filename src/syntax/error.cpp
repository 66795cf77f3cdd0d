#include "syntax/error.h"

#include <cstdarg>

#include "syntax/fmt.h"

namespace quorvel {

thread_local char g_err[kErrSize];

void set_error(const char* fmt, ...) {
  // Format into a scratch copy first: callers wrap the previous message
  // ("input: %s" with g_err as the argument), and vsnprintf must not read the
  // text it is overwriting.
  char tmp[kErrSize];
  va_list ap;
  va_start(ap, fmt);
  int n = fmt_vsnprintf(tmp, sizeof tmp, fmt, ap);
  va_end(ap);
  if (n < 0) tmp[0] = '\0';
  for (int i = 0; i < kErrSize; i++) {
    g_err[i] = tmp[i];
    if (tmp[i] == '\0') break;
  }
  g_err[kErrSize - 1] = '\0';
}

void clear_error() { g_err[0] = '\0'; }

}  // namespace quorvel
