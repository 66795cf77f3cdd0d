// Placeholder until this step is built: every function reports failure.
#include "plan/plan.h"
namespace quorvel {
int fl_plan(fl_state*) { return -1; }
}  // namespace quorvel
