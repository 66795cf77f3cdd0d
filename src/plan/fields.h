// The interactive form: where its dictionary lies and how many terminal
// fields hang below its /Fields array.
#pragma once

#include <cstdint>

#include "doc/doc.h"

namespace quorvel {

// Where the form dictionary lies.
struct form_loc {
  int32_t found;   // 1 when the catalog has a usable /AcroForm
  int64_t obj;     // its object number; -1 when written inline in the catalog or absent
  dict_span span;  // its dictionary span (for an inline form: the catalog's text from its "<<")
};

// Locates the catalog's /AcroForm dictionary. Returns 1 with *out filled, 0
// (out->found 0, out->obj -1) when there is no usable form.
int find_acroform(const doc& d, form_loc* out);

// Number of terminal fields below the form's /Fields (at most 1024 entries,
// 4096 kids per node, 8 levels below /Fields, 200000 node visits per count,
// and a node stops adding kids once its sum exceeds 100000).
int64_t count_field_leaves(const doc& d, const form_loc& form);

// The work context of one count: the document, the visit budget, and the
// kids of every node met so far. Counting keeps no state outside it, so
// counts are independent of each other; count_field_leaves() makes one per
// count.
//
// A field tree with cycles is walked again and again until the depth limit
// or the budget stops it, so the same node can be visited thousands of
// times. Its /Kids are therefore read once and kept (kid_slot, kid_pool) as
// the index positions of the kids; only kids that can add to the count are
// kept, because a missing kid and a self-reference add nothing and cost no
// visit.
constexpr int kLeafMaxDepth = 9;         // nodes at this depth below /Fields count 0
constexpr int64_t kLeafBudget = 200000;  // node visits per count
constexpr int64_t kLeafMaxKids = 4096;   // kids read per node
struct leaf_count_ctx {
  const doc* d;
  int64_t budget;     // visits left; a visit that drives it below 0 counts nothing
  int64_t* scratch;   // kLeafMaxKids numbers: field_kids output
  int64_t* kid_slot;  // per index position: offset in kid_pool, -1 before the first visit
  // At a slot: the number field_kids returned, then the count m of kept
  // kids, then the index positions of those m kids in /Kids order.
  int64_t* kid_pool;
  int64_t pool_len, pool_cap;
};

// Terminal fields at and below node `num` at `depth` (0 for a /Fields entry).
int64_t field_node_leaf_count(leaf_count_ctx* ctx, int64_t num, int depth);

}  // namespace quorvel
