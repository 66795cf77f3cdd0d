/*
 * Makes malloc'd texts, formatting first into a scratch buffer and going to a heap block only when
 * the measured length does not fit.
 */
#include "syntax/heap_text.h"

#include <cstdlib>
#include <cstring>

#include "syntax/fmt.h"

namespace quorvel {

char* heap_copy(const char* src, int64_t n) {
  char* s = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!s) return nullptr;
  if (n) std::memcpy(s, src, static_cast<size_t>(n));
  s[n] = '\0';
  return s;
}

char* heap_strdup(const char* s) { return heap_copy(s, static_cast<int64_t>(std::strlen(s))); }

int64_t vformat(char* scratch, size_t cap, char** big, const char* fmt, va_list ap) {
  *big = nullptr;
  va_list again;
  // The first formatting pass uses up ap, so a second one needs this copy.
  va_copy(again, ap);
  int n = fmt_vsnprintf(scratch, cap, fmt, ap);
  // The NUL needs a byte too: with cap 256, 255 bytes fit and 256 do not.
  if (n >= 0 && static_cast<size_t>(n) >= cap) {
    // Too long for the scratch: measured now, formatted again into a block
    // of exactly its size.
    *big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (*big)
      fmt_vsnprintf(*big, static_cast<size_t>(n) + 1, fmt, again);
    else
      n = -1;
  }
  va_end(again);
  return n;
}

char* heap_printf(const char* fmt, ...) {
  char small[256];
  char* big;
  va_list ap;
  va_start(ap, fmt);
  int64_t n = vformat(small, sizeof small, &big, fmt, ap);
  va_end(ap);
  if (n < 0) return nullptr;
  // big is already the caller's block; small ends with this call, so it is copied.
  return big ? big : heap_copy(small, n);
}

}  // namespace quorvel
