#include "syntax/budget.h"

#include <cstdarg>

#include "syntax/fmt.h"

namespace quorvel {

void budget_exceeded(mem_budget* b, const char* fmt, ...) {
  if (b->what[0]) return;
  va_list ap;
  va_start(ap, fmt);
  fmt_vsnprintf(b->what, sizeof b->what, fmt, ap);
  va_end(ap);
  if (!b->what[0]) b->what[0] = '?';
}

}  // namespace quorvel
