// The flatten plan: which annotations of each page are flattened, with which
// appearance stream, which stay, and which objects leave the output. The
// plan reads the document and never changes it; the writer consumes the
// plan without looking at the annotations' roles again.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "doc/doc.h"
#include "plan/fields.h"
#include "plan/gen_ap.h"
#include "plan/subtypes.h"

namespace quorvel {

// Run modes.
enum : int32_t {
  kModeForms = 1,        // form fields only
  kModeAnnotations = 2,  // annotations only
  kModeAll = 3,          // both
};

// Pages of a run, 1-based and inclusive.
struct page_range {
  int64_t first;
  int64_t last;
};

// What a run flattens.
struct plan_options {
  int32_t mode = kModeAll;
  bool keep_links = false;        // Link annotations stay interactive
  bool generate = true;           // appearances may be generated from field values
  std::vector<page_range> pages;  // only these pages; empty for every page
  // Threads that read the annotations: 0 lets the machine and the document
  // choose (a small document never starts one), 1 reads them on the calling
  // thread only. The plan is the same whatever the number.
  int32_t threads = 0;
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
  int32_t needs_content;  // the page gets a new content stream
  // How the page is shown: its /Rotate (its own or inherited from the page
  // tree), as 0, 90, 180 or 270 degrees clockwise.
  int32_t rotate;
};

// One flattened annotation: what the plan's decisions and the writer's
// numbering need. A document can have as many items as it has annotations
// (a hundred thousand on a large form), so the record holds no geometry:
// the writer reads the rectangle, box, matrices and colours from the
// document when it draws the item (plan/geometry.h). The fields are as
// narrow as their values allow, widest first, so that the record fills 32
// bytes.
struct plan_item {
  // The chosen normal appearance stream, -1 for none. Any number the /AP
  // dictionary names, which need not be an object of the index.
  int64_t ap_obj;
  // An object of the index, whose numbers the loader keeps below 2^23.
  int32_t annot_obj;
  // A generated appearance: gen - 1 indexes flatten_plan::gen_aps, 0 for
  // none. A generated item is placed like one with a stored appearance; its
  // box is [0 0 w h] of the generated record and its appearance matrix
  // turns the box by the widget's rotation.
  int32_t gen;
  // Every flattened item: the /Rotate of the page it is drawn on (copied
  // from its page plan), 0, 90, 180 or 270.
  int16_t page_rotate;
  uint8_t subtype;        // code of the annotation subtype table, 0 for none
  uint8_t is_field;       // belongs to a form field (widget test)
  uint8_t is_annot_type;  // declares itself /Type /Annot
  uint8_t rect_ok;        // /Rect holds a rectangle with area
  uint8_t has_v;          // the dictionary has a /V key
  uint8_t hidden;         // its /F flags have the Hidden bit: draw nothing
  // The NoRotate flag (/F bit 5): such an item stays upright on a turned
  // page; see upright_matrix(). Never set for a generated appearance.
  uint8_t no_rotate;
  // Drawn through a Form XObject: it has an appearance (stored or
  // generated) and a rectangle with area. See is_placed().
  uint8_t placed;
  // The appearance stream /AP names that the file does not have (clamped to
  // INT32_MAX), 0 for none: the item is drawn as if it had no appearance,
  // as a reader reads the missing object as null, and the run says so.
  int32_t missing_ap;
};
static_assert(sizeof(plan_item) <= 32, "plan_item grew");

// A flattened item is placed (drawn through a Form XObject made from its
// appearance stream, or from its generated appearance) when it has an
// appearance and a rectangle with area; every other one is drawn from its
// own dictionary.
inline bool is_placed(const plan_item& it) { return it.placed != 0; }

// The turns page tree nodes hand down to their pages (their own /Rotate or
// their ancestors'), by object number: filled as pages are read, so that
// each node is read once however many pages it holds.
using node_rotations = std::unordered_map<int64_t, int32_t>;

// The page's /Rotate, its own or the nearest ancestor's in the page tree (at
// most 64 levels up, a cycle ending the way), as 0, 90, 180 or 270; 0 when
// absent or not a multiple of 90.
int32_t page_rotation(const doc& d, const dict_span& page, node_rotations* memo);

// The whole plan of a run.
struct flatten_plan {
  plan_options opt;
  int32_t mode;           // opt.mode
  form_loc form;          // where the form dictionary lies (found 0 without one)
  int32_t remove_form;    // the form leaves the document (its fields are flattened)
  page_plan* page_plans;  // one per page, at least one slot
  int64_t page_plan_count;
  plan_item* plan_items;  // all flattened annotations, page by page in /Annots order
  int32_t plan_item_count;
  int32_t plan_item_capacity;
  uint8_t* omit;  // max_obj + 1 flags: 1 = left out of the output

  // Generated appearances (opt.generate), indexed by plan_item::gen - 1, and
  // the fonts they write with.
  std::vector<gen_ap> gen_aps;
  std::vector<gen_font> gen_fonts;

  // Some page names content that the output cannot name as the page does
  // (a number or generation beyond what a PDF may use): that page gets a
  // new content stream, and what else named that content is stale.
  int32_t contents_renamed = 0;
};

// Sets up the plan of a run on a loaded document: locates the form,
// allocates one zero-filled page plan per page (at least one) and the omit
// flags. Returns 0, or -1 with "out of memory" set.
int plan_prepare(const doc& d, const plan_options& opt, flatten_plan* p);

// Fills the prepared plan: marks the form's field tree (modes 1 and 3),
// then decides every annotation of every page. The annotations are read on
// opt.threads threads (see plan_options), the decisions taken in page order
// on the calling thread, so the plan is the same on any number. Returns 0;
// -1 when a page object is missing or has no dictionary (no error text set),
// or when memory runs out ("out of memory" set).
int fl_plan(const doc& d, flatten_plan* p);

// Releases what the plan owns; safe at every stage of filling.
void plan_free(flatten_plan* p);

}  // namespace quorvel
