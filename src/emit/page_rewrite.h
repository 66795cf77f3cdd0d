// The writer's page work: rewritten page dictionaries, the catalog without
// its form, and each changed page's new content stream.
#pragma once

#include <cstdint>
#include <vector>

#include "emit/writer.h"
#include "syntax/buf.h"

namespace quorvel {

// How a page names its content streams.
struct content_refs {
  enum kind_t { none, single, array, inline_stream } kind = none;
  std::vector<int64_t> nums;  // the streams, in order
  int64_t value_pos = -1;     // the /Contents value in the page's dictionary span
  int64_t value_end = -1;
};
content_refs page_content_refs(const doc& d, const dict_span& page);

// Whether every content stream of the page (dictionary span `page`) can be
// decoded: false when one uses a filter this library does not decode (an
// image filter, an unknown name) or parameters it cannot honour. Such a page
// keeps its own /Contents, and its drawings go into a stream of their own.
bool page_content_decodable(const doc& d, const dict_span& page);

// Sets new_page_text for every changed page: /Contents pointed at the new
// content stream, /Annots cut to the kept list, the new resource names merged
// in. A page whose dictionary cannot be read keeps new_page_text null.
void rewrite_pages(writer* w);

// The catalog's dictionary without /AcroForm, as a heap text; null when it
// cannot be read.
char* catalog_without_form(const doc& d, const obj_entry* e);

// Appends the new content stream object of page p (which needs one) to out,
// recording its offset: the page's existing content, decoded and wrapped in
// q/Q, then the drawings of its flattened items. A page that keeps its own
// content streams gets the stream that opens the wrapping q, then the one
// with the closing Q and the drawings. When the content passes the memory
// budget, w->failed is set (the budget records why).
void write_page_content(writer* w, int64_t p, buf* out, int64_t* offsets);

}  // namespace quorvel
