// The writer's page work: rewritten page dictionaries, the catalog without
// its form, and each changed page's new content stream.
#pragma once

#include <cstdint>

#include "api/run_state.h"
#include "syntax/buf.h"

namespace quorvel {

// Where the Form XObject records of each page start in st->xobjs: the records
// are created page by page, so those of page p are [first[p], first[p + 1]).
// Built by the writer's numbering; first has one entry per page plus one.
struct xobj_ranges {
  const int32_t* first;
};

// Sets new_page_text for every changed page: /Contents pointed at the new
// content stream, /Annots cut to the kept list, the new resource names merged
// in. False when memory for the resource entries runs out.
bool rewrite_pages(fl_state* st, const xobj_ranges& ranges);

// The catalog's dictionary without /AcroForm, as a heap text; null when it
// cannot be read.
char* catalog_without_form(const fl_state* st, const obj_entry* e);

// Appends the new content stream object of page p (which needs one) to out,
// recording its offset: the page's existing content, decoded and wrapped in
// q/Q, then the drawings of its flattened items.
void write_page_content(fl_state* st, int64_t p, buf* out, int64_t* offsets);

}  // namespace quorvel
