#include "doc/stream_content.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "doc/values.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

// The stream's dictionary span: from its "<<" to the keyword "stream".
bool stream_dict(const doc& d, const obj_entry* e, dict_span* s) {
  if (e->dict_pos() < 0) return false;
  int64_t end = e->dict_end() > 0 ? e->dict_end() : e->endobj_pos() > 0 ? e->endobj_pos() : d.size;
  *s = dict_span{d.data, e->dict_pos(), end};
  return true;
}

// The value that starts at q and ends at e in the dictionary text s,
// followed through one reference «N G R» to the value of object N.
bool resolve_value(const doc& d, const dict_span& s, int64_t q, int64_t e, dict_span* v) {
  value_span vs;
  if (!value_at(d, s.text, e, q, &vs)) return false;
  *v = dict_span{vs.text, vs.pos, vs.end};
  return true;
}

// The values of an array [a b c] one by one (a single value stands for a
// one-element array), each as a span; references are followed once, and one
// naming nothing stands for null.
template <class F>
bool for_each_value(const doc& d, const dict_span& v, F f) {
  const char* t = v.text;
  int64_t p = skip_ws(t, v.start, v.end);
  if (p >= v.end) return false;
  if (t[p] != '[') return f(dict_span{t, p, v.end});
  p++;
  for (;;) {
    p = skip_ws(t, p, v.end);
    if (p >= v.end) return false;
    if (t[p] == ']') return true;
    int64_t e = value_end(t, v.end, p);
    if (e <= p) return false;
    dict_span item;
    if (!resolve_value(d, dict_span{t, p, e}, p, e, &item)) item = dict_span{"null", 0, 4};
    if (!f(item)) return false;
    p = e;
  }
}

// The integer value of top-level /key in the dictionary span (written in
// place or held in an object of its own), or dflt when the key is absent or
// holds no number (a negative or unreadable number is returned as read, for
// the decoder to refuse).
int64_t int_entry(const doc& d, const dict_span& s, const char* key, int64_t dflt) {
  value_span v;
  if (!entry_value(d, s, key, &v)) return dflt;
  int64_t q = v.pos;
  if (!(is_digit(at(v.text, q)) || v.text[q] == '-')) return dflt;
  return parse_int_at(v.text, v.end, &q);
}

filter_params params_of(const doc& d, const dict_span& p) {
  filter_params fp;
  const char* t = p.text;
  int64_t q = skip_ws(t, p.start, p.end);
  if (q + 1 >= p.end || t[q] != '<' || t[q + 1] != '<') return fp;  // null or anything else
  dict_span s{t, q, p.end};
  fp.predictor.predictor = int_entry(d, s, "Predictor", 1);
  fp.predictor.colors = int_entry(d, s, "Colors", 1);
  fp.predictor.bits_per_component = int_entry(d, s, "BitsPerComponent", 8);
  fp.predictor.columns = int_entry(d, s, "Columns", 1);
  fp.early_change = int_entry(d, s, "EarlyChange", 1);
  return fp;
}

}  // namespace

