#include "emit/page_builder.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "syntax/warn.h"

namespace quorvel {

namespace {

// Below this many pages to build, threads cost more than they save.
constexpr size_t kMinPagesForThreads = 64;
// Threads chosen by the machine: at most this many.
constexpr unsigned kMaxAutoThreads = 8;
// Pages per run: enough that handing a run over costs little against
// building it, few enough that every thread gets work.
constexpr size_t kMinRun = 16;
constexpr size_t kMaxRun = 256;

}  // namespace

page_builder::page_builder(writer* w, std::vector<int64_t> pages, int32_t threads)
    : w_(w), pages_(std::move(pages)) {
  unsigned n = threads > 0 ? static_cast<unsigned>(threads)
                           : std::min(kMaxAutoThreads, std::thread::hardware_concurrency());
  if (threads == 0 && pages_.size() < kMinPagesForThreads) n = 1;
  if (n <= 1 || pages_.size() < 2) return;  // built on the caller's thread, when taken
  run_len_ = std::clamp<size_t>(pages_.size() / (size_t{8} * n), kMinRun, kMaxRun);
  size_t nruns = (pages_.size() + run_len_ - 1) / run_len_;
  n = static_cast<unsigned>(std::min<size_t>(n, nruns));
  // The object index answers lookups from a table built on first use: it is
  // built now, before threads read it.
  obj_lookup(&w->d->obj_index, 0);
  runs_.resize(std::min<size_t>(nruns, size_t{2} * n));
  workers_.reserve(n);
  for (unsigned t = 0; t < n; t++) workers_.emplace_back([this] { work(); });
}

page_builder::~page_builder() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  space_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void page_builder::build_run(size_t r, run* into) {
  size_t first = r * run_len_, last = std::min(pages_.size(), first + run_len_);
  into->pcs.clear();
  try {
    for (size_t i = first; i < last; i++) {
      into->pcs.emplace_back(new page_content);
      build_page_content(w_, pages_[i], into->pcs.back().get());
    }
  } catch (const std::bad_alloc&) {
    into->oom = true;
  }
  // Warnings land in this thread's list: they travel with the run.
  into->warnings = warnings_text();
  clear_warnings();
}

void page_builder::work() {
  const size_t nruns = (pages_.size() + run_len_ - 1) / run_len_;
  for (;;) {
    size_t r;
    {
      std::unique_lock<std::mutex> lock(m_);
      space_cv_.wait(lock, [&] {
        return stop_ || next_run_ >= nruns || next_run_ < done_runs_ + runs_.size();
      });
      if (stop_ || next_run_ >= nruns) return;
      r = next_run_++;
    }
    run* into = &runs_[r % runs_.size()];
    build_run(r, into);
    {
      std::lock_guard<std::mutex> lock(m_);
      into->ready = true;
    }
    ready_cv_.notify_all();
  }
}

page_content* page_builder::take(size_t i) {
  if (workers_.empty()) {
    single_.reset(new page_content);
    build_page_content(w_, pages_[i], single_.get());
    return single_.get();
  }
  const size_t r = i / run_len_;
  run& rn = runs_[r % runs_.size()];
  if (i % run_len_ == 0) {
    std::unique_lock<std::mutex> lock(m_);
    ready_cv_.wait(lock, [&] { return rn.ready; });
    lock.unlock();
    std::istringstream lines(rn.warnings);
    std::string line;
    while (std::getline(lines, line))
      if (!line.empty()) add_warning("%s", line.c_str());
  }
  size_t k = i % run_len_;
  if (rn.oom || k >= rn.pcs.size()) return nullptr;
  return rn.pcs[k].get();
}

void page_builder::done(size_t i) {
  if (workers_.empty()) {
    single_.reset();
    return;
  }
  const size_t r = i / run_len_;
  run& rn = runs_[r % runs_.size()];
  rn.pcs[i % run_len_].reset();  // the page's storage goes at once
  bool last_of_run = (i + 1) % run_len_ == 0 || i + 1 == pages_.size();
  if (!last_of_run) return;
  rn.pcs.clear();
  rn.warnings.clear();
  rn.oom = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    rn.ready = false;
    done_runs_++;
  }
  space_cv_.notify_all();
}

}  // namespace quorvel
