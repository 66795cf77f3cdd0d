#include "doc/page_contents.h"

#include "doc/values.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

// The references of the array whose '[' is at t[q], into r (its kind, its
// numbers and where it lies).
void read_content_array(const char* t, int64_t end, int64_t q, content_refs* r) {
  r->kind = content_refs::array;
  r->text = t;
  r->text_end = end;
  r->value_pos = q;
  q++;
  while (q < end && t[q] != ']') {
    if (!is_digit(at(t, q))) {
      q++;
      continue;
    }
    r->nums.push_back(read_ref_element(t, end, &q));
    q = skip_ws(t, q, end);
  }
  r->value_end = q < end ? q + 1 : q;
}

}  // namespace

content_refs page_content_refs(const doc& d, const dict_span& s) {
  content_refs r;
  int64_t k = top_level_key(s.text, s.end, s.start, "Contents");
  if (k < 0) return r;
  int64_t q = skip_ws(s.text, k + 9, s.end);
  if (q >= s.end) return r;
  unsigned char c = at(s.text, q);
  r.text = s.text;
  r.text_end = s.end;
  r.value_pos = q;
  if (is_digit(c)) {
    int64_t e = q;
    int64_t num = read_ref_element(s.text, s.end, &e);
    // The array of streams may be an object of its own («/Contents 5 0 R»,
    // object 5 [6 0 R 7 0 R]): its elements are the page's streams.
    const obj_entry* a = num > 0 ? obj_lookup(&d.obj_index, num) : nullptr;
    dict_span v;
    if (a && !a->is_stream() && value_window(d.data, d.size, a, &v)) {
      int64_t b = skip_ws(v.text, v.start, v.end);
      if (b < v.end && v.text[b] == '[') {
        read_content_array(v.text, v.end, b, &r);
        return r;
      }
    }
    r.kind = content_refs::single;
    r.nums.push_back(num);
    r.value_end = e;
  } else if (c == '[') {
    read_content_array(s.text, s.end, q, &r);
  } else if (c == '<' && q + 1 < s.end && s.text[q + 1] == '<') {
    r.kind = content_refs::inline_stream;
  }
  return r;
}

}  // namespace quorvel
