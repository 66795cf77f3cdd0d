// A run's memory budget: one limit, proportional to the input, on what the
// run holds besides the input itself whose size follows from what the
// file's data decodes to. Everything of that kind is taken from it while it
// is held, not only what is kept: a decoded object stream while its members
// are copied out, the copies and their index records for as long as the
// document lives; decoded page content and appearance streams (a
// decoder's limit is the room left, and the intermediate result a filter
// step reads counts with what the step writes); the joined page content that
// compact output compresses; and the output held in memory. A decode buffer
// grows to its measured size rather than by doubling past the room (see
// flate.h, limited_output.h).
//
// What that bounds: a run's peak resident memory stays within the input's
// size + the budget + the records of the file's own objects (40 bytes each)
// and of the flattened annotations (32 bytes each) + a fixed allowance of
// 64 MiB for the program, its threads, the output pieces on their way to the
// disk and buffers below 64 MiB while they grow. bench/memory_budget_bench
// measures it. A hostile file that decodes to gigabytes fails with a
// message instead of exhausting the machine; real files stay far below it.
#pragma once

#include <cstdint>

namespace quorvel {

// 64 bytes per input byte, plus 256 MiB.
constexpr uint64_t kBudgetPerInputByte = 64;
constexpr uint64_t kBudgetBase = uint64_t{256} << 20;

// Zero-filled, a budget has no limit (until the input is known).
struct mem_budget {
  uint64_t limit;  // 0: no limit
  uint64_t used;
  uint64_t peak;
  char what[160];    // what exceeded it first ("" while nothing has)
  int32_t reported;  // set by the first report (what[] then belongs to it)
};

inline uint64_t budget_for_input(uint64_t input_size) {
  return input_size * kBudgetPerInputByte + kBudgetBase;
}

// Takes n bytes from the budget. False (nothing taken) when that would pass
// the limit. Safe to call from several threads at once (the writer builds
// pages on several threads).
inline bool budget_take(mem_budget* b, uint64_t n) {
  uint64_t used = __atomic_load_n(&b->used, __ATOMIC_RELAXED);
  for (;;) {
    if (b->limit && (n > b->limit || used > b->limit - n)) return false;
    if (__atomic_compare_exchange_n(&b->used, &used, used + n, true, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED))
      break;
  }
  uint64_t now = used + n;
  uint64_t peak = __atomic_load_n(&b->peak, __ATOMIC_RELAXED);
  while (now > peak && !__atomic_compare_exchange_n(&b->peak, &peak, now, true, __ATOMIC_RELAXED,
                                                    __ATOMIC_RELAXED)) {
  }
  return true;
}

// Gives back n bytes taken before.
inline void budget_give(mem_budget* b, uint64_t n) {
  uint64_t used = __atomic_load_n(&b->used, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(&b->used, &used, n < used ? used - n : 0, true,
                                      __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
}

// What is left of the budget (at least 1 while it has a limit); 0 when it
// has none.
inline uint64_t budget_room(const mem_budget* b) {
  if (!b->limit) return 0;
  uint64_t used = __atomic_load_n(&b->used, __ATOMIC_RELAXED);
  return b->limit > used ? b->limit - used : 1;
}

// Records what passed the budget (the first report stays), by the printf
// rules, for the message "input needs more memory than allowed: <what>".
// Safe to call from several threads at once.
void budget_exceeded(mem_budget* b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quorvel
