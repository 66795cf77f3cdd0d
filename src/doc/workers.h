// Running the loader's independent pieces of work on several threads.
//
// The loader splits a step into tasks whose results do not depend on each
// other or on the order they run in; each task writes only its own slot, and
// the step then combines the slots in task order. So the result is the same
// whatever the number of threads, and one thread is simply the loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// Bytes of input per loading thread: a file below twice this is loaded on
// the calling thread alone, so a small document never starts a thread.
constexpr int64_t kLoadBytesPerThread = int64_t{4} << 20;

// The threads a load of `bytes` uses for a request: 1 for 1 (the calling
// thread only), at most N for N > 1, and for 0 what the machine offers;
// never more than one per kLoadBytesPerThread of input, nor more than 64.
// Always at least 1.
int32_t load_threads(int32_t requested, int64_t bytes);

// Calls task(i, ctx) for every i in [0, tasks), on up to `threads` threads
// (the calling thread among them), and returns when all are done. Tasks are
// handed out in order as threads become free. When a thread cannot be
// started, the ones that did (at least the calling thread) do the rest.
void run_tasks(int32_t threads, size_t tasks, void (*task)(size_t i, void* ctx), void* ctx);

// The same with any callable taking the task number.
template <class F>
void run_tasks(int32_t threads, size_t tasks, F&& f) {
  run_tasks(
      threads, tasks, [](size_t i, void* ctx) { (*static_cast<F*>(ctx))(i); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace quorvel
