// The output convention of the text layer's decoders, after snprintf: every
// item is counted, only those that fit the caller's array are stored, so a
// caller can measure with cap 0 and a short array never overflows.
#pragma once

#include <cstddef>

namespace quorvel {

template <typename T>
struct txt_sink {
  T* out;
  size_t cap;
  size_t count = 0;
  void put(T v) {
    if (count < cap) out[count] = v;
    count++;
  }
};

}  // namespace quorvel
