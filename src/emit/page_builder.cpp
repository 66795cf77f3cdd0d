#include "emit/page_builder.h"

#include <new>

namespace quorvel {

namespace {

// Below this many pages to build, threads cost more than they save.
constexpr size_t kMinPagesForThreads = 64;
// Pages per run at most: a page's content (its own, decoded, and the
// drawings) can be tens of kilobytes, and a window of runs waits for the
// writer, which on a long document is still copying the input objects.
constexpr size_t kMaxPagesPerRun = 8;

}  // namespace

page_builder::page_builder(writer* w, std::vector<int64_t> pages, int32_t threads)
    : w_(w),
      pages_(std::move(pages)),
      runs_ahead_(pages_.size(), threads, kMinPagesForThreads, kMaxPagesPerRun) {
  if (!runs_ahead_.threaded()) return;  // built on the caller's thread, when taken
  // The object index answers lookups from a table built on first use: it is
  // built now, before threads read it.
  obj_lookup(&w->d->obj_index, 0);
  runs_.resize(runs_ahead_.slots());
  runs_ahead_.start(
      [this](size_t first, size_t last, size_t slot) { build_run(first, last, &runs_[slot]); });
}

void page_builder::build_run(size_t first, size_t last, run* into) {
  into->pcs.clear();
  try {
    for (size_t i = first; i < last; i++) {
      into->pcs.emplace_back(new page_content);
      build_page_content(w_, pages_[i], into->pcs.back().get(), &into->scratch);
    }
  } catch (const std::bad_alloc&) {
    into->oom = true;
  }
  // Warnings land in this thread's list: they travel with the run.
  into->warnings = take_thread_warnings();
}

page_content* page_builder::take(size_t i) {
  if (!runs_ahead_.threaded()) {
    single_.reset(new page_content);
    build_page_content(w_, pages_[i], single_.get(), &single_scratch_);
    return single_.get();
  }
  run& rn = runs_[runs_ahead_.slot_of(i)];
  if (runs_ahead_.starts_run(i)) {
    runs_ahead_.wait(i);
    add_thread_warnings(rn.warnings);
  }
  size_t k = i % runs_ahead_.run_len();
  if (rn.oom || k >= rn.pcs.size()) return nullptr;
  return rn.pcs[k].get();
}

void page_builder::done(size_t i) {
  if (!runs_ahead_.threaded()) {
    single_.reset();
    return;
  }
  run& rn = runs_[runs_ahead_.slot_of(i)];
  rn.pcs[i % runs_ahead_.run_len()].reset();  // the page's storage goes at once
  if (!runs_ahead_.ends_run(i)) return;
  rn.pcs.clear();
  rn.warnings.clear();
  rn.oom = false;
  runs_ahead_.release(i);
}

}  // namespace quorvel
