// Synthesised appearances: what a flattened annotation without a usable
// appearance stream draws, made from its own dictionary.
#pragma once

#include <cstdint>

#include "doc/doc.h"
#include "emit/draw_ctx.h"
#include "plan/geometry.h"
#include "plan/plan.h"

namespace quorvel {

// Appends the drawing of a synthesised item with geometry g (by its
// subtype) to the page's drawing context, turned upright first when
// upright_matrix() says so. `annot` is the annotation's entry in d.
void draw_synth_item(draw_ctx* ctx, const doc& d, const plan_item& item, const item_geometry& g,
                     const obj_entry* annot);

// The marks of one Highlight, Underline, Squiggly or StrikeOut annotation:
// from the QuadPoints numbers (count of them), or from the rectangle r, with
// lines of width lw. rgb is the annotation's colour (the Highlight's fill,
// the other marks' line colour); null for the fixed ones (light cyan,
// black).
void draw_quad_mark(draw_ctx* ctx, const double* nums, int count, int64_t subtype, const xywh& r,
                    double lw, const double* rgb = nullptr);

}  // namespace quorvel
