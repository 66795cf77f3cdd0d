#include "emit/synth.h"

#include <cmath>
#include <cstring>

#include "doc/values.h"
#include "emit/freetext.h"
#include "syntax/array.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

constexpr int kMaxQuadNumbers = 128;
constexpr int kMaxVertices = 256;
constexpr int kMaxInkNumbers = 512;
constexpr double kKappa = 0.5523;  // Bézier handle length of a quarter ellipse

// The strokes of an /InkList «[[x y x y ...] [x y ...] ...]»: up to max
// numbers in all go to out, and stroke k holds out[ends[k-1] .. ends[k]).
// Only numbers inside the stroke arrays count; the list, and each stroke,
// may be a reference to an array object. Returns the number of strokes.
int read_ink_strokes(const doc& d, const dict_span& s, double* out, int max, int* ends,
                     int max_strokes) {
  value_span v;
  if (!entry_value(d, s, "InkList", &v) || v.text[v.pos] != '[') return 0;
  const char* t = v.text;
  const int64_t len = v.end;
  int64_t q = v.pos + 1;
  int count = 0, strokes = 0, depth = 1;
  bool open = false;  // a stroke array is open
  while (q < len && depth > 0 && count < max) {
    unsigned char c = at(t, q);
    int64_t r = q;
    if (c == '[') {
      if (++depth == 2 && strokes < max_strokes) open = true;
      q++;
    } else if (c == ']') {
      if (depth-- == 2 && open) {
        ends[strokes++] = count;
        open = false;
      }
      q++;
    } else if (depth == 1 && is_digit(c) && read_ref(t, len, &r) >= 0) {
      value_span stroke;
      int n = strokes < max_strokes && value_at(d, t, len, q, &stroke)
                  ? array_numbers_at(stroke.text, stroke.end, stroke.pos, out + count, max - count)
                  : -1;
      if (n >= 0) {
        count += n;
        ends[strokes++] = count;
      }
      q = r;
    } else if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
      double val = read_decimal(t, len, &q);
      if (open) out[count++] = val;
    } else {
      q++;
    }
  }
  if (open) ends[strokes++] = count;  // cut short by the cap or the text's end
  return strokes;
}

// Takes back an empty "q\n" … "Q\n" pair: a drawing that appended nothing
// leaves the page content as it was.
struct saved_state {
  buf* b;
  uint64_t mark;  // length before "q\n"
  uint64_t body;  // length after it
};

// Opens the drawing's q/Q pair; for a NoRotate item on a turned page the
// turn that keeps it upright comes first, inside the pair (and is taken back
// with it when nothing is drawn).
bool begin_drawing(buf* b, const plan_item& item, const xywh& rect, saved_state* s) {
  s->b = b;
  s->mark = b->len;
  buf_str(b, "q\n");
  double u[6];
  if (upright_matrix(item, rect, u)) {
    draw_ctx ctx{b};
    em_sn(&ctx, "%f %f %f %f %f %f cm\n", u[0], u[1], u[2], u[3], u[4], u[5]);
  }
  s->body = b->len;
  return b->data != nullptr;
}

void end_drawing(const saved_state* s) {
  buf* b = s->b;
  if (!b->data) return;  // failed meanwhile: nothing to close
  if (b->len == s->body) {
    b->len = s->mark;
    b->data[b->len] = '\0';
  } else {
    buf_str(b, "Q\n");
  }
}

// The width of the strokes of an icon, and of the line a text markup draws:
// no border, so a border width of 0 does not take them away.
inline double mark_width(double lw) { return lw > 0 ? lw : 1; }

