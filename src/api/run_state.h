// The state of one flattening call: the loaded document and its plan, owned
// together from the start of the call to its end and released by fl_free().
// The writer's tables are its own and live only while it writes.
#pragma once

#include "doc/doc.h"
#include "plan/plan.h"

namespace quorvel {

struct fl_state {
  doc d;
  flatten_plan plan;
};

// Releases the plan and the document. Safe at every stage of filling; does
// not release the record itself.
void fl_free(fl_state* st);

}  // namespace quorvel
