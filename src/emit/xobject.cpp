#include "emit/xobject.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "emit/resources.h"
#include "syntax/array.h"
#include "syntax/dict.h"
#include "syntax/scan.h"
#include "doc/stream_content.h"
#include "syntax/stream.h"

namespace quorvel {

namespace {

// The fallback box of an appearance without a usable /BBox.
constexpr double kDefaultBox = 100.0;

// The value of the top-level key in the span: [*from, *to). False when the
// key is absent or its value is empty or malformed.
bool top_value(const dict_span& s, const char* key, int64_t* from, int64_t* to) {
  int64_t p = top_level_key(s.text, s.end, s.start, key);
  if (p < 0) return false;
  int64_t q = skip_ws(s.text, p + 1 + static_cast<int64_t>(std::strlen(key)), s.end);
  int64_t e = skip_pdf_value(s.text, s.end, q);
  if (e <= q) return false;
  *from = q;
  *to = e;
  return true;
}

// The six numbers of the appearance's own /Matrix when it is written as an
// array of six; false otherwise (absent, a reference, too few numbers).
bool appearance_matrix(const dict_span& s, double m[6]) {
  int64_t p = top_level_key(s.text, s.end, s.start, "Matrix");
  if (p < 0) return false;
  int64_t q = skip_ws(s.text, p + 7, s.end);
  if (q >= s.end || s.text[q] != '[') return false;
  // Read from the key itself, so that this occurrence is the one read.
  return array_named(s.text, s.end, p, "Matrix", m, 6) == 6;
}

// The box (x, y, w, h) as the appearance's matrix m carries it: the upright
// bounding box of its four transformed corners. The identity leaves the
// numbers exactly as they are; a matrix that collapses the box (or
// overflows) leaves them too, since nothing sensible can be fitted.
void transform_box(const double m[6], double* x, double* y, double* w, double* h) {
  if (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0) return;
  double nx, ny, nw, nh;
  if (m[1] == 0 && m[2] == 0) {
    // Scale and translation only: each axis on its own.
    nx = (m[0] >= 0 ? m[0] * *x : m[0] * (*x + *w)) + m[4];
    ny = (m[3] >= 0 ? m[3] * *y : m[3] * (*y + *h)) + m[5];
    nw = std::fabs(m[0]) * *w;
    nh = std::fabs(m[3]) * *h;
  } else {
    const double cx[4] = {*x, *x + *w, *x, *x + *w};
    const double cy[4] = {*y, *y, *y + *h, *y + *h};
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int i = 0; i < 4; i++) {
      double tx = m[0] * cx[i] + m[2] * cy[i] + m[4];
      double ty = m[1] * cx[i] + m[3] * cy[i] + m[5];
      if (i == 0 || tx < x0) x0 = tx;
      if (i == 0 || tx > x1) x1 = tx;
      if (i == 0 || ty < y0) y0 = ty;
      if (i == 0 || ty > y1) y1 = ty;
    }
    nx = x0;
    ny = y0;
    nw = x1 - x0;
    nh = y1 - y0;
  }
  if (!(nw > 0) || !(nh > 0) || !std::isfinite(nx) || !std::isfinite(ny) || !std::isfinite(nw) ||
      !std::isfinite(nh))
    return;
  *x = nx;
  *y = ny;
  *w = nw;
  *h = nh;
}

// The first record of kind 2 for (page, annot). The writer creates records
// page by page, so the page's records are found by bisection; records out
// of page order are still found by a full scan when the bisection misses.
const xobj_rec* find_record(const fl_state* st, int64_t page, int64_t annot) {
  const xobj_rec* xs = st->xobjs;
  int32_t n = xs ? st->xobj_count : 0;
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (xs[mid].page < page)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (int32_t i = lo; i < n && xs[i].page == page; i++)
    if (xs[i].kind == 2 && xs[i].annot_obj == annot) return &xs[i];
  for (int32_t i = 0; i < n; i++)
    if (xs[i].kind == 2 && xs[i].page == page && xs[i].annot_obj == annot) return &xs[i];
  return nullptr;
}

}  // namespace

