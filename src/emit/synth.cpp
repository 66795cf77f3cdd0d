#include "emit/synth.h"

#include <cmath>
#include <cstring>

#include "emit/freetext.h"
#include "syntax/array.h"
#include "syntax/dict.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

constexpr int kMaxQuadNumbers = 128;
constexpr int kMaxVertices = 256;
constexpr int kMaxInkNumbers = 512;
constexpr double kKappa = 0.5523;  // Bézier handle length of a quarter ellipse

// The strokes of an /InkList «[[x y x y ...] [x y ...] ...]»: up to max
// numbers in all go to out, and stroke k holds out[ends[k-1] .. ends[k]).
// Only numbers inside the stroke arrays count; strokes given by reference are
// not followed. Returns the number of strokes.
int read_ink_strokes(const char* t, int64_t len, int64_t start, double* out, int max, int* ends,
                     int max_strokes) {
  for (int64_t p = find_name(t, len, start, len, "InkList"); p >= 0;
       p = find_name(t, len, p + 1, len, "InkList")) {
    int64_t q = skip_ws(t, p + 8, len);
    if (q >= len || t[q] != '[') continue;
    q++;
    int count = 0, strokes = 0, depth = 1;
    bool open = false;  // a stroke array is open
    while (q < len && depth > 0 && count < max) {
      unsigned char c = at(t, q);
      if (c == '[') {
        if (++depth == 2 && strokes < max_strokes) open = true;
        q++;
      } else if (c == ']') {
        if (depth-- == 2 && open) {
          ends[strokes++] = count;
          open = false;
        }
        q++;
      } else if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
        double v = read_decimal(t, len, &q);
        if (open) out[count++] = v;
      } else {
        q++;
      }
    }
    if (open) ends[strokes++] = count;  // cut short by the cap or the text's end
    return strokes;
  }
  return 0;
}

// Takes back an empty "q\n" … "Q\n" pair: a drawing that appended nothing
// leaves the page content as it was.
struct saved_state {
  buf* b;
  uint64_t mark;  // length before "q\n"
  uint64_t body;  // length after it
};

bool begin_drawing(buf* b, saved_state* s) {
  s->b = b;
  s->mark = b->len;
  buf_str(b, "q\n");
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

void draw_ink(draw_ctx* ctx, const dict_span& s, const double c[3], double lw) {
  double nums[kMaxInkNumbers];
  int ends[kMaxInkNumbers / 2 + 1];
  int strokes =
      read_ink_strokes(s.text, s.end, s.start, nums, kMaxInkNumbers, ends, kMaxInkNumbers / 2 + 1);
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

void draw_circle(draw_ctx* ctx, double x, double y, double w, double h, const double c[3],
                 double lw) {
  double rx = 0.5 * w, ry = 0.5 * h;
  double cx = x + rx, cy = y + ry;
  double kx = kKappa * rx, ky = kKappa * ry;
  em_sn(ctx,
        "%.3f %.3f %.3f RG %f w\n%f %f m\n%f %f %f %f %f %f c\n%f %f %f %f %f %f c\n"
        "%f %f %f %f %f %f c\n%f %f %f %f %f %f c S\n",
        c[0], c[1], c[2], lw, cx + rx, cy,                 //
        cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry,   // curve 1
        cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy,   // curve 2
        cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry,   // curve 3
        cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);  // curve 4
}

void draw_vertices(draw_ctx* ctx, const dict_span& s, int64_t subtype, const double c[3],
                   double lw) {
  double v[kMaxVertices];
  int count = array_named(s.text, s.end, s.start, "Vertices", v, kMaxVertices);
  if (count < 2) return;
  // A Polygon is filled only with the interior colour it declares (/IC, three
  // numbers); otherwise it would be filled with whatever fill colour happens
  // to be in effect. Its outline is stroked in C either way.
  double ic[4];
  bool fill = subtype == kSubPolygon && array_named(s.text, s.end, s.start, "IC", ic, 4) == 3;
  if (fill) em_sn(ctx, "%.3f %.3f %.3f rg\n", ic[0], ic[1], ic[2]);
  em_sn(ctx, "%.3f %.3f %.3f RG %f w %f %f m\n", c[0], c[1], c[2], lw, v[0], v[1]);
  if (count > 3)
    for (int i = 2; i + 1 < count; i += 2) em_sn(ctx, "%f %f l ", v[i], v[i + 1]);
  if (subtype == kSubPolyLine)
    em_sn(ctx, "S\n");
  else if (fill)
    em_sn(ctx, "h B\n");
  else
    em_sn(ctx, "h S\n");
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

}  // namespace

void draw_quad_mark(draw_ctx* ctx, const double* nums, int count, int64_t subtype, const xywh& r,
                    double lw) {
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
        em_sn(ctx, "0.0 0.0 0.0 RG %f w %f %f m %f %f l S\n", lw, x3, y3, x4, y4);
        break;
      case kSubStrikeOut: {
        // Through the middle, from the midpoint of the left end to that of
        // the right end.
        double ax = 0.5 * (x1 + x3), ay = 0.5 * (y1 + y3);
        double bx = 0.5 * (x2 + x4), by = 0.5 * (y2 + y4);
        double m = 0.5 * (ay + by);
        em_sn(ctx, "0.0 0.0 0.0 RG %f w %f %f m %f %f l S\n", lw, ax, m, bx, m);
        break;
      }
      case kSubSquiggly: {
        em_sn(ctx, "0.0 0.0 0.0 RG %f w %f %f m\n", lw, x3, y3);
        for (int j = 1; j <= 8; j++) {
          double d = (j % 2) ? -0.8 : 0.8;
          em_sn(ctx, "%f %f l ", x3 + (x4 - x3) * 0.125 * j, y3 + (y4 - y3) * 0.125 * j + d);
        }
        em_sn(ctx, "S\n");
        break;
      }
      case kSubHighlight:
        // Around the quadrilateral: top left, top right, bottom right, bottom
        // left, so that the outline does not cross itself.
        em_sn(ctx, "/%s gs 0.4 1.0 1.0 rg\n%f %f m %f %f l %f %f l %f %f l h f\n", ctx->gs_name, x1,
              y1, x2, y2, x4, y4, x3, y3);
        break;
      default:
        return;
    }
  }
}

