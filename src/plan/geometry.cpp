// The geometry a flattened item is drawn with, read once from the annotation
// and its appearance stream so that the writer never searches the input
// dictionaries again.
#include <cmath>
#include <cstring>

#include "plan/plan.h"
#include "syntax/array.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

// The six numbers of the appearance's own /Matrix when its top-level entry
// is written as an array of six; false otherwise (absent, a reference, too
// few numbers).
bool appearance_matrix(const dict_span& s, double m[6]) {
  int64_t p = top_level_key(s.text, s.end, s.start, "Matrix");
  if (p < 0) return false;
  int64_t q = skip_ws(s.text, p + 7, s.end);
  if (q >= s.end || s.text[q] != '[') return false;
  // Read from the key itself, so that this occurrence is the one read.
  return array_named(s.text, s.end, p, "Matrix", m, 6) == 6;
}

void read_placed_geometry(const doc& d, const dict_span& annot, plan_item* it) {
  it->has_matrix = array_named(annot.text, annot.end, annot.start, "Matrix", it->matrix, 6) == 6;
  const obj_entry* a = obj_lookup(&d.obj_index, it->ap_obj);
  dict_span as;
  if (!a || !entry_span(d.data, d.size, a, &as)) return;
  xywh b{};
  if (box_xywh_named(as.text, as.start, as.end, "BBox", &b) && b.w > 0 && b.h > 0) {
    it->box_ok = 1;
    it->bx = b.x;
    it->by = b.y;
    it->bw = b.w;
    it->bh = b.h;
  }
  it->ap_has_matrix = appearance_matrix(as, it->ap_matrix);
}

void read_drawing_style(const dict_span& s, plan_item* it) {
  double cv[3];
  if (array_named(s.text, s.end, s.start, "C", cv, 3) == 3) std::memcpy(it->color, cv, sizeof cv);
  double bd[3];
  if (array_named(s.text, s.end, s.start, "Border", bd, 3) == 3 && bd[2] >= 1 &&
      std::isfinite(bd[2]))
    it->line_width = std::trunc(bd[2]);
}

}  // namespace

void read_item_geometry(const doc& d, plan_item* item) {
  item->box_ok = item->ap_has_matrix = item->has_matrix = 0;
  item->color[0] = item->color[1] = item->color[2] = 0;
  item->line_width = 1;
  const obj_entry* e = obj_lookup(&d.obj_index, item->annot_obj);
  dict_span s;
  if (!e || !entry_span(d.data, d.size, e, &s)) return;
  if (is_placed(*item))
    read_placed_geometry(d, s, item);
  else
    read_drawing_style(s, item);
}

}  // namespace quorvel
