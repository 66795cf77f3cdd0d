// The interactive form: where the form dictionary lies, and how many
// terminal fields hang below its /Fields array.
#include "plan/fields.h"

#include <cstdlib>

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

int64_t field_node_leaf_count(leaf_count_ctx* ctx, int64_t num, int depth) {
  const obj_entry* e = obj_lookup(ctx->index, num);
  if (!e) return 0;
  if (depth >= kLeafMaxDepth) return 0;
  if (--ctx->budget < 0) return 0;
  if (!e->in_objstm && e->dict_pos < 0) return 0;
  int64_t* kids = ctx->kids + int64_t{depth} * kLeafMaxKids;
  int64_t n = parse_kids(ctx->data, ctx->size, e, e->in_objstm ? e->text : nullptr,
                         e->in_objstm ? e->text_len : 0, kids, kLeafMaxKids);
  if (n <= 0) return 1;  // a terminal field
  int64_t sum = 0;
  for (int64_t i = 0; i < n; i++) {
    if (kids[i] == num) continue;  // a node listing itself
    sum += field_node_leaf_count(ctx, kids[i], depth + 1);
    if (sum > 100000) return sum;
  }
  return sum;
}

int64_t count_field_leaves(const char* data, int64_t size, const objvec* index, const char* text,
                           int64_t end, int64_t start) {
  int64_t fields[1024];
  int64_t n = collect_ref_list(data, size, index, text, end, start, "Fields", fields, 1024);
  if (n <= 0) return 0;
  leaf_count_ctx ctx{data, size, index, kLeafBudget, nullptr};
  ctx.kids = static_cast<int64_t*>(
      std::malloc(sizeof(int64_t) * static_cast<size_t>(kLeafMaxDepth * kLeafMaxKids)));
  if (!ctx.kids) return 0;
  int64_t sum = 0;
  for (int64_t i = 0; i < n; i++) sum += field_node_leaf_count(&ctx, fields[i], 0);
  std::free(ctx.kids);
  return sum;
}

}  // namespace quorvel
