// The new contents of the pages built on several threads, ahead of the
// writer, which takes them in page order: the output is the same bytes as a
// run on one thread. Pages are independent once the plan exists; only their
// decoding and drawing run in parallel, never the writing. Pages go to the
// threads in runs, so that a document of many small pages does not spend
// its time handing pages over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emit/page_rewrite.h"
#include "emit/run_builder.h"
#include "emit/writer.h"
#include "plan/geometry.h"

namespace quorvel {

class page_builder {
 public:
  // Builds the contents of `pages` (page indexes, in writing order) for w.
  // threads: 1 builds each page when it is taken; 0 chooses by the machine
  // and the document (one small document never pays for threads); N uses at
  // most N.
  page_builder(writer* w, std::vector<int64_t> pages, int32_t threads);
  page_builder(const page_builder&) = delete;
  page_builder& operator=(const page_builder&) = delete;

  // The content of the i-th page of the list (taken in order), waiting for
  // it when needed. Warnings its building raised on another thread are added
  // on this one. Null when building it ran out of memory.
  page_content* take(size_t i);
  // Gives the i-th page's storage back once it is written.
  void done(size_t i);

 private:
  // One run of pages, built by one thread.
  struct run {
    std::vector<std::unique_ptr<page_content>> pcs;
    std::string warnings;
    bool oom = false;
    geometry_scratch scratch;  // for the thread building the run, kept between runs
  };
  void build_run(size_t first, size_t last, run* into);

  writer* w_;
  std::vector<int64_t> pages_;
  std::vector<run> runs_;                 // one per slot of the builder
  std::unique_ptr<page_content> single_;  // without threads
  geometry_scratch single_scratch_;       // ...and its scratch
  run_builder runs_ahead_;                // last: its workers stop before the runs go
};

}  // namespace quorvel
