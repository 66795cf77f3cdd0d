// Placeholder until this step is built: every function reports failure.
#include "emit/emit.h"
#include "api/error.h"
namespace quorvel {
int fl_emit(fl_state*, const char*) { set_error("not built yet"); return -1; }
}  // namespace quorvel
