// Reference lists: the object numbers of an array of indirect references
// such as a form's /Fields or a page's /Annots.
#include "plan/refs.h"

#include <cstring>

#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

inline bool digit_at(const char* t, int64_t i) {
  return is_digit(static_cast<unsigned char>(t[i]));
}

// Where the elements of an array held in an object of its own begin: after
// the '[' that opens the object's value. 0 with *pos set, 1 when the value
// holds only whitespace (no elements), -1 when it is not an array.
int array_object(const char* data, int64_t size, const obj_entry* e, const char** arr, int64_t* pos,
                 int64_t* lim) {
  dict_span w;
  if (!value_window(data, size, e, &w)) return -1;
  *arr = w.text;
  *lim = w.end;
  *pos = skip_ws(w.text, w.start, w.end);
  if (*pos >= *lim) return 1;
  if ((*arr)[*pos] != '[') return -1;
  ++*pos;
  return 0;
}

}  // namespace

int64_t collect_ref_list(const doc& d, const dict_span& s, const char* key, int64_t* out,
                         int64_t cap) {
  const char* text = s.text;
  const int64_t end = s.end;
  int64_t k = top_level_key(text, end, s.start, key);
  if (k < 0) return -1;
  int64_t q = skip_ws(text, k + 1 + static_cast<int64_t>(std::strlen(key)), end);
  if (q >= end) return -1;

  const char* arr = text;
  int64_t pos, lim = end;
  if (text[q] == '[') {
    pos = q + 1;
  } else if (digit_at(text, q)) {
    int64_t num = parse_int_at(text, end, &q);
    if (num <= 0) return -1;
    const obj_entry* e = obj_lookup(&d.obj_index, num);
    if (!e) return -1;
    if (e->dict_pos() != -1) return -1;
    int r = array_object(d.data, d.size, e, &arr, &pos, &lim);
    if (r < 0) return -1;
    if (r > 0) return 0;
  } else {
    return -1;
  }

  int64_t n = 0;
  pos = skip_ws(arr, pos, lim);
  while (pos < lim && arr[pos] != ']') {
    // A dictionary or an array inside the list is one value whose numbers
    // are no references of the list (an annotation written inline, say).
    if ((arr[pos] == '<' && pos + 1 < lim && arr[pos + 1] == '<') || arr[pos] == '[') {
      int64_t e = skip_pdf_value(arr, lim, pos);
      if (e <= pos) break;
      pos = e;
      continue;
    }
    if (!digit_at(arr, pos)) {
      pos++;  // whitespace, a sign, a name's letters: passed one by one
      continue;
    }
    // «N G R» or «N R»: N is taken, the generation is not.
    int64_t num = read_ref_element(arr, lim, &pos);
    if (num > 0 && n < cap) out[n++] = num;
  }
  return n;
}

int64_t field_kids(const doc& d, const obj_entry* e, int64_t* out, int64_t cap) {
  dict_span s;
  if (!entry_span(d.data, d.size, e, &s)) return -1;
  return collect_ref_list(d, s, "Kids", out, cap);
}

}  // namespace quorvel
