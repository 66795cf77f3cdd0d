// Stream syntax inside in-memory text: where the keyword "stream" follows a
// dictionary, and how long the dictionary says its data is.
#pragma once

#include <cstdint>

namespace quorvel {

// Position of the keyword "stream" that follows the dictionary opening at
// dict_pos (after its ">>" and whitespace); -1 when the dictionary does not
// close or the keyword does not follow.
int64_t dict_stream_kw(const char* t, int64_t len, int64_t dict_pos);

// Position of the keyword "stream" after the dictionary whose closing ">>"
// starts at close (its first '>'), whitespace passed; -1 when something else
// follows.
int64_t stream_kw_after(const char* t, int64_t len, int64_t close);

// Reads the first usable /Length in [start, end): *direct receives a direct
// length, *reference the object number of an indirect one «N G R». Both are
// -1 when none is found; at most one is set.
void parse_length(const char* t, int64_t len, int64_t start, int64_t end, int64_t* direct,
                  int64_t* reference);

}  // namespace quorvel
