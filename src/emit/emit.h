// Output assembly: the whole new PDF file (1.4, or 1.5 with object streams)
// built in pieces and handed to its destination.
#pragma once

#include "doc/doc.h"
#include "emit/output_file.h"
#include "plan/plan.h"

namespace quorvel {

// How the writer works.
struct emit_options {
  int32_t threads = 0;          // threads that build page contents: 0 chosen, 1 none
  bool compress = false;        // compact output (see writer::compress); false: the exact output
  bool object_streams = false;  // with compress: plain objects packed into object streams,
                                // a cross-reference stream, PDF 1.5
  bool verify = true;           // read the output back and check it before it is published
                                // (verify.h)
};

// Writes the flattened file of the planned document to its destination (a
// path or memory), in pieces as it is produced. The document's index is
// sorted by object number on the way. With opt.verify the output is checked
// before it is published, and the document's bytes and index are released
// once the output is built (the check reads the output alone; the caller
// still releases the document). Returns 0 (the last-error text emptied) or
// -1 with the message set; a file destination is then unchanged.
int fl_emit(doc* d, const flatten_plan* plan, const output_target& to,
            const emit_options& opt = emit_options{});

}  // namespace quorvel
