// The geometry a flattened item is drawn with: its rectangle, the box and
// matrices of its appearance, the colours and border width of a drawing made
// from its dictionary. The plan keeps none of it in its items (a large form
// has a hundred thousand); the writer reads it from the document, the item
// and the plan's generated records when it draws an item or writes its Form
// XObject, on whichever thread does that. The readings depend on the
// document and the item alone, so their order does not matter.
#pragma once

#include <cstdint>

#include "doc/doc.h"
#include "plan/gen_ap.h"
#include "plan/plan.h"
#include "plan/top_keys.h"
#include "syntax/array.h"

namespace quorvel {

// What the writer draws one item with.
struct item_geometry {
  xywh rect;  // from /Rect; all 0 when it cannot be read (rect_ok 0)

  // Placed items: the appearance's /BBox (box_ok 0 when it is missing or
  // unusable), the appearance's own top-level /Matrix, and the annotation's
  // /Matrix. A generated appearance has the box [0 0 w h] of its record, the
  // matrix of its rotation and no annotation matrix.
  xywh box;
  double ap_matrix[6];
  double matrix[6];
  // Synthesised items: the colour /C (its first three numbers when it has at
  // least three, else black), and the border width: /BS /W, else the third
  // number of /Border, else 1; a width given as 0 strokes nothing, one of at
  // least 1 counts by its integer part, any other is 1.
  double color[3];
  double line_width;
  // The interior colour /IC when it has exactly three numbers (has_interior).
  double interior[3];
  uint8_t box_ok;
  uint8_t ap_has_matrix;
  uint8_t has_matrix;
  // Whether /C is an RGB colour (exactly three numbers; the Highlight fill
  // and the markup line colour use it only then), and whether /IC is set.
  uint8_t color_rgb;
  uint8_t has_interior;
};

// The entries of the dictionaries one reader walks, kept between readings so
// that a reader that reuses it allocates nothing. One per thread.
struct geometry_scratch {
  top_keys annot;
  top_keys appearance;
};

// Reads the geometry of item, a flattened item of plan pl: the rectangle of
// its annotation, then for a placed item the box and matrices (of its
// stored appearance, or of its generated record pl.gen_aps[gen - 1]), for
// any other the colours and border width. An annotation that cannot be
// found leaves the zero geometry, with the width 1. `scratch` may be null.
void read_item_geometry(const doc& d, const flatten_plan& pl, const plan_item& item,
                        item_geometry* g, geometry_scratch* scratch = nullptr);

// The rectangle of the annotation whose top-level entries are k: its own
// /Rect (one reference followed), with area. False, *rect untouched, when it
// has none. The plan decides with it and the writer draws with it: both
// read it here.
bool read_rect(const doc& d, const top_keys& k, xywh* rect);

// Whether the annotation whose top-level entries are k has the NoRotate flag
// in its /F.
bool no_rotate_flag(const doc& d, const top_keys& k);

// The box of the appearance stream whose top-level entries are ap: its own
// /BBox (one reference followed). False, *box untouched, when it has none
// that can be used.
bool read_appearance_box(const doc& d, const top_keys& ap, xywh* box);

// The box and appearance matrix of a generated appearance: the rectangle
// turned back by the widget's rotation, [0 0 w h], and the matrix that turns
// it onto the page. Sets box_ok, box, ap_has_matrix, ap_matrix and clears
// has_matrix.
void generated_geometry(const gen_ap& g, item_geometry* out);

// The matrix that keeps a NoRotate item upright on its turned page: a turn
// against the page's /Rotate about the upper-left corner of the item's
// rectangle `rect`, to be applied before the item's own drawing. False (m
// untouched) when the item needs none: no flag, no rectangle, or an upright
// page.
bool upright_matrix(const plan_item& item, const xywh& rect, double m[6]);

}  // namespace quorvel
