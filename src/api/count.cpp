// The counting exports: what a file holds, without writing anything.
#include "api/count.h"

#include <cstdint>
#include <cstdlib>

#include "api/boundary.h"
#include "api/options.h"
#include "doc/doc.h"
#include "doc/load.h"
#include "plan/fields.h"
#include "plan/refs.h"
#include "quorvel.h"
#include "syntax/error.h"
#include "syntax/warn.h"

namespace quorvel {

int64_t doc_field_count(const doc* d) {
  form_loc form;
  if (!find_acroform(*d, &form)) return 0;
  return count_field_leaves(*d, form);
}

namespace {

// The annotation references of one page that name an indexed object.
int64_t page_annotation_count(const doc* d, const obj_entry* page) {
  dict_span s;
  if (!entry_span(d->data, d->size, page, &s)) return 0;
  int64_t refs[512];
  int64_t n = collect_ref_list(*d, s, "Annots", refs, 512);
  int64_t count = 0;
  for (int64_t k = 0; k < n; k++)
    if (obj_lookup(&d->obj_index, refs[k])) count++;
  return count;
}

}  // namespace

int64_t doc_annotation_count(const doc* d) {
  // A page object may be listed many times in the page tree, and counts each
  // time; its count is worked out once (per index position).
  const uint32_t n = d->obj_index.count;
  auto* memo = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * (size_t{n} + 1)));
  if (memo)
    for (uint32_t i = 0; i < n; i++) memo[i] = -1;
  int64_t total = 0;
  for (uint32_t i = 0; i < d->pages.count; i++) {
    int64_t pos = obj_lookup_pos(&d->obj_index, d->pages.items[i].page_num);
    if (pos < 0) continue;
    const obj_entry* page = &d->obj_index.items[pos];
    if (!memo) {
      total += page_annotation_count(d, page);
      continue;
    }
    if (memo[pos] < 0) memo[pos] = page_annotation_count(d, page);
    total += memo[pos];
  }
  std::free(memo);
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

int32_t both_counts(const char* path, const quorvel_options* opt, int32_t* fields,
                    int32_t* annotations) {
  run_options ro;
  if (read_options(opt, kModeAll, &ro) != 0) return -1;
  clear_warnings();
  load_options lo;
  lo.password = ro.password.c_str();
  lo.threads = ro.threads;
  loaded_doc ld;
  if (doc_load(path, &ld.d, lo) != 0) return -1;
  int32_t f = clamp32(doc_field_count(&ld.d));
  int32_t a = clamp32(doc_annotation_count(&ld.d));
  if (fields) *fields = f;
  if (annotations) *annotations = a;
  clear_error();
  return 0;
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

QUORVEL_API int32_t quorvel_count(const char* input_path, const quorvel_options* opt,
                                  int32_t* fields, int32_t* annotations) {
  return quorvel::c_boundary(
      [&] { return quorvel::both_counts(input_path, opt, fields, annotations); });
}

}  // extern "C"
