// Packing of the output's plain objects into object streams: every object
// that is not a stream and has generation 0 is moved, as it is written, from
// the output into the object stream being filled, and each full object stream
// is written as one compressed stream. Only the cross-reference stream then
// says where the members are (see xref.h).
#pragma once

#include <cstdint>
#include <string>

#include "emit/object_table.h"
#include "emit/renumber.h"
#include "syntax/buf.h"

namespace quorvel {

struct objstm_packer {
  object_table* table = nullptr;
  const renumbering* renum = nullptr;  // the output's numbers, when renumbered
  int64_t next_num = 0;                // the number the next object stream gets
  int64_t current = 0;                 // the number of the stream being filled, 0: none
  uint32_t members = 0;
  std::string offsets;  // «num offset » pairs of the members so far
  std::string bodies;   // their values, one after the other
  bool failed = false;
};

// A packer whose streams are numbered from first_num up, recorded in *t.
objstm_packer objstm_start(object_table* t, int64_t first_num);

// Moves object num, which must be the last thing written to out (its whole
// «num 0 obj … endobj»), into the stream being filled, and writes that
// stream to out when it is full. An object the buffer no longer holds whole
// stays where it is.
void objstm_take(objstm_packer* p, buf* out, int64_t num);

// Writes the stream being filled, if any.
void objstm_finish(objstm_packer* p, buf* out);

}  // namespace quorvel
