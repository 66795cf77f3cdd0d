// Fuzz target: the object index built in pieces on threads must be the index
// built on one thread, entry for entry, for any bytes. The first two bytes
// choose the sizes of the pieces (file bytes, index entries); the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "doc/doc.h"
#include "doc/load.h"
#include "support/toolkit_support.h"

namespace {

bool index_of(const uint8_t* data, size_t size, const quorvel::index_work& w, quorvel::doc* d) {
  *d = quorvel::doc{};
  d->data = static_cast<char*>(std::malloc(size));
  if (!d->data) return false;
  std::memcpy(d->data, data, size);
  d->size = static_cast<int64_t>(size);
  quorvel::build_object_index(d, "fuzz.pdf", w);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  quorvel::index_work split;
  split.threads = 3;
  split.chunk_bytes = 1 + data[0] % 64;
  split.chunk_entries = 1 + data[1] % 16;
  quorvel::doc one, many;
  const bool a = index_of(data + 2, size - 2, quorvel::index_work{}, &one);
  const bool b = a && index_of(data + 2, size - 2, split, &many);
  if (a && b) {
    const quorvel::objvec& x = one.obj_index;
    const quorvel::objvec& y = many.obj_index;
    if (x.count != y.count || one.max_obj != many.max_obj || x.unfit_num != y.unfit_num)
      std::abort();
    for (uint32_t i = 0; i < x.count; i++)
      if (!qtest::same_entry(x.items[i], y.items[i])) std::abort();
  }
  quorvel::doc_free(&one);
  if (b) quorvel::doc_free(&many);
  return 0;
}
