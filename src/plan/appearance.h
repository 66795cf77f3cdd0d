// Choice of the appearance stream that draws a flattened annotation: one
// object number from its /AP dictionary and its appearance state.
#pragma once

#include <cstdint>

#include "doc/doc.h"
#include "plan/top_keys.h"

namespace quorvel {

// The object number of the reference stored under the first /key at or after
// start in text (bounded by end): «N G R» or «N R», not glued to a following
// letter or digit. -1 when the first occurrence holds none.
int64_t ap_state_ref(const char* text, int64_t end, int64_t start, const char* key);

// The normal appearance for the state (null or "" for none) from the /AP
// dictionary whose text starts at ap.start (searches bounded by ap.end). /N
// (the dictionary's own entry) decides when it is present: a stream reference is the answer
// whatever the state; a state dictionary (inline, or an object of its own looked up in d's index)
// gives the state's entry (its own, not a nested one's), or its first reference when no state is
// given, and -1 when the state has no entry. Without /N: the state's first occurrence anywhere,
// else the first key-valued reference. -1 when there is none; 0 means none too (a reference to
// object 0).
int64_t pick_ap_from_dict(const doc& d, const dict_span& ap, const char* state);

// The normal appearance of an annotation whose own entries are `annot`: its
// /AP (a reference to an appearance dictionary object, or inline) read by
// pick_ap_from_dict() for the state; -1 when there is none.
int64_t choose_appearance(const doc& d, const top_keys& annot, const char* state);

// Whether the annotation's /AP has a normal appearance entry /N of its own.
bool has_normal_appearance(const doc& d, const top_keys& annot);

}  // namespace quorvel
