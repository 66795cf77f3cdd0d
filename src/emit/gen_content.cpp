/*
 * Turns one form field description into PDF content operators appended to a buffer: background and
 * border first, then text laid out by the kind of field. Coordinates start at the lower left
 * corner of the box. Glyph widths stay independent of the font size until a size is settled, which
 * has to happen before any text is written because the font operator precedes the lines. The
 * border inset is shared by the clip, the size fitting and the line positions.
 */
#include "emit/gen_content.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "emit/draw_ctx.h"
#include "plan/gen_font.h"
#include "text/layout.h"

namespace quorvel {

namespace {

constexpr double kPad = 2;                         // text inset inside the border
constexpr double kMultilineMaxSize = 20;           // largest size a multiline fit tries
constexpr double kListAutoSize = 12;               // list boxes with size 0
constexpr double kListLine = 1.1;                  // list box line height, in font sizes
const double kHighlight[3] = {0.6, 0.757, 0.855};  // selected list box options

// The count of components picks the colour space: 1 gray, 3 RGB, 4 CMYK. Any other count falls
// back to black, so text without a colour still shows.
void set_color(draw_ctx* c, int32_t n, const double* v, bool stroke) {
  if (n == 1)
    em_sn(c, stroke ? "%.3f G\n" : "%.3f g\n", v[0]);
  else if (n == 3)
    em_sn(c, stroke ? "%.3f %.3f %.3f RG\n" : "%.3f %.3f %.3f rg\n", v[0], v[1], v[2]);
  else if (n == 4)
    em_sn(c, stroke ? "%.3f %.3f %.3f %.3f K\n" : "%.3f %.3f %.3f %.3f k\n", v[0], v[1], v[2],
          v[3]);
  else
    buf_str(c->out, stroke ? "0 G\n" : "0 g\n");
}

// One character to draw: its byte in the font and its advance in
// thousandths of the size.
struct glyph {
  uint8_t code;
  double width;
};

struct layout {
  const gen_ap& g;
  const gen_font& f;
  draw_ctx c;
  double bw;  // the border width that insets the text

  // Falls back to the font's code for "?" and then to the plain byte, so a negative code never
  // reaches the widths table.
  glyph glyph_of(uint32_t cp) const {
    int code = gen_font_code(f, cp);
    if (code < 0) code = gen_font_code(f, '?');
    if (code < 0) code = '?';
    return glyph{static_cast<uint8_t>(code), f.widths[code]};
  }
  // Gives exactly one glyph per code point, line ends included (as blanks), so that an index into
  // the text is also an index into the glyphs; wrap() and multiline() rely on this.
  std::vector<glyph> glyphs(const std::vector<uint32_t>& cps) const {
    std::vector<glyph> out;
    out.reserve(cps.size());
    for (uint32_t cp : cps) out.push_back(glyph_of(cp == '\r' || cp == '\n' ? ' ' : cp));
    return out;
  }
  // The width at size 1: glyphs of 500 and 1000 give 1.5, which at size 12 makes 18 points.
  static double units(const glyph* gl, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; i++) s += gl[i].width;
    return s / 1000;
  }

  // «(bytes) Tj» for the glyphs, escaped as a literal string.
  void show(const glyph* gl, size_t n) {
    buf_str(c.out, "(");
    char esc[8];
    for (size_t i = 0; i < n; i++) {
      unsigned char b = gl[i].code;
      if (b == '(' || b == ')' || b == '\\') {
        esc[0] = '\\';
        esc[1] = static_cast<char>(b);
        buf_bytes(c.out, esc, 2);
      } else if (b < 32 || b > 126) {
        esc[0] = '\\';
        // Three octal digits are written even for small values, so a digit that follows in the
        // text is not read as part of the escape. Byte 233 becomes \351.
        esc[1] = static_cast<char>('0' + (b >> 6));
        esc[2] = static_cast<char>('0' + ((b >> 3) & 7));
        esc[3] = static_cast<char>('0' + (b & 7));
        buf_bytes(c.out, esc, 4);
      } else {
        esc[0] = static_cast<char>(b);
        buf_bytes(c.out, esc, 1);
      }
    }
    buf_str(c.out, ") Tj\n");
  }

  // The x of a line of width lw (points) by the quadding.
  double line_x(double lw) const {
    // Centring needs no inset because the border takes the same from both sides.
    if (g.quadding == 1) return (g.w - lw) / 2;
    if (g.quadding == 2) return g.w - bw - kPad - lw;
    return bw + kPad;
  }

  // Tm sets an absolute position, so a line does not depend on the one before it. Must be called
  // between BT and ET.
  void text_line(const glyph* gl, size_t n, double x, double y) {
    em_sn(&c, "1 0 0 1 %f %f Tm\n", x, y);
    show(gl, n);
  }

