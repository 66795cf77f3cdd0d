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
  char what[160];  // what exceeded it first ("" while nothing has)
};

inline uint64_t budget_for_input(uint64_t input_size) {
  return input_size * kBudgetPerInputByte + kBudgetBase;
}

// Takes n bytes from the budget. False (nothing taken) when that would pass
// the limit.
inline bool budget_take(mem_budget* b, uint64_t n) {
  if (b->limit && (n > b->limit || b->used > b->limit - n)) return false;
  b->used += n;
  if (b->used > b->peak) b->peak = b->used;
  return true;
}

// Gives back n bytes taken before.
inline void budget_give(mem_budget* b, uint64_t n) { b->used = n < b->used ? b->used - n : 0; }

// Records what passed the budget (the first report stays), by the printf
// rules, for the message "input needs more memory than allowed: <what>".
void budget_exceeded(mem_budget* b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quorvel