bool stream_filters(const doc& d, const obj_entry* e, std::vector<filter_step>* steps) {
  steps->clear();
  dict_span s;
  if (!stream_dict(d, e, &s)) return true;
  // Most streams name their filters near the front, and many have none: one
  // flat search answers "none", one walk finds both keys.
  if (find_name(s.text, s.end, s.start, s.end, "Filter") < 0) return true;
  int64_t fq = -1, fe = -1, pq = -1, pe = -1;
  int walked = walk_top(s.text, s.end, s.start, [&](int64_t k, int64_t ke, int64_t v, int64_t ve) {
    if (fq < 0 && key_is(s.text, k, ke, "Filter", 6)) {
      fq = v;
      fe = ve;
    } else if (pq < 0 &&
               (key_is(s.text, k, ke, "DecodeParms", 11) || key_is(s.text, k, ke, "DP", 2))) {
      pq = v;
      pe = ve;
    }
    return fq >= 0 && pq >= 0;
  });
  if (walked < 0) {
    // A dictionary that cannot be walked: its keys are found by name, as
    // top_level_key() does then.
    int64_t k = find_name(s.text, s.end, s.start, s.end, "Filter");
    fq = skip_ws(s.text, k + 7, s.end);
    fe = fq < s.end ? value_end(s.text, s.end, fq) : -1;
    int64_t kp = find_name(s.text, s.end, s.start, s.end, "DecodeParms");
    if (kp >= 0) {
      pq = skip_ws(s.text, kp + 12, s.end);
      pe = pq < s.end ? value_end(s.text, s.end, pq) : -1;
    }
  }
  if (fq < 0) return true;  // only a nested /Filter: the stream has none of its own
  dict_span f;
  if (fe <= fq || !resolve_value(d, s, fq, fe, &f)) return false;
  bool ok = for_each_value(d, f, [&](const dict_span& v) {
    int64_t p = skip_ws(v.text, v.start, v.end);
    if (p >= v.end || v.text[p] != '/') return false;
    int64_t n = name_token_end(v.text, v.end, p);
    filter_step step{};
    step.kind =
        filter_kind_from_name(std::string_view(v.text + p + 1, static_cast<size_t>(n - p - 1)));
    steps->push_back(step);
    return true;
  });
  if (!ok) return false;
  dict_span parms;
  if (pq >= 0 && pe > pq && resolve_value(d, s, pq, pe, &parms)) {
    size_t i = 0;
    for_each_value(d, parms, [&](const dict_span& v) {
      if (i < steps->size()) (*steps)[i].params = params_of(d, v);
      i++;
      return true;
    });
  }
  // The data of a loaded document is never encrypted any more: an encrypted
  // file is read through its decrypted copy, and a /Crypt step there (the
  // identity filter, or one the copy already undid) leaves the bytes alone.
  steps->erase(std::remove_if(steps->begin(), steps->end(),
                              [](const filter_step& f) { return f.kind == filter_kind::crypt; }),
               steps->end());
  return true;
}

int64_t indirect_length(const doc& d, int64_t num) {
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  if (!e || e->is_stream() || e->hdr_pos() < 0) return -1;
  const char* t = d.data;
  const int64_t n = d.size;
  int64_t q = e->hdr_pos();
  if (parse_int_at(t, n, &q) < 0) return -1;
  int64_t r = q;
  if (parse_int_at(t, n, &r) >= 0) q = r;  // the generation
  q = skip_ws(t, q, n);
  if (kw_at(t, q, n, "obj")) q += 3;
  return parse_int_at(t, n, &q);
}

void decoded_stream(const doc& d, const obj_entry* e, uint64_t limit, stream_content* out) {
  out->data = nullptr;
  out->len = 0;
  out->status = content_status::none;
  out->decoded.clear();
  if (!e->is_stream() || e->data_pos() < 0) return;
  int64_t data_end = e->data_end() < d.size ? e->data_end() : d.size;
  int64_t raw = data_end - e->data_pos();
  if (raw <= 0) return;
  const char* src = d.data + e->data_pos();
  std::vector<filter_step> steps;
  if (!stream_filters(d, e, &steps)) {
    out->data = src;
    out->len = raw;
    out->status = content_status::unsupported;
    return;
  }
  if (steps.empty()) {
    out->data = src;
    out->len = raw;
    out->status = content_status::ok;
    return;
  }
  const uint64_t cap = limit ? limit : UINT64_MAX;
  decode_status r = decode_filter_chain(std::string_view(src, static_cast<size_t>(raw)),
                                        steps.data(), steps.size(), &out->decoded, cap);
  switch (r) {
    case decode_status::ok:
    case decode_status::truncated:
    case decode_status::damaged:
      if (out->decoded.empty()) return;  // nothing decodes
      out->data = out->decoded.data();
      out->len = static_cast<int64_t>(out->decoded.size());
      out->status = r == decode_status::ok ? content_status::ok : content_status::partial;
      return;
    case decode_status::over_limit:
      out->decoded.clear();
      out->status = content_status::over_budget;
      return;
    case decode_status::bad_params:
    case decode_status::unsupported:
      out->data = src;
      out->len = raw;
      out->status = content_status::unsupported;
      return;
  }
}

}  // namespace quorvel
