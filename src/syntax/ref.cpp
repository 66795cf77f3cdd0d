/*
 * Takes object numbers from references, forwards from the number or backwards from the "R". The
 * strict forward reader leaves the tail to ref_tail and moves the position only on success; the
 * lenient one keeps what it could read.
 */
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

int64_t ref_number_ending_at(const char* t, int64_t len, int64_t r) {
  if (r + 1 < len && is_alnum(at(t, r + 1))) return -1;
  int64_t i = r - 1;
  while (i >= 0 && is_pdf_ws(at(t, i))) i--;
  if (i < 0 || !is_digit(at(t, i))) return -1;
  while (i >= 0 && is_digit(at(t, i))) i--;  // the generation
  int64_t ws_end = i;
  while (i >= 0 && is_pdf_ws(at(t, i))) i--;
  // Without whitespace between them there is one number, not two: "12 R" runs out of text here and
  // gives -1.
  if (i == ws_end || i < 0 || !is_digit(at(t, i))) return -1;
  int64_t last = i;
  while (i >= 0 && is_digit(at(t, i))) i--;
  // In "1.5 0 R" the 5 is the fraction of a real, not an object number.
  if (i >= 0 && (is_alnum(at(t, i)) || t[i] == '.')) return -1;
  // last - i counts the digits, leading zeros included; the limit also keeps n at 9999999 or less,
  // far from overflow.
  if (last - i > 7) return kRefNumberTooLarge;  // more digits than any object number has
  int64_t n = 0;
  for (int64_t j = i + 1; j <= last; j++) n = n * 10 + (at(t, j) - '0');
  return n;
}

}  // namespace quorvel
