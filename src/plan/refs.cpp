// Placeholder until this step is built: every function reports failure.
#include "plan/refs.h"
namespace quorvel {
int64_t collect_ref_list(const char*, int64_t, const objvec*, const char*, int64_t, int64_t, const char*, int64_t*, int64_t) { return -1; }
}  // namespace quorvel
