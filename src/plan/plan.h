// The flatten plan: which annotations of each page are flattened, with which
// appearance stream, and which stay; which objects leave the output.
#pragma once

#include <cstdint>

#include "api/run_state.h"

namespace quorvel {

// Subtype codes of the annotation subtype table.
enum : int64_t {
  kSubNone = 0,
  kSubText = 1,
  kSubHighlight = 2,
  kSubUnderline = 3,
  kSubSquiggly = 4,
  kSubStrikeOut = 5,
  kSubFreeText = 6,
  kSubLink = 7,
  kSubStamp = 8,
  kSubInk = 9,
  kSubLine = 10,
  kSubSquare = 11,
  kSubCircle = 12,
  kSubPolygon = 13,
  kSubPolyLine = 14,
  kSubCaret = 15,
  kSubFileAttachment = 16,
  kSub3D = 17,
  kSubSignature = 18,
};

// Fills page_plans, plan_items and omit of a run whose document is loaded and
// whose form is located; page_plans and omit are allocated and zero-filled.
// Returns 0, or -1 when a page object is missing or has no dictionary. Sets
// no error text.
int fl_plan(fl_state* st);

}  // namespace quorvel
