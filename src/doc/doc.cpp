#include "doc/doc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "syntax/dict.h"
#include "syntax/scan.h"
#include "syntax/vec.h"

namespace quorvel {

namespace {

void drop_table(const objvec* v) {
  std::free(v->by_num);
  std::free(v->sorted_nums);
  std::free(v->sorted_pos);
  v->by_num = nullptr;
  v->sorted_nums = nullptr;
  v->sorted_pos = nullptr;
  v->by_num_len = 0;
  v->sorted_len = 0;
}

// Builds the number -> first entry table. Dense numbering (the usual case)
// gets a direct table; sparse numbering a sorted list searched by bisection.
// Returns false when memory runs out; lookups then scan linearly. Needs a
// non-empty index.
bool build_table(const objvec* v) {
  drop_table(v);
  // Entries with numbers outside 0 .. 4 * count + 63 (negative ones included,
  // which a well-formed index never holds but a linear scan would still
  // find) send the whole index to the sorted list.
  int64_t min_num = v->items[0].num();
  int64_t max_num = v->items[0].num();
  for (uint32_t i = 1; i < v->count; i++) {
    min_num = std::min(min_num, v->items[i].num());
    max_num = std::max(max_num, v->items[i].num());
  }
  if (min_num >= 0 && max_num < int64_t{v->count} * 4 + 64) {
    int64_t n = max_num + 1;
    auto* t = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int32_t)));
    if (!t) return false;
    std::fill(t, t + n, -1);
    for (uint32_t i = v->count; i-- > 0;) {  // backwards: the first entry wins
      t[v->items[i].num()] = static_cast<int32_t>(i);
    }
    v->by_num = t;
    v->by_num_len = n;
  } else {
    // (number, position) pairs sorted by number, then position: the first
    // pair of each number names its first entry.
    struct pair {
      int64_t num;
      int32_t pos;
    };
    auto* pairs = static_cast<pair*>(std::malloc(size_t{v->count} * sizeof(pair)));
    auto* nums = static_cast<int64_t*>(std::malloc(size_t{v->count} * sizeof(int64_t)));
    auto* pos = static_cast<int32_t*>(std::malloc(size_t{v->count} * sizeof(int32_t)));
    if (!pairs || !nums || !pos) {
      std::free(pairs);
      std::free(nums);
      std::free(pos);
      return false;
    }
    for (uint32_t i = 0; i < v->count; i++)
      pairs[i] = pair{v->items[i].num(), static_cast<int32_t>(i)};
    std::sort(pairs, pairs + v->count, [](const pair& a, const pair& b) {
      return a.num != b.num ? a.num < b.num : a.pos < b.pos;
    });
    int64_t n = 0;
    for (uint32_t i = 0; i < v->count; i++) {
      if (n > 0 && nums[n - 1] == pairs[i].num) continue;
      nums[n] = pairs[i].num;
      pos[n] = pairs[i].pos;
      n++;
    }
    std::free(pairs);
    v->sorted_nums = nums;
    v->sorted_pos = pos;
    v->sorted_len = n;
  }
  v->stale = false;
  return true;
}

}  // namespace

bool obj_entry::record(int slot, int64_t p) {
  if (p == -1) {
    off_[slot] = kNone;
    return true;
  }
  const int64_t base = at_.hdr;
  // The distance is taken unsigned: it cannot overflow for any pair.
  if (p >= base && static_cast<uint64_t>(p) - static_cast<uint64_t>(base) <= kMaxSpan) {
    off_[slot] = static_cast<uint32_t>(static_cast<uint64_t>(p) - static_cast<uint64_t>(base));
    return true;
  }
  // The nearest position an entry can describe (the header itself, or
  // kMaxSpan past it, short of the real one), so that whatever reads the
  // entry before the loader refuses the file still reads inside it.
  off_[slot] = p < base ? 0 : static_cast<uint32_t>(kMaxSpan);
  flags_ = static_cast<uint8_t>(flags_ | kUnfit);
  return false;
}

void objvec_push(objvec* v, const obj_entry* e) {
  if (vec_push(&v->items, &v->count, &v->capacity, *e, 128u)) v->stale = true;
}

void pagevec_push(pagevec* v, const pageinfo* p) {
  vec_push(&v->items, &v->count, &v->capacity, *p, 64u);
}

char* arena_alloc(arena* a, size_t n) {
  char* block = static_cast<char*>(std::malloc(n ? n : 1));
  if (!block) return nullptr;
  if (!vec_push(&a->blocks, &a->count, &a->capacity, block, 4u)) {
    std::free(block);
    return nullptr;
  }
  return block;
}

