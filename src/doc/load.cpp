// Placeholder until this step is built: every function reports failure.
#include "doc/load.h"
#include "api/error.h"
namespace quorvel {
int doc_load(const char* path, doc* d) { *d = doc{}; (void)path; set_error("not built yet"); return -1; }
int doc_load_bytes(doc* d, char* data, int64_t size, const char*) { *d = doc{}; d->data = data; d->size = size; set_error("not built yet"); return -1; }
void read_trailer_info(doc*) {}
}  // namespace quorvel
