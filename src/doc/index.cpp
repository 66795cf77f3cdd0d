// Placeholder until this step is built: every function reports failure.
#include "doc/load.h"
namespace quorvel {
int build_object_index(doc*, const char*) { return -1; }
}  // namespace quorvel
