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
//
// Where the pairs go: the page's own /Resources (inline: merged into the page
// text; a reference: the object is extended through the override list); a
// page without resources of its own uses the nearest ancestor's (followed
// through /Parent, at most 64 levels, cycles stopped): a referenced
// dictionary is extended, an inline one is copied into the page with the
// pairs merged; with no resources anywhere the page gets an inline
// /Resources holding just the pairs. An entry whose key is present already
// in its category is not added: a dictionary must not hold a key twice, and
// the present value is what the page's own content means by that name.
char* page_add_resources(fl_state* st, const char* data, int64_t size, const objvec* index,
                         char* page_text, const char* span_text, int64_t span_end,
                         int64_t span_start, const char* const* categories,
                         const char* const* entries, int count);

// Additions to resource objects (a page's /Resources 8 0 R, an ancestor's, or
// a category such as /XObject 7 0 R) are gathered while st->pend_defer is set
// (the writer sets it for its page pass) and applied by res_finish(), once per
// object, with the result of adding them page by page; until then ov_find()
// does not show them. With pend_defer clear they are applied at once. Objects shared by
// many pages are so extended in time linear in their number.
void res_finish(fl_state* st, const char* data, int64_t size, const objvec* index);

// Adds the pairs to one resource dictionary text (owned). Returns the
// extended text, or null when text was null. (When memory runs out the
// addition is lost and the text is returned as it was.)
char* res_merge(fl_state* st, const char* data, int64_t size, const objvec* index, char* text,
                const char* const* categories, const char* const* entries, int count);

// Records text (owned) as the replacement dictionary of object num. When num
// is listed already, the first text stays and this one is released. The
// list is kept sorted by object number so that ov_find() bisects.
void ov_add(fl_state* st, int64_t num, char* text);

// The listed replacement text of num, or null.
char* ov_find(const fl_state* st, int64_t num);

// Whether the resources a page uses as the input has them (its own
// /Resources, else the nearest ancestor's) already define `key` (without its
// slash) in `category`: then the writer's drawings must use another name.
bool page_resources_have(const char* data, int64_t size, const objvec* index,
                         const char* span_text, int64_t span_end, int64_t span_start,
                         const char* category, const char* key);

// Position of the '/' of the key `key` among the top-level entries of the
// dictionary that starts at dict_start (after whitespace) in t[0, len), -1
// when the dictionary has no such entry. A nested dictionary's keys and name
// values are not taken for the key. When the dictionary cannot be walked
// (malformed values), the first /key anywhere in [dict_start, len) is
// returned instead.
int64_t top_level_key(const char* t, int64_t len, int64_t dict_start, const char* key);

}  // namespace quorvel