void arena_drop(arena* a, const char* block) {
  for (uint32_t i = a->count; i-- > 0;) {
    if (a->blocks[i] != block) continue;
    std::free(a->blocks[i]);
    a->blocks[i] = a->blocks[--a->count];
    return;
  }
}

void objvec_touch(objvec* v) { v->stale = true; }

void objvec_free(objvec* v) {
  drop_table(v);
  std::free(v->items);
  *v = objvec{};
}

int64_t obj_lookup_pos(const objvec* v, int64_t num) {
  if (v->count == 0) return -1;
  if (v->stale || (!v->by_num && !v->sorted_nums)) {
    if (!build_table(v)) {
      for (uint32_t i = 0; i < v->count; i++)
        if (v->items[i].num() == num) return i;
      return -1;
    }
  }
  if (v->by_num) return (num >= 0 && num < v->by_num_len) ? v->by_num[num] : -1;
  int64_t* end = v->sorted_nums + v->sorted_len;
  int64_t* it = std::lower_bound(v->sorted_nums, end, num);
  if (it == end || *it != num) return -1;
  return v->sorted_pos[it - v->sorted_nums];
}

const obj_entry* obj_lookup(const objvec* v, int64_t num) {
  int64_t i = obj_lookup_pos(v, num);
  return i < 0 ? nullptr : &v->items[i];
}

const obj_entry* far_lookup(const doc& d, int64_t num) {
  const obj_entry* first = d.far_objs.items;
  const obj_entry* last = first + d.far_objs.count;
  const obj_entry* it =
      std::lower_bound(first, last, num, [](const obj_entry& e, int64_t n) { return e.num() < n; });
  return it != last && it->num() == num ? it : nullptr;
}

int64_t gen_of(const objvec* v, int64_t num) {
  const obj_entry* e = obj_lookup(v, num);
  return e ? e->gen() : 0;
}

bool entry_span(const char* data, int64_t size, const obj_entry* e, dict_span* out) {
  if (e->in_objstm()) {
    *out = dict_span{e->text(), 0, e->text_len()};
    return true;
  }
  if (e->dict_pos() < 0) return false;
  int64_t end = e->dict_end() > 0 ? e->dict_end() : e->endobj_pos() > 0 ? e->endobj_pos() : size;
  *out = dict_span{data, e->dict_pos(), end};
  return true;
}

bool value_window(const char* data, int64_t size, const obj_entry* e, dict_span* out) {
  if (e->in_objstm()) {
    *out = dict_span{e->text(), 0, e->text_len() > 0 ? e->text_len() : 0};
    return e->text() != nullptr;
  }
  if (e->dict_pos() != -1 || e->hdr_pos() == -1) return false;
  int64_t obj = find_kw(data, size, e->hdr_pos(), "obj");
  if (obj < 0) return false;
  *out = dict_span{data, obj + 3, e->endobj_pos() != -1 ? e->endobj_pos() : size};
  return true;
}

int obj_type(const char* data, int64_t size, const obj_entry* e, const char* mtext, int64_t mlen) {
  dict_span s;
  if (e->in_objstm()) {
    s = dict_span{mtext, 0, mlen};
  } else if (!entry_span(data, size, e, &s)) {
    return 0;
  }
  const char* t = s.text;
  for (int64_t p = find_name(t, s.end, s.start, s.end, "Type"); p >= 0;
       p = find_name(t, s.end, p + 1, s.end, "Type")) {
    int64_t q = skip_ws(t, p + 5, s.end);
    if (q + 5 > s.end || std::memcmp(t + q, "/Page", 5) != 0) continue;
    int64_t a = q + 5;
    if (a >= s.end || !is_alnum(static_cast<unsigned char>(t[a]))) return 1;
    if (t[a] != 's') return 0;  // /Pageo, /PageLabel...: this /Type decides
    if (a + 1 >= s.end || !is_alnum(static_cast<unsigned char>(t[a + 1]))) return 2;
    return 0;
  }
  return 0;
}

void doc_free(doc* d) {
  std::free(d->data);
  for (uint32_t i = 0; i < d->arena.count; i++) std::free(d->arena.blocks[i]);
  std::free(d->arena.blocks);
  objvec_free(&d->obj_index);
  objvec_free(&d->far_objs);
  std::free(d->pages.items);
  std::free(d->page_counts.items);
  *d = doc{};
}

}  // namespace quorvel
