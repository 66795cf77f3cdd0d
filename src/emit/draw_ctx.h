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

// The path of a shape stroked with width lw that keeps the stroke inside the
// box r: r laid in by half the width on every side (by at most half its
// size, so that it never turns inside out).
inline xywh stroke_inside(const xywh& r, double lw) {
  double in = 0.5 * lw;
  if (in > 0.5 * r.w) in = 0.5 * r.w;
  if (in > 0.5 * r.h) in = 0.5 * r.h;
  return xywh{r.x + in, r.y + in, r.w - 2 * in, r.h - 2 * in};
}

}  // namespace quorvel
