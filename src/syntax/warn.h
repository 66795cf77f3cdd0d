// The warnings of a run: what the library repaired or could not find while
// it still produced a result (a page the page tree announces but that
// cannot be reached, a referenced object that is missing). Like the
// last-error text they belong to the calling thread; a run clears them when
// it starts, and callers read them with quorvel_last_warnings().
#pragma once

#include <cstdint>

namespace quorvel {

// Adds one warning line, formatted by the printf rules. After 100 lines
// further warnings are only counted, and the text ends with a line saying
// how many more there were.
void add_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Forgets the warnings of the calling thread.
void clear_warnings();

// The calling thread's warnings, one per line ("" when none), and their
// number.
const char* warnings_text();
int32_t warning_count();

}  // namespace quorvel
