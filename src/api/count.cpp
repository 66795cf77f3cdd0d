// The counting exports: what a file holds, without writing anything.
#include <cstdint>

#include "api/boundary.h"
#include "api/error.h"
#include "doc/doc.h"
#include "doc/load.h"
#include "plan/fields.h"
#include "plan/refs.h"
#include "quorvel.h"

namespace quorvel {
namespace {

// Owns a loaded document for the length of one count.
struct loaded_doc {
  doc d{};
  ~loaded_doc() { doc_free(&d); }
};

int32_t field_count(const char* path) {
  loaded_doc ld;
  if (doc_load(path, &ld.d) != 0) return -1;
  int64_t obj = -1;
  const char* text = nullptr;
  int64_t end = 0, start = 0;
  int64_t count = 0;
  if (find_acroform(ld.d.data, ld.d.size, &ld.d.obj_index, ld.d.root_obj, &obj, &text, &end,
                    &start))
    count = count_field_leaves(ld.d.data, ld.d.size, &ld.d.obj_index, text, end, start);
  clear_error();
  return static_cast<int32_t>(count);
}

int32_t annotation_count(const char* path) {
  loaded_doc ld;
  if (doc_load(path, &ld.d) != 0) return -1;
  const doc& d = ld.d;
  int64_t refs[512];
  int64_t total = 0;
  for (uint32_t i = 0; i < d.pages.count; i++) {
    const obj_entry* page = obj_lookup(&d.obj_index, d.pages.items[i].page_num);
    dict_span s;
    if (!page || !entry_span(d.data, d.size, page, &s)) continue;
    int64_t n = collect_ref_list(d.data, d.size, &d.obj_index, s.text, s.end, s.start, "Annots",
                                 refs, 512);
    for (int64_t k = 0; k < n; k++)
      if (obj_lookup(&d.obj_index, refs[k])) total++;
  }
  clear_error();
  return static_cast<int32_t>(total);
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
