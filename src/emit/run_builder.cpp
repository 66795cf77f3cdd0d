#include "emit/run_builder.h"

#include <algorithm>
#include <sstream>
#include <system_error>

#include "doc/workers.h"
#include "syntax/warn.h"

namespace quorvel {

namespace {

// Threads chosen by the machine: at most this many.
constexpr unsigned kMaxAutoThreads = 8;
// Items per run: enough that handing a run over costs little against
// building it, few enough that every thread gets several runs (a run is
// about a 32nd of a thread's share). Everything built ahead is held until
// the writer takes it: a page's content can be tens of kilobytes, so runs
// are short and the window has one slot more than there are threads.
constexpr size_t kMinRun = 4;
constexpr size_t kRunsPerThread = 32;

}  // namespace

std::string take_thread_warnings() {
  if (warning_count() == 0) return std::string();
  std::string text = warnings_text();
  clear_warnings();
  return text;
}

void add_thread_warnings(const std::string& text) {
  if (text.empty()) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) add_warning("%s", line.c_str());
}

unsigned builder_threads(int32_t threads, size_t count, size_t min_items) {
  unsigned n = threads > 0 ? static_cast<unsigned>(threads)
                           : std::min(kMaxAutoThreads, std::thread::hardware_concurrency());
  if (threads == 0 && count < min_items) n = 1;
  if (n > count) n = static_cast<unsigned>(count);
  return n > 1 ? n : 1;
}

void for_parts(size_t count, unsigned parts,
               const std::function<void(size_t first, size_t last, unsigned k)>& part) {
  if (parts < 1) parts = 1;
  run_tasks(static_cast<int32_t>(parts), parts, [&](size_t k) {
    part(count * k / parts, count * (k + 1) / parts, static_cast<unsigned>(k));
  });
}

run_builder::run_builder(size_t count, int32_t threads, size_t min_items, size_t max_run)
    : count_(count) {
  unsigned n = builder_threads(threads, count, min_items);
  if (n <= 1 || count < 2) return;
  run_len_ = std::clamp<size_t>(count / (kRunsPerThread * n), kMinRun, std::max(kMinRun, max_run));
  runs_ = (count + run_len_ - 1) / run_len_;
  threads_ = static_cast<unsigned>(std::min<size_t>(n, runs_));
  slots_ = std::min<size_t>(runs_, threads_ + 1);
  ready_.assign(slots_, 0);
}

run_builder::~run_builder() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  space_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void run_builder::start(build_fn build) {
  build_ = std::move(build);
  workers_.reserve(threads_);
  // A thread the system refuses leaves its share to those that started; with
  // none at all, wait() builds each run on the caller's thread.
  for (unsigned t = 0; t < threads_; t++) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

void run_builder::work() {
  for (;;) {
    size_t r;
    {
      std::unique_lock<std::mutex> lock(m_);
      space_cv_.wait(
          lock, [&] { return stop_ || next_run_ >= runs_ || next_run_ < done_runs_ + slots_; });
      if (stop_ || next_run_ >= runs_) return;
      r = next_run_++;
    }
    const size_t first = r * run_len_;
    build_(first, std::min(count_, first + run_len_), r % slots_);
    {
      std::lock_guard<std::mutex> lock(m_);
      ready_[r % slots_] = 1;
    }
    ready_cv_.notify_all();
  }
}

void run_builder::wait(size_t i) {
  const size_t slot = slot_of(i);
  if (workers_.empty()) {
    // Runs are taken in order, so run i / run_len_ is the next one to build.
    const size_t r = i / run_len_;
    next_run_ = r + 1;
    build_(r * run_len_, std::min(count_, (r + 1) * run_len_), slot);
    return;
  }
  std::unique_lock<std::mutex> lock(m_);
  ready_cv_.wait(lock, [&] { return ready_[slot] != 0; });
}

void run_builder::release(size_t i) {
  {
    std::lock_guard<std::mutex> lock(m_);
    ready_[slot_of(i)] = 0;
    done_runs_++;
  }
  space_cv_.notify_all();
}

}  // namespace quorvel
