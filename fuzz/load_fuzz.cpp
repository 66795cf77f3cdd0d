// Fuzz target: the loader and both counts on arbitrary bytes, taken from
// memory (doc_load_bytes) so that every run exercises the scan, the trailer
// reading, object streams and the page tree without touching the disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/count.h"
#include "doc/doc.h"
#include "doc/load.h"

namespace {
volatile unsigned g_sink;  // keeps the member reads from being optimised away
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  char* bytes = static_cast<char*>(std::malloc(size));
  if (!bytes) return 0;
  std::memcpy(bytes, data, size);
  quorvel::doc d{};
  // The document owns the bytes from here on, whatever the result.
  if (quorvel::doc_load_bytes(&d, bytes, static_cast<int64_t>(size), "fuzz.pdf") == 0) {
    // Every page named in the list is an indexed page object.
    for (uint32_t i = 0; i < d.pages.count; i++)
      if (!quorvel::obj_lookup(&d.obj_index, d.pages.items[i].page_num)) std::abort();
    // Member texts lie inside the document's arena blocks: reading them
    // whole must be clean under the address sanitizer.
    unsigned sum = 0;
    for (uint32_t i = 0; i < d.obj_index.count; i++) {
      const quorvel::obj_entry& e = d.obj_index.items[i];
      if (e.num() < 1 || e.num() > d.max_obj) std::abort();
      if (e.in_objstm())
        for (int64_t k = 0; k < e.text_len(); k++) sum += static_cast<unsigned char>(e.text()[k]);
    }
    g_sink = g_sink + sum;
    (void)quorvel::doc_field_count(&d);
    (void)quorvel::doc_annotation_count(&d);
  }
  quorvel::doc_free(&d);
  return 0;
}
