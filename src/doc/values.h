// Entry values that a file may write in place or as a reference to an object
// of their own («/Rect 35 0 R», «/BS 12 0 R»): the readers below take the
// entry at the top level of a dictionary (never a nested dictionary's) and
// follow one reference «N G R» to the object's value.
#pragma once

#include <cstdint>

#include "doc/doc.h"
#include "syntax/array.h"

namespace quorvel {

// Where a value stands: it starts at text[pos], and nothing of it lies at or
// past end.
struct value_span {
  const char* text;
  int64_t pos;
  int64_t end;
};

// The value at t[pos] (whitespace first skipped), or, when a reference
// «N G R» stands there, the value of the object it names. False when no
// value is left or the object is missing, is a stream or holds nothing.
bool value_at(const doc& d, const char* t, int64_t len, int64_t pos, value_span* out);

// value_at() of the value of the top-level entry `key` of the dictionary
// span s; false when the dictionary has no such entry.
bool entry_value(const doc& d, const dict_span& s, const char* key, value_span* out);

// The numbers of the entry's array, by the rules of array_numbers_at(): the
// count stored, or -1 when the entry holds no array.
int entry_numbers(const doc& d, const dict_span& s, const char* key, double* out, int max);

// The rectangle of the entry's array, by the rules of box_xywh_at(): true
// with *out set, false (untouched) when the entry holds no usable one.
bool entry_box(const doc& d, const dict_span& s, const char* key, xywh* out);

// The dictionary the entry holds, as a span starting at its "<<" (ending
// where the enclosing text or the object does). False when it holds none.
bool entry_dict(const doc& d, const dict_span& s, const char* key, dict_span* out);

}  // namespace quorvel
