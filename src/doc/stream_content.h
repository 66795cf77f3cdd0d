// The content of stream objects of a loaded document: their data with every
// filter of their /Filter chain undone (with the /DecodeParms each names),
// within a limit set by the run's memory budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doc/doc.h"
#include "inflate/filter_chain.h"

namespace quorvel {

// The output pointer that makes inflate_decompress() measure the decoded size
// without writing anything.
inline unsigned char* const kInflateCountOnly = reinterpret_cast<unsigned char*>(UINTPTR_MAX);

// The integer held by object num, which a stream's indirect /Length names:
// the value after its header «num gen obj». The object must not be a stream
// and must have a header (a member of an object stream has none). -1 when
// the object is missing or holds no usable integer.
int64_t indirect_length(const doc& d, int64_t num);

// Reads the /Filter chain of stream entry e (a name or an array of names,
// each possibly through one reference) with the /DecodeParms of each (a
// dictionary, null, or an array of them, references followed once) into
// *steps, in order. False when the chain cannot be read (a value of the
// wrong kind): such a stream must not be taken for decoded. No /Filter: an
// empty chain. /Crypt steps are left out (the data is plain by then).
bool stream_filters(const doc& d, const obj_entry* e, std::vector<filter_step>* steps);

// How reading a stream's content came out.
enum class content_status {
  ok,           // the whole content
  partial,      // the data ended early or was damaged: what decoded before is there
  none,         // not a stream, empty, or nothing decodes
  unsupported,  // a filter this library does not decode: `data` is the stored bytes
  over_budget,  // the content would pass the limit: nothing
};

struct stream_content {
  const char* data = nullptr;  // the content: into the file (no filters) or into `decoded`
  int64_t len = 0;
  content_status status = content_status::none;
  std::string decoded;  // owns decoded content
};

// The content of stream entry e, decoded by its filter chain; at most
// `limit` bytes of decoded content (0: no limit). A stream without filters
// is a slice of the file bytes, valid while the document lives. Reusing one
// stream_content for many streams reuses its storage.
void decoded_stream(const doc& d, const obj_entry* e, uint64_t limit, stream_content* out);

}  // namespace quorvel
