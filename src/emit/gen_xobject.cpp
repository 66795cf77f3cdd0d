/*
 * Numbers and writes the standard fonts that placed generated appearances need, and writes an
 * appearance as a Form XObject whose resources name its font. The numbers are kept in
 * w->std_font_obj, where 0 means not numbered, so number_generated_fonts() has to run before the
 * other two public functions. A plan item leads to its appearance record, and that record to its
 * font.
 */
#include "emit/gen_xobject.h"

#include <string>

#include "emit/draw_ctx.h"
#include "emit/gen_content.h"
#include "emit/short_number.h"
#include "emit/xobject.h"
#include "plan/geometry.h"
#include "syntax/fmt.h"

namespace quorvel {

namespace {

// The font a generated appearance's resources name: the form's font object
// when it is written, else the standard font (the form's font objects never
// leave the output, but a damaged file may list one as a field).
void font_entry(const writer& w, const gen_ap& g, const gen_font& f, std::string* out) {
  char line[64];
  *out += " /Resources << /Font << /";
  *out += g.font_name;
  const flatten_plan& pl = *w.plan;
  const doc& d = *w.d;
  // A null pl.omit means that no object is left out.
  const bool written = f.obj > 0 && f.obj <= d.max_obj && !(pl.omit && pl.omit[f.obj]);
  if (written) {
    fmt_snprintf(line, sizeof line, " %ld %ld R", static_cast<long>(f.obj),
                 static_cast<long>(gen_of(&d.obj_index, f.obj)));
    *out += line;
  } else if (f.obj == 0 && !f.inline_dict.empty()) {
    *out += " ";
    *out += f.inline_dict;
  } else {
    // A form font that is not written takes slot 0, so that slot has to be Helvetica's, the one
    // filled from w.font_obj.
    int64_t num = w.std_font_obj[f.obj > 0 ? 0 : f.std_font];
    fmt_snprintf(line, sizeof line, " %ld 0 R", static_cast<long>(num));
    *out += line;
  }
  *out += " >> >>";
}

bool uses_standard_font(const gen_font& f) { return f.obj == 0 && f.inline_dict.empty(); }

}  // namespace

void number_generated_fonts(writer* w) {
  for (int64_t& n : w->std_font_obj) n = 0;
  const flatten_plan& pl = *w->plan;
  // Helvetica is the shared font, which also stands in for a form font
  // object that is not written.
  w->std_font_obj[static_cast<size_t>(txt_font_id::helvetica)] = w->font_obj;
  for (int32_t i = 0; i < pl.plan_item_count; i++) {
    const plan_item& it = pl.plan_items[i];
    // gen counts from 1: gen 3 is gen_aps[2], and 0 means the item has no generated appearance.
    if (it.gen <= 0 || !is_placed(it)) continue;
    const gen_font& f = pl.gen_fonts[static_cast<size_t>(pl.gen_aps[it.gen - 1].font)];
    if (!uses_standard_font(f)) continue;
    int64_t& n = w->std_font_obj[static_cast<size_t>(f.std_font)];
    // Only the first use takes a number: with next_obj at 40, two items using the same unnumbered
    // font share 40 and next_obj ends at 41.
    if (n == 0) n = w->next_obj++;
  }
}

void write_generated_fonts(const writer& w, buf* out, int64_t* offsets,
                           const std::function<void(int64_t)>& written) {
  draw_ctx c{out};
  for (size_t id = 0; id < kTxtFontCount; id++) {
    const int64_t num = w.std_font_obj[id];
    if (num <= 0 || num == w.font_obj) continue;
    const txt_font& f = txt_fonts[id];
    // Taken before anything is appended, while the position is still where the object starts.
    offsets[num] = static_cast<int64_t>(buf_pos(out));
    // A symbolic font gets no /Encoding and so keeps its built-in one.
    em_sn(&c, "%ld 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /%s%s >>\nendobj\n",
          static_cast<long>(num), f.name, f.symbolic ? "" : " /Encoding /WinAnsiEncoding");
    if (written) written(num);
  }
}

bool write_generated_xobject(const writer& w, const xobj_rec& r, const plan_item& item, buf* out,
                             int64_t* offsets) {
  const flatten_plan& pl = *w.plan;
  // Having nothing to write counts as success; false comes only from write_form_object_filled().
  if (r.obj <= 0 || item.gen <= 0 || static_cast<size_t>(item.gen) > pl.gen_aps.size()) return true;
  const gen_ap& g = pl.gen_aps[static_cast<size_t>(item.gen - 1)];
  const gen_font& f = pl.gen_fonts[static_cast<size_t>(g.font)];
  item_geometry geo;
  generated_geometry(g, &geo);
  std::string entries;
  if (geo.ap_has_matrix) {
    entries += " /Matrix [";
    append_numbers(&entries, geo.ap_matrix, 6, w.compress);
    entries += "]";
  }
  font_entry(w, g, f, &entries);
  const double box[4] = {geo.box.x, geo.box.y, geo.box.w, geo.box.h};
  return write_form_object_filled(
      out, offsets, r.obj, box, entries.data(), entries.size(),
      [&](buf* b) { gen_content(g, f, b); }, w.compress);
}

}  // namespace quorvel
