#include "syntax/buf.h"

#include <cstdlib>
#include <cstring>

namespace quorvel {

namespace {

void buf_fail(buf* b) {
  std::free(b->data);
  b->data = nullptr;
  b->len = 0;
  b->cap = 0;
  b->failed = true;
}

}  // namespace

void buf_reserve(buf* b, uint64_t n) {
  if (b->failed) return;
  uint64_t need;
  if (!b->data) {
    const uint64_t first = b->cap > 0 && b->cap < kBufFirstCap ? b->cap : kBufFirstCap;
    b->data = static_cast<char*>(std::malloc(first));
    if (!b->data) {  // stays empty; a later append tries again
      b->cap = 0;
      b->len = 0;
      return;
    }
    b->cap = first;
    b->len = 0;
    b->data[0] = '\0';
    if (n < first) return;  // n + 1 <= the first capacity
    if (n > kBufMaxRequest) return buf_fail(b);
    need = n + 1;
  } else {
    // n above 1 GiB can never fit; test it first so that len + n + 1 cannot
    // wrap around.
    if (n >= kBufMaxCap) return buf_fail(b);
    need = b->len + n + 1;
    if (need <= b->cap) return;
  }
  if (n > kBufMaxRequest || need > kBufMaxCap) return buf_fail(b);
  uint64_t cap = b->cap;
  while (cap < need) cap *= 2;
  char* grown = static_cast<char*>(std::realloc(b->data, cap));
  if (!grown) return buf_fail(b);
  b->data = grown;
  b->cap = cap;
}

void buf_bytes(buf* b, const void* src, uint64_t n) {
  buf_reserve(b, n);
  if (!b->data) return;
  if (n) std::memcpy(b->data + b->len, src, n);
  b->len += n;
  b->data[b->len] = '\0';
}

void buf_str(buf* b, const char* s) { buf_bytes(b, s, std::strlen(s)); }

void buf_free(buf* b) {
  std::free(b->data);
  *b = buf{};
}

}  // namespace quorvel
