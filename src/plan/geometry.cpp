// The geometry a flattened item is drawn with (plan/geometry.h), read from
// the annotation and its appearance stream when the writer draws the item,
// and the page turns the plan hands to its items.
//
// Every key is read at the top level of its dictionary (a /C inside /MK or
// an /IC of a nested dictionary does not answer for the annotation), and an
// array or dictionary may stand in an object of its own: one reference is
// followed (doc/values.h).
#include "plan/geometry.h"

#include <cmath>
#include <cstring>

#include "doc/values.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

// The annotation flag that keeps an annotation upright on a turned page.
constexpr int64_t kFlagNoRotate = 16;

// The value of the dictionary's own /key, one reference followed: the
// top-level table's answer to what entry_value() finds by walking again.
bool keyed_value(const doc& d, const top_keys& k, const char* key, value_span* out) {
  key_value kv = tk_get(k, key);
  return kv.found() && value_at(d, k.text, k.len, kv.pos, out);
}

// The numbers of /key's array, as entry_numbers() reads them.
int keyed_numbers(const doc& d, const top_keys& k, const char* key, double* out, int max) {
  value_span v;
  if (!keyed_value(d, k, key, &v)) return -1;
  return array_numbers_at(v.text, v.end, v.pos, out, max);
}

// The box and matrices of an item placed with its stored appearance ap_obj;
// `annot` holds the annotation's entries, `ak` takes the appearance's.
void read_placed_geometry(const doc& d, const top_keys& annot, int64_t ap_obj, item_geometry* g,
                          top_keys* ak) {
  g->has_matrix = keyed_numbers(d, annot, "Matrix", g->matrix, 6) == 6;
  const obj_entry* a = obj_lookup(&d.obj_index, ap_obj);
  dict_span as;
  if (!a || !entry_span(d.data, d.size, a, &as)) return;
  top_keys_read(as, ak);
  g->box_ok = read_appearance_box(d, *ak, &g->box);
  // Only the appearance's own top-level /Matrix: one in its resources (a
  // pattern's, say) is no matrix of the appearance.
  g->ap_has_matrix = keyed_numbers(d, *ak, "Matrix", g->ap_matrix, 6) == 6;
}

// A border width as it is given: at least 1 is its integer part, exactly 0
// strokes nothing, and anything else (a fraction, a negative or unreadable
// number) is the width 1 of a plain border.
double border_width(double v) {
  if (v == 0) return 0;
  return v >= 1 && std::isfinite(v) ? std::trunc(v) : 1;
}

// The border width of the annotation: /BS /W when the border style gives
// one, else the third number of /Border, else 1.
double read_line_width(const doc& d, const top_keys& s) {
  value_span bv, w;
  if (keyed_value(d, s, "BS", &bv) && bv.pos + 1 < bv.end && bv.text[bv.pos] == '<' &&
      bv.text[bv.pos + 1] == '<' && entry_value(d, dict_span{bv.text, bv.pos, bv.end}, "W", &w)) {
    unsigned char c = at(w.text, w.pos);
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
      int64_t q = w.pos;
      return border_width(read_decimal(w.text, w.end, &q));
    }
  }
  double bd[3];
  if (keyed_numbers(d, s, "Border", bd, 3) == 3) return border_width(bd[2]);
  return 1;
}

void read_drawing_style(const doc& d, const top_keys& s, item_geometry* it) {
  // Room for four numbers tells three (a colour in RGB) from four (CMYK,
  // whose first three still serve as the stroke colour, as they always have).
  double cv[4];
  int n = keyed_numbers(d, s, "C", cv, 4);
  if (n >= 3) std::memcpy(it->color, cv, sizeof it->color);
  it->color_rgb = n == 3;
  double ic[4];
  if (keyed_numbers(d, s, "IC", ic, 4) == 3) {
    std::memcpy(it->interior, ic, sizeof it->interior);
    it->has_interior = 1;
  }
  it->line_width = read_line_width(d, s);
}

// The annotation flags /F, 0 when absent or not an integer.
int64_t annotation_flags(const doc& d, const top_keys& s) {
  value_span v;
  if (!keyed_value(d, s, "F", &v)) return 0;
  int64_t q = v.pos;
  int64_t f = parse_int_at(v.text, v.end, &q);
  return f > 0 ? f : 0;
}

// Page tree nodes above a page that are looked at, at most.
constexpr int kMaxTreeDepth = 64;

// A /Rotate value as 0, 90, 180 or 270. Viewers take a turn by any multiple
// of 90 degrees (-90, 450) and ignore every other value.
int32_t quarter_turns(const value_span& v) {
  int64_t q = v.pos;
  int64_t r = parse_int_at(v.text, v.end, &q);
  if (r % 90 != 0) return 0;
  r %= 360;
  return static_cast<int32_t>(r < 0 ? r + 360 : r);
}

