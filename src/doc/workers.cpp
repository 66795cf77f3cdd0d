#include "doc/workers.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace quorvel {

namespace {

// Past this the pieces are too many for another thread to gain anything on
// any machine's memory bandwidth.
constexpr int64_t kMaxLoadThreads = 64;

}  // namespace

int32_t load_threads(int32_t requested, int64_t bytes) {
  if (requested == 1) return 1;
  int64_t by_size = bytes / kLoadBytesPerThread;
  int64_t cap =
      requested > 1 ? requested : static_cast<int64_t>(std::thread::hardware_concurrency());
  if (cap > kMaxLoadThreads) cap = kMaxLoadThreads;
  return static_cast<int32_t>(std::max<int64_t>(1, std::min(cap, by_size)));
}

namespace {

struct task_queue {
  std::atomic<size_t> next{0};
  size_t tasks;
  void (*task)(size_t, void*);
  void* ctx;
};

void drain(task_queue* q) {
  for (size_t i; (i = q->next.fetch_add(1, std::memory_order_relaxed)) < q->tasks;)
    q->task(i, q->ctx);
}

}  // namespace

void run_tasks(int32_t threads, size_t tasks, void (*task)(size_t, void*), void* ctx) {
  task_queue q;
  q.tasks = tasks;
  q.task = task;
  q.ctx = ctx;
  const size_t extra = std::min<size_t>(threads > 1 ? static_cast<size_t>(threads - 1) : 0,
                                        tasks > 0 ? tasks - 1 : 0);
  std::vector<std::thread> workers;
  // No exception leaves the loader: a thread (or the list holding it) that
  // cannot be had leaves its share to the others.
  try {
    workers.reserve(extra);
    for (size_t k = 0; k < extra; k++) workers.emplace_back(drain, &q);
  } catch (...) {
  }
  drain(&q);
  for (std::thread& w : workers) w.join();
}

}  // namespace quorvel
