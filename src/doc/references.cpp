#include "doc/references.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "syntax/scan.h"

namespace quorvel {

namespace {

constexpr int64_t kMaxObjectNumber = 8388607;

// The object number of the reference whose "R" is at r in t[0, len), or -1.
// The form is «N ws G ws? R» with R not glued to a letter or digit after it
// and N not glued to one before it.
int64_t ref_number_ending_at(const char* t, int64_t len, int64_t r) {
  if (r + 1 < len && is_alnum(at(t, r + 1))) return -1;
  int64_t i = r - 1;
  while (i >= 0 && is_pdf_ws(at(t, i))) i--;
  if (i < 0 || !is_digit(at(t, i))) return -1;
  while (i >= 0 && is_digit(at(t, i))) i--;  // the generation
  int64_t ws_end = i;
  while (i >= 0 && is_pdf_ws(at(t, i))) i--;
  if (i == ws_end || i < 0 || !is_digit(at(t, i))) return -1;
  int64_t last = i;
  while (i >= 0 && is_digit(at(t, i))) i--;
  if (i >= 0 && (is_alnum(at(t, i)) || t[i] == '.')) return -1;
  if (last - i > 7) return kMaxObjectNumber + 1;  // more digits than any object number has
  int64_t n = 0;
  for (int64_t j = i + 1; j <= last; j++) n = n * 10 + (at(t, j) - '0');
  return n;
}

int64_t max_in(const char* t, int64_t from, int64_t to, int64_t limit, int64_t best) {
  for (int64_t p = from; p < to;) {
    const void* hit = std::memchr(t + p, 'R', static_cast<size_t>(to - p));
    if (!hit) break;
    int64_t r = static_cast<const char*>(hit) - t;
    int64_t n = ref_number_ending_at(t, to, r);
    if (n > best && n <= limit) best = n;
    p = r + 1;
  }
  return best;
}

}  // namespace

int64_t max_referenced_number(const doc& d) {
  // The file outside stream data, then each object-stream member.
  std::vector<std::pair<int64_t, int64_t>> data;
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const obj_entry& e = d.obj_index.items[i];
    if (e.is_stream && e.data_pos >= 0 && e.data_end > e.data_pos)
      data.emplace_back(e.data_pos, e.data_end);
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
    if (e.in_objstm && e.text && e.text_len > 0) best = max_in(e.text, 0, e.text_len, limit, best);
  }
  return best;
}

}  // namespace quorvel
