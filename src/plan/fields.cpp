// Placeholder until this step is built: every function reports failure.
#include "plan/fields.h"
namespace quorvel {
int find_acroform(const char*, int64_t, const objvec*, int64_t, int64_t*, const char**, int64_t*, int64_t*) { return 0; }
int64_t count_field_leaves(const char*, int64_t, const objvec*, const char*, int64_t, int64_t) { return 0; }
}  // namespace quorvel
