// Choosing the appearance stream of a flattened annotation.
//
// A flattened page must look like the annotation's normal appearance, /N
// (ISO 32000-1, 12.5.5): the rollover /R and down /D looks are never what a
// viewer shows at rest. So /N decides whenever it is present, and the state
// (/AS, else /V) only picks an entry inside an /N state dictionary. Looking
// the state up anywhere in /AP would find the /D entry first in files that
// write their keys in alphabetical order, and falling back to the first /N
// entry for a state /N lacks would draw a check mark on an unchecked box.
// Only an /AP without /N falls back to the loose rules: the state's first
// occurrence anywhere, then the first key-valued reference.
#include "plan/appearance.h"

#include <cstdlib>
#include <cstring>

#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

bool has_state(const char* state) { return state && state[0]; }

// The entry for the state inside a state dictionary (text, end, start): the
// dictionary's own key, never one of a dictionary nested in it; or its first
// reference when no state is given.
int64_t pick_in_state_dict(const char* text, int64_t end, int64_t start, const char* state) {
  if (!has_state(state)) return first_ref_in(text, end, start);
  int64_t k = top_level_key(text, end, start, state);
  if (k < 0) return -1;
  int64_t p = skip_ws(text, k + 1 + static_cast<int64_t>(std::strlen(state)), end);
  return read_ref(text, end, &p);
}

// The rules for an /AP without a usable /N.
int64_t pick_without_n(const char* text, int64_t end, int64_t start, const char* state) {
  if (has_state(state)) {
    int64_t r = ap_state_ref(text, end, start, state);
    if (r >= 0) return r;
  }
  return first_ref_in(text, end, start);
}

}  // namespace

int64_t ap_state_ref(const char* text, int64_t end, int64_t start, const char* key) {
  int64_t k = find_name(text, end, start, end, key);
  if (k < 0) return -1;
  int64_t p = skip_ws(text, k + 1 + static_cast<int64_t>(std::strlen(key)), end);
  return read_ref(text, end, &p);
}

int64_t pick_ap_from_dict(const doc& d, const dict_span& ap, const char* state) {
  const char* text = ap.text;
  const int64_t end = ap.end;
  const int64_t start = ap.start;
  int64_t n = top_level_key(text, end, start, "N");
  if (n < 0) return pick_without_n(text, end, start, state);
  int64_t p = skip_ws(text, n + 2, end);
  if (p >= end) return pick_without_n(text, end, start, state);

  if (is_digit(at(text, p))) {
    int64_t num = parse_int_at(text, end, &p);
    if (num <= 0) return pick_without_n(text, end, start, state);
    // /N names one object: a stream is the appearance whatever the state; a
    // plain dictionary is a state dictionary kept as an object of its own.
    const obj_entry* e = obj_lookup(&d.obj_index, num);
    if (!e || e->is_stream()) return num;
    dict_span s;
    if (!entry_span(d.data, d.size, e, &s)) return num;
    return pick_in_state_dict(s.text, s.end, s.start, state);
  }

  if (p + 1 < end && text[p] == '<' && text[p + 1] == '<') {
    char* copy = dict_text_at(text, end, p);
    if (!copy) return -1;
    int64_t len = 0;
    while (copy[len]) len++;
    int64_t r = pick_in_state_dict(copy, len, 0, state);
    std::free(copy);
    return r;
  }
  return pick_without_n(text, end, start, state);
}

namespace {

// The span of the annotation's own appearance dictionary: inline, or an
// object of its own.
bool appearance_dict(const doc& d, const top_keys& annot, dict_span* out) {
  key_value v = tk_get(annot, "AP");
  if (!v.found()) return false;
  const char* t = annot.text;
  int64_t q = v.pos;
  if (is_digit(at(t, q))) {
    int64_t r = parse_int_at(t, v.end, &q);
    const obj_entry* e = r > 0 ? obj_lookup(&d.obj_index, r) : nullptr;
    return e && entry_span(d.data, d.size, e, out);
  }
  if (q + 1 < v.end && t[q] == '<' && t[q + 1] == '<') {
    *out = dict_span{t, q, annot.len};
    return true;
  }
  return false;
}

}  // namespace

int64_t choose_appearance(const doc& d, const top_keys& annot, const char* state) {
  dict_span as;
  return appearance_dict(d, annot, &as) ? pick_ap_from_dict(d, as, state) : -1;
}

bool has_normal_appearance(const doc& d, const top_keys& annot) {
  dict_span as;
  return appearance_dict(d, annot, &as) && top_level_key(as.text, as.end, as.start, "N") >= 0;
}

}  // namespace quorvel
