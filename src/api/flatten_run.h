// The run driver behind the three flattening exports.
#pragma once

#include <cstdint>

namespace quorvel {

// One run: load, locate the form, plan, write, release. Returns 0 when the
// output file was written, -1 with the last-error text set.
int32_t flatten_run(const char* input_path, const char* output_path, int32_t mode);

}  // namespace quorvel
