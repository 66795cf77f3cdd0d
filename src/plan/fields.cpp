// The interactive form: where the form dictionary lies, and how many
// terminal fields hang below its /Fields array.
#include "plan/fields.h"

#include <cstdlib>
#include <cstring>

#include "doc/load.h"
#include "plan/refs.h"
#include "syntax/dict.h"
#include "syntax/scan.h"

namespace quorvel {

int find_acroform(const char* data, int64_t size, const objvec* index, int64_t root_obj,
                  int64_t* obj, const char** text, int64_t* end, int64_t* start) {
  const obj_entry* cat = obj_lookup(index, root_obj);
  if (!cat) return 0;
  dict_span s;
  if (!entry_span(data, size, cat, &s)) return 0;
  int64_t k = find_name(s.text, s.end, s.start, s.end, "AcroForm");
  *obj = -1;
  if (k < 0) return 0;
  int64_t q = skip_ws(s.text, k + 9, s.end);
  if (q >= s.end) return 0;
  if (is_digit(static_cast<unsigned char>(s.text[q]))) {
    int64_t num = parse_int_at(s.text, s.end, &q);
    if (num <= 0) return 0;
    const obj_entry* f = obj_lookup(index, num);
    dict_span fs;
    if (!f || !entry_span(data, size, f, &fs)) return 0;
    *text = fs.text;
    *end = fs.end;
    *start = fs.start;
    *obj = num;
    return 1;
  }
  if (s.text[q] == '<' && q + 1 < s.end && s.text[q + 1] == '<') {
    // Written inline in the catalog: the form's span is the catalog's text
    // from the inline dictionary on.
    *text = s.text;
    *end = s.end;
    *start = q;
    return 1;
  }
  return 0;
}

namespace {

// The kids of the node at index position pos, read once per count: returns
// the slot in kid_pool, or -1 when memory runs out.
int64_t node_kids(leaf_count_ctx* ctx, int64_t pos) {
  if (ctx->kid_slot[pos] >= 0) return ctx->kid_slot[pos];
  const obj_entry* e = &ctx->index->items[pos];
  int64_t n = parse_kids(ctx->data, ctx->size, e, e->in_objstm ? e->text : nullptr,
                         e->in_objstm ? e->text_len : 0, ctx->scratch, kLeafMaxKids);
  int64_t need = ctx->pool_len + 2 + (n > 0 ? n : 0);
  if (need > ctx->pool_cap) {
    int64_t cap = ctx->pool_cap ? ctx->pool_cap : 1024;
    while (cap < need) cap *= 2;
    void* p = std::realloc(ctx->kid_pool, static_cast<size_t>(cap) * sizeof(int64_t));
    if (!p) return -1;
    ctx->kid_pool = static_cast<int64_t*>(p);
    ctx->pool_cap = cap;
  }
  int64_t slot = ctx->pool_len;
  int64_t m = 0;
  for (int64_t i = 0; i < n; i++) {
    int64_t k = ctx->scratch[i];
    int64_t kpos = k == e->num ? -1 : obj_lookup_pos(ctx->index, k);
    if (kpos >= 0) ctx->kid_pool[slot + 2 + m++] = kpos;
  }
  ctx->kid_pool[slot] = n;
  ctx->kid_pool[slot + 1] = m;
  ctx->pool_len = slot + 2 + m;
  ctx->kid_slot[pos] = slot;
  return slot;
}

// The count below the node at index position pos (an entry that exists).
int64_t visit(leaf_count_ctx* ctx, int64_t pos, int depth) {
  if (depth >= kLeafMaxDepth) return 0;
  if (--ctx->budget < 0) return 0;
  const obj_entry* e = &ctx->index->items[pos];
  if (!e->in_objstm && e->dict_pos < 0) return 0;
  int64_t slot = node_kids(ctx, pos);
  if (slot < 0) return 0;
  if (ctx->kid_pool[slot] <= 0) return 1;  // no kids: a terminal field
  // Kids one level further down are at the depth limit and add nothing
  // (without costing a visit), so their subtrees need not be entered.
  if (depth + 1 >= kLeafMaxDepth) return 0;
  int64_t sum = 0;
  const int64_t m = ctx->kid_pool[slot + 1];
  for (int64_t i = 0; i < m; i++) {
    // The pool may move while a kid is counted: read it by offset.
    sum += visit(ctx, ctx->kid_pool[slot + 2 + i], depth + 1);
    if (sum > 100000) return sum;
  }
  return sum;
}

}  // namespace

int64_t field_node_leaf_count(leaf_count_ctx* ctx, int64_t num, int depth) {
  int64_t pos = obj_lookup_pos(ctx->index, num);
  return pos < 0 ? 0 : visit(ctx, pos, depth);
}

int64_t count_field_leaves(const char* data, int64_t size, const objvec* index, const char* text,
                           int64_t end, int64_t start) {
  int64_t fields[1024];
  int64_t n = collect_ref_list(data, size, index, text, end, start, "Fields", fields, 1024);
  if (n <= 0) return 0;
  leaf_count_ctx ctx{data, size, index, kLeafBudget, nullptr, nullptr, nullptr, 0, 0};
  ctx.scratch = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * kLeafMaxKids));
  ctx.kid_slot = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * (size_t{index->count} + 1)));
  int64_t sum = 0;
  if (ctx.scratch && ctx.kid_slot) {
    for (uint32_t i = 0; i < index->count; i++) ctx.kid_slot[i] = -1;
    for (int64_t i = 0; i < n; i++) sum += field_node_leaf_count(&ctx, fields[i], 0);
  }
  std::free(ctx.scratch);
  std::free(ctx.kid_slot);
  std::free(ctx.kid_pool);
  return sum;
}

}  // namespace quorvel
