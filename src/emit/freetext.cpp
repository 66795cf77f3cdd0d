#include "emit/freetext.h"

#include <cstdlib>
#include <cstring>

#include "doc/values.h"
#include "syntax/dict.h"
#include "syntax/scan.h"
#include "text/encoding.h"
#include "text/font_metrics.h"
#include "text/layout.h"
#include "text/pdf_string.h"

namespace quorvel {

namespace {

constexpr int16_t W_OTHER = 556;  // the width of every byte outside 32..122

constexpr double kFontSize = 11.0;
constexpr double kMargin = 4.0;
constexpr double kLineStep = 14.3;
constexpr size_t kMaxPiece = 511;     // longest piece of a broken line, in bytes
constexpr size_t kMaxEscaped = 1020;  // em_text stops producing at this many bytes

inline int64_t byte_width(unsigned char c) {
  return (c >= 32 && c <= 122) ? glyph_widths[c - 32] : W_OTHER;
}

int64_t width_of(const char* s, size_t n) {
  int64_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += byte_width(static_cast<unsigned char>(s[i]));
  return sum;
}

// One text line of n bytes; em_text() is this with the length of a
// NUL-terminated text. The escaped copy stops at 1020 produced bytes, so the
// local line (1021 bytes at most, plus the NUL) always has room.
void em_text_n(draw_ctx* ctx, const char* text, size_t n, double x, double y, const double rgb[3]) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  char line[kMaxEscaped + 2];
  size_t o = 0;
  for (size_t i = 0; i < n && o < kMaxEscaped; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '(' || c == ')' || c == '\\') {
      line[o++] = '\\';
      line[o++] = static_cast<char>(c);
    } else if (c < 32 || c == 127) {
      line[o++] = '?';  // no glyph: a control byte
    } else {
      line[o++] = static_cast<char>(c);
    }
  }
  line[o] = '\0';
  // em_sn formats long results straight into the buffer, so a line whose
  // operator text passes the 512-byte scratch still arrives whole and every
  // BT keeps its ET.
  em_sn(ctx, "BT /%s %.3f Tf %.3f %.3f %.3f rg 1 0 0 1 %f %f Tm (%s) Tj ET\n", ctx->font_name,
        kFontSize, r, g, b, x, y, line);
}

// The bytes of the string value of the annotation's own /Contents (escapes
// resolved; written in place or held in an object of its own) into a heap
// copy of *n bytes; null when there is none, when the string is not closed
// within its text, or when memory runs out. The text is taken from
// /Contents rather than from the first string of the dictionary, which is
// often the /DA string with the font operators, and never from a /Contents
// of a nested dictionary.
char* contents_bytes(const doc& d, const dict_span& annot, size_t* n_out) {
  value_span v;
  if (!entry_value(d, annot, "Contents", &v)) return nullptr;
  const char* t = v.text;
  const int64_t end = v.end;
  const int64_t q = v.pos;
  bool literal = t[q] == '(';
  if (!literal && !(t[q] == '<' && !(q + 1 < end && t[q + 1] == '<'))) return nullptr;
  int64_t i = q + 1;
  if (literal) {
    for (int64_t level = 1; i < end; i++) {
      if (t[i] == '\\') {
        i++;
      } else if (t[i] == '(') {
        level++;
      } else if (t[i] == ')' && --level == 0) {
        break;
      }
    }
  } else {
    while (i < end && t[i] != '>') i++;
  }
  if (i >= end) return nullptr;  // the string runs past the dictionary
  const char* body = t + q + 1;
  size_t n = static_cast<size_t>(i - (q + 1));
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  *n_out = literal ? txt_literal_body(body, n, out, n) : txt_hex_body(body, n, out, n);
  return out;
}

// The text of the annotation as FlF draws it: one WinAnsiEncoding byte per
// character, "?" for a character the encoding cannot show, and LF for each
// line end (CR LF, CR and LF, as viewers read annotation text). As
// everywhere in the layout, a NUL character ends the text. A NUL-terminated
// heap copy of *n bytes; null when the annotation has no text, when none of
// its characters can be shown (so only the frame is drawn), or when memory
// runs out.
char* contents_text(const doc& d, const dict_span& annot, size_t* n_out) {
  size_t n = 0;
  char* raw = contents_bytes(d, annot, &n);
  if (!raw) return nullptr;
  // Half a UTF-16 unit at the end is no character.
  const unsigned char b0 = n >= 2 ? static_cast<unsigned char>(raw[0]) : 0;
  const unsigned char b1 = n >= 2 ? static_cast<unsigned char>(raw[1]) : 0;
  if (n % 2 == 1 && ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE))) n--;
  // No decoder gives more characters than it reads bytes.
  uint32_t* cps = static_cast<uint32_t*>(std::malloc((n + 1) * sizeof(uint32_t)));
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (!cps || !out) {
    std::free(raw);
    std::free(cps);
    std::free(out);
    return nullptr;
  }
  size_t m = txt_text_decode(raw, n, cps, n);
  std::free(raw);
  size_t k = 0;
  for (size_t i = 0; i < m && cps[i] != 0; i++) {
    if (cps[i] == '\r') {
      if (i + 1 < m && cps[i + 1] == '\n') i++;
      cps[k++] = '\n';
    } else {
      cps[k++] = cps[i];
    }
  }
  const txt_font& font = txt_font_get(txt_font_id::helvetica);
  size_t shown = txt_font_encode_run(font, cps, k, '?', out);
  size_t breaks = 0;
  for (size_t i = 0; i < k; i++)
    if (cps[i] == '\n') {
      out[i] = '\n';
      breaks++;
    }
  std::free(cps);
  if (shown == 0 && k > breaks) {  // characters, none of which the font shows
    std::free(out);
    return nullptr;
  }
  out[k] = '\0';
  *n_out = k;
  return out;
}

}  // namespace

