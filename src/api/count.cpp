// The counting exports: what a file holds, without writing anything.
#include "api/count.h"

#include <cstdint>

#include "api/boundary.h"
#include "api/error.h"
#include "doc/doc.h"
#include "doc/load.h"
#include "plan/fields.h"
#include "plan/refs.h"
#include "quorvel.h"

namespace quorvel {

int64_t doc_field_count(const doc* d) {
  int64_t obj = -1;
  const char* text = nullptr;
  int64_t end = 0, start = 0;
  if (!find_acroform(d->data, d->size, &d->obj_index, d->root_obj, &obj, &text, &end, &start))
    return 0;
  return count_field_leaves(d->data, d->size, &d->obj_index, text, end, start);
}

int64_t doc_annotation_count(const doc* d) {
  int64_t refs[512];
  int64_t total = 0;
  for (uint32_t i = 0; i < d->pages.count; i++) {
    const obj_entry* page = obj_lookup(&d->obj_index, d->pages.items[i].page_num);
    dict_span s;
    if (!page || !entry_span(d->data, d->size, page, &s)) continue;
    int64_t n = collect_ref_list(d->data, d->size, &d->obj_index, s.text, s.end, s.start,
                                 "Annots", refs, 512);
    for (int64_t k = 0; k < n; k++)
      if (obj_lookup(&d->obj_index, refs[k])) total++;
  }
  return total;
}

namespace {

// Owns a loaded document for the length of one count.
struct loaded_doc {
  doc d{};
  ~loaded_doc() { doc_free(&d); }
};

// A page listed many times in the page tree counts its annotations each
// time, so a small hostile file can hold more references than a 32-bit
// result can say; the count then stops at the largest value rather than
// wrapping into a negative number that reads as failure.
int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

int32_t field_count(const char* path) {
  loaded_doc ld;
  if (doc_load(path, &ld.d) != 0) return -1;
  int64_t count = doc_field_count(&ld.d);
  doc_free(&ld.d);
  clear_error();
  return clamp32(count);
}

int32_t annotation_count(const char* path) {
  loaded_doc ld;
  if (doc_load(path, &ld.d) != 0) return -1;
  int64_t count = doc_annotation_count(&ld.d);
  doc_free(&ld.d);
  clear_error();
  return clamp32(count);
}

}  // namespace
}  // namespace quorvel

extern "C" {

QUORVEL_API int32_t quorvel_field_count(const char* input_path) {
  return quorvel::c_boundary([&] { return quorvel::field_count(input_path); });
}

QUORVEL_API int32_t quorvel_annotation_count(const char* input_path) {
  return quorvel::c_boundary([&] { return quorvel::annotation_count(input_path); });
}

}  // extern "C"
