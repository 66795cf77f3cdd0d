/*
 * Finds the value behind a dictionary key, wherever it is stored. entry_value() locates the key
 * and passes the position after it to value_at(), which returns the text there or, for a
 * reference, goes through object_value(). The typed readers build on entry_value() and only
 * interpret the span it gives.
 */
#include "doc/values.h"

#include <cstring>

#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

// The value of object num: a member's text, or what follows «num gen obj»
// up to its endobj. Streams hold no value of this kind.
bool object_value(const doc& d, int64_t num, value_span* out) {
  const obj_entry* e = num > 0 ? obj_lookup(&d.obj_index, num) : nullptr;
  if (!e || e->is_stream()) return false;
  dict_span w;
  if (e->dict_pos() >= 0) {
    if (!entry_span(d.data, d.size, e, &w)) return false;
  } else if (!value_window(d.data, d.size, e, &w)) {
    return false;
  }
  *out = value_span{w.text, skip_ws(w.text, w.start, w.end), w.end};
  // An empty object fails here with *out already overwritten, so callers must not use it after
  // false.
  return out->pos < out->end;
}

}  // namespace

bool value_at(const doc& d, const char* t, int64_t len, int64_t pos, value_span* out) {
  int64_t q = skip_ws(t, pos, len);
  if (q >= len) return false;
  // read_ref() moves its own copy, so q still marks the value when no reference stands there.
  int64_t r = q;
  int64_t num = read_ref(t, len, &r);
  if (num >= 0) return object_value(d, num, out);
  *out = value_span{t, q, len};
  return true;
}

bool entry_value(const doc& d, const dict_span& s, const char* key, value_span* out) {
  int64_t k = top_level_key(s.text, s.end, s.start, key);
  if (k < 0) return false;
  // k is at the slash: with k = 10 and key Rect, the value is sought from 15.
  return value_at(d, s.text, s.end, k + 1 + static_cast<int64_t>(std::strlen(key)), out);
}

int entry_numbers(const doc& d, const dict_span& s, const char* key, double* out, int max) {
  value_span v;
  if (!entry_value(d, s, key, &v)) return -1;
  return array_numbers_at(v.text, v.end, v.pos, out, max);
}

bool entry_box(const doc& d, const dict_span& s, const char* key, xywh* out) {
  value_span v;
  return entry_value(d, s, key, &v) && box_xywh_at(v.text, v.end, v.pos, out);
}

bool entry_dict(const doc& d, const dict_span& s, const char* key, dict_span* out) {
  value_span v;
  if (!entry_value(d, s, key, &v) || v.pos + 1 >= v.end || v.text[v.pos] != '<' ||
      v.text[v.pos + 1] != '<')
    return false;
  *out = dict_span{v.text, v.pos, v.end};
  return true;
}

}  // namespace quorvel