void write_form_xobject(const fl_state* st, const xobj_rec* r, buf* out, int64_t* offsets) {
  const doc& d = st->d;
  const obj_entry* a = obj_lookup(&d.obj_index, r->ap_obj);
  if (!a || r->obj <= 0) return;

  buf scratch{};
  int64_t n = 0;
  const char* content = decoded_stream(a, d.data, d.size, &scratch, &n);
  if (!content) n = 0;

  offsets[r->obj] = static_cast<int64_t>(out->len);
  draw_ctx ctx{out, nullptr, 0};
  em_sn(&ctx, "%ld 0 obj\n", static_cast<long>(r->obj));

  dict_span s;
  bool has_span = entry_span(d.data, d.size, a, &s);
  double x = 0, y = 0, w = 0, h = 0;
  if (has_span) box_xywh_named(s.text, s.start, s.end, "BBox", &x, &y, &w, &h);
  if (!(w > 0) || !(h > 0)) {
    x = 0;
    y = 0;
    w = kDefaultBox;
    h = kDefaultBox;
  }
  em_sn(&ctx, "<< /Type /XObject /Subtype /Form /BBox [%f %f %f %f]", x, y, x + w, y + h);

  // Only the entries that shape the drawing are carried over: the data is
  // written decoded, so no filter entry may follow it.
  if (has_span) {
    for (const char* key : {"Matrix", "Resources"}) {
      int64_t q, e;
      if (!top_value(s, key, &q, &e)) continue;
      buf_str(out, " /");
      buf_str(out, key);
      buf_str(out, " ");
      buf_bytes(out, s.text + q, static_cast<uint64_t>(e - q));
    }
  }

  const char* clip_fmt = "q %f %f %f %f re W n\n";
  int clip_len = std::snprintf(nullptr, 0, clip_fmt, x, y, w, h);
  if (clip_len < 0) clip_len = 0;
  em_sn(&ctx, " /Length %ld >>\nstream\n", static_cast<long>(n + clip_len + 2));
  em_sn(&ctx, clip_fmt, x, y, w, h);
  if (content && n > 0) buf_bytes(out, content, static_cast<uint64_t>(n));
  buf_str(out, "\nQ\nendstream\nendobj\n");
  buf_free(&scratch);
}

void draw_placed_item(draw_ctx* ctx, const fl_state* st, int64_t page_index, const plan_item* item,
                      const obj_entry* annot) {
  const xobj_rec* r = find_record(st, page_index, item->annot_obj);
  if (!r) return;
  const doc& d = st->d;
  int obj = static_cast<int>(r->obj);

  dict_span s;
  if (annot && entry_span(d.data, d.size, annot, &s)) {
    double m[6];
    if (array_named(s.text, s.end, s.start, "Matrix", m, 6) == 6) {
      em_sn(ctx, "q %f %f %f %f %f %f cm /Fl%d Do Q\n", m[0], m[1], m[2], m[3], m[4], m[5], obj);
      return;
    }
  }

  const obj_entry* a = obj_lookup(&d.obj_index, item->ap_obj);
  double bx = 0, by = 0, bw = 0, bh = 0;
  dict_span as;
  if (!a || !entry_span(d.data, d.size, a, &as)) {
    bw = item->w;
    bh = item->h;
  } else {
    box_xywh_named(as.text, as.start, as.end, "BBox", &bx, &by, &bw, &bh);
    if (!(bw > 0) || !(bh > 0)) {
      bx = 0;
      by = 0;
      bw = item->w;
      bh = item->h;
    } else {
      // The consumer applies the appearance's /Matrix inside the placement,
      // so it is the box as that matrix carries it that must land on the
      // rectangle.
      double m[6];
      if (appearance_matrix(as, m)) transform_box(m, &bx, &by, &bw, &bh);
    }
  }
  double sx = item->w / bw;
  double sy = item->h / bh;
  double tx = item->x - bx * sx;
  double ty = item->y - by * sy;
  em_sn(ctx, "q %f 0 0 %f %f %f cm /Fl%d Do Q\n", sx, sy, tx, ty, obj);
}

}  // namespace quorvel
