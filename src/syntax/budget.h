// A run's memory budget: one limit, proportional to the input, on what the
// run holds besides the input itself — decoded object streams, decoded
// content and the output it has not yet handed on. A hostile file that
// decodes to gigabytes then fails with a message instead of exhausting the
// machine; real files stay far below it.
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
