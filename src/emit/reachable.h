// Which input objects the flattened file still refers to. Compact output
// leaves out the rest: the removed form's fields and widgets, their
// appearance streams, form scripts, XFA, whatever only they used. The
// objects written are then numbered anew, without gaps (renumber.h).
#pragma once

#include <cstdint>
#include <vector>

#include "emit/writer.h"

namespace quorvel {

// One flag per object number (0 .. max_obj): 1 when the object can be
// reached from the trailer's /Root and /Info, or from the objects the writer
// adds, through the texts the output will hold (rewritten pages and
// resource objects, the catalog without its form, every other object as it
// stands). Objects the plan leaves out are never reached. Call once the
// pages are rewritten and the resource additions applied.
std::vector<uint8_t> reachable_objects(writer* w);

// Exact output copies every input object the plan does not leave out, even
// what nothing uses any more; but an object that names one the plan leaves
// out would then point at nothing. One flag per object number (0 ..
// max_obj): 1 for an object the output does not reach (from the trailer,
// the pages and the added objects, through the texts the output holds) that
// names an object left out, or names such an object in turn: an /Annots
// array held in an object of its own that its rewritten page no longer
// names, the removed form's /Fields, a removed field's /Kids, a field only
// its removed widgets named. Such objects are left out too. Empty when there
// is none. Call once the pages are rewritten and the resource additions
// applied.
std::vector<uint8_t> stale_objects(writer* w);

}  // namespace quorvel
