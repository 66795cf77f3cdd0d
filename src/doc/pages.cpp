// Placeholder until this step is built: every function reports failure.
#include "doc/load.h"
namespace quorvel {
int resolve_catalog_and_pages(doc*) { return -1; }
int64_t resolve_pages(const char*, int64_t, const objvec*, int64_t, int64_t, pagevec*, uint8_t*) { return -1; }
int64_t parse_kids(const char*, int64_t, const obj_entry*, const char*, int64_t, int64_t*, int64_t) { return -1; }
}  // namespace quorvel
