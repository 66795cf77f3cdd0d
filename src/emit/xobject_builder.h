// The Form XObjects copied from stored appearances, built on several threads
// ahead of the writer, which takes them in record order: decoding an
// appearance and formatting its object run in parallel, the writing does
// not, so the output is the same bytes as on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emit/run_builder.h"
#include "emit/writer.h"
#include "plan/top_keys.h"
#include "syntax/buf.h"

namespace quorvel {

class xobject_builder {
 public:
  // Plans the records of w that copy a stored appearance (not shared with
  // an earlier record, not generated). threads as for run_builder: 1 builds
  // each one when it is written.
  xobject_builder(writer* w, int32_t threads);
  xobject_builder(const xobject_builder&) = delete;
  xobject_builder& operator=(const xobject_builder&) = delete;

  // Appends the Form XObject of record r to out, recording its offset, as
  // write_form_xobject() does; the planned records are to be written in
  // ascending order, each once. Warnings its building raised are added on
  // this thread. False when it failed (out of memory, or the budget, which
  // records why).
  bool write(int32_t r, buf* out, int64_t* offsets);

 private:
  // One record's object, built into its run's bytes.
  struct built {
    uint64_t start, end;  // its bytes in the run's buffer
    int64_t at;           // where its object starts there, -1 when nothing was written
    bool ok;
    std::string warnings;
  };
  struct run {
    scoped_buf bytes;
    std::vector<built> items;
    top_keys scratch;  // for the thread building the run, kept between runs
  };
  void build_run(size_t first, size_t last, run* into);

  writer* w_;
  std::vector<int32_t> recs_;    // the planned records, in writing order
  size_t next_ = 0;              // the next of them to write
  top_keys single_scratch_;      // without threads
  std::unique_ptr<run[]> runs_;  // one per slot of the builder
  run_builder runs_ahead_;       // last: its workers stop before the runs go
};

}  // namespace quorvel
