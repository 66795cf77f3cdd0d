// The run driver: one flattening call from the input to the written output.
#include "api/flatten_run.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "api/boundary.h"
#include "doc/load.h"
#include "emit/emit.h"
#include "plan/plan.h"
#include "quorvel.h"
#include "syntax/error.h"
#include "syntax/warn.h"

namespace quorvel {

namespace {

// The name that stands for input held in memory in messages.
constexpr const char* kMemoryName = "<memory>";

// Owns the run state from its creation to the end of the call, whatever path
// the call leaves by.
struct run_owner {
  // Stays null until the allocation in flatten_run succeeds, so the destructor has nothing to
  // release when that allocation fails.
  fl_state* st = nullptr;
  ~run_owner() {
    if (st) {
      // fl_free gets the state while the struct still exists; delete then removes the struct
      // itself.
      fl_free(st);
      delete st;
    }
  }
};

}  // namespace

int load_input(const run_input& in, const load_options& opt, doc* d) {
  if (!in.from_memory) return doc_load(in.path, d, opt);
  *d = doc{};
  // The length is unsigned, so this catches exactly zero. It has to come before the malloc,
  // because malloc(0) may return null and an empty input would then be reported as out of memory.
  if (in.mem_len < 1) {
    set_error("empty input file: %s", kMemoryName);
    return -1;
  }
  char* data = static_cast<char*>(std::malloc(in.mem_len));
  if (!data) {
    set_error("out of memory");
    return -1;
  }
  // The loader gets a private copy, so the document does not refer to the caller's buffer. The
  // block is handed over with the call: nothing here frees it afterwards, whatever doc_load_bytes
  // returns.
  std::memcpy(data, in.mem, in.mem_len);
  return doc_load_bytes(d, data, static_cast<int64_t>(in.mem_len), kMemoryName, opt);
}

int32_t plan_run(const doc& d, const plan_options& opt, flatten_plan* plan) {
  // A failure here keeps the message as plan_prepare left it; only an fl_plan failure gets the
  // prefix below.
  if (plan_prepare(d, opt, plan) != 0) return -1;
  // The plan sets a text only when memory runs out; a page that cannot be
  // read leaves the prefix alone, never the text of some earlier call.
  clear_error();
  if (fl_plan(d, plan) != 0) {
    set_error("flatten plan failed: %s", g_err);
    return -1;
  }
  return 0;
}

int32_t plan_run(const doc& d, int32_t mode, flatten_plan* plan) {
  plan_options opt;
  opt.mode = mode;
  return plan_run(d, opt, plan);
}

int32_t flatten_run(const run_input& in, const output_target& out, const run_options& opt) {
  clear_warnings();
  run_owner run;
  run.st = new (std::nothrow) fl_state{};
  if (!run.st) {
    set_error("out of memory");
    return -1;
  }
  fl_state* st = run.st;
  load_options lo;
  lo.password = opt.password.c_str();
  lo.threads = opt.threads;
  lo.need_page_tree = true;
  if (load_input(in, lo, &st->d) != 0) {
    set_error("input: %s", g_err);
    return -1;
  }
  plan_options po = opt.plan;
  po.threads = opt.threads;
  if (plan_run(st->d, po, &st->plan) != 0) return -1;
  output_target to = out;
  to.unsafe_in_place = opt.unsafe_in_place;
  emit_options eo;
  eo.threads = opt.threads;
  eo.compress = opt.compress;
  eo.object_streams = opt.object_streams;
  eo.verify = opt.verify;
  return fl_emit(&st->d, &st->plan, to, eo);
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
  run_options opt;
  opt.plan.mode = mode;
  run_input in;
  in.path = input_path;
  output_target out;
  out.path = output_path;
  return flatten_run(in, out, opt);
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

QUORVEL_API int32_t quorvel_flatten(const char* input_path, const char* output_path,
                                    const quorvel_options* opt) {
  return quorvel::c_boundary([&]() -> int32_t {
    if (!input_path) {
      quorvel::set_error("NULL input path");
      return -1;
    }
    if (!output_path) {
      quorvel::set_error("NULL output path");
      return -1;
    }
    quorvel::run_options ro;
    // With a null opt this yields the defaults with kModeAll, so the call then runs in the same
    // mode as quorvel_all.
    if (quorvel::read_options(opt, quorvel::kModeAll, &ro) != 0) return -1;
    quorvel::run_input in;
    in.path = input_path;
    quorvel::output_target out;
    out.path = output_path;
    return quorvel::flatten_run(in, out, ro);
  });
}

QUORVEL_API int32_t quorvel_flatten_mem(const void* in, size_t in_len, void** out, size_t* out_len,
                                        const quorvel_options* opt) {
  // Cleared ahead of the checks, so a failed call leaves null and 0 behind. Each pointer is tested
  // separately because either may be null on its own.
  if (out) *out = nullptr;
  if (out_len) *out_len = 0;
  return quorvel::c_boundary([&]() -> int32_t {
    if (!in) {
      quorvel::set_error("NULL input buffer");
      return -1;
    }
    if (!out || !out_len) {
      quorvel::set_error("NULL output pointer");
      return -1;
    }
    quorvel::run_options ro;
    if (quorvel::read_options(opt, quorvel::kModeAll, &ro) != 0) return -1;
    quorvel::run_input src;
    src.mem = in;
    src.mem_len = in_len;
    src.from_memory = true;
    // The result is collected in locals and copied to the caller's pointers only when the run
    // returns 0.
    char* block = nullptr;
    uint64_t len = 0;
    quorvel::output_target to;
    to.mem = &block;
    to.mem_len = &len;
    int32_t r = quorvel::flatten_run(src, to, ro);
    if (r == 0) {
      *out = block;
      *out_len = static_cast<size_t>(len);
    }
    return r;
  });
}

// Passing null is harmless, since std::free ignores it.
QUORVEL_API void quorvel_free(void* p) { std::free(p); }

}  // extern "C"
