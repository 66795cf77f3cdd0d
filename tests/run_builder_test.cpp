// The runs built ahead of the writer: every run is built once and taken in
// order, whether the system gives all the threads asked for, some, or none.
#include "emit/run_builder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "support/sanitizers.h"

namespace {

// The sanitizers reserve far more address space than a limit on it allows.
constexpr bool kCanLimitAddressSpace = !qtest::kAddressSanitizer && !qtest::kThreadSanitizer;

// Takes `count` items through a builder as the writer does, and checks that
// each slot held exactly its run's items when taken. Returns false on the
// first item that was not built as it should have been.
bool take_all(size_t count, int32_t threads) {
  quorvel::run_builder rb(count, threads, 1);
  if (!rb.threaded()) return false;
  std::vector<std::vector<size_t>> slots(rb.slots());
  std::mutex m;
  std::vector<int> built(count, 0);
  rb.start([&](size_t first, size_t last, size_t slot) {
    slots[slot].clear();
    for (size_t i = first; i < last; i++) slots[slot].push_back(i);
    std::lock_guard<std::mutex> lock(m);
    for (size_t i = first; i < last; i++) built[i]++;
  });
  for (size_t i = 0; i < count; i++) {
    if (rb.starts_run(i)) rb.wait(i);
    const std::vector<size_t>& s = slots[rb.slot_of(i)];
    const size_t k = i % rb.run_len();
    if (k >= s.size() || s[k] != i) return false;
    if (rb.ends_run(i)) rb.release(i);
  }
  for (int b : built)
    if (b != 1) return false;
  return true;
}

TEST(RunBuilder, EveryRunIsBuiltOnceAndTakenInOrder) {
  for (size_t count : {2u, 17u, 500u, 5000u})
    for (int32_t threads : {2, 3, 8})
      EXPECT_TRUE(take_all(count, threads)) << count << " " << threads;
}

TEST(RunBuilder, NoThreadToBeHadBuildsOnTheCallersThread) {
  if (!kCanLimitAddressSpace) GTEST_SKIP() << "the sanitizers need the address space";
  // In a child process whose address space has no room for another thread's
  // stack, the builder gets no new thread (at most a few whose stacks the
  // process kept from threads it joined before); it must still deliver every
  // run, with the workers it has or with none.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Address space in use now, from /proc/self/statm (in pages).
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages == 0) _exit(3);
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                        (rlim_t{2} << 20);  // a little heap, no 8 MiB thread stack
    struct rlimit lim = {room, room};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    _exit(take_all(300, 64) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
