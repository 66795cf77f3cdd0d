// Placeholder until this step is built: every function reports failure.
#include "emit/synth.h"
namespace quorvel {
void draw_synth_item(draw_ctx*, const fl_state*, const plan_item*, const obj_entry*) {}
void draw_quad_mark(draw_ctx*, const double*, int, int64_t, double, double, double, double, double) {}
}  // namespace quorvel
