// The drawing context of one page's new content, and the formatted append
// every drawing step writes its operators with.
#pragma once

#include "syntax/array.h"
#include "syntax/buf.h"

namespace quorvel {

struct draw_ctx {
  buf* out;  // the buffer every drawing step appends to
  // Resource names (without the slash) of the shared 0.4-opacity graphics
  // state and Helvetica font on this page: "GSa" and "FlF" unless the page
  // uses those names for resources of its own.
  const char* gs_name = "GSa";
  const char* font_name = "FlF";
};

// Formatted append through a drawing context, by the vsnprintf rules. Lines
// of ordinary length are formatted in a 512-byte stack area; longer ones are
// measured and formatted whole, so any length arrives whole. The text up to
// its first NUL is appended.
void em_sn(draw_ctx* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quorvel
