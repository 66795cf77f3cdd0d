// The run driver behind the three flattening exports.
#pragma once

#include <cstdint>

#include "api/run_state.h"

namespace quorvel {

// One run: load, locate the form, plan, write, release. Returns 0 when the
// output file was written, -1 with the last-error text set.
int32_t flatten_run(const char* input_path, const char* output_path, int32_t mode);

// The steps between loading and writing, on a loaded document: locate the
// form, size the plan's tables, plan. Returns 0, or -1 with the last-error
// text set.
int32_t plan_run(const doc& d, int32_t mode, flatten_plan* plan);

}  // namespace quorvel
