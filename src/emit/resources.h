// Page resource merging: the names a rewritten page's new content uses
// (/FlN form XObjects, /GSa, /FlF) are added to the resources the page uses,
// inline in its dictionary or through replacement texts (overrides) of the
// resource objects it refers to.
#pragma once

#include <cstdint>

#include "emit/writer.h"

namespace quorvel {

// One resource entry to add: its category ("XObject", "Font", "ExtGState")
// and its text «/Name value».
struct res_pair {
  const char* category;
  const char* entry;
};

// Adds the pairs to the resources of the page whose input dictionary span is
// `page` and whose rewritten dictionary is page_text (owned; never null).
// Returns the page text to use from now on.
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
char* page_add_resources(writer* w, char* page_text, const dict_span& page, const res_pair* pairs,
                         int count);

// Additions to resource objects (a page's /Resources 8 0 R, an ancestor's, or
// a category such as /XObject 7 0 R) are gathered while w->pend_defer is set
// (the writer sets it for its page pass) and applied by res_finish(), once
// per object, with the result of adding them page by page; until then
// ov_find() does not show them. With pend_defer clear they are applied at
// once. Objects shared by many pages are so extended in time linear in their
// number.
void res_finish(writer* w);

// Adds the pairs to one resource dictionary text (owned). Returns the
// extended text, or null when text was null. (When memory runs out the
// addition is lost and the text is returned as it was.)
char* res_merge(writer* w, char* text, const res_pair* pairs, int count);

// Records text (owned) as the replacement dictionary of object num. When num
// is listed already, the first text stays and this one is released. The
// list is kept sorted by object number so that ov_find() bisects.
void ov_add(writer* w, int64_t num, char* text);

// The listed replacement text of num, or null.
char* ov_find(const writer* w, int64_t num);

// Whether the resources the page uses as the input has them (its own
// /Resources, else the nearest ancestor's) already define `key` (without its
// slash) in `category`: then the writer's drawings must use another name.
bool page_resources_have(writer* w, const dict_span& page, const char* category, const char* key);

}  // namespace quorvel