void draw_synth_item(draw_ctx* ctx, const doc& d, const plan_item& item, const obj_entry* annot) {
  if (!ctx || !ctx->out || !annot || item.hidden) return;
  dict_span s;
  if (!entry_span(d.data, d.size, annot, &s)) return;
  const char* t = s.text;
  const double* c = item.color;
  const double lw = item.line_width;
  const xywh r{item.x, item.y, item.w, item.h};
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  // Every drawing runs inside its own q/Q pair: the colours, width and the
  // translucent graphics state it selects must not carry over into what the
  // page draws after it (a placed form field would show translucent).
  saved_state saved;
  if (!begin_drawing(ctx->out, &saved)) return;
  switch (item.subtype) {
    case kSubText:
      draw_note_icon(ctx, x, y, w, h, lw);
      break;
    case kSubHighlight:
    case kSubUnderline:
    case kSubSquiggly:
    case kSubStrikeOut: {
      double q[kMaxQuadNumbers];
      int n = array_named(t, s.end, s.start, "QuadPoints", q, kMaxQuadNumbers);
      draw_quad_mark(ctx, n > 0 ? q : nullptr, n, item.subtype, r, lw);
      break;
    }
    case kSubFreeText:
      if (w >= 2 && h >= 2) draw_freetext(ctx, s, r, c, lw);
      break;
    case kSubInk:
      draw_ink(ctx, s, c, lw);
      break;
    case kSubLine: {
      double l[4];
      if (array_named(t, s.end, s.start, "L", l, 4) == 4)
        em_sn(ctx, "%.3f %.3f %.3f RG %f w %f %f m %f %f l S\n", c[0], c[1], c[2], lw, l[0], l[1],
              l[2], l[3]);
      break;
    }
    case kSubSquare:
      em_sn(ctx, "%.3f %.3f %.3f RG %f w %f %f %f %f re S\n", c[0], c[1], c[2], lw, x, y, w, h);
      break;
    case kSubCircle:
      draw_circle(ctx, x, y, w, h, c, lw);
      break;
    case kSubPolygon:
    case kSubPolyLine:
      draw_vertices(ctx, s, item.subtype, c, lw);
      break;
    case kSubCaret:
      draw_caret(ctx, x, y, w, h, c);
      break;
    case kSubFileAttachment:
      draw_attachment(ctx, x, y, w, h, lw);
      break;
    default:
      break;  // Link, Stamp, 3D, Signature, Widget, Popup...: no drawing of their own
  }
  end_drawing(&saved);
}

}  // namespace quorvel