  // Opens marked content, a saved graphics state clipped to the inside of the border, and a text
  // object. end_text() closes them in reverse order, so the two must be paired.
  void begin_text(double size) {
    buf_str(c.out, "/Tx BMC\nq\n");
    em_sn(&c, "%f %f %f %f re W n\n", bw, bw, g.w - 2 * bw, g.h - 2 * bw);
    buf_str(c.out, "BT\n");
    em_sn(&c, "/%s %f Tf\n", g.font_name.c_str(), size);
    set_color(&c, g.color_n, g.color, false);
  }
  void end_text() { buf_str(c.out, "ET\nQ\nEMC\n"); }

  // The whole size that fits one line of `u` units into the box.
  double fit_line(double u) const {
    double size = g.h - 2 * bw;
    // With height 20, width 100, border 1 and 6 units, the height allows 18 and the width 94 / 6 =
    // 15.67, so the result is 15. Zero units would divide by zero, so then the height alone
    // decides.
    if (u > 0) size = std::min(size, (g.w - 2 * kPad - 2 * bw) / u);
    size = std::floor(size);
    return size < 1 ? 1 : size;
  }

  void single_line(const std::vector<uint32_t>& cps) {
    std::vector<glyph> gl = glyphs(cps);
    const double u = units(gl.data(), gl.size());
    const double size = g.font_size > 0 ? g.font_size : fit_line(u);
    begin_text(size);
    text_line(gl.data(), gl.size(), line_x(u * size), 0.5 * g.h - 0.4 * size);
    end_text();
  }

  // Needs max_len above 0, which gen_content() checks, since the cell width is divided by it.
  void comb(const std::vector<uint32_t>& cps) {
    const int32_t cells = g.max_len;
    const double cw = (g.w - 2 * bw) / cells;
    double size = g.font_size;
    if (!(size > 0)) {
      size = std::floor(std::min(g.h - 2 * bw, cw));
      if (size < 1) size = 1;
    }
    std::vector<glyph> gl = glyphs(cps);
    // Characters beyond the last cell are dropped.
    const size_t k = std::min(gl.size(), static_cast<size_t>(cells));
    double first = 0;
    // Quadding moves the text by cells: 2 characters in 5 cells start at 1.5 when centred, 3 when
    // right-aligned.
    if (g.quadding == 1) first = (cells - static_cast<double>(k)) / 2;
    if (g.quadding == 2) first = cells - static_cast<double>(k);
    begin_text(size);
    const double y = 0.5 * g.h - 0.4 * size;
    for (size_t i = 0; i < k; i++) {
      double x = bw + (first + static_cast<double>(i)) * cw + (cw - gl[i].width * size / 1000) / 2;
      text_line(&gl[i], 1, x, y);
    }
    end_text();
  }

  // The lines of the value at a size, wrapped at the box width.
  std::vector<txt_line> wrap(const std::vector<uint32_t>& cps, const std::vector<glyph>& gl,
                             double size, double max_width) const {
    std::vector<double> adv(cps.size());
    for (size_t i = 0; i < cps.size(); i++) adv[i] = gl[i].width * size / 1000;
    // The first call only counts the lines, the second fills them in. Advances scale with the
    // size, so each size tried needs a new wrap.
    size_t n = txt_wrap(cps.data(), adv.data(), cps.size(), max_width, nullptr, 0);
    std::vector<txt_line> lines(n);
    txt_wrap(cps.data(), adv.data(), cps.size(), max_width, lines.data(), n);
    return lines;
  }

  void multiline(const std::vector<uint32_t>& cps) {
    std::vector<glyph> gl = glyphs(cps);
    const double max_width = g.w - 2 * bw - 2 * kPad;
    double size = g.font_size;
    std::vector<txt_line> lines;
    if (size > 0) {
      lines = wrap(cps, gl, size, max_width);
    } else {
      // The largest whole size whose lines fit the height, with room for
      // the descenders of the last one.
      for (size = kMultilineMaxSize; size > 1; size--) {
        lines = wrap(cps, gl, size, max_width);
        // At height 50, two lines of size 20 leave 50 - 3 - 40 = 7, enough for the 6.6 required.
        if (g.h - 3 - static_cast<double>(lines.size()) * size >= 0.33 * size) break;
      }
      // No size from 20 down to 2 fitted; the lines held are those of size 2 and must be wrapped
      // again for size 1, which is used whether it fits or not.
      if (size <= 1) lines = wrap(cps, gl, size, max_width);
    }
    begin_text(size);
    double y = g.h - 3;
    for (const txt_line& l : lines) {
      y -= size;
      if (y < -size) break;  // below the box: nothing more shows
      text_line(&gl[l.begin], l.end - l.begin, line_x(l.width), y);
    }
    end_text();
  }

