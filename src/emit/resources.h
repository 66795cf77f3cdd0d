// Page resource merging: the names a rewritten page's new content uses
// (/FlN form XObjects, /GSa, /FlF) are added to the resources the page uses,
// inline in its dictionary or through replacement texts (overrides) of the
// resource objects it refers to.
#pragma once

#include <cstdint>

#include "api/run_state.h"

namespace quorvel {

// Adds the (category, entry) pairs to the resources of the page whose input
// dictionary span is (span_text, span_end, span_start) and whose rewritten
// dictionary is page_text (owned; never null). Returns the page text to use
// from now on.
char* page_add_resources(fl_state* st, const char* data, int64_t size, const objvec* index,
                         char* page_text, const char* span_text, int64_t span_end,
                         int64_t span_start, const char* const* categories,
                         const char* const* entries, int count);

// Adds the pairs to one resource dictionary text (owned). Returns the
// extended text, or null when text was null or memory ran out.
char* res_merge(fl_state* st, const char* data, int64_t size, const objvec* index, char* text,
                const char* const* categories, const char* const* entries, int count);

// Records text (owned) as the replacement dictionary of object num. When num
// is listed already, the first text stays and this one is released.
void ov_add(fl_state* st, int64_t num, char* text);

// The listed replacement text of num, or null.
char* ov_find(const fl_state* st, int64_t num);

}  // namespace quorvel
