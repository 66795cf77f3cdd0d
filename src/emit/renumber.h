// Compact output numbers its objects anew: the objects it writes get the
// numbers 1, 2, 3, ... in the order they are written, every one with
// generation 0, so that the cross-reference section lists no number that is
// not written. The writer keeps working with the input's numbers (and those
// it gave the objects it adds); each object's text is renumbered in place
// just after it is written, which never makes it longer: new numbers are
// never larger than old ones, and «N G R» becomes «M 0 R» or «null».
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emit/object_table.h"
#include "syntax/buf.h"

namespace quorvel {

struct renumbering {
  // Old number -> new number, 0 for a number that is not written (a
  // reference to it becomes null). Held for every number of the output
  // until the run ends, so in 32 bits: the numbers a run writes stay far
  // below 2^32 (the loader reads object numbers below 2^23).
  std::vector<uint32_t> to;
  // Numbers past the table (the object streams, numbered as they fill)
  // follow the last new number in their own order.
  int64_t shift = 0;

  bool active() const { return !to.empty(); }
  int64_t map(int64_t old) const {
    if (old < 1) return 0;
    if (old < static_cast<int64_t>(to.size())) return to[static_cast<size_t>(old)];
    return old - shift;
  }
};

// The renumbering of numbers 1 .. written.size() - 1: those whose flag is set
// get 1, 2, ... in ascending order; numbers past them shift down to follow.
renumbering number_written(const std::vector<uint8_t>& written);

// Rewrites t[0, len) in place and returns its new length: every reference
// «N G R» (not inside strings, names or comments) becomes «M 0 R» with M =
// m.map(N), or «null» when M is 0; in the array of a /Contents or /Kids
// entry, where readers reject a null element, such a reference is left out
// instead. Rewriting stops at the keyword «stream»
// or «endobj»: what follows is stream data or another object, kept as it is
// (moved up over the bytes the rewrite saved).
size_t renumber_text(char* t, size_t len, const renumbering& m);

// Renumbers the object that starts at output position at (its «N G obj»
// header), still held by the buffer with everything after it: the header
// becomes «M 0 obj», its value (a stream's dictionary) is rewritten by
// renumber_text and the rest of the buffer moves up. Returns the bytes the
// buffer lost, or -1 (nothing changed) when the buffer no longer holds the
// object's start or its header cannot be read.
int64_t renumber_written_object(buf* out, uint64_t at, const renumbering& m);

// Turns *t into the object table of the renumbered output, in place: each
// written object's place under its new number, object streams named by
// their new numbers too. (New numbers never exceed old ones, so rows only
// move down and no second table is needed.)
void renumber_table(object_table* t, const renumbering& m);

}  // namespace quorvel
