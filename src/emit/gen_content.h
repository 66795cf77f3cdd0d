// The content of a generated field appearance: what viewers draw for a
// field from its value, laid out in the appearance box [0 0 w h] of the
// generated record.
#pragma once

#include "plan/gen_ap.h"
#include "syntax/buf.h"

namespace quorvel {

// Appends the content stream of the appearance g, written with font f, to
// out:
// - the /MK background (a fill of the box) and border (/BS width and style:
//   solid, dashed, underlined; beveled and inset drawn solid);
// - text fields and combo boxes: the value on one line at the /DA size
//   (0: the largest whole size that fits the box's height and width),
//   placed by /Q two points inside the border and centred vertically;
//   multiline fields wrapped at the box width from the top (size 0: the
//   largest size up to 20 whose lines fit); comb fields one character per
//   cell; password fields no text;
// - list boxes: the options from the top index, one per line, the selected
//   ones on a highlight;
// - check boxes and radio buttons: the /MK /CA character in ZapfDingbats,
//   centred and sized to the box.
// Text is clipped to the inside of the border; a character the font cannot
// encode is drawn as '?'.
void gen_content(const gen_ap& g, const gen_font& f, buf* out);

}  // namespace quorvel
