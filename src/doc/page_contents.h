// How a page names its content streams: the one reading of a page's
// /Contents that the plan and the writer share, so that the streams the plan
// judges are the streams the writer copies.
#pragma once

#include <cstdint>
#include <vector>

#include "doc/doc.h"

namespace quorvel {

// How a page names its content streams. An array held in an object of its
// own is read as the array it is (kind array, `text` that object's text).
struct content_refs {
  enum kind_t { none, single, array, inline_stream } kind = none;
  std::vector<int64_t> nums;   // the streams, in order
  const char* text = nullptr;  // the text that value_pos and value_end are in
  int64_t value_pos = -1;      // the /Contents value (or the array object's '[')
  int64_t value_end = -1;
  int64_t text_end = 0;  // the end of the text (the dictionary's span or the array's window)
};
content_refs page_content_refs(const doc& d, const dict_span& page);

}  // namespace quorvel
