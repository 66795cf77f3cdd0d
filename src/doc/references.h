// The object numbers the input refers to.
#pragma once

#include <cstdint>

#include "doc/doc.h"

namespace quorvel {

// The highest object number named by a reference «N G R» anywhere in the
// document's object texts (dictionaries, arrays, object-stream members;
// stream data is not searched), counting only numbers no larger than the
// file size and the largest valid object number; 0 when there is none. Objects the writer adds take
// numbers above this and above max_obj, so that no reference of the input (to an object that was
// dropped on loading, say) comes to name an added object.
int64_t max_referenced_number(const doc& d);

}  // namespace quorvel
