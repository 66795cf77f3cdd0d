// The interactive form: where the form dictionary lies, and how many
// terminal fields hang below its /Fields array.
#include "plan/fields.h"

#include <cstdlib>
#include <cstring>

#include "doc/load.h"
#include "plan/refs.h"
#include "syntax/dict_walk.h"
#include "syntax/scan.h"
#include "syntax/vec.h"

namespace quorvel {

int find_acroform(const doc& d, form_loc* out) {
  *out = form_loc{0, -1, dict_span{nullptr, 0, 0}};
  const obj_entry* cat = obj_lookup(&d.obj_index, d.root_obj);
  if (!cat) return 0;
  dict_span s;
  if (!entry_span(d.data, d.size, cat, &s)) return 0;
  int64_t k = top_level_key(s.text, s.end, s.start, "AcroForm");
  if (k < 0) return 0;
  int64_t q = skip_ws(s.text, k + 9, s.end);
  if (q >= s.end) return 0;
  if (is_digit(at(s.text, q))) {
    int64_t num = parse_int_at(s.text, s.end, &q);
    if (num <= 0) return 0;
    const obj_entry* f = obj_lookup(&d.obj_index, num);
    dict_span fs;
    if (!f || !entry_span(d.data, d.size, f, &fs)) return 0;
    *out = form_loc{1, num, fs};
    return 1;
  }
  if (s.text[q] == '<' && q + 1 < s.end && s.text[q + 1] == '<') {
    // Written inline in the catalog: the form's span is the catalog's text
    // from the inline dictionary on.
    *out = form_loc{1, -1, dict_span{s.text, q, s.end}};
    return 1;
  }
  return 0;
}

namespace {

// The kids of the node at index position pos, read once per count: returns
// the slot in kid_pool, or -1 when memory runs out.
int64_t node_kids(leaf_count_ctx* ctx, int64_t pos) {
  if (ctx->kid_slot[pos] >= 0) return ctx->kid_slot[pos];
  const obj_entry* e = &ctx->d->obj_index.items[pos];
  int64_t n = field_kids(*ctx->d, e, ctx->scratch, kLeafMaxKids);
  int64_t need = ctx->pool_len + 2 + (n > 0 ? n : 0);
  if (!vec_reserve(&ctx->kid_pool, &ctx->pool_cap, static_cast<uint64_t>(need), int64_t{1024}))
    return -1;
  int64_t slot = ctx->pool_len;
  int64_t m = 0;
  for (int64_t i = 0; i < n; i++) {
    int64_t k = ctx->scratch[i];
    int64_t kpos = k == e->num() ? -1 : obj_lookup_pos(&ctx->d->obj_index, k);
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
  const obj_entry* e = &ctx->d->obj_index.items[pos];
  if (!e->in_objstm() && e->dict_pos() < 0) return 0;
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
  int64_t pos = obj_lookup_pos(&ctx->d->obj_index, num);
  return pos < 0 ? 0 : visit(ctx, pos, depth);
}

int64_t count_field_leaves(const doc& d, const form_loc& form) {
  if (!form.found) return 0;
  int64_t fields[1024];
  int64_t n = collect_ref_list(d, form.span, "Fields", fields, 1024);
  if (n <= 0) return 0;
  const objvec& index = d.obj_index;
  leaf_count_ctx ctx{&d, kLeafBudget, nullptr, nullptr, nullptr, 0, 0};
  ctx.scratch = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * kLeafMaxKids));
  ctx.kid_slot = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * (size_t{index.count} + 1)));
  int64_t sum = 0;
  if (ctx.scratch && ctx.kid_slot) {
    for (uint32_t i = 0; i < index.count; i++) ctx.kid_slot[i] = -1;
    for (int64_t i = 0; i < n; i++) sum += field_node_leaf_count(&ctx, fields[i], 0);
  }
  std::free(ctx.scratch);
  std::free(ctx.kid_slot);
  std::free(ctx.kid_pool);
  return sum;
}

}  // namespace quorvel
