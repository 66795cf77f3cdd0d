#include "emit/draw_ctx.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "syntax/heap_text.h"

namespace quorvel {

void em_sn(draw_ctx* ctx, const char* fmt, ...) {
  char line[512];
  char* big;
  va_list ap;
  va_start(ap, fmt);
  int64_t n = vformat(line, sizeof line, &big, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  buf_str(ctx->out, big ? big : line);  // up to the first NUL, as a text
  std::free(big);
}

}  // namespace quorvel
