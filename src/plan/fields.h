// The interactive form: where its dictionary lies and how many terminal
// fields hang below its /Fields array.
#pragma once

#include <cstdint>

#include "doc/doc.h"

namespace quorvel {

// Locates the catalog's /AcroForm dictionary. The caller presets *obj to -1.
// Returns 1 with the dictionary span in (*text, *end, *start) and *obj its
// object number (-1 when written inline in the catalog), 0 when there is no
// usable form.
int find_acroform(const char* data, int64_t size, const objvec* index, int64_t root_obj,
                  int64_t* obj, const char** text, int64_t* end, int64_t* start);

// Number of terminal fields below the form's /Fields (at most 1024 entries,
// 4096 kids per node, 8 levels below /Fields, 200000 node visits per count,
// and a node stops adding kids once its sum exceeds 100000).
int64_t count_field_leaves(const char* data, int64_t size, const objvec* index, const char* text,
                           int64_t end, int64_t start);

// The work context of one count: the document, the visit budget and the kid
// buffers. Counting keeps no state outside it, so counts are independent of
// each other. count_field_leaves() makes one per count.
constexpr int kLeafMaxDepth = 9;        // nodes at this depth below /Fields count 0
constexpr int64_t kLeafBudget = 200000;  // node visits per count
constexpr int64_t kLeafMaxKids = 4096;   // kids read per node
struct leaf_count_ctx {
  const char* data;
  int64_t size;
  const objvec* index;
  int64_t budget;  // visits left; a visit that drives it below 0 counts nothing
  // kLeafMaxDepth * kLeafMaxKids numbers on the heap: the kids of the node
  // being walked at each depth (only one node per depth is open at a time).
  int64_t* kids;
};

// Terminal fields at and below node `num` at `depth` (0 for a /Fields entry).
int64_t field_node_leaf_count(leaf_count_ctx* ctx, int64_t num, int depth);

}  // namespace quorvel