  void list() {
    double size = g.font_size > 0 ? g.font_size : std::min(kListAutoSize, g.h - 2 * bw);
    if (size < 1) size = 1;
    buf_str(c.out, "/Tx BMC\nq\n");
    em_sn(&c, "%f %f %f %f re W n\n", bw, bw, g.w - 2 * bw, g.h - 2 * bw);
    double y = g.h - kListLine * size;
    for (size_t i = static_cast<size_t>(g.top_index); i < g.options.size(); i++) {
      if (y + size < 0) break;  // the rows below the box are not shown
      if (i < g.selected.size() && g.selected[i]) {
        set_color(&c, 3, kHighlight, false);
        // The bar reaches from 0.2 below the baseline to 0.9 above it, in font sizes, which equals
        // the row step, so bars of neighbouring selected rows meet without a gap.
        em_sn(&c, "%f %f %f %f re f\n", bw, y - 0.2 * size, g.w - 2 * bw, kListLine * size);
      }
      std::vector<glyph> gl = glyphs(g.options[i]);
      // Each row has its own text object, since the highlight rectangle may not be painted inside
      // one. The text colour is set again because the highlight changed the fill colour.
      buf_str(c.out, "BT\n");
      em_sn(&c, "/%s %f Tf\n", g.font_name.c_str(), size);
      set_color(&c, g.color_n, g.color, false);
      text_line(gl.data(), gl.size(), line_x(units(gl.data(), gl.size()) * size), y);
      buf_str(c.out, "ET\n");
      y -= kListLine * size;
    }
    buf_str(c.out, "Q\nEMC\n");
  }

  // Draws only the first character of the value, centred whatever the quadding; an empty value
  // leaves just the frame.
  void button() {
    if (g.value.empty()) return;
    glyph gl = glyph_of(g.value[0]);
    const double u = gl.width / 1000;
    const double size = g.font_size > 0 ? g.font_size : fit_line(u);
    buf_str(c.out, "q\nBT\n");
    em_sn(&c, "/%s %f Tf\n", g.font_name.c_str(), size);
    set_color(&c, g.color_n, g.color, false);
    text_line(&gl, 1, (g.w - u * size) / 2, 0.5 * g.h - 0.4 * size);
    buf_str(c.out, "ET\nQ\n");
  }

  void frame() {
    if (g.bg_n) {
      set_color(&c, g.bg_n, g.bg, false);
      em_sn(&c, "0 0 %f %f re f\n", g.w, g.h);
    }
    if (!g.bc_n || !(g.border_width > 0)) return;
    const double lw = g.border_width;
    // Saved and restored so that the dash pattern, line width and stroke colour do not leak into
    // what follows.
    buf_str(c.out, "q\n");
    set_color(&c, g.bc_n, g.bc, true);
    em_sn(&c, "%f w\n", lw);
    if (g.border_style == 'D') {
      buf_str(c.out, "[");
      if (g.dash.empty()) buf_str(c.out, "3");
      for (size_t i = 0; i < g.dash.size(); i++) em_sn(&c, i ? " %f" : "%f", g.dash[i]);
      buf_str(c.out, "] 0 d\n");
    }
    // A stroke straddles its path, so the path is set in by half the width: width 2 in a box 100
    // wide runs from 1 to 99 and paints 0 to 100. Style U draws the bottom edge only.
    if (g.border_style == 'U')
      em_sn(&c, "0 %f m %f %f l S\n", lw / 2, g.w, lw / 2);
    else
      em_sn(&c, "%f %f %f %f re S\n", lw / 2, lw / 2, g.w - lw, g.h - lw);
    buf_str(c.out, "Q\n");
  }
};

}  // namespace

void gen_content(const gen_ap& g, const gen_font& f, buf* out) {
  // The inset applies even when the border has no colour and is not drawn; a negative width counts
  // as 0.
  layout l{g, f, draw_ctx{out}, g.border_width > 0 ? g.border_width : 0};
  l.frame();
  switch (g.kind) {
    case kGenText:
      if (g.flags & kFfPassword) break;  // never shown
      // Multiline wins over comb when both flags are set.
      if (g.flags & kFfMultiline)
        l.multiline(g.value);
      else if ((g.flags & kFfComb) && g.max_len > 0)
        l.comb(g.value);
      else
        l.single_line(g.value);
      break;
    case kGenCombo:
      l.single_line(g.value);
      break;
    case kGenList:
      l.list();
      break;
    case kGenCheck:
    case kGenRadio:
      l.button();
      break;
    default:
      break;
  }
}

}  // namespace quorvel
