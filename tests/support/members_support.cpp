/*
 * Sorts each pair by its body's prefix, cutting the seven-character "STREAM:" marker before
 * building a stream.
 */
#include "support/members_support.h"

namespace qtest {

void add_members(PdfBuilder* b, const Members& members, const std::string& stream_dict) {
  for (const auto& m : members) {
    if (m.second.rfind("STREAM:", 0) == 0)
      b->stream(m.first, stream_dict, m.second.substr(7));
    else
      b->obj(m.first, m.second);
  }
}

}  // namespace qtest
