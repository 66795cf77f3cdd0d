// Choice of the appearance stream that draws a flattened annotation: one
// object number from its /AP dictionary and its appearance state.
#pragma once

#include <cstdint>

namespace quorvel {

// The object number of the reference stored under the first /key at or after
// start in text (bounded by end): «N G R» or «N R», not glued to a following
// letter or digit. -1 when the first occurrence holds none.
int64_t ap_state_ref(const char* text, int64_t end, int64_t start, const char* key);

// The normal appearance for the state (null or "" for none) from the /AP
// dictionary starting at `start`. -1 when there is none; 0 means none too
// (a reference to object 0).
int64_t pick_ap_from_dict(const char* text, int64_t end, int64_t start, const char* state);

}  // namespace quorvel