void draw_note_icon(draw_ctx* ctx, double x, double y, double w, double h, double lw) {
  if (!(w >= 1 && h >= 1)) return;
  em_sn(ctx, "0.95 0.85 0.10 rg 0.30 0.30 0.10 RG %f w\n%f %f %f %f re f\n", lw, x, y, w, h);
  em_sn(ctx, "0.75 0.65 0.05 rg\n%f %f m %f %f l %f %f l h f\n", x + w, y + 0.35 * h, x + 0.65 * w,
        y + h, x + w, y + h);
  for (int k = 0; k < 3; k++) {
    double yk = y + 0.18 * h + k * 0.16 * h;
    em_sn(ctx, "0.35 0.35 0.30 RG 1 w %f %f m %f %f l S\n", x + 0.12 * w, yk, x + 0.88 * w, yk);
  }
}

void draw_ink(draw_ctx* ctx, const doc& d, const dict_span& s, const double c[3], double lw) {
  if (!(lw > 0)) return;  // a border of width 0: no stroke
  double nums[kMaxInkNumbers];
  int ends[kMaxInkNumbers / 2 + 1];
  int strokes = read_ink_strokes(d, s, nums, kMaxInkNumbers, ends, kMaxInkNumbers / 2 + 1);
  // Each stroke is its own polyline, so no segment joins the end of one
  // stroke to the start of the next.
  bool any = false;
  for (int k = 0, from = 0; k < strokes; from = ends[k++]) {
    if (ends[k] - from < 2) continue;
    if (!any) em_sn(ctx, "%.3f %.3f %.3f RG %f w\n", c[0], c[1], c[2], lw);
    any = true;
    em_sn(ctx, "%f %f m ", nums[from], nums[from + 1]);
    for (int i = from + 2; i + 1 < ends[k]; i += 2) em_sn(ctx, "%f %f l ", nums[i], nums[i + 1]);
    em_sn(ctx, "S\n");
  }
}

// How a Square or Circle is painted: filled with its interior colour when
// it has one, stroked with its border unless the border's width is 0, and
// then laid inside its rectangle by half the stroke's width so that the
// stroke does not stand outside it. The box is the shape's path.
struct shape_paint {
  const char* op;  // the painting operator; null when nothing is painted
  xywh box;
};

shape_paint begin_shape(draw_ctx* ctx, const item_geometry& g) {
  const bool stroke = g.line_width > 0;
  const bool fill = g.has_interior != 0;
  const xywh r = g.rect;
  shape_paint p{stroke && fill ? "B" : fill ? "f" : stroke ? "S" : nullptr, r};
  if (!p.op) return p;
  if (fill) em_sn(ctx, "%.3f %.3f %.3f rg\n", g.interior[0], g.interior[1], g.interior[2]);
  if (stroke) {
    const double* c = g.color;
    em_sn(ctx, "%.3f %.3f %.3f RG %f w\n", c[0], c[1], c[2], g.line_width);
    p.box = stroke_inside(r, g.line_width);
  }
  return p;
}

void draw_square(draw_ctx* ctx, const item_geometry& g) {
  shape_paint p = begin_shape(ctx, g);
  if (p.op) em_sn(ctx, "%f %f %f %f re %s\n", p.box.x, p.box.y, p.box.w, p.box.h, p.op);
}

void draw_circle(draw_ctx* ctx, const item_geometry& g) {
  shape_paint p = begin_shape(ctx, g);
  if (!p.op) return;
  double rx = 0.5 * p.box.w, ry = 0.5 * p.box.h;
  double cx = p.box.x + rx, cy = p.box.y + ry;
  double kx = kKappa * rx, ky = kKappa * ry;
  em_sn(ctx,
        "%f %f m\n%f %f %f %f %f %f c\n%f %f %f %f %f %f c\n"
        "%f %f %f %f %f %f c\n%f %f %f %f %f %f c %s\n",
        cx + rx, cy,                                      //
        cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry,  // curve 1
        cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy,  // curve 2
        cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry,  // curve 3
        cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy,  // curve 4
        p.op);
}

