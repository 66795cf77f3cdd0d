// Where each object of the output lives: at an offset of the file, or as a
// member of one of the object streams the writer packs; and the generation it
// is written with. Copied objects keep their own generation, so that the
// references «N G R» of the input still name them; added objects use 0.
// Compact output, renumbered (renumber.h), writes every object with 0 and
// lists them under their new numbers at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "syntax/buf.h"

namespace quorvel {

struct object_table {
  std::vector<int64_t> offsets;  // -1: not written at an offset of its own
  std::vector<uint16_t> gens;
  // Only a table that packs object streams has these two (one entry per
  // number, like the others); elsewhere they stay empty, which saves 12
  // bytes per number on a run that holds everything else at once.
  std::vector<int64_t> stream_of;  // the object stream holding the object, 0: none
  std::vector<uint32_t> index_in;  // its index within that stream
  bool packed;
  object_table(int64_t n, bool with_streams) : packed(with_streams) { grow(n); }

  // Makes room for numbers up to n.
  void grow(int64_t n) {
    const size_t size = static_cast<size_t>(n) + 1;
    if (offsets.size() >= size) return;
    offsets.resize(size, -1);
    gens.resize(size, 0);
    if (!packed) return;
    stream_of.resize(size, 0);
    index_in.resize(size, 0);
  }
  int64_t highest() const { return static_cast<int64_t>(offsets.size()) - 1; }
  // The object stream holding number i (at most highest()), 0 for none.
  int64_t stream_holding(size_t i) const { return packed ? stream_of[i] : 0; }
  bool written(int64_t num) const {
    if (num < 1 || num > highest()) return false;
    const size_t i = static_cast<size_t>(num);
    return offsets[i] >= 0 || stream_holding(i) > 0;
  }
};

// Appends «num gen obj\n» (with the number `shown` instead when it is
// given: the object's number in a renumbered output), recording where it
// starts under num.
void begin_object(buf* out, object_table* t, int64_t num, int64_t gen, int64_t shown = 0);

}  // namespace quorvel