// The object number of the dictionary's /Parent reference; -1 when none.
int64_t parent_of(const dict_span& s) {
  int64_t k = top_level_key(s.text, s.end, s.start, "Parent");
  if (k < 0) return -1;
  int64_t q = skip_ws(s.text, k + 7, s.end);
  return read_ref(s.text, s.end, &q);
}

// The turn page tree node num hands down to its pages: its own /Rotate, else
// its parent's, each node read once. A node met again on its own way up (a
// cycle), or past the depth limit, hands down none.
int32_t node_rotation(const doc& d, int64_t num, int depth, node_rotations* memo) {
  auto known = memo->find(num);
  if (known != memo->end()) return known->second;
  (*memo)[num] = 0;
  int32_t r = 0;
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  dict_span s;
  value_span v;
  if (e && entry_span(d.data, d.size, e, &s)) {
    if (entry_value(d, s, "Rotate", &v)) {
      r = quarter_turns(v);
    } else if (depth < kMaxTreeDepth) {
      int64_t parent = parent_of(s);
      if (parent > 0) r = node_rotation(d, parent, depth + 1, memo);
    }
  }
  (*memo)[num] = r;
  return r;
}

}  // namespace

bool read_rect(const doc& d, const top_keys& k, xywh* rect) {
  // Read from the entry itself, so that no nested /Rect answers for it; an
  // array held by another object counts.
  value_span v;
  return keyed_value(d, k, "Rect", &v) && box_xywh_at(v.text, v.end, v.pos, rect);
}

bool no_rotate_flag(const doc& d, const top_keys& k) {
  return (annotation_flags(d, k) & kFlagNoRotate) != 0;
}

bool read_appearance_box(const doc& d, const top_keys& ap, xywh* box) {
  value_span v;
  return keyed_value(d, ap, "BBox", &v) && box_xywh_at(v.text, v.end, v.pos, box);
}

void generated_geometry(const gen_ap& g, item_geometry* out) {
  out->box_ok = 1;
  out->box = xywh{0, 0, g.w, g.h};
  out->has_matrix = 0;
  out->ap_has_matrix = g.rotation != 0;
  static const double kTurn[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
  const double* m = kTurn[g.rotation / 90];
  out->ap_matrix[0] = m[0];
  out->ap_matrix[1] = m[1];
  out->ap_matrix[2] = m[2];
  out->ap_matrix[3] = m[3];
  // The turned box [0 0 w h] must start at the origin again.
  out->ap_matrix[4] = g.rotation == 90 ? g.h : g.rotation == 180 ? g.w : 0;
  out->ap_matrix[5] = g.rotation == 180 ? g.h : g.rotation == 270 ? g.w : 0;
}

void read_item_geometry(const doc& d, const flatten_plan& pl, const plan_item& item,
                        item_geometry* g, geometry_scratch* scratch) {
  *g = item_geometry{};
  g->line_width = 1;
  geometry_scratch own;
  geometry_scratch& k = scratch ? *scratch : own;
  const obj_entry* e = obj_lookup(&d.obj_index, item.annot_obj);
  dict_span s;
  if (!e || !entry_span(d.data, d.size, e, &s)) return;
  top_keys_read(s, &k.annot);
  read_rect(d, k.annot, &g->rect);
  if (!is_placed(item)) {
    read_drawing_style(d, k.annot, g);
  } else if (item.gen > 0) {
    if (static_cast<size_t>(item.gen) <= pl.gen_aps.size())
      generated_geometry(pl.gen_aps[static_cast<size_t>(item.gen - 1)], g);
  } else {
    read_placed_geometry(d, k.annot, item.ap_obj, g, &k.appearance);
  }
}

int32_t page_rotation(const doc& d, const dict_span& page, node_rotations* memo) {
  value_span v;
  if (entry_value(d, page, "Rotate", &v)) return quarter_turns(v);
  int64_t parent = parent_of(page);
  return parent > 0 ? node_rotation(d, parent, 1, memo) : 0;
}

bool upright_matrix(const plan_item& item, const xywh& rect, double m[6]) {
  if (!item.no_rotate || !item.rect_ok) return false;
  // The page turns its content clockwise by `page_rotate` degrees; turning
  // the drawing counter-clockwise by as much about the rectangle's
  // upper-left corner (px, py) keeps that corner in place and the drawing
  // upright for the reader.
  double c, sn;
  switch (item.page_rotate) {
    case 90:
      c = 0, sn = 1;
      break;
    case 180:
      c = -1, sn = 0;
      break;
    case 270:
      c = 0, sn = -1;
      break;
    default:
      return false;
  }
  const double px = rect.x, py = rect.y + rect.h;
  m[0] = c;
  m[1] = sn;
  m[2] = 0.0 - sn;  // never -0, which would print as "-0.000000"
  m[3] = c;
  m[4] = px - c * px + sn * py;
  m[5] = py - sn * px - c * py;
  return true;
}

}  // namespace quorvel
