// Indirect references «N G R» read from PDF text: the one reader behind every
// place that takes an object number from a reference.
//
// Two readings exist because PDF text is read two ways. A value is strict: it
// is a reference only when the "R" follows and is not glued to a letter or
// digit (the content operator "RG" is no reference). An element of a list of
// references (/Annots, /Kids, /Contents arrays) is lenient: its number counts
// even when the generation or the "R" is missing or damaged, so that a
// slightly broken list still names its objects.
#pragma once

#include <cstdint>

namespace quorvel {

// After a number that ends at p: whitespace, the generation (required when
// need_gen, else optional), whitespace, and an "R" that the text ends after
// or that no letter or digit follows. Returns the position after the "R", or
// -1 when the text there is no reference tail.
int64_t ref_tail(const char* t, int64_t len, int64_t p, bool need_gen);

// The strict reading of the reference whose object number starts at *pos (a
// digit): the object number, with *pos moved past the "R"; -1 (*pos left as
// it was) when the text there is no reference. The generation may be absent
// («5 R»); its value is not used.
int64_t read_ref(const char* t, int64_t len, int64_t* pos);

// The lenient reading of one list element at *pos (a digit): the number N of
// «N», «N G», «N R» or «N G R», with *pos moved past what was read. N is
// returned as read (it may be 0); whitespace after the element is not
// passed.
int64_t read_ref_element(const char* t, int64_t len, int64_t* pos);

}  // namespace quorvel
