// The content of stream objects of a loaded document: their data as stored,
// or inflated when the dictionary names FlateDecode.
#pragma once

#include <cstdint>

#include "doc/doc.h"
#include "syntax/buf.h"

namespace quorvel {

// The output pointer that makes inflate_decompress() measure the decoded size
// without writing anything.
inline unsigned char* const kInflateCountOnly = reinterpret_cast<unsigned char*>(UINTPTR_MAX);

// The integer held by object num, which a stream's indirect /Length names:
// the value after its header «num gen obj». The object must not be a stream
// and must have a header (a member of an object stream has none). -1 when
// the object is missing or holds no usable integer.
int64_t indirect_length(const doc& d, int64_t num);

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
