/*
 * Reads typed values out of dictionary entries. value_of() takes a span from the table, resolve()
 * exchanges a reference for the span of the object it names, and the readers judge a value by its
 * first bytes. Apart from value_dict(), the readers do not resolve, so callers pass them the
 * result of resolve() where a reference may stand. Spans point into text owned elsewhere, which
 * must outlive them.
 */
#include "plan/values.h"

#include <cstring>

#include "doc/stream_content.h"
#include "doc/values.h"
#include "plan/refs.h"
#include "syntax/array.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "text/encoding.h"
#include "text/pdf_string.h"

namespace quorvel {

pdf_value value_of(const top_keys& k, const char* key) {
  key_value kv = tk_get(k, key);
  pdf_value v;
  if (!kv.found()) return v;
  v.text = k.text;
  v.pos = kv.pos;
  v.end = kv.end;
  return v;
}

pdf_value resolve(const doc& d, const pdf_value& v) {
  if (!v.found() || !is_digit(at(v.text, v.pos))) return v;
  int64_t p = v.pos;
  int64_t num = read_ref(v.text, v.end, &p);
  if (num < 0) return v;  // a plain number
  pdf_value r;
  // Object number 0 is treated like a missing object: the result is not found, rather than the
  // original value.
  const obj_entry* e = num > 0 ? obj_lookup(&d.obj_index, num) : nullptr;
  if (!e) return r;
  if (e->is_stream()) {
    dict_span s;
    if (!entry_span(d.data, d.size, e, &s)) return r;
    r.text = s.text;
    r.pos = s.start;
    r.end = s.end;
    // The span covers just the dictionary; `entry` is what later lets value_bytes() reach the
    // stream's data.
    r.entry = e;
    return r;
  }
  value_span w;
  if (!value_at(d, v.text, v.end, v.pos, &w) || w.pos >= w.end) return r;
  int64_t ve = value_end(w.text, w.end, w.pos);
  if (ve <= w.pos) return r;
  r.text = w.text;
  r.pos = w.pos;
  r.end = ve;
  r.entry = e;
  return r;
}

bool value_dict(const doc& d, const pdf_value& v, dict_span* out) {
  pdf_value r = resolve(d, v);
  if (!r.found() || r.text[r.pos] != '<' || r.pos + 1 >= r.end || r.text[r.pos + 1] != '<')
    return false;
  *out = dict_span{r.text, r.pos, r.end};
  return true;
}

bool value_bytes(const doc& d, const pdf_value& v, std::string* out) {
  // Cleared before any test, so on false a default held in *out is gone, whereas value_name()
  // leaves its *out alone.
  out->clear();
  if (!v.found()) return false;
  if (v.entry && v.entry->is_stream()) {
    // A text stream: its decoded bytes, as far as the run's memory allows.
    stream_content sc;
    decoded_stream(d, v.entry, budget_room(&d.budget), &sc);
    if ((sc.status == content_status::ok || sc.status == content_status::partial) && sc.len > 0)
      out->assign(sc.data, static_cast<size_t>(sc.len));
    return true;
  }
  const char* t = v.text;
  if (t[v.pos] == '(' && v.end - v.pos >= 2 && t[v.end - 1] == ')') {
    const char* body = t + v.pos + 1;
    size_t n = static_cast<size_t>(v.end - v.pos - 2);
    out->resize(n);
    out->resize(txt_literal_body(body, n, &(*out)[0], n));
    return true;
  }
  if (t[v.pos] == '<' && (v.pos + 1 >= v.end || t[v.pos + 1] != '<') && t[v.end - 1] == '>') {
    const char* body = t + v.pos + 1;
    size_t n = static_cast<size_t>(v.end - v.pos - 2);
    // Two digits make a byte: «<4142>» reserves 4 and ends as the 2 bytes AB.
    out->resize(n);
    out->resize(txt_hex_body(body, n, &(*out)[0], n));
    return true;
  }
  return false;
}

// An unresolved «12 0 R» would read as 12, so references must be resolved first.
bool value_number(const pdf_value& v, double* out) {
  if (!v.found()) return false;
  unsigned char c = at(v.text, v.pos);
  if (!is_digit(c) && c != '-' && c != '+' && c != '.') return false;
  int64_t p = v.pos;
  double x = read_decimal(v.text, v.end, &p);
  if (p == v.pos) return false;
  *out = x;
  return true;
}

int value_numbers(const pdf_value& v, double* out, int max) {
  if (!v.found() || v.text[v.pos] != '[') return -1;
  int n = 0;
  int64_t p = v.pos + 1;
  // Reading stops at max, so a caller that must refuse longer arrays asks for one more: mk_color()
  // passes 5 to tell five numbers from four.
  while (n < max) {
    p = skip_ws(v.text, p, v.end);
    if (p >= v.end) break;
    unsigned char c = at(v.text, p);
    if (!is_digit(c) && c != '-' && c != '+' && c != '.') break;
    int64_t q = p;
    out[n++] = read_decimal(v.text, v.end, &q);
    if (q == p) break;
    p = q;
  }
  return n;
}

bool value_name(const pdf_value& v, std::string* out) {
  if (!v.found() || v.text[v.pos] != '/') return false;
  out->assign(v.text + v.pos + 1, static_cast<size_t>(v.end - v.pos - 1));
  return true;
}

bool value_is_name(const pdf_value& v, const char* name) {
  size_t n = std::strlen(name);
  return v.found() && v.text[v.pos] == '/' && static_cast<size_t>(v.end - v.pos - 1) == n &&
         std::memcmp(v.text + v.pos + 1, name, n) == 0;
}

std::vector<uint32_t> decode_text(const std::string& bytes) {
  // One slot per byte is the room given, then cut to the count decoded: the six bytes FE FF 00 41
  // 00 42 end as two characters.
  std::vector<uint32_t> cps(bytes.size());
  size_t n = txt_text_decode(bytes.data(), bytes.size(), cps.data(), cps.size());
  cps.resize(n < cps.size() ? n : cps.size());
  return cps;
}

}  // namespace quorvel
