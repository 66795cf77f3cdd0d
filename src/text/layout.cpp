#include "text/layout.h"

#include <cmath>

#include "text/encoding.h"
#include "text/sink.h"

namespace quorvel {

int64_t txt_width_units(const txt_font& f, const char* s, size_t n) {
  int64_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += f.widths[static_cast<unsigned char>(s[i])];
  return sum;
}

double txt_width(const txt_font& f, const char* s, size_t n, double size) {
  return static_cast<double>(txt_width_units(f, s, n)) * size / 1000.0;
}

int txt_font_encode(const txt_font& f, uint32_t cp) {
  if (f.symbolic) return cp < 256 ? static_cast<int>(cp) : -1;
  return txt_winansi_encode(cp);
}

size_t txt_font_encode_run(const txt_font& f, const uint32_t* cps, size_t n, char fallback,
                           char* out) {
  size_t own = 0;
  for (size_t i = 0; i < n; i++) {
    int b = txt_font_encode(f, cps[i]);
    out[i] = b >= 0 ? static_cast<char>(b) : fallback;
    if (b >= 0) own++;
  }
  return own;
}

namespace {

inline double advance(const double* adv, size_t i) {
  double a = adv[i];
  return std::isfinite(a) && a > 0 ? a : 0.0;
}

// Lays out one paragraph, the characters [p, e) without line breaks.
void wrap_paragraph(const uint32_t* cps, const double* adv, size_t p, size_t e, double max_width,
                    txt_sink<txt_line>* sink) {
  size_t begin = p;     // start of the current line
  size_t end = p;       // end of its last character that is not a trailing space
  double width = 0;     // width of [begin, end)
  double spaces = 0;    // width of the spaces after end, while they run
  bool leading = true;  // only spaces since the paragraph began: they are text
  // The last place the line may break: its end and width there, and where
  // the next line would begin.
  bool can_break = false;
  size_t break_end = 0, break_next = 0;
  double break_width = 0;

  size_t i = p;
  while (i < e) {
    double a = advance(adv, i);
    if (cps[i] == ' ' && !leading) {
      if (i == end) {  // a run starts: the line may break before it
        can_break = true;
        break_end = end;
        break_width = width;
      }
      spaces += a;
      i++;
      continue;
    }
    if (i > end) break_next = i;  // first character after the run of spaces
    double wanted = width + (i > end ? spaces : 0) + a;
    if (wanted <= max_width || end == begin) {
      width = wanted;
      end = ++i;
      spaces = 0;
      if (cps[i - 1] != ' ') leading = false;
      continue;
    }
    if (can_break) {  // the characters since the last run of spaces start the next line
      sink->put({begin, break_end, break_width});
      begin = break_next;
      width = 0;
      for (size_t k = begin; k < end; k++) width += advance(adv, k);
      spaces = 0;
      can_break = false;
      if (begin == i) end = i;
      continue;  // character i is tried again on the new line
    }
    sink->put({begin, end, width});  // a word longer than the line
    begin = end = i;
    width = 0;
  }
  sink->put({begin, end, width});
}

}  // namespace

size_t txt_wrap(const uint32_t* cps, const double* adv, size_t n, double max_width, txt_line* lines,
                size_t cap) {
  txt_sink<txt_line> sink{lines, cap};
  if (!cps || !adv) return 0;
  size_t p = 0;
  while (p < n) {
    size_t e = p;
    while (e < n && cps[e] != '\n' && cps[e] != '\r') e++;
    wrap_paragraph(cps, adv, p, e, max_width, &sink);
    if (e == n) break;
    p = e + (cps[e] == '\r' && e + 1 < n && cps[e + 1] == '\n' ? 2 : 1);
    if (p == n) sink.put({n, n, 0});  // a final line break leaves an empty line
  }
  return sink.count;
}

}  // namespace quorvel
