// Placeholder until this step is built: every function reports failure.
#include "emit/xobject.h"
namespace quorvel {
void write_form_xobject(const fl_state*, const xobj_rec*, buf*, int64_t*) {}
void draw_placed_item(draw_ctx*, const fl_state*, int64_t, const plan_item*, const obj_entry*) {}
}  // namespace quorvel
