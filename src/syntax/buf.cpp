#include "syntax/buf.h"

#include <cstdarg>
#include <cstdio>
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
    b->data = static_cast<char*>(std::malloc(kBufFirstCap));
    if (!b->data) {  // stays empty; a later append tries again
      b->cap = 0;
      b->len = 0;
      return;
    }
    b->cap = kBufFirstCap;
    b->len = 0;
    b->data[0] = '\0';
    if (n < kBufFirstCap) return;  // n + 1 <= 1 MiB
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

void em_sn(draw_ctx* ctx, const char* fmt, ...) {
  buf* b = ctx->out;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
    buf_str(b, line);
  } else if (n >= 0) {
    // Too long for the scratch line: format straight into the buffer, whose
    // reservation has room for the text and its NUL.
    buf_reserve(b, static_cast<uint64_t>(n));
    if (b->data) {
      std::vsnprintf(b->data + b->len, static_cast<size_t>(n) + 1, fmt, again);
      b->len += std::strlen(b->data + b->len);
    }
  }
  va_end(again);
}

}  // namespace quorvel
