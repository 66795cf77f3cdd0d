// The end of the output file: where its objects are, and the trailer that
// names the catalog and the information dictionary. A classic file gets a
// cross-reference table and a trailer dictionary; a file with object streams
// gets a cross-reference stream, which alone can point into them.
#pragma once

#include <cstdint>
#include <functional>

#include "emit/object_table.h"
#include "syntax/buf.h"

namespace quorvel {

struct trailer_fields {
  int64_t root;      // the catalog's number
  int64_t root_gen;  // ... and generation
  int64_t info;      // the information dictionary's number, 0: none
  int64_t info_gen;
};

// Appends «xref», one 20-byte entry per number up to t.highest() (numbers
// not written are free entries, not chained), the trailer dictionary,
// «startxref» and «%%EOF». flush is called now and then, so that a long table
// is handed on in pieces.
void write_xref_table(buf* out, const object_table& t, const trailer_fields& tr,
                      const std::function<void()>& flush);

// Appends the cross-reference stream as object t.highest() + 1, with the
// trailer's entries in its dictionary, then «startxref» and «%%EOF». False
// when its data cannot be compressed.
bool write_xref_stream(buf* out, object_table* t, const trailer_fields& tr);

}  // namespace quorvel
