// The writer's own state for one run: the numbers it gives the objects it
// adds, the Form XObjects it writes, the replacement texts of the objects it
// changes, and the resource additions it gathers. It lives only while
// fl_emit() builds the output.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "doc/doc.h"
#include "plan/plan.h"
#include "text/font_metrics.h"

namespace quorvel {

// What the writer adds to one page.
struct writer_page {
  int64_t content_obj;    // number of the page's new content stream (needs_content)
  int32_t keep_contents;  // its own content cannot be decoded: kept, wrapped by wrap_obj
  uint8_t made_again;     // its rewritten dictionary is made again when written (page_rewrite.h)
  int64_t wrap_obj;       // the stream «q» written before the kept content
  char* new_page_text;    // the rewritten page dictionary, owned; null when unchanged
  char gs_name[16];       // the page's names for the shared graphics state
  char font_name[16];     // ...and font ("" until the page pass chose them)
};

// One Form XObject the writer adds, for one placed plan item. A run holds
// one per placed item until the end, so it is kept to 32 bytes.
struct xobj_rec {
  int64_t obj;        // its new object number (shared by records of one appearance when compact)
  int64_t ap_obj;     // the appearance stream it copies
  int32_t page;       // index of the page in the plan's page plans
  int32_t annot_obj;  // the annotation it draws (an object of the index)
  int32_t item;       // index of the plan item (its geometry), -1 for none
  uint8_t kind;       // always 2 (form XObject)
  uint8_t shared;     // compact output: an earlier record writes this object
};
static_assert(sizeof(xobj_rec) <= 32, "xobj_rec grew");

// One resource entry waiting to be added to a resource object that pages
// refer to. Pages that share one resource object each add their names to it;
// extending its text page by page would copy the growing text once per page,
// so the additions are gathered during the page pass and applied at its end.
struct res_pending {
  int64_t obj;   // the object to extend
  int32_t kind;  // 0: a resource dictionary; 1: one category's dictionary (/XObject 7 0 R)
  int64_t seq;   // order of arrival
  char* pair;    // owned: the category name, a NUL, the entry text, a NUL
};

// A node of the page tree as resource inheritance reads it: its dictionary,
// where its top-level /Resources key is, and its /Parent.
struct tree_node {
  bool ok = false;  // found, with a dictionary
  dict_span span{};
  int64_t resources_key = -1;
  int64_t parent = -1;
};

struct writer {
  doc* d;  // the input; its index is sorted by number for writing
  const flatten_plan* plan;
  writer_page* pages;  // one per page plan
  xobj_rec* xobjs;     // in page order, items in plan order within a page
  int32_t xobj_count;
  int32_t xobj_capacity;

  // The override list: replacement dictionary texts per object number,
  // sorted by number.
  int64_t* ov_objs;
  char** ov_texts;
  int32_t ov_count;
  int32_t ov_capacity;

  // Resource additions gathered during the page pass while pend_defer is set;
  // applied directly otherwise.
  res_pending* pend;
  int32_t pend_count;
  int32_t pend_capacity;
  int32_t pend_defer;

  std::unordered_map<int64_t, tree_node> tree_nodes;  // page tree nodes, each read once
  std::function<void()> drain;  // hands the output written so far on (may be empty)
  int32_t threads;              // threads that build page contents (0: chosen)
  bool compress;                // compact output: streams compressed, appearances shared
  bool object_streams;          // compact output packed into object streams
  bool failed;                  // a step failed; the budget or the message says why

  int64_t font_obj;  // the shared Helvetica font
  int64_t gsa_obj;   // the shared 0.4-opacity graphics state
  // The standard fonts generated appearances use, by txt_font_id: their
  // numbers, 0 for the ones no appearance uses (Helvetica is font_obj).
  int64_t std_font_obj[kTxtFontCount];
  int64_t next_obj;
};

// A writer for the planned document, with one zero-filled page slot per
// page plan. False when memory runs out.
bool writer_init(writer* w, doc* d, const flatten_plan* plan);

// Makes room for n more Form XObject records at once, so that the table is
// sized exactly instead of doubling. False when memory runs out.
bool writer_reserve_xobjs(writer* w, int64_t n);

// Appends a Form XObject record. False when the table cannot grow.
bool writer_add_xobj(writer* w, const xobj_rec& r);

// Releases what the writer owns (not the document or the plan); safe at every
// stage of filling.
void writer_free(writer* w);

}  // namespace quorvel
