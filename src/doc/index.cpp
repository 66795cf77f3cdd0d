// The object index, built by scanning the file bytes for object headers
// rather than trusting the cross-reference data: a damaged, rewritten or
// incrementally updated file is indexed the same way as a clean one.
//
// Steps, in order: scan for headers; fix every stream's extent; drop the
// candidates that lie inside stream data; expand object streams; keep one
// definition per object number; check the result.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "doc/kw_cursor.h"
#include "doc/load.h"
#include "doc/stream_content.h"
#include "quorvel.h"
#include "syntax/dict.h"
#include "syntax/error.h"
#include "syntax/scan.h"
#include "syntax/stream.h"

namespace quorvel {

namespace {

// The loader's "space byte": SPACE, TAB, LF, VT, FF, CR (the C locale's
// isspace). Object headers and stream ends are read with it; NUL is not one.
inline bool is_space_byte(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

constexpr int64_t kMaxObjNum = 8388607;                 // numbers above are dropped
constexpr int64_t kMaxObjStmRaw = 268435456;            // raw bytes of one object stream
constexpr uint64_t kMaxObjStmRetryCap = 268435455;      // capacity that may still grow ×4
constexpr uint64_t kMaxInflateCap = uint64_t{1} << 30;  // the decoder's limit
constexpr int64_t kMaxMembers = 100000;                 // members of one object stream
constexpr int64_t kMaxMemberLen = 1048576;              // bytes of one member
// Object numbers are accumulated with a ceiling: anything this large is
// dropped later anyway, and the ceiling keeps the arithmetic defined.
constexpr int64_t kNumCeiling = int64_t{1} << 40;

// ---------------------------------------------------------------------------
// 1. Scan for object headers
// ---------------------------------------------------------------------------

// Reads «num gen obj» backwards from the "obj" at p. Returns the object
// number (>= 1) and sets *hdr to its first digit, or returns -1.
int64_t header_before(const char* t, int64_t p, int64_t* hdr) {
  int64_t i = p - 1;
  while (is_space_byte(at(t, i))) {
    if (i == 0) return -1;
    i--;
  }
  if (!is_digit(at(t, i))) return -1;
  while (is_digit(at(t, i))) {  // the generation; a run reaching offset 0 leaves no number
    if (i == 0) return -1;
    i--;
  }
  while (is_space_byte(at(t, i))) {
    if (i == 0) return -1;
    i--;
  }
  if (!is_digit(at(t, i))) return -1;
  int64_t last = i;
  while (i > 0 && is_digit(at(t, i - 1))) i--;
  if (i > 0 && is_alnum(at(t, i - 1))) return -1;
  int64_t num = 0;
  for (int64_t j = i; j <= last; j++) {
    num = num * 10 + (at(t, j) - '0');
    if (num > kNumCeiling) num = kNumCeiling;
  }
  if (num < 1) return -1;
  *hdr = i;
  return num;
}

struct scan_cursors {
  kw_cursor endobj;
  kw_cursor endstream;
  kw_cursor obj;
};

// Whether the dictionary at q is followed by "stream": dict_stream_kw(),
// with a bound on the work hostile files can cause. A dictionary that never
// closes is walked to the end of the file, once per object header before
// it: a file of nothing but "N 0 obj <<" lines took 47 s per MB that way.
// Real files walk each dictionary about once, so the walks are given a
// budget of many times the file size; once a file has used it up, each walk
// stops at the next "obj" keyword, where the next object begins (a
// dictionary holds no "obj" keyword outside its strings), which keeps the
// whole scan linear. No file that stays within the budget sees a difference.
int64_t stream_kw_bounded(const char* t, int64_t n, int64_t q, int64_t p, scan_cursors* cur,
                          int64_t* budget) {
  if (*budget > 0) {
    int64_t c = find_dict_close(t, q, n);
    *budget -= (c >= 0 ? c : n) - q;
    return c < 0 ? -1 : stream_kw_after(t, n, c);
  }
  int64_t next = kw_next(&cur->obj, p + 3);
  int64_t bound = next >= 0 ? next : n;
  int64_t c = find_dict_close(t, q, bound);
  return c < 0 ? -1 : stream_kw_after(t, n, c);
}

void scan_headers(doc* d, scan_cursors* cur) {
  const char* t = d->data;
  const int64_t n = d->size;
  if (n <= 3) return;
  int64_t p = 2;
  int64_t walk_budget = 64 * n + (int64_t{1} << 24);
  while (p <= n - 4) {
    const void* hit = std::memchr(t + p, 'o', static_cast<size_t>(n - 3 - p));
    if (!hit) break;
    p = static_cast<const char*>(hit) - t;
    if (t[p + 1] != 'b' || t[p + 2] != 'j' || !kw_at(t, p, n, "obj")) {
      p++;
      continue;
    }
    obj_entry e{};
    e.hdr_pos = e.dict_pos = e.dict_end = e.data_pos = e.data_end = -1;
    e.endobj_pos = e.end_pos = -1;
    e.num = header_before(t, p, &e.hdr_pos);
    if (e.num < 1) {
      p++;
      continue;
    }
    int64_t q = skip_ws(t, p + 3, n);
    if (q < n && t[q] == '<') {
      e.dict_pos = q;
      int64_t k = stream_kw_bounded(t, n, q, p, cur, &walk_budget);
      if (k >= 0) {
        e.dict_end = k;
        e.is_stream = 1;
        int64_t s = k + 6;
        while (s < n && (t[s] == ' ' || t[s] == '\t')) s++;
        if (s < n && t[s] == '\r')
          e.data_pos = (s + 1 < n && t[s + 1] == '\n') ? s + 2 : s + 1;
        else if (s < n && t[s] == '\n')
          e.data_pos = s + 1;
        else
          e.data_pos = k + 7 <= n ? k + 7 : k + 6;
        objvec_push(&d->obj_index, &e);  // its end is fixed in step 2
        p++;
        continue;
      }
      e.endobj_pos = kw_next(&cur->endobj, q);
    } else {
      e.endobj_pos = kw_next(&cur->endobj, p + 3);
    }
    if (e.endobj_pos >= 0) {
      e.end_pos = e.endobj_pos + 6;
      objvec_push(&d->obj_index, &e);
    }
    p++;
  }
}

// ---------------------------------------------------------------------------
// 2. Stream extents
// ---------------------------------------------------------------------------

void fix_stream_extents(doc* d, scan_cursors* cur) {
  const char* t = d->data;
  const int64_t n = d->size;
  kw_cursor endobj_after = kw_cursor_make(t, n, "endobj");
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    obj_entry* e = &d->obj_index.items[i];
    if (!e->is_stream) continue;
    int64_t direct, ref;
    parse_length(t, n, e->dict_pos, e->dict_end, &direct, &ref);
    int64_t len = direct;
    if (ref >= 0) len = indirect_length(*d, ref);
    if (len < 0) continue;  // no usable length: dropped in step 3

    int64_t e_end = -1;
    if (len <= n - e->data_pos) {
      // The length is right when "endstream" follows it, after any space bytes.
      int64_t f = e->data_pos + len;
      while (f < n && is_space_byte(at(t, f))) f++;
      if (f + 8 < n && std::memcmp(t + f, "endstream", 9) == 0) e_end = e->data_pos + len;
    }
    if (e_end < 0) {
      int64_t k = kw_next(&cur->endstream, e->data_pos + 1);
      if (k < 0) {
        e_end = n;
      } else {
        e_end = k;
        if (t[k - 1] == '\n')
          e_end = (k - 2 > e->data_pos && t[k - 2] == '\r') ? k - 2 : k - 1;
        else if (t[k - 1] == '\r')
          e_end = k - 1;
      }
    }
    e->data_end = std::max(e_end, e->data_pos);
    e->endobj_pos = kw_next(&endobj_after, e->data_end + 1);
    e->end_pos = e->endobj_pos >= 0 ? e->endobj_pos + 6 : -1;
  }
}

// ---------------------------------------------------------------------------
// 3. Drop objects found inside stream data
// ---------------------------------------------------------------------------

struct sx_rng {
  int64_t start;
  int64_t end;
};

extern "C" int sx_rng_cmp(const void* a, const void* b) {
  int64_t x = static_cast<const sx_rng*>(a)->start;
  int64_t y = static_cast<const sx_rng*>(b)->start;
  return x < y ? -1 : x > y ? 1 : 0;
}

void drop_at(objvec* v, uint32_t i) {
  v->items[i] = v->items[v->count - 1];
  v->count--;
}

void drop_hidden_objects(doc* d) {
  objvec* v = &d->obj_index;
  uint32_t nr = 0;
  for (uint32_t i = 0; i < v->count; i++) {
    const obj_entry& e = v->items[i];
    if (e.is_stream && e.data_pos >= 0 && e.data_pos < e.data_end) nr++;
  }
  sx_rng* rng = nullptr;
  int64_t* run_max = nullptr;
  if (nr > 0) {
    rng = static_cast<sx_rng*>(std::malloc(size_t{nr} * sizeof(sx_rng)));
    run_max = static_cast<int64_t*>(std::malloc(size_t{nr} * sizeof(int64_t)));
    if (rng && run_max) {
      uint32_t k = 0;
      for (uint32_t i = 0; i < v->count; i++) {
        const obj_entry& e = v->items[i];
        if (e.is_stream && e.data_pos >= 0 && e.data_pos < e.data_end)
          rng[k++] = sx_rng{e.data_pos, e.data_end};
      }
      std::qsort(rng, nr, sizeof(sx_rng), sx_rng_cmp);
      int64_t m = rng[0].end;
      for (uint32_t i = 0; i < nr; i++) run_max[i] = m = std::max(m, rng[i].end);
    } else {
      std::free(rng);
      std::free(run_max);
      rng = nullptr;
      run_max = nullptr;
    }
  }

  // Without the tables (no memory), every other stream still in the index is
  // asked directly.
  auto inside_direct = [v](uint32_t self, int64_t h) {
    for (uint32_t j = 0; j < v->count; j++) {
      const obj_entry& s = v->items[j];
      if (j != self && s.is_stream && s.data_pos >= 0 && h >= s.data_pos && h < s.data_end)
        return true;
    }
    return false;
  };
  auto inside_table = [rng, run_max, nr](int64_t h) {
    // The last range whose start is <= h; h is inside when it lies below the
    // largest end of the ranges up to there.
    uint32_t lo = 0, hi = nr;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (rng[mid].start <= h)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo > 0 && h < run_max[lo - 1];
  };

  uint32_t i = 0;
  while (i < v->count) {
    const obj_entry& e = v->items[i];
    bool drop = e.is_stream && e.endobj_pos == -1;
    if (!drop && nr > 0) drop = rng ? inside_table(e.hdr_pos) : inside_direct(i, e.hdr_pos);
    if (drop)
      drop_at(v, i);  // the moved last entry is examined next, in this slot
    else
      i++;
  }
  std::free(rng);
  std::free(run_max);
  objvec_touch(v);
}

// ---------------------------------------------------------------------------
// 4. Expand object streams
// ---------------------------------------------------------------------------

bool span_has_name(const doc* d, const obj_entry* e, const char* key) {
  int64_t end = e->dict_end > 0 ? e->dict_end : d->size;
  return find_name(d->data, end, e->dict_pos, end, key) >= 0;
}

bool is_objstm(const doc* d, const obj_entry* e) {
  return !e->in_objstm && e->is_stream && e->dict_pos >= 0 && span_has_name(d, e, "ObjStm");
}

// Releases the newest arena block again (a decode that did not fit).
void arena_pop(arena* a) {
  if (a->count == 0) return;
  std::free(a->blocks[--a->count]);
}

// The decoded text of an object stream in a new arena block; null when the
// stream is skipped. Unfiltered data is copied as it stands. Compressed data
// is first decoded with room for 8 times its raw size plus 64 bytes; a
// stream that needs more gets the first capacity of the ×4 sequence from
// there that holds it, provided each capacity before it was at most 256 MiB.
// The size is measured with the decoder's counting mode rather than by
// decoding into ever larger blocks, and a block that did not fit is released
// at once; the text obtained is the same.
const char* decode_objstm(doc* d, const obj_entry* e, int64_t* out_len) {
  const int64_t raw = e->data_end - e->data_pos;
  if (raw > kMaxObjStmRaw || raw < 0) return nullptr;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(d->data + e->data_pos);
  if (!span_has_name(d, e, "FlateDecode")) {
    char* block = arena_alloc(&d->arena, static_cast<size_t>(raw));
    if (!block) return nullptr;
    if (raw > 0) std::memcpy(block, src, static_cast<size_t>(raw));
    *out_len = raw;
    return block;
  }
  uint64_t cap = static_cast<uint64_t>(raw) * 8 + 64;
  // The decoder takes at most 1 GiB of room: a first capacity beyond that
  // fails and is too large to grow, so such a stream is skipped outright.
  if (cap > kMaxInflateCap) return nullptr;
  char* block = arena_alloc(&d->arena, static_cast<size_t>(cap));
  if (!block) return nullptr;
  uint64_t got = 0;
  if (inflate_decompress(src, static_cast<uint64_t>(raw), reinterpret_cast<unsigned char*>(block),
                         cap, &got) == 0) {
    *out_len = static_cast<int64_t>(got);
    return block;
  }
  arena_pop(&d->arena);
  if (cap > kMaxObjStmRetryCap) return nullptr;
  uint64_t need = 0;
  if (inflate_decompress(src, static_cast<uint64_t>(raw), kInflateCountOnly, 0, &need) != 0)
    return nullptr;  // a damaged stream fails at any capacity
  while (cap < need) {
    if (cap > kMaxObjStmRetryCap) return nullptr;
    cap *= 4;
  }
  block = arena_alloc(&d->arena, static_cast<size_t>(need));
  if (!block) return nullptr;
  if (inflate_decompress(src, static_cast<uint64_t>(raw), reinterpret_cast<unsigned char*>(block),
                         need, &got) != 0) {
    arena_pop(&d->arena);
    return nullptr;
  }
  *out_len = static_cast<int64_t>(got);
  return block;
}

// The value of the first /key in the span whose integer, read right after
// the name, passes `ok`; -1 when none does.
template <class Ok>
int64_t first_int_key(const doc* d, const obj_entry* e, const char* key, Ok ok) {
  int64_t end = e->dict_end > 0 ? e->dict_end : d->size;
  int64_t k = static_cast<int64_t>(std::strlen(key));
  for (int64_t p = find_name(d->data, end, e->dict_pos, end, key); p >= 0;
       p = find_name(d->data, end, p + 1, end, key)) {
    int64_t q = p + 1 + k;
    int64_t v = parse_int_at(d->data, end, &q);
    if (ok(v)) return v;
  }
  return -1;
}

// Splits one object stream into member entries appended to the index.
void expand_objstm(doc* d, obj_entry e) {
  int64_t D = 0;
  const char* text = decode_objstm(d, &e, &D);
  if (!text) return;
  int64_t N = first_int_key(d, &e, "N", [](int64_t v) { return v > 0; });
  int64_t first = first_int_key(d, &e, "First", [](int64_t v) { return v >= 0; });
  if (first < 0 || N < 1 || N > kMaxMembers || first > D) return;

  auto* nums = static_cast<int64_t*>(std::malloc(static_cast<size_t>(N) * sizeof(int64_t)));
  auto* offs = static_cast<int64_t*>(std::malloc(static_cast<size_t>(N) * sizeof(int64_t)));
  bool ok = nums && offs;
  int64_t pos = 0;
  for (int64_t m = 0; ok && m < N; m++) {
    nums[m] = read_int_adv(text, D, &pos);
    offs[m] = read_int_adv(text, D, &pos);
    if (nums[m] < 0 || offs[m] < 0) ok = false;
  }
  if (ok) {
    for (int64_t m = 0; m < N; m++) {
      if (nums[m] <= 0) continue;
      // A member starts at First + its offset. Offsets are not checked
      // against the decoded text by the pair list itself, so a member that
      // starts outside the text is skipped and one that runs past its end
      // is cut there: member text never points outside its block.
      if (offs[m] >= D - first) continue;
      int64_t start = first + offs[m];
      int64_t len = m + 1 < N ? offs[m + 1] - offs[m] : D - start;
      if (len < 1 || len > kMaxMemberLen) continue;
      if (len > D - start) len = D - start;
      obj_entry me{};
      me.num = nums[m];
      me.hdr_pos = me.dict_pos = me.dict_end = me.data_pos = me.data_end = -1;
      me.endobj_pos = me.end_pos = -1;
      me.in_objstm = 1;
      me.text = text + start;
      me.text_len = len;
      objvec_push(&d->obj_index, &me);
    }
  }
  std::free(nums);
  std::free(offs);
}

void expand_object_streams(doc* d) {
  // Members are appended while the loop runs; they are visited and passed
  // over. The entry is copied because appending can move the array.
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    obj_entry e = d->obj_index.items[i];
    if (is_objstm(d, &e)) expand_objstm(d, e);
  }
}

// ---------------------------------------------------------------------------
// 5. Keep one definition per object number
// ---------------------------------------------------------------------------

// Entry kinds for the de-duplication.
enum : uint8_t { kDirect = 0, kMember = 1, kObjStm = 2 };

// Decides, per entry, whether it survives: a direct definition always wins
// over an object-stream member, the last direct definition in index order
// wins over earlier ones, the last member over earlier members, and object
// streams themselves do not stay in the index.
//
// Dense numbering (the usual case) uses two tables indexed by number; sparse
// numbering sorts (number, position) pairs instead, so that a small file
// with one huge object number does not cost tables of millions of slots.
// Both give the same answer. Returns false when memory runs out.
bool choose_survivors(const objvec* v, const uint8_t* kind, int64_t max, uint8_t* keep) {
  const uint32_t n = v->count;
  if (max + 1 <= int64_t{n} * 2 + 4096) {
    auto* direct = static_cast<int32_t*>(std::malloc(static_cast<size_t>(max + 1) * 4));
    auto* member = static_cast<int32_t*>(std::malloc(static_cast<size_t>(max + 1) * 4));
    if (!direct || !member) {
      std::free(direct);
      std::free(member);
      return false;
    }
    std::fill(direct, direct + max + 1, -1);
    std::fill(member, member + max + 1, -1);
    for (uint32_t i = 0; i < n; i++) {
      int64_t num = v->items[i].num;
      if (num < 0 || num > max) continue;
      if (kind[i] == kMember)
        member[num] = static_cast<int32_t>(i);
      else if (kind[i] == kDirect)
        direct[num] = static_cast<int32_t>(i);
    }
    for (uint32_t i = 0; i < n; i++) {
      int64_t num = v->items[i].num;
      keep[i] = 0;
      if (num < 0 || num > max) continue;
      if (kind[i] == kMember)
        keep[i] = direct[num] == -1 && member[num] == static_cast<int32_t>(i);
      else if (kind[i] == kDirect)
        keep[i] = direct[num] == static_cast<int32_t>(i);
    }
    std::free(direct);
    std::free(member);
    return true;
  }

  struct pair {
    int64_t num;
    uint32_t pos;
  };
  auto* pairs = static_cast<pair*>(std::malloc(size_t{n} * sizeof(pair) + 1));
  if (!pairs) return false;
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; i++) {
    keep[i] = 0;
    int64_t num = v->items[i].num;
    if (num >= 0 && num <= max && kind[i] != kObjStm) pairs[m++] = pair{num, i};
  }
  std::sort(pairs, pairs + m, [](const pair& a, const pair& b) {
    return a.num != b.num ? a.num < b.num : a.pos < b.pos;
  });
  for (uint32_t g = 0; g < m;) {
    uint32_t h = g;
    int64_t last_direct = -1, last_member = -1;
    for (; h < m && pairs[h].num == pairs[g].num; h++) {
      if (kind[pairs[h].pos] == kMember)
        last_member = pairs[h].pos;
      else
        last_direct = pairs[h].pos;
    }
    if (last_direct >= 0)
      keep[last_direct] = 1;
    else if (last_member >= 0)
      keep[last_member] = 1;
    g = h;
  }
  std::free(pairs);
  return true;
}

