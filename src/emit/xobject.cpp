#include "emit/xobject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "deflate/deflate.h"
#include "doc/stream_content.h"
#include "emit/short_number.h"
#include "syntax/budget.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/fmt.h"
#include "syntax/scan.h"
#include "syntax/scan_internal.h"
#include "syntax/stream.h"
#include "syntax/warn.h"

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

// The scale and translation that fit an appearance onto its rectangle.
struct placement {
  double sx, sy, tx, ty;
};

placement fit_to_rectangle(const item_geometry& g) {
  // Without a usable box the appearance is drawn unscaled with its origin
  // at the rectangle's lower-left corner.
  const xywh& r = g.rect;
  double bx = 0, by = 0, bw = r.w, bh = r.h;
  if (g.box_ok) {
    bx = g.box.x;
    by = g.box.y;
    bw = g.box.w;
    bh = g.box.h;
    // The consumer applies the appearance's /Matrix inside the placement,
    // so it is the box as that matrix carries it that must land on the
    // rectangle.
    if (g.ap_has_matrix) transform_box(g.ap_matrix, &bx, &by, &bw, &bh);
  }
  placement p{r.w / bw, r.h / bh, 0, 0};
  p.tx = r.x - bx * p.sx;
  p.ty = r.y - by * p.sy;
  return p;
}

}  // namespace

