// Growable arrays: the library's one convention for tables that grow, an
// (items, count, capacity) triple of a heap pointer and two counters. A
// table starts at a fixed first capacity and doubles; when it cannot grow it
// keeps its storage, its elements and its capacity, and the caller decides
// what a dropped element means.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorvel {

// Makes room for at least `need` elements: the capacity becomes `first`
// (when it was 0), doubled until it holds need. False, with the table
// unchanged, when the capacity would pass what its counter can hold or the
// memory cannot be obtained.
template <class T, class N>
bool vec_reserve(T** items, N* capacity, uint64_t need, N first) {
  if (need <= static_cast<uint64_t>(*capacity)) return true;
  uint64_t cap = *capacity ? static_cast<uint64_t>(*capacity) : static_cast<uint64_t>(first);
  if (cap == 0) cap = 1;
  while (cap < need) cap *= 2;
  if (cap > static_cast<uint64_t>(std::numeric_limits<N>::max())) return false;
  void* p = std::realloc(*items, static_cast<size_t>(cap) * sizeof(T));
  if (!p) return false;
  *items = static_cast<T*>(p);
  *capacity = static_cast<N>(cap);
  return true;
}

// Makes room for exactly `need` elements when the table holds fewer: for a
// table whose final size is known, which doubling would leave up to half
// empty. False, with the table unchanged, as for vec_reserve().
template <class T, class N>
bool vec_reserve_exact(T** items, N* capacity, uint64_t need) {
  if (need <= static_cast<uint64_t>(*capacity)) return true;
  if (need > static_cast<uint64_t>(std::numeric_limits<N>::max())) return false;
  void* p = std::realloc(*items, static_cast<size_t>(need) * sizeof(T));
  if (!p) return false;
  *items = static_cast<T*>(p);
  *capacity = static_cast<N>(need);
  return true;
}

// Appends a copy of v. False, with the table unchanged, when it cannot grow.
template <class T, class N>
bool vec_push(T** items, N* count, N* capacity, const T& v, N first) {
  if (!vec_reserve(items, capacity, static_cast<uint64_t>(*count) + 1, first)) return false;
  (*items)[(*count)++] = v;
  return true;
}

}  // namespace quorvel
