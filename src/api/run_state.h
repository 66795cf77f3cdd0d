// The run state: everything one flattening call knows, from the loaded
// document through the plan to the writer's tables, in one record that is
// released as a whole by fl_free().
#pragma once

#include <cstdint>

#include "doc/doc.h"

namespace quorvel {

// Run modes.
enum : int32_t {
  kModeForms = 1,        // quorvel_forms: form fields only
  kModeAnnotations = 2,  // quorvel_annotations: annotations only
  kModeAll = 3,          // quorvel_all: both
};

// The plan of one page. Zero-filled at creation.
struct page_plan {
  int64_t page_obj;        // object number of the page
  int64_t item_count;      // plan items of this page, contiguous in plan_items
  int64_t first_item;      // index of the first of them
  int32_t annots_changed;  // some annotation is flattened: /Annots becomes `kept`
  int32_t kept_count;      // entries in kept
  int64_t* kept;           // owned: annotations that stay, in /Annots order
  int32_t kept_capacity;
  int32_t needs_content;   // the page gets a new content stream
  int64_t content_obj;     // writer: number of that content stream
  char* new_page_text;     // writer: the rewritten page dictionary, owned
  char gs_name[16];        // writer: the page's names for the shared graphics state
  char font_name[16];      // ...and font ("" until the page pass chose them)
};

// One flattened annotation.
struct plan_item {
  int64_t annot_obj;
  int32_t is_field;       // belongs to a form field (widget test)
  int32_t is_annot_type;  // declares itself /Type /Annot
  int64_t subtype;        // code of the annotation subtype table, 0 for none
  double x, y, w, h;      // from /Rect; all 0 when it cannot be read
  int32_t rect_ok;
  int64_t ap_obj;         // chosen normal appearance stream, -1 for none
  int32_t has_v;          // the dictionary has a /V key
  int32_t hidden;         // its /F flags have the Hidden bit: draw nothing
};

// A flattened item is placed (drawn through a Form XObject made from its
// appearance stream) when it has an appearance and a rectangle with area;
// every other one is drawn from its own dictionary.
inline bool is_placed(const plan_item& it) { return it.ap_obj > 0 && it.w > 0 && it.h > 0; }

// One Form XObject the writer adds.
struct xobj_rec {
  int64_t obj;        // its new object number
  int32_t kind;       // always 2 (form XObject)
  int64_t page;       // index of the page in page_plans
  int64_t ap_obj;     // the appearance stream it copies
  int64_t annot_obj;  // the annotation it draws
};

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

struct fl_state {
  doc d;  // first member: the loaded input
  int32_t mode;
  int64_t acroform_obj;  // form dictionary object, -1 when inline or absent
  const char* acroform_text;  // points into the document, not owned
  int64_t acroform_end;
  int64_t acroform_start;
  int32_t has_acroform;
  int64_t leaf_count;

  page_plan* page_plans;  // one per page, at least one slot
  int64_t page_plan_count;
  plan_item* plan_items;
  int32_t plan_item_count;
  int32_t plan_item_capacity;
  uint8_t* omit;  // max_obj + 1 flags: 1 = left out of the output

  // The override list: replacement dictionary texts per object number.
  int64_t* ov_objs;
  char** ov_texts;
  int32_t ov_count;
  int32_t ov_capacity;

  // Resource additions gathered during the page pass (see res_pending)
  // while pend_defer is set; applied directly otherwise.
  res_pending* pend;
  int32_t pend_count;
  int32_t pend_capacity;
  int32_t pend_defer;
  // The writer's tables.
  xobj_rec* xobjs;
  int32_t xobj_count;
  int32_t xobj_capacity;
  int64_t font_obj;
  int64_t gsa_obj;
  int64_t next_obj;
};

// Releases what the state owns: omit, the override list and its texts, xobjs,
// each page plan's kept list and new_page_text, page_plans, plan_items, and
// the document. Safe at every stage of filling; does not release the record.
void fl_free(fl_state* st);

}  // namespace quorvel
