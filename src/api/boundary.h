// The C boundary: every exported function that can fail runs its body through
// c_boundary(), so that no C++ exception ever reaches a C caller. The library
// itself does not throw, but the standard containers it uses may report
// allocation failure with std::bad_alloc.
#pragma once

#include <cstdint>
#include <new>

#include "syntax/error.h"

namespace quorvel {

template <class Body>
int32_t c_boundary(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    set_error("out of memory");
  } catch (...) {
    set_error("internal error");
  }
  return -1;
}

}  // namespace quorvel