void draw_vertices(draw_ctx* ctx, const doc& d, const dict_span& s, bool polygon,
                   const item_geometry& g) {
  double v[kMaxVertices];
  int count = entry_numbers(d, s, "Vertices", v, kMaxVertices);
  if (count < 2) return;
  // A Polygon is filled only with the interior colour it declares (/IC, three
  // numbers); otherwise it would be filled with whatever fill colour happens
  // to be in effect. Its outline is stroked in C unless the border's width
  // is 0.
  const bool fill = polygon && g.has_interior;
  const bool stroke = g.line_width > 0;
  if (!fill && !stroke) return;
  const double* c = g.color;
  if (fill) em_sn(ctx, "%.3f %.3f %.3f rg\n", g.interior[0], g.interior[1], g.interior[2]);
  if (stroke) em_sn(ctx, "%.3f %.3f %.3f RG %f w ", c[0], c[1], c[2], g.line_width);
  em_sn(ctx, "%f %f m\n", v[0], v[1]);
  if (count > 3)
    for (int i = 2; i + 1 < count; i += 2) em_sn(ctx, "%f %f l ", v[i], v[i + 1]);
  if (!polygon)
    em_sn(ctx, "S\n");
  else
    em_sn(ctx, "h %s\n", fill && stroke ? "B" : fill ? "f" : "S");
}

void draw_caret(draw_ctx* ctx, double x, double y, double w, double h, const double c[3]) {
  double cw = (w > 0 && w < 20) ? w : 12;
  double ch = (h > 0 && h < 20) ? h : 12;
  em_sn(ctx, "%.3f %.3f %.3f rg %f %f m %f %f l %f %f l h f\n", c[0], c[1], c[2], x, y, x + cw, y,
        x, y + ch);
}

void draw_attachment(draw_ctx* ctx, double x, double y, double w, double h, double lw) {
  double cw = (w > 0 && w < 24) ? w : 14;
  double ch = (h > 0 && h < 24) ? h : 14;
  em_sn(ctx, "0.30 0.30 0.30 RG %f w\n%f %f %f %f re S\n%f %f m %f %f l S\n", lw, x, y, cw, ch,
        x + 0.3 * cw, y + ch, x + 0.7 * cw, y + 0.5 * ch);
}

// The stroke colour of a markup line: the annotation's RGB colour, else
// black.
void em_line_colour(draw_ctx* ctx, const double* rgb) {
  if (rgb)
    em_sn(ctx, "%.3f %.3f %.3f RG ", rgb[0], rgb[1], rgb[2]);
  else
    em_sn(ctx, "0.0 0.0 0.0 RG ");
}

}  // namespace

void draw_quad_mark(draw_ctx* ctx, const double* nums, int count, int64_t subtype, const xywh& r,
                    double lw, const double* rgb) {
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  // Each group of eight numbers is one quadrilateral in the order viewers
  // use: the first two points run along the top edge (left, right), the last
  // two along the bottom edge (left, right). Without usable QuadPoints the
  // rectangle itself is the one quadrilateral, given in that order.
  double fallback[8];
  if (count <= 2 || !nums) {
    const double corners[8] = {x, y + h, x + w, y + h, x, y, x + w, y};
    std::memcpy(fallback, corners, sizeof corners);
    nums = fallback;
    count = 8;
  } else if (count == 3) {
    return;
  }
  for (int q = 0; q + 8 <= count; q += 8) {
    const double* p = nums + q;
    double x1 = p[0], y1 = p[1], x2 = p[2], y2 = p[3];  // top edge
    double x3 = p[4], y3 = p[5], x4 = p[6], y4 = p[7];  // bottom edge
    switch (subtype) {
      case kSubUnderline:
        em_line_colour(ctx, rgb);
        em_sn(ctx, "%f w %f %f m %f %f l S\n", lw, x3, y3, x4, y4);
        break;
      case kSubStrikeOut: {
        // Through the middle, from the midpoint of the left end to that of
        // the right end.
        double ax = 0.5 * (x1 + x3), ay = 0.5 * (y1 + y3);
        double bx = 0.5 * (x2 + x4), by = 0.5 * (y2 + y4);
        double m = 0.5 * (ay + by);
        em_line_colour(ctx, rgb);
        em_sn(ctx, "%f w %f %f m %f %f l S\n", lw, ax, m, bx, m);
        break;
      }
      case kSubSquiggly: {
        em_line_colour(ctx, rgb);
        em_sn(ctx, "%f w %f %f m\n", lw, x3, y3);
        for (int j = 1; j <= 8; j++) {
          double d = (j % 2) ? -0.8 : 0.8;
          em_sn(ctx, "%f %f l ", x3 + (x4 - x3) * 0.125 * j, y3 + (y4 - y3) * 0.125 * j + d);
        }
        em_sn(ctx, "S\n");
        break;
      }
      case kSubHighlight:
        // Around the quadrilateral: top left, top right, bottom right, bottom
        // left, so that the outline does not cross itself. Light cyan unless
        // the annotation gives its colour.
        if (rgb)
          em_sn(ctx, "/%s gs %.3f %.3f %.3f rg\n", ctx->gs_name, rgb[0], rgb[1], rgb[2]);
        else
          em_sn(ctx, "/%s gs 0.4 1.0 1.0 rg\n", ctx->gs_name);
        em_sn(ctx, "%f %f m %f %f l %f %f l %f %f l h f\n", x1, y1, x2, y2, x4, y4, x3, y3);
        break;
      default:
        return;
    }
  }
}

