// Work built on several threads ahead of a writer that takes it in order:
// the items (pages, Form XObjects) are cut into runs of consecutive items,
// each run built by one thread into one of a few slots, and the writer waits
// for a run only when it reaches it. Runs are built at most a window of
// slots ahead of the writer, so the memory held stays bounded; a run's slot
// is reused once the writer is done with it. Building never writes the
// output: the writer does, in item order, so the bytes are the same as on
// one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

// Warnings belong to the thread that raised them: what a worker raised while
// building is taken from its list, carried with the work, and added on the
// writer's thread when the work is written.
std::string take_thread_warnings();
void add_thread_warnings(const std::string& text);

// The threads to use for `count` items: threads (0: chosen by the machine,
// at most 8) capped by the items, and 1 when threads is 0 and there are
// fewer than min_items (a small document never pays for threads).
unsigned builder_threads(int32_t threads, size_t count, size_t min_items);

// Calls part(first, last, k) for the k-th of `parts` consecutive ranges that
// cover [0, count), on up to `parts` threads (the caller's among them; see
// run_tasks()), and returns once all are done. parts is at least 1.
void for_parts(size_t count, unsigned parts,
               const std::function<void(size_t first, size_t last, unsigned k)>& part);

class run_builder {
 public:
  // Builds run r (items [first, last)) into slot `slot`; called on a worker
  // thread, never twice at once for one slot.
  using build_fn = std::function<void(size_t first, size_t last, size_t slot)>;

  // Plans `count` items. threads: 1 builds nothing ahead (the caller builds
  // each item when it takes it); 0 chooses by the machine, and builds ahead
  // only from `min_items` items on (a small document never pays for
  // threads); N uses at most N. A run holds at most `max_run` items, so
  // that work whose items are large (a page's content) stays a small
  // window however long the document.
  run_builder(size_t count, int32_t threads, size_t min_items, size_t max_run = 256);
  ~run_builder();  // stops and joins the workers
  run_builder(const run_builder&) = delete;
  run_builder& operator=(const run_builder&) = delete;

  // Whether items are built ahead; when not, slots() is 0 and nothing else
  // below is to be called.
  bool threaded() const { return threads_ > 0; }
  size_t slots() const { return slots_; }
  size_t run_len() const { return run_len_; }
  size_t slot_of(size_t i) const { return (i / run_len_) % slots_; }
  bool starts_run(size_t i) const { return i % run_len_ == 0; }
  bool ends_run(size_t i) const { return (i + 1) % run_len_ == 0 || i + 1 == count_; }

  // Starts the workers, once the slots exist. When the system gives no
  // thread at all, every run is built by wait() on the caller's thread.
  void start(build_fn build);
  // Waits until the run of item i (the first of its run) is built.
  void wait(size_t i);
  // Gives the slot of item i's run (its last item) back for a later run.
  void release(size_t i);

 private:
  void work();

  size_t count_;
  unsigned threads_ = 0;
  size_t run_len_ = 1;
  size_t runs_ = 0;
  size_t slots_ = 0;
  build_fn build_;
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable ready_cv_, space_cv_;
  std::vector<char> ready_;  // per slot: its run is built
  size_t next_run_ = 0;      // the next run a worker takes
  size_t done_runs_ = 0;     // runs the writer gave back
  bool stop_ = false;
};

}  // namespace quorvel
