// Output assembly: the whole new PDF 1.4 file built in one buffer and written
// to the output path.
#pragma once

#include <cstdint>

#include "api/run_state.h"

namespace quorvel {

// Writes the flattened file of a planned run to path. Returns 0 (the
// last-error text emptied) or -1 with the message set.
int fl_emit(fl_state* st, const char* path);

}  // namespace quorvel
