// Appearance streams turned into self-contained Form XObjects, and the line
// that draws one onto a page.
#pragma once

#include <cstdint>

#include "api/run_state.h"
#include "syntax/buf.h"

namespace quorvel {

// Appends the Form XObject of record r to out, recording its offset in
// offsets[r->obj]. Writes nothing when the appearance object is missing.
void write_form_xobject(const fl_state* st, const xobj_rec* r, buf* out, int64_t* offsets);

// Appends the placement line of a placed item (its appearance fitted to its
// rectangle) to the page's drawing context. `annot` is the annotation's entry.
void draw_placed_item(draw_ctx* ctx, const fl_state* st, int64_t page_index,
                      const plan_item* item, const obj_entry* annot);

}  // namespace quorvel
