#include "syntax/ref.h"

#include "syntax/scan.h"

namespace quorvel {

int64_t ref_tail(const char* t, int64_t len, int64_t p, bool need_gen) {
  int64_t j = skip_ws(t, p, len);
  if (j < len && is_digit(at(t, j))) {
    while (j < len && is_digit(at(t, j))) j++;
    j = skip_ws(t, j, len);
  } else if (need_gen) {
    return -1;
  }
  if (j >= len || t[j] != 'R') return -1;
  if (j + 1 < len && is_alnum(at(t, j + 1))) return -1;
  return j + 1;
}

int64_t read_ref(const char* t, int64_t len, int64_t* pos) {
  int64_t p = *pos;
  if (p >= len || !is_digit(at(t, p))) return -1;
  int64_t num = parse_int_at(t, len, &p);
  int64_t e = ref_tail(t, len, p, false);
  if (e < 0) return -1;
  *pos = e;
  return num;
}

int64_t read_ref_element(const char* t, int64_t len, int64_t* pos) {
  int64_t p = *pos;
  int64_t num = parse_int_at(t, len, &p);
  p = skip_ws(t, p, len);
  if (p < len && is_digit(at(t, p))) {
    parse_int_at(t, len, &p);  // the generation: its value is not used
    p = skip_ws(t, p, len);
  }
  if (p < len && t[p] == 'R') p++;
  *pos = p;
  return num;
}

}  // namespace quorvel
