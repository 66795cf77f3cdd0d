// The exports that manage the last-error and warning texts, and the
// runtime version.
#include "quorvel.h"
#include "syntax/error.h"
#include "syntax/warn.h"

extern "C" {

QUORVEL_API int32_t quorvel_init(void) {
  quorvel::clear_error();
  return 1;
}

QUORVEL_API void quorvel_cleanup(void) { quorvel::clear_error(); }

QUORVEL_API const char* quorvel_last_error(void) { return quorvel::g_err; }

QUORVEL_API const char* quorvel_last_warnings(int32_t* count) {
  if (count) *count = quorvel::warning_count();
  return quorvel::warnings_text();
}

QUORVEL_API const char* quorvel_version(void) { return QUORVEL_VERSION_STRING; }

}  // extern "C"
