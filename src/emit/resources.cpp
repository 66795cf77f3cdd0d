// Placeholder until this step is built: every function reports failure.
#include "emit/resources.h"
namespace quorvel {
char* page_add_resources(fl_state*, const char*, int64_t, const objvec*, char* page_text, const char*, int64_t, int64_t, const char* const*, const char* const*, int) { return page_text; }
char* res_merge(fl_state*, const char*, int64_t, const objvec*, char* text, const char* const*, const char* const*, int) { return text; }
void ov_add(fl_state*, int64_t, char*) {}
char* ov_find(const fl_state*, int64_t) { return nullptr; }
}  // namespace quorvel
