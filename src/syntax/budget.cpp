/*
 * Keeps only the first report of an overrun: the compare-and-swap on reported lets one caller
 * through, and that caller alone formats the text and stores it in what.
 */
#include "syntax/budget.h"

#include <cstdarg>

#include "syntax/fmt.h"

namespace quorvel {

void budget_exceeded(mem_budget* b, const char* fmt, ...) {
  int32_t expected = 0;
  if (!__atomic_compare_exchange_n(&b->reported, &expected, 1, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE))
    return;
  char what[sizeof b->what];
  va_list ap;
  va_start(ap, fmt);
  fmt_vsnprintf(what, sizeof what, fmt, ap);
  va_end(ap);
  if (!what[0]) what[0] = '?';
  for (size_t i = 0; i < sizeof what; i++) b->what[i] = what[i];
}

}  // namespace quorvel
