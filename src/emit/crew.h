// The threads of the output check (verify.h), started once for all its
// steps and for what it gathers of the input before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

// Threads started once for all the steps of a check (starting a thread
// costs about as much as a step of the check on a piece of the file).
// run() calls task(i) for every i in [0, tasks) on them and on the calling
// thread, handed out in order as threads become free, and returns when all
// are done, as run_tasks() does; each task writes only what is its own.
// With one thread, or when no thread can be started, the calling thread
// does everything.
class crew {
 public:
  explicit crew(int32_t threads);
  ~crew();
  crew(const crew&) = delete;
  crew& operator=(const crew&) = delete;

  template <class F>
  void run(size_t tasks, F&& f) {
    run_job(
        tasks, [](size_t i, void* ctx) { (*static_cast<F*>(ctx))(i); },
        const_cast<void*>(static_cast<const void*>(&f)));
  }

 private:
  void run_job(size_t tasks, void (*task)(size_t, void*), void* ctx);
  void work();
  void drain();

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  uint64_t job_ = 0;  // counts the jobs handed out
  bool stop_ = false;
  size_t busy_ = 0;  // workers not yet done with the job
  std::atomic<size_t> next_{0};
  size_t tasks_ = 0;
  void (*task_)(size_t, void*) = nullptr;
  void* ctx_ = nullptr;
};

}  // namespace quorvel
