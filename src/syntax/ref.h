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

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The object number of the reference whose "R" stands at r in t[0, len), read
// backwards: «N ws G ws? R», the R not glued to a letter or digit after it
// and N not glued to one (or a '.') before it. -1 when no reference ends
// there; numbers of more than 7 digits read as kRefNumberTooLarge.
constexpr int64_t kRefNumberTooLarge = 8388608;
int64_t ref_number_ending_at(const char* t, int64_t len, int64_t r);

// Calls f(number) for every reference «N G R» in t[from, to), found by its
// "R" (inside strings too: a caller that errs on the side of keeping
// objects wants those as well).
template <class F>
void for_each_ref_number(const char* t, int64_t from, int64_t to, F f) {
  for (int64_t p = from; p < to;) {
    const void* hit = std::memchr(t + p, 'R', static_cast<size_t>(to - p));
    if (!hit) return;
    int64_t r = static_cast<const char*>(hit) - t;
    int64_t n = ref_number_ending_at(t, to, r);
    if (n >= 0) f(n);
    p = r + 1;
  }
}

}  // namespace quorvel