page_xobjs::page_xobjs(const writer& w, int64_t page) : w_(w) {
  // The records are in page order: the page's run is found by bisection.
  const xobj_rec* xs = w.xobjs;
  const int32_t n = xs ? w.xobj_count : 0;
  auto by_page = [](const xobj_rec& r, int64_t p) { return r.page < p; };
  lo_ = static_cast<int32_t>(std::lower_bound(xs, xs + n, page, by_page) - xs);
  hi_ = lo_;
  while (hi_ < n && xs[hi_].page == page) hi_++;
  // A page with hundreds of items gets a sorted copy of its (annotation,
  // record) pairs, so that finding each stays cheap.
  if (hi_ - lo_ > 16) {
    pairs_.reserve(static_cast<size_t>(hi_ - lo_));
    for (int32_t i = lo_; i < hi_; i++)
      if (xs[i].kind == 2) pairs_.emplace_back(xs[i].annot_obj, i);
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

int32_t page_xobjs::find(int64_t annot) const {
  if (pairs_.empty()) {
    for (int32_t i = lo_; i < hi_; i++)
      if (w_.xobjs[i].kind == 2 && w_.xobjs[i].annot_obj == annot) return i;
    return -1;
  }
  auto it = std::lower_bound(pairs_.begin(), pairs_.end(), annot,
                             [](const auto& a, int64_t v) { return a.first < v; });
  return it != pairs_.end() && it->first == annot ? it->second : -1;
}

namespace {

// Whether the value t[q, e) keeps the dictionary it is copied into whole as
// the loader reads one: its «<<» and «>>» outside literal strings pair up.
// A damaged value («<\x1c/Font<</F1 7 0 R>», a "<<" lost a byte) would
// leave the new dictionary open.
bool keeps_nesting(const char* t, int64_t q, int64_t e) {
  int64_t depth = 0;
  for (int64_t i = q; i < e;) {
    if (t[i] == '(') {
      i = skip_literal_string(t, e, i);
      if (i < 0) return false;
    } else if (i + 1 < e && t[i] == '<' && t[i + 1] == '<') {
      depth++;
      i += 2;
    } else if (i + 1 < e && t[i] == '>' && t[i + 1] == '>') {
      if (--depth < 0) return false;
      i += 2;
    } else {
      i++;
    }
  }
  return depth == 0;
}

// Writes «obj 0 obj\n<< /Type /XObject /Subtype /Form /BBox [...]» with the
// appearance's own /Matrix and /Resources (and, when `with_filters`, its
// /Filter and /DecodeParms), recording the object's offset in *at; the
// dictionary is left open; compact output writes the box's numbers short.
// Returns the box (x, y, w, h) used.
xywh begin_xobject(const doc& d, const obj_entry* a, const xobj_rec& r, buf* out, int64_t* at,
                   bool with_filters, bool compact, top_keys* scratch) {
  *at = static_cast<int64_t>(buf_pos(out));
  draw_ctx ctx{out};
  em_sn(&ctx, "%ld 0 obj\n", static_cast<long>(r.obj));
  dict_span s;
  const bool has_dict = entry_span(d.data, d.size, a, &s);
  xywh box{0, 0, kDefaultBox, kDefaultBox};
  if (has_dict) {
    top_keys own;
    top_keys& k = scratch ? *scratch : own;
    top_keys_read(s, &k);
    read_appearance_box(d, k, &box);
  }
  const double corners[4] = {box.x, box.y, box.x + box.w, box.y + box.h};
  buf_str(out, "<< /Type /XObject /Subtype /Form /BBox [");
  append_numbers(out, corners, 4, compact);
  buf_str(out, "]");
  // Only the entries that shape the drawing are carried over: decoded data
  // takes no filter entry, encoded data keeps its own.
  if (has_dict) {
    static const char* const kShape[] = {"Matrix", "Resources"};
    static const char* const kCoded[] = {"Matrix", "Resources", "Filter", "DecodeParms"};
    const char* const* keys = with_filters ? kCoded : kShape;
    const int nkeys = with_filters ? 4 : 2;
    for (int i = 0; i < nkeys; i++) {
      int64_t q, e;
      if (!top_value(s, keys[i], &q, &e) || !keeps_nesting(s.text, q, e)) continue;
      buf_str(out, " /");
      buf_str(out, keys[i]);
      buf_str(out, " ");
      buf_bytes(out, s.text + q, static_cast<uint64_t>(e - q));
    }
  }
  return box;
}

// An appearance whose filters this library cannot decode is written with
// its stored bytes and its own /Filter and /DecodeParms, for the viewer to
// decode; its box clips it, so it needs no clipping path of ours.
bool write_encoded_xobject(const doc& d, const obj_entry* a, const xobj_rec& r, buf* out,
                           int64_t* at, bool compact, top_keys* scratch) {
  begin_xobject(d, a, r, out, at, true, compact, scratch);
  int64_t end = a->data_end() < d.size ? a->data_end() : d.size;
  int64_t n = a->data_pos() >= 0 && end > a->data_pos() ? end - a->data_pos() : 0;
  draw_ctx ctx{out};
  em_sn(&ctx, " /Length %ld >>\nstream\n", static_cast<long>(n));
  if (n > 0) buf_bytes(out, d.data + a->data_pos(), static_cast<uint64_t>(n));
  buf_str(out, "\nendstream\nendobj\n");
  return true;
}

// Compact output: an appearance written with filters keeps its stored bytes
// (decoding and compressing them again would give the same drawing, slower
// and no smaller); one without is compressed. Either way its box clips it.
bool write_compact_xobject(doc& d, const obj_entry* a, const xobj_rec& rec, buf* out, int64_t* at,
                           top_keys* scratch) {
  std::vector<filter_step> steps;
  if (!stream_filters(d, a, &steps) || !steps.empty())
    return write_encoded_xobject(d, a, rec, out, at, true, scratch);
  int64_t end = a->data_end() < d.size ? a->data_end() : d.size;
  int64_t n = a->data_pos() >= 0 && end > a->data_pos() ? end - a->data_pos() : 0;
  std::string packed;
  if (deflate_compress(d.data + a->data_pos(), static_cast<size_t>(n), deflate_level_default,
                       &packed) != 0)
    return false;
  begin_xobject(d, a, rec, out, at, false, true, scratch);
  draw_ctx ctx{out};
  em_sn(&ctx, " /Filter /FlateDecode /Length %ld >>\nstream\n", static_cast<long>(packed.size()));
  buf_bytes(out, packed.data(), packed.size());
  buf_str(out, "\nendstream\nendobj\n");
  return true;
}

// The object header and the dictionary of a Form XObject up to its /Length.
// Compact output writes the box's numbers short.
void form_head(buf* out, int64_t* offsets, int64_t num, const double box[4], const char* entries,
               size_t entries_len, bool compact) {
  const double x = box[0], y = box[1], w = box[2], h = box[3];
  offsets[num] = static_cast<int64_t>(buf_pos(out));
  draw_ctx ctx{out};
  em_sn(&ctx, "%ld 0 obj\n", static_cast<long>(num));
  const double corners[4] = {x, y, x + w, y + h};
  buf_str(out, "<< /Type /XObject /Subtype /Form /BBox [");
  append_numbers(out, corners, 4, compact);
  buf_str(out, "]");
  if (entries_len > 0) buf_bytes(out, entries, entries_len);
}

const char* const kClipFormat = "q %f %f %f %f re W n\n";

}  // namespace

bool write_form_object_filled(buf* out, int64_t* offsets, int64_t num, const double box[4],
                              const char* entries, size_t entries_len,
                              const std::function<void(buf*)>& fill, bool compress) {
  if (compress) {
    scoped_buf content;
    content.b = buf_small(4096);
    buf_str(&content.b, "q ");
    append_numbers(&content.b, box, 4, true);
    buf_str(&content.b, " re W n\n");
    fill(&content.b);
    buf_str(&content.b, "\nQ");
    std::string packed;
    if (content.b.failed || !content.b.data ||
        deflate_compress(content.b.data, content.b.len, deflate_level_default, &packed) != 0)
      return false;
    form_head(out, offsets, num, box, entries, entries_len, true);
    draw_ctx ctx{out};
    em_sn(&ctx, " /Filter /FlateDecode /Length %lu >>\nstream\n",
          static_cast<unsigned long>(packed.size()));
    buf_bytes(out, packed.data(), packed.size());
    buf_str(out, "\nendstream\nendobj\n");
    return true;
  }
  // The content goes straight into out, after a /Length of blanks that is
  // set once the content is there: no buffer of its own is needed.
  constexpr size_t kDigits = 10;  // a length up to 9,999,999,999 bytes
  form_head(out, offsets, num, box, entries, entries_len, false);
  buf_str(out, " /Length ");
  const uint64_t digits = out->len;
  buf_str(out, "           >>\nstream\n");  // kDigits blanks, one more, ">>"
  const uint64_t data = out->len;
  draw_ctx ctx{out};
  em_sn(&ctx, kClipFormat, box[0], box[1], box[2], box[3]);
  fill(out);
  buf_str(out, "\nQ");
  const uint64_t length = out->len - data;
  buf_str(out, "\nendstream\nendobj\n");
  if (!out->data || out->len < digits + kDigits) return true;  // the buffer failed meanwhile
  char number[kFmtIntMax + 1];
  int k = fmt_snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(length));
  if (k > 0 && static_cast<size_t>(k) <= kDigits) std::memcpy(out->data + digits, number, k);
  return true;
}

bool xobject_written(const doc& d, const flatten_plan& pl, const xobj_rec& r) {
  if (r.obj <= 0) return false;
  const int32_t gen = pl.plan_items[r.item].gen;
  if (gen > 0) return static_cast<size_t>(gen) <= pl.gen_aps.size();
  return obj_lookup(&d.obj_index, r.ap_obj) != nullptr;
}

bool write_form_xobject(doc& d, const xobj_rec& rec, buf* out, int64_t* offsets, bool compact,
                        top_keys* scratch) {
  int64_t at = -1;
  const bool ok = write_form_xobject_at(d, rec, out, &at, compact, scratch);
  if (at >= 0) offsets[rec.obj] = at;
  return ok;
}

bool write_form_xobject_at(doc& d, const xobj_rec& rec, buf* out, int64_t* at, bool compact,
                           top_keys* scratch) {
  const obj_entry* a = obj_lookup(&d.obj_index, rec.ap_obj);
  if (!a) {
    add_warning("the appearance stream %lld of annotation %lld is missing",
                static_cast<long long>(rec.ap_obj), static_cast<long long>(rec.annot_obj));
    return true;
  }
  if (rec.obj <= 0) return true;
  if (compact) return write_compact_xobject(d, a, rec, out, at, scratch);

  mem_budget* b = &d.budget;
  uint64_t room = budget_room(b);
  stream_content sc;
  decoded_stream(d, a, room, &sc);
  if (sc.status == content_status::over_budget) {
    budget_exceeded(b, "the appearance stream %lld decodes to more than %llu bytes",
                    static_cast<long long>(rec.ap_obj), static_cast<unsigned long long>(room));
    return false;
  }
  if (sc.status == content_status::unsupported)
    return write_encoded_xobject(d, a, rec, out, at, false, scratch);
  if (sc.status == content_status::partial)
    add_warning("the appearance stream %lld is damaged or cut short: its start is kept",
                static_cast<long long>(rec.ap_obj));
  const char* content = sc.data;
  int64_t n = content ? sc.len : 0;
  // The decoded content and its copy in the output count against the
  // budget until the copy is made (the output is handed on after it).
  struct taken {
    mem_budget* b;
    uint64_t n = 0;
    ~taken() { budget_give(b, n); }
  } held{b};
  const uint64_t owned = sc.decoded.size();
  if (owned && !budget_take(b, 2 * owned)) {
    budget_exceeded(b, "the appearance stream %lld decodes to more than %llu bytes",
                    static_cast<long long>(rec.ap_obj),
                    static_cast<unsigned long long>(budget_room(b) / 2));
    return false;
  }
  held.n = 2 * owned;

  xywh box = begin_xobject(d, a, rec, out, at, false, false, scratch);
  draw_ctx ctx{out};
  // The clip line is formatted once: its length goes into /Length first.
  char clip[4 * kFmtFixedMax + 16];
  int clip_len = fmt_snprintf(clip, sizeof clip, kClipFormat, box.x, box.y, box.w, box.h);
  if (clip_len < 0 || static_cast<size_t>(clip_len) >= sizeof clip) clip_len = 0;
  em_sn(&ctx, " /Length %ld >>\nstream\n", static_cast<long>(n + clip_len + 2));
  buf_bytes(out, clip, static_cast<uint64_t>(clip_len));
  if (content && n > 0) buf_bytes(out, content, static_cast<uint64_t>(n));
  buf_str(out, "\nQ\nendstream\nendobj\n");
  return true;
}

void draw_placed_item(draw_ctx* ctx, const plan_item& item, const item_geometry& g,
                      int64_t xobj_obj) {
  int obj = static_cast<int>(xobj_obj);
  // A NoRotate item on a turned page is turned back about its upper-left
  // corner, around the whole placement.
  double u[6];
  const bool upright = upright_matrix(item, g.rect, u);
  if (upright) em_sn(ctx, "q %f %f %f %f %f %f cm\n", u[0], u[1], u[2], u[3], u[4], u[5]);
  if (g.has_matrix) {
    const double* m = g.matrix;
    em_sn(ctx, "q %f %f %f %f %f %f cm /Fl%d Do Q\n", m[0], m[1], m[2], m[3], m[4], m[5], obj);
  } else {
    const placement fit = fit_to_rectangle(g);
    em_sn(ctx, "q %f 0 0 %f %f %f cm /Fl%d Do Q\n", fit.sx, fit.sy, fit.tx, fit.ty, obj);
  }
  if (upright) em_sn(ctx, "Q\n");
}

}  // namespace quorvel
