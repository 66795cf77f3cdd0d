/*
 * Hands numbered tasks to threads that stay alive between jobs. run_job() publishes a job under
 * m_, the workers and the caller draw numbers from next_, and the caller returns once busy_ is 0.
 * Jobs must come one at a time.
 */
#include "emit/crew.h"

namespace quorvel {

crew::crew(int32_t threads) {
  // No exception leaves the check: a thread that cannot be had leaves its
  // share to the others.
  try {
    workers_.reserve(threads > 1 ? static_cast<size_t>(threads - 1) : 0);
    for (int32_t k = 1; k < threads; k++) workers_.emplace_back([this] { work(); });
  } catch (...) {
  }
}

crew::~crew() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& w : workers_) w.join();
}

void crew::drain() {
  for (size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_;) task_(i, ctx_);
}

void crew::work() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_);
      // A worker first waiting after job 1 was published still takes it, since 1 differs from
      // seen.
      wake_.wait(lock, [&] { return stop_ || job_ != seen; });
      if (stop_) return;
      seen = job_;
    }
    drain();
    std::lock_guard<std::mutex> lock(m_);
    if (--busy_ == 0) done_.notify_one();
  }
}

void crew::run_job(size_t tasks, void (*task)(size_t, void*), void* ctx) {
  if (workers_.empty() || tasks <= 1) {
    for (size_t i = 0; i < tasks; i++) task(i, ctx);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    tasks_ = tasks;
    task_ = task;
    ctx_ = ctx;
    next_.store(0, std::memory_order_relaxed);
    // Counts workers that get no task too, so none still reads tasks_ or ctx_ when the next job
    // replaces them.
    busy_ = workers_.size();
    job_++;
  }
  wake_.notify_all();
  drain();
  std::unique_lock<std::mutex> lock(m_);
  done_.wait(lock, [&] { return busy_ == 0; });
}

}  // namespace quorvel
