// The appearance of a form-field widget: the stored one its state selects,
// or one generated from the field's value when the widget has no usable
// stored appearance or the form asks viewers to redraw its fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doc/doc.h"
#include "plan/fields.h"
#include "plan/gen_ap.h"
#include "plan/gen_font.h"
#include "plan/top_keys.h"
#include "syntax/array.h"

namespace quorvel {

struct plan_item;

// The form's defaults: /DA, /Q and /DR, and whether it asks viewers to
// redraw text and choice fields (/NeedAppearances true).
struct form_defaults {
  bool need_appearances = false;
  std::string da;  // the bytes of /DA
  int32_t q = 0;
  res_dict dr;
};

// Reads the defaults of the form (none without one).
void read_form_defaults(const doc& d, const form_loc& form, form_defaults* out);

// What the widget decisions of one run share. The decisions themselves read
// only the document and the form's defaults, and may run on several threads
// at once, each with its own scratch; the fonts and the generated records
// join the plan on one thread, in the plan's order.
struct widget_ctx {
  const doc* d = nullptr;
  bool generate = true;  // appearances may be generated
  form_defaults form;
  std::vector<gen_ap>* aps = nullptr;
  font_table fonts;
  object_keys scratch;  // an ancestor's entries, reused by plan_widget_appearance()
};

// Sets up the context for the plan p of document d.
void widget_ctx_init(widget_ctx* w, const doc& d, const form_loc& form, bool generate,
                     std::vector<gen_ap>* aps, std::vector<gen_font>* fonts);

// Decides the appearance of the widget `annot`, whose own entries are
// `keys`, whose rectangle is `rect` (all 0 when it has none) and whose
// hidden flag is set in *item: sets item->ap_obj to its stored normal
// appearance (-1 for none); or, when the widget's appearance is generated,
// fills *g (all but g->font, the font being named by g->font_name in the
// resources *font_res), sets item->ap_obj to -1 (gen left as it is) and
// returns true. `scratch` holds an ancestor's entries while they are read.
// Touches nothing of w but reads.
bool widget_appearance(const widget_ctx& w, int64_t annot, const top_keys& keys,
                       object_keys* scratch, const xywh& rect, plan_item* item, gen_ap* g,
                       res_dict* font_res);

// The font of a generated appearance that widget_appearance() filled: its
// index in the run's font table, made on first use.
int32_t widget_font(widget_ctx* w, const gen_ap& g, const res_dict& font_res);

// Both steps on one thread: a generated appearance is appended to w->aps
// and item->gen set to its place.
void plan_widget_appearance(widget_ctx* w, int64_t annot, const top_keys& keys, const xywh& rect,
                            plan_item* item);

// The font resource name, size and colour of a default appearance string
// (/DA): the operands of its last Tf and of its last g, rg or k. *name is
// left as it was when there is no Tf.
void parse_da(const std::string& da, std::string* name, double* size, int32_t* color_n,
              double color[4]);

}  // namespace quorvel
