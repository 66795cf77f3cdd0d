#include "emit/short_number.h"

namespace quorvel {

namespace {

// Writes v in the chosen form to out (room for kFmtFixedMax bytes); returns
// the end.
char* number_text(char* out, double v, bool short_form) {
  return short_form ? short_number(out, v) : fmt_fixed(out, v, 6);
}

// Hands the n numbers, blank-separated, to put(text, len).
template <class Put>
void put_numbers(const double* v, int n, bool short_form, Put put) {
  char text[kFmtFixedMax + 1];
  for (int i = 0; i < n; i++) {
    if (i) put(" ", 1);
    char* e = number_text(text, v[i], short_form);
    put(text, static_cast<size_t>(e - text));
  }
}

}  // namespace

char* short_number(char* out, double v) {
  char* end = fmt_fixed(out, v, 6);
  char* point = out;
  while (point < end && *point != '.') point++;
  if (point == end) return end;  // "inf", "nan": no fraction to trim
  while (end[-1] == '0') end--;
  if (end[-1] == '.') end--;
  // "-0" (a small negative value, or negative zero) says 0.
  if (end - out == 2 && out[0] == '-' && out[1] == '0') {
    out[0] = '0';
    end = out + 1;
  }
  return end;
}

void append_numbers(buf* out, const double* v, int n, bool short_form) {
  put_numbers(v, n, short_form, [out](const char* t, size_t len) { buf_bytes(out, t, len); });
}

void append_numbers(std::string* out, const double* v, int n, bool short_form) {
  put_numbers(v, n, short_form, [out](const char* t, size_t len) { out->append(t, len); });
}

}  // namespace quorvel
