// Placeholder until this step is built: every function reports failure.
#include "plan/appearance.h"
namespace quorvel {
int64_t ap_state_ref(const char*, int64_t, int64_t, const char*) { return -1; }
int64_t pick_ap_from_dict(const char*, int64_t, int64_t, const char*) { return -1; }
}  // namespace quorvel
