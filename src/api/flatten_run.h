// The run driver behind the flattening exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/options.h"
#include "api/run_state.h"
#include "doc/load.h"
#include "emit/output_file.h"

namespace quorvel {

// Where a run's input comes from: a path, or bytes in memory.
struct run_input {
  const char* path = nullptr;
  const void* mem = nullptr;
  size_t mem_len = 0;
  bool from_memory = false;
};

// One run: load, locate the form, plan, write, release. Returns 0 when the
// output was written, -1 with the last-error text set.
int32_t flatten_run(const run_input& in, const output_target& out, const run_options& opt);

// The three-argument form the exports of the original interface use.
int32_t flatten_run(const char* input_path, const char* output_path, int32_t mode);

// The steps between loading and writing, on a loaded document: locate the
// form, size the plan's tables, plan. Returns 0, or -1 with the last-error
// text set.
int32_t plan_run(const doc& d, const plan_options& opt, flatten_plan* plan);
int32_t plan_run(const doc& d, int32_t mode, flatten_plan* plan);

// Loads the run's input into *d. Returns 0, or -1 with the loader's message.
int load_input(const run_input& in, const load_options& opt, doc* d);

}  // namespace quorvel
