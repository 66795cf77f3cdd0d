// The run driver behind the three flattening exports.
#pragma once

#include <cstdint>

#include "api/run_state.h"

namespace quorvel {

// One run: load, locate the form, plan, write, release. Returns 0 when the
// output file was written, -1 with the last-error text set.
int32_t flatten_run(const char* input_path, const char* output_path, int32_t mode);

// The steps between loading and writing, on a state whose document is loaded
// and whose mode is set: locate the form and count its fields, size the plan
// tables, plan. Returns 0, or -1 with the last-error text set.
int32_t plan_run(fl_state* st);

}  // namespace quorvel
