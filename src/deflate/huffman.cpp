// Code lengths in two steps. The Huffman lengths come from the in-place
// algorithm of Moffat and Katajainen over the frequencies sorted once: linear
// after the sort, no heap, no tree nodes. They are optimal, and for the data a
// PDF file compresses they are almost always within 15 bits. When they are not
// (a block with very skewed frequencies), package-merge gives the optimal code
// under the limit; it costs O(n * limit) and runs only then.
#include "deflate/huffman.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

constexpr unsigned kMaxBits = 15;

struct reversed_bytes {
  uint8_t v[256];
  constexpr reversed_bytes() : v() {
    for (unsigned i = 0; i < 256; i++)
      for (unsigned b = 0; b < 8; b++) v[i] |= static_cast<uint8_t>(((i >> b) & 1) << (7 - b));
  }
  constexpr unsigned operator[](unsigned i) const { return v[i]; }
};
constexpr reversed_bytes kReversed{};

// a[0, n) ascending weights, n >= 2. On return a[i] is the code length of the
// i-th smallest weight (so the lengths do not increase with i). The array
// holds, in turn, the weights, parent positions and depths of the internal
// nodes, which is why it is as wide as the sum of all weights.
void huffman_lengths_sorted(uint64_t* a, unsigned n) {
  // First pass, left to right: internal node `next` is the sum of the two
  // smallest items left, leaves (from `leaf`) or earlier internal nodes
  // (from `root`); a consumed internal node is replaced by its parent's
  // position.
  a[0] += a[1];
  unsigned root = 0, leaf = 2;
  for (unsigned next = 1; next < n - 1; next++) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = next;
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = next;
    } else {
      a[next] += a[leaf++];
    }
  }
  // Second pass, right to left: the depth of every internal node from its
  // parent's (the root, n - 2, has depth 0).
  a[n - 2] = 0;
  for (unsigned next = n - 2; next-- > 0;) a[next] = a[a[next]] + 1;
  // Third pass: a level with `avail` nodes of which `used` are internal has
  // avail - used leaves; they are handed out from the largest weight down.
  uint64_t avail = 1, used = 0, depth = 0;
  int64_t r = static_cast<int64_t>(n) - 2;
  int64_t next = static_cast<int64_t>(n) - 1;
  while (avail > 0) {
    while (r >= 0 && a[r] == depth) {
      used++;
      r--;
    }
    while (avail > used) {
      a[next--] = depth;
      avail--;
    }
    avail = 2 * used;
    depth++;
    used = 0;
  }
}

// Package-merge for w[0, n) ascending, n >= 2, 2^limit >= n: len[i] receives
// the length of the i-th smallest weight in an optimal code with no code
// longer than limit. Level 0 holds the leaves; every further level merges the
// leaves with the pairs ("packages") of the level below it. The first 2n - 2
// items of the top level form the solution: a leaf's code length is the
// number of levels on which it is among the chosen items, and on each level
// those are the leaves among the first chosen items, a prefix of the sorted
// leaves, while the chosen packages there choose twice as many items on the
// level below.
void package_merge(const uint64_t* w, unsigned n, unsigned limit, uint8_t* len) {
  constexpr unsigned kItems = 2 * deflate_max_symbols;
  uint64_t weight[2][kItems];
  bool is_leaf[kMaxBits][kItems];
  unsigned count[kMaxBits];

  std::memcpy(weight[0], w, n * sizeof *w);
  std::fill(is_leaf[0], is_leaf[0] + n, true);
  count[0] = n;
  for (unsigned level = 1; level < limit; level++) {
    const uint64_t* below = weight[(level - 1) & 1];
    uint64_t* here = weight[level & 1];
    const unsigned packages = count[level - 1] / 2;
    unsigned li = 0, pi = 0, k = 0;
    while (li < n || pi < packages) {
      const bool take_leaf =
          pi >= packages || (li < n && w[li] <= below[2 * pi] + below[2 * pi + 1]);
      if (take_leaf) {
        here[k] = w[li++];
      } else {
        here[k] = below[2 * pi] + below[2 * pi + 1];
        pi++;
      }
      is_leaf[level][k++] = take_leaf;
    }
    count[level] = k;
  }

  std::fill(len, len + n, 0);
  unsigned chosen = 2 * n - 2;
  for (unsigned level = limit; level-- > 0;) {
    unsigned leaves = 0;
    for (unsigned k = 0; k < chosen; k++) leaves += is_leaf[level][k];
    for (unsigned i = 0; i < leaves; i++) len[i]++;
    chosen = 2 * (chosen - leaves);
  }
}

}  // namespace

void deflate_code_lengths(const uint32_t* freq, unsigned n, unsigned limit, uint8_t* lens) {
  // Sort keys: the frequency above the symbol, so that equal frequencies
  // keep symbol order and the result does not depend on the sort.
  uint64_t key[deflate_max_symbols];
  unsigned used = 0;
  std::memset(lens, 0, n);
  for (unsigned s = 0; s < n; s++) {  // without a branch: most blocks use few symbols
    key[used] = (static_cast<uint64_t>(freq[s]) << 16) | s;
    used += freq[s] != 0;
  }
  if (used < 2) {
    const unsigned only = used ? static_cast<unsigned>(key[0] & 0xFFFF) : n;
    unsigned given = used;
    if (used) lens[only] = 1;
    for (unsigned s = 0; given < 2; s++) {
      if (s != only) {
        lens[s] = 1;
        given++;
      }
    }
    return;
  }
  std::sort(key, key + used);
  uint64_t a[deflate_max_symbols];
  for (unsigned i = 0; i < used; i++) a[i] = key[i] >> 16;
  huffman_lengths_sorted(a, used);
  uint8_t len[deflate_max_symbols];
  if (a[0] > limit) {  // the deepest code is that of the smallest weight
    for (unsigned i = 0; i < used; i++) a[i] = key[i] >> 16;
    package_merge(a, used, limit, len);
  } else {
    for (unsigned i = 0; i < used; i++) len[i] = static_cast<uint8_t>(a[i]);
  }
  for (unsigned i = 0; i < used; i++) lens[key[i] & 0xFFFF] = len[i];
}

void deflate_canonical_codes(const uint8_t* lens, unsigned n, uint16_t* codes) {
  // Four counters per length, so that runs of equal lengths (mostly zeros)
  // do not wait on one memory location.
  unsigned part[4][kMaxBits + 1] = {};
  unsigned s = 0;
  for (; s + 4 <= n; s += 4) {
    part[0][lens[s]]++;
    part[1][lens[s + 1]]++;
    part[2][lens[s + 2]]++;
    part[3][lens[s + 3]]++;
  }
  for (; s < n; s++) part[0][lens[s]]++;
  unsigned count[kMaxBits + 1];
  for (unsigned b = 0; b <= kMaxBits; b++)
    count[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
  count[0] = 0;
  unsigned next[kMaxBits + 1];
  unsigned code = 0;
  for (unsigned bits = 1; bits <= kMaxBits; bits++) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (s = 0; s < n; s++) {
    const unsigned l = lens[s];
    if (!l) {
      codes[s] = 0;
      continue;
    }
    const unsigned c = next[l]++;
    const unsigned r = kReversed[c & 0xFF] << 8 | kReversed[c >> 8];  // 16 bits reversed
    codes[s] = static_cast<uint16_t>(r >> (16 - l));
  }
}

}  // namespace quorvel
