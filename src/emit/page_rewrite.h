// The writer's page work: rewritten page dictionaries, the catalog without
// its form, and each changed page's new content stream.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "doc/page_contents.h"
#include "doc/stream_content.h"
#include "emit/writer.h"
#include "plan/geometry.h"
#include "syntax/buf.h"

namespace quorvel {

// Whether every content stream of the page (dictionary span `page`) can be
// decoded: false when one uses a filter this library does not decode (an
// image filter, an unknown name) or parameters it cannot honour. Such a page
// keeps its own /Contents, and its drawings go into a stream of their own.
bool page_content_decodable(const doc& d, const dict_span& page);

// Makes the rewritten dictionary of every changed page: /Contents pointed at
// the new content stream, /Annots cut to the kept list, the new resource
// names merged in; additions to resource objects that pages share are
// queued while pend_defer is set. A page's text is held in new_page_text,
// except, unless `hold_own_texts`, when the pass queued nothing for it: such
// a page is marked made_again, and page_text_again() makes the same text
// when it is written. A page whose dictionary cannot be read gets neither.
void rewrite_pages(writer* w, bool hold_own_texts);

// The text rewrite_pages() made for page p, made again (a heap text, the
// caller's to free) when the page is marked made_again; null otherwise or
// when memory runs out. Queues and applies nothing. Writer's thread only.
char* page_text_again(writer* w, uint32_t p);

// The catalog's dictionary without /AcroForm, as a heap text; null when it
// cannot be read.
char* catalog_without_form(const doc& d, const obj_entry* e);

// The dictionary of page-tree node e, or `listed` (its override text) when
// given, with /Count set to `pages`, as a heap text; null when it cannot be
// read.
char* node_with_count(const doc& d, const obj_entry* e, const char* listed, int64_t pages);

// Takes the pieces of a page's content: each content stream decoded, held
// until the page's new content stream is written. Decoded bytes count
// against the run's memory budget while they are held.
struct content_pieces {
  content_pieces() = default;
  content_pieces(const content_pieces&) = delete;
  content_pieces& operator=(const content_pieces&) = delete;
  std::vector<stream_content> streams;
  std::vector<std::pair<const char*, int64_t>> parts;  // in order
  uint64_t held = 0;                                   // decoded bytes taken from the budget
  mem_budget* budget = nullptr;
  bool over = false;
  ~content_pieces() {
    if (budget) budget_give(budget, held);
  }
  int64_t total() const {
    int64_t t = 0;
    for (const auto& p : parts) t += p.second;
    return t + (parts.empty() ? 0 : static_cast<int64_t>(parts.size()) - 1);  // joining line ends
  }
};

// The new content of one page, built (possibly on another thread) before it
// is written in page order.
struct page_content {
  page_content() { drawings.b = buf_small(4096); }  // most pages draw a few kilobytes
  content_pieces cp;
  scoped_buf drawings;
  bool existing = false;  // the page's own content is among the pieces
  bool packed = false;    // compact output: the whole content compressed into `zdata`
  std::string zdata;
};

// Builds page p's new content: decodes its existing content and draws its
// flattened items, each with the geometry read for it (plan/geometry.h).
// Touches only what belongs to page p (and the budget, which is safe to
// share), so pages may be built on several threads at once, each thread with
// its own `scratch` (null for none).
void build_page_content(writer* w, int64_t p, page_content* pc,
                        geometry_scratch* scratch = nullptr);

// Writes the content built for page p; see write_page_content().
void write_built_page_content(writer* w, int64_t p, page_content* pc, buf* out, int64_t* offsets);

// Appends the new content stream object of page p (which needs one) to out,
// recording its offset: the page's existing content, decoded and wrapped in
// q/Q, then the drawings of its flattened items. A page that keeps its own
// content streams gets the stream that opens the wrapping q, then the one
// with the closing Q and the drawings. When the content passes the memory
// budget, w->failed is set (the budget records why).
void write_page_content(writer* w, int64_t p, buf* out, int64_t* offsets);

}  // namespace quorvel