void draw_synth_item(draw_ctx* ctx, const doc& d, const plan_item& item, const item_geometry& g,
                     const obj_entry* annot) {
  if (!ctx || !ctx->out || !annot || item.hidden) return;
  dict_span s;
  if (!entry_span(d.data, d.size, annot, &s)) return;
  const double* c = g.color;
  const double lw = g.line_width;
  const xywh r = g.rect;
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  // Every drawing runs inside its own q/Q pair: the colours, width and the
  // translucent graphics state it selects must not carry over into what the
  // page draws after it (a placed form field would show translucent).
  saved_state saved;
  if (!begin_drawing(ctx->out, item, r, &saved)) return;
  switch (item.subtype) {
    case kSubText:
      draw_note_icon(ctx, x, y, w, h, mark_width(lw));
      break;
    case kSubHighlight:
    case kSubUnderline:
    case kSubSquiggly:
    case kSubStrikeOut: {
      double q[kMaxQuadNumbers];
      int n = entry_numbers(d, s, "QuadPoints", q, kMaxQuadNumbers);
      draw_quad_mark(ctx, n > 0 ? q : nullptr, n, item.subtype, r, mark_width(lw),
                     g.color_rgb ? c : nullptr);
      break;
    }
    case kSubFreeText:
      if (w >= 2 && h >= 2) draw_freetext(ctx, d, s, r, c, lw);
      break;
    case kSubInk:
      draw_ink(ctx, d, s, c, lw);
      break;
    case kSubLine: {
      double l[4];
      if (lw > 0 && entry_numbers(d, s, "L", l, 4) == 4)
        em_sn(ctx, "%.3f %.3f %.3f RG %f w %f %f m %f %f l S\n", c[0], c[1], c[2], lw, l[0], l[1],
              l[2], l[3]);
      break;
    }
    case kSubSquare:
      draw_square(ctx, g);
      break;
    case kSubCircle:
      draw_circle(ctx, g);
      break;
    case kSubPolygon:
    case kSubPolyLine:
      draw_vertices(ctx, d, s, item.subtype == kSubPolygon, g);
      break;
    case kSubCaret:
      draw_caret(ctx, x, y, w, h, c);
      break;
    case kSubFileAttachment:
      draw_attachment(ctx, x, y, w, h, mark_width(lw));
      break;
    default:
      break;  // Link, Stamp, 3D, Signature, Widget, Popup...: no drawing of their own
  }
  end_drawing(&saved);
}

}  // namespace quorvel
