// The counts behind the counting exports, on a document already loaded.
#pragma once

#include <cstdint>

#include "doc/doc.h"

namespace quorvel {

// Terminal form fields below the form's /Fields; 0 without a form.
int64_t doc_field_count(const doc* d);

// /Annots references (at most 512 per page) that name an indexed object,
// summed over the pages in page order.
int64_t doc_annotation_count(const doc* d);

}  // namespace quorvel
