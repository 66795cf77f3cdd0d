// The writer's page work: rewritten page dictionaries, the catalog without
// its form, and each changed page's new content stream.
#pragma once

#include <cstdint>

#include "emit/writer.h"
#include "syntax/buf.h"

namespace quorvel {

// Sets new_page_text for every changed page: /Contents pointed at the new
// content stream, /Annots cut to the kept list, the new resource names merged
// in. A page whose dictionary cannot be read keeps new_page_text null.
void rewrite_pages(writer* w);

// The catalog's dictionary without /AcroForm, as a heap text; null when it
// cannot be read.
char* catalog_without_form(const doc& d, const obj_entry* e);

// Appends the new content stream object of page p (which needs one) to out,
// recording its offset: the page's existing content, decoded and wrapped in
// q/Q, then the drawings of its flattened items.
void write_page_content(writer* w, int64_t p, buf* out, int64_t* offsets);

}  // namespace quorvel
