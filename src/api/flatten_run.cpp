// The run driver: one flattening call from the input path to the written
// output file.
#include "api/flatten_run.h"

#include <cstdlib>
#include <cstring>

#include "api/boundary.h"
#include "api/run_state.h"
#include "doc/load.h"
#include "emit/emit.h"
#include "plan/plan.h"
#include "quorvel.h"
#include "syntax/error.h"

namespace quorvel {
namespace {

// Owns the run state from its creation to the end of the call, whatever path
// the call leaves by.
struct run_owner {
  fl_state* st = nullptr;
  ~run_owner() {
    if (st) {
      fl_free(st);
      std::free(st);
    }
  }
};

}  // namespace

int32_t plan_run(const doc& d, int32_t mode, flatten_plan* plan) {
  if (plan_prepare(d, mode, plan) != 0) return -1;
  // The plan sets a text only when memory runs out; a page that cannot be
  // read leaves the prefix alone, never the text of some earlier call.
  clear_error();
  if (fl_plan(d, plan) != 0) {
    set_error("flatten plan failed: %s", g_err);
    return -1;
  }
  return 0;
}

int32_t flatten_run(const char* input_path, const char* output_path, int32_t mode) {
  if (!input_path) {
    set_error("NULL input path");
    return -1;
  }
  if (!output_path) {
    set_error("NULL output path");
    return -1;
  }
  run_owner run;
  run.st = static_cast<fl_state*>(std::calloc(1, sizeof(fl_state)));
  if (!run.st) {
    set_error("out of memory");
    return -1;
  }
  fl_state* st = run.st;
  if (doc_load(input_path, &st->d) != 0) {
    set_error("input: %s", g_err);
    return -1;
  }
  if (plan_run(st->d, mode, &st->plan) != 0) return -1;
  return fl_emit(&st->d, &st->plan, output_path);
}

}  // namespace quorvel

extern "C" {

QUORVEL_API int32_t quorvel_all(const char* input_path, const char* output_path) {
  return quorvel::c_boundary(
      [&] { return quorvel::flatten_run(input_path, output_path, quorvel::kModeAll); });
}

QUORVEL_API int32_t quorvel_forms(const char* input_path, const char* output_path) {
  return quorvel::c_boundary(
      [&] { return quorvel::flatten_run(input_path, output_path, quorvel::kModeForms); });
}

QUORVEL_API int32_t quorvel_annotations(const char* input_path, const char* output_path) {
  return quorvel::c_boundary(
      [&] { return quorvel::flatten_run(input_path, output_path, quorvel::kModeAnnotations); });
}

}  // extern "C"
