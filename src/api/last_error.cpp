// The exports that manage the last-error text.
#include "quorvel.h"
#include "syntax/error.h"

extern "C" {

QUORVEL_API int32_t quorvel_init(void) {
  quorvel::clear_error();
  return 1;
}

QUORVEL_API void quorvel_cleanup(void) { quorvel::clear_error(); }

QUORVEL_API const char* quorvel_last_error(void) { return quorvel::g_err; }

}  // extern "C"
