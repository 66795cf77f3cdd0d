// Reference lists: the object numbers of an array of indirect references such
// as a form's /Fields or a page's /Annots, written inline or held in an array
// object of its own.
#pragma once

#include <cstdint>

#include "doc/doc.h"

namespace quorvel {

// Reads the array value of the dictionary's own /key (its top-level entry,
// not a key of a nested dictionary) in the dictionary span of a document's
// object (an array object of its own is looked up in d's index) and stores
// the referenced numbers (> 0) in array order, duplicates included, at most
// cap of them; later ones are read and dropped. A dictionary or an array
// inside the list is passed over whole. Returns the
// count stored, or -1 when the key is absent or its value is not a readable
// array.
int64_t collect_ref_list(const doc& d, const dict_span& s, const char* key, int64_t* out,
                         int64_t cap);

// The /Kids of a field-tree node (the document's entry e): its own entry,
// written inline or held in an array object, read as collect_ref_list()
// reads a list. -1 when e has no dictionary or no /Kids array.
int64_t field_kids(const doc& d, const obj_entry* e, int64_t* out, int64_t cap);

}  // namespace quorvel