// Helvetica's widths, simplified: 278 for space, comma and full stop; 333 for
// the parentheses and the hyphen; 667 for the capitals; 556 for the rest.
// clang-format off
const int16_t glyph_widths[91] = {
    278, 556, 556, 556, 556, 556, 556, 556, 333, 333,  // 32..41
    556, 556, 278, 333, 278, 556, 556, 556, 556, 556,  // 42..51
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,  // 52..61
    556, 556, 556, 667, 667, 667, 667, 667, 667, 667,  // 62..71
    667, 667, 667, 667, 667, 667, 667, 667, 667, 667,  // 72..81
    667, 667, 667, 667, 667, 667, 667, 667, 667, 556,  // 82..91
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,  // 92..101
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,  // 102..111
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,  // 112..121
    556,                                               // 122
};
// clang-format on

int64_t text_width(const char* s) { return width_of(s, std::strlen(s)); }

void em_text(draw_ctx* ctx, const char* text, double x, double y, double r, double g, double b) {
  const double rgb[3] = {r, g, b};
  em_text_n(ctx, text, std::strlen(text), x, y, rgb);
}

void draw_freetext(draw_ctx* ctx, const doc& d, const dict_span& annot, const xywh& r,
                   const double c[3], double lw) {
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  if (w < 2 || h < 2) return;
  // The frame is the border: none at width 0, and inside the rectangle.
  if (lw > 0) {
    const xywh f = stroke_inside(r, lw);
    em_sn(ctx, "0.0 0.0 0.0 RG %f w %f %f %f %f re S\n", lw, f.x, f.y, f.w, f.h);
  }

  size_t n = 0;
  char* s = contents_text(d, annot, &n);
  if (!s) return;

  // Lines are laid out one text line (up to an LF) at a time: a line that
  // fits the box is drawn whole; a wider one is broken at a blank chosen by
  // estimating the width in proportion to the byte count. Measuring each
  // line on its own keeps an LF from being drawn inside a broken piece (as
  // '?') when a later line is what makes the text too wide.
  const double maxw = w - 8;
  const double tx = x + kMargin;
  double baseline = y + h - 12.8;
  size_t pos = 0;
  // The current line [pos, le), its width in thousandths, and the first blank
  // at or after nb in it (le when none). They are carried from one pass to
  // the next within a line, so that a long unbreakable word costs one pass
  // over it in all rather than one per byte drawn.
  size_t le = 0, nb = 0;
  int64_t line_units = 0;
  bool line_known = false;
  while (pos < n) {
    if (!line_known) {
      const void* lf = std::memchr(s + pos, '\n', n - pos);
      le = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s) : n;
      line_units = width_of(s + pos, le - pos);
      nb = pos;
      line_known = true;
    }
    size_t len = le - pos;
    double W = static_cast<double>(line_units) * kFontSize / 1000.0;
    if (len == 0 || !(W > maxw)) {
      // The line fits: drawn whole; the layout goes on after its LF.
      em_text_n(ctx, s + pos, len, tx, baseline, c);
      if (le >= n) break;
      pos = le + 1;
      line_known = false;
    } else {
      // Too wide: break at u, the last blank seen before the estimate (in
      // proportion to the byte count) passes the width; one byte when no
      // blank after the first byte allows a break.
      if (nb < pos + 1) nb = pos + 1;
      while (nb < le && s[nb] != ' ') nb++;
      size_t u = 1;
      if (nb < le) {
        u = nb - pos;
        for (size_t i = u + 1; i < len; i++) {
          if (s[pos + i] == ' ')
            u = i;
          else if (W * static_cast<double>(i + 1) / static_cast<double>(len) > maxw)
            break;
        }
      }
      em_text_n(ctx, s + pos, u < kMaxPiece ? u : kMaxPiece, tx, baseline, c);
      line_units -= width_of(s + pos, u);
      pos += u;
      while (pos < le && s[pos] == ' ') {
        line_units -= byte_width(' ');
        pos++;
      }
      if (pos >= le) {  // the break used up the line; its LF ends it
        if (le >= n) break;
        pos = le + 1;
        line_known = false;
      }
    }
    baseline -= kLineStep;
    if (y + kMargin > baseline) break;
  }
  std::free(s);
}

}  // namespace quorvel
