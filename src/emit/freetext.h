// FreeText text appearance: a black frame with the annotation's text inside,
// broken into lines and set in 11-point Helvetica through /FlF, whose
// encoding is WinAnsiEncoding: each character is written as its byte there,
// or as "?" when the encoding has none.
#pragma once

#include <cstdint>

#include "doc/doc.h"
#include "emit/draw_ctx.h"

namespace quorvel {

// Widths in thousandths of the font size for the bytes 32..122.
extern const int16_t glyph_widths[91];

// Sum of the widths of the bytes of s (556 outside 32..122), in thousandths.
int64_t text_width(const char* s);

// Appends one self-contained text line of WinAnsiEncoding bytes at baseline
// origin (x, y), colour (r, g, b). Parentheses and backslashes are escaped,
// control bytes (below 32, and 127) written as "?".
void em_text(draw_ctx* ctx, const char* text, double x, double y, double r, double g, double b);

// Appends the frame inside r (none when lw is 0) and the laid-out text of
// the FreeText annotation whose dictionary span is annot (in document d,
// which its /Contents may refer to), in colour c with frame width lw. A text
// none of whose characters the font can show draws only the frame.
void draw_freetext(draw_ctx* ctx, const doc& d, const dict_span& annot, const xywh& r,
                   const double c[3], double lw);

}  // namespace quorvel