void keep_one_definition(doc* d) {
  objvec* v = &d->obj_index;
  const uint32_t n = v->count;
  int64_t max = 0;
  for (uint32_t i = 0; i < n; i++)
    if (v->items[i].num <= kMaxObjNum) max = std::max(max, v->items[i].num);

  auto* kind = static_cast<uint8_t*>(std::malloc(size_t{n} + 1));
  auto* keep = static_cast<uint8_t*>(std::malloc(size_t{n} + 1));
  bool chosen = false;
  if (kind && keep) {
    for (uint32_t i = 0; i < n; i++) {
      const obj_entry* e = &v->items[i];
      kind[i] = e->in_objstm ? kMember : is_objstm(d, e) ? kObjStm : kDirect;
    }
    chosen = choose_survivors(v, kind, max, keep);
  }

  // Survivors keep their order; the index is compacted in place.
  uint32_t w = 0;
  d->max_obj = 0;
  for (uint32_t i = 0; i < n; i++) {
    const obj_entry e = v->items[i];
    if (e.num > kMaxObjNum) continue;
    bool survives;
    if (chosen) {
      survives = keep[i] != 0;
    } else if (e.in_objstm) {
      // Without memory for the tables: a member survives only when no
      // non-member entry has its number; every direct entry that is not an
      // object stream survives.
      survives = true;
      for (uint32_t j = 0; j < n && survives; j++)
        if (!v->items[j].in_objstm && v->items[j].num == e.num) survives = false;
    } else {
      survives = !is_objstm(d, &e);
    }
    if (!survives) continue;
    d->max_obj = std::max(d->max_obj, e.num);
    v->items[w++] = e;
  }
  v->count = w;
  std::free(kind);
  std::free(keep);
  objvec_touch(v);
}

}  // namespace

void index_file_objects(doc* d) {
  scan_cursors cur{kw_cursor_make(d->data, d->size, "endobj"),
                   kw_cursor_make(d->data, d->size, "endstream"),
                   kw_cursor_make(d->data, d->size, "obj")};
  scan_headers(d, &cur);
  fix_stream_extents(d, &cur);
  drop_hidden_objects(d);
}

int build_object_index(doc* d, const char* name) {
  index_file_objects(d);
  expand_object_streams(d);
  keep_one_definition(d);

  int64_t limit = std::min<int64_t>(d->size, kMaxObjNum + 1);
  if (d->max_obj > limit) {
    set_error("object number %ld out of range for a %ld-byte file", static_cast<long>(d->max_obj),
              static_cast<long>(d->size));
    return -1;
  }
  if (d->obj_index.count == 0) {
    set_error("no PDF objects found \xE2\x80\x94 not a PDF: %s", name ? name : "");
    return -1;
  }
  return 0;
}

}  // namespace quorvel
