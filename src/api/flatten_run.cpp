// The run driver: one flattening call from the input path to the written
// output file.
#include "api/flatten_run.h"

#include <cstdlib>
#include <cstring>

#include "api/boundary.h"
#include "syntax/error.h"
#include "api/run_state.h"
#include "doc/load.h"
#include "emit/emit.h"
#include "plan/fields.h"
#include "plan/plan.h"
#include "quorvel.h"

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

int32_t plan_run(fl_state* st) {
  int64_t obj = -1;
  const char* text = nullptr;
  int64_t end = 0, start = 0;
  st->has_acroform = find_acroform(st->d.data, st->d.size, &st->d.obj_index, st->d.root_obj,
                                   &obj, &text, &end, &start);
  st->acroform_obj = obj;
  if (st->has_acroform) {
    st->acroform_text = text;
    st->acroform_end = end;
    st->acroform_start = start;
    st->leaf_count = count_field_leaves(st->d.data, st->d.size, &st->d.obj_index, text, end, start);
  }

  st->omit = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(st->d.max_obj) + 1, 1));
  int64_t slots = st->d.pages.count > 0 ? st->d.pages.count : 1;
  st->page_plans = static_cast<page_plan*>(std::calloc(static_cast<size_t>(slots), sizeof(page_plan)));
  if (!st->omit || !st->page_plans) {
    set_error("out of memory");
    return -1;
  }
  st->page_plan_count = slots;

  // The plan sets a text only when memory runs out; a page that cannot be
  // read leaves the prefix alone, never the text of some earlier call.
  clear_error();
  if (fl_plan(st) != 0) {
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
  st->mode = mode;
  st->acroform_obj = -1;
  st->next_obj = 0;

  if (doc_load(input_path, &st->d) != 0) {
    set_error("input: %s", g_err);
    return -1;
  }

  if (plan_run(st) != 0) return -1;
  return fl_emit(st, output_path);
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
