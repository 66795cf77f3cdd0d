#include "doc/references.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

constexpr int64_t kMaxObjectNumber = 8388607;

int64_t max_in(const char* t, int64_t from, int64_t to, int64_t limit, int64_t best) {
  for_each_ref_number(t, from, to, [&](int64_t n) {
    if (n > best && n <= limit) best = n;
  });
  return best;
}

}  // namespace

int64_t max_referenced_number(const doc& d) {
  // The file outside stream data, then each object-stream member.
  std::vector<std::pair<int64_t, int64_t>> data;
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const obj_entry& e = d.obj_index.items[i];
    if (e.is_stream() && e.data_pos() >= 0 && e.data_end() > e.data_pos())
      data.emplace_back(e.data_pos(), e.data_end());
  }
  std::sort(data.begin(), data.end());
  // An object that was dropped had a header in the file, so its number is
  // no larger than the file (the loader holds object numbers to that too);
  // larger numbers name nothing and must not inflate the numbering.
  const int64_t limit = std::min<int64_t>(kMaxObjectNumber, d.size);
  int64_t best = 0, at_pos = 0;
  for (const auto& r : data) {
    if (r.first > at_pos) best = max_in(d.data, at_pos, r.first, limit, best);
    at_pos = std::max(at_pos, r.second);
  }
  if (at_pos < d.size) best = max_in(d.data, at_pos, d.size, limit, best);
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const obj_entry& e = d.obj_index.items[i];
    if (e.in_objstm() && e.text() && e.text_len() > 0)
      best = max_in(e.text(), 0, e.text_len(), limit, best);
  }
  return best;
}

}  // namespace quorvel
