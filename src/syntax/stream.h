// Access to stream objects inside the in-memory file: where the data starts,
// how long it claims to be, and its content (inflated when the dictionary
// names FlateDecode, as stored otherwise).
#pragma once

#include <cstdint>

#include "doc/doc.h"
#include "syntax/buf.h"

namespace quorvel {

// Position of the keyword "stream" that follows the dictionary opening at
// dict_pos (after its ">>" and whitespace); -1 when the dictionary does not
// close or the keyword does not follow.
int64_t dict_stream_kw(const char* t, int64_t len, int64_t dict_pos);

// Reads the first usable /Length in [start, end): *direct receives a direct
// length, *reference the object number of an indirect one «N G R». Both are
// -1 when none is found; at most one is set.
void parse_length(const char* t, int64_t len, int64_t start, int64_t end, int64_t* direct,
                  int64_t* reference);

// The content of the stream entry e: a slice of the file bytes (valid while
// the document lives) when it is stored unfiltered or with other filters, or
// the inflated bytes appended to *scratch (valid until scratch is next
// reserved or released) when its dictionary names FlateDecode. Sets *out_len
// and returns the first byte; null (out_len untouched) for a non-stream, an
// empty stream, a decoded size beyond what a buffer can hold, or data that
// fails to inflate.
const char* decoded_stream(const obj_entry* e, const char* file, int64_t file_len, buf* scratch,
                           int64_t* out_len);

}  // namespace quorvel
