// Generated appearances: what the plan learns about a form field widget
// whose value must be drawn from the value itself, because the widget has no
// usable stored appearance or the form asks viewers to redraw its fields
// (/NeedAppearances). The plan gathers every input (the inherited field
// entries, the form's defaults, the font and its metrics) into these
// records; the writer lays the appearance out from them without reading the
// document again.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// What a generated appearance draws.
enum gen_kind : int32_t {
  kGenText = 1,   // a text field: the value, on one line, wrapped, or in comb cells
  kGenCombo = 2,  // a combo box: its value as a one-line text
  kGenList = 3,   // a list box: the options from the top index, selected ones highlighted
  kGenCheck = 4,  // a check box in its on state: the /MK /CA character in ZapfDingbats
  kGenRadio = 5,  // a radio button in its on state: the same, a bullet by default
};

// Field flags (/Ff) the layout depends on.
enum : int32_t {
  kFfMultiline = 1 << 12,
  kFfPassword = 1 << 13,
  kFfRadio = 1 << 15,
  kFfPushbutton = 1 << 16,
  kFfCombo = 1 << 17,
  kFfComb = 1 << 24,
};

// One font that generated appearances write with, shared by every widget
// that uses it.
struct gen_font {
  int64_t obj = 0;          // a font object of the form resources, or 0
  std::string inline_dict;  // a font dictionary written inline there (obj 0)
  // The standard font the writer adds when there is neither (a txt_font_id
  // value), and the metrics source for codes a /Widths array does not give.
  int32_t std_font = 0;
  // Character to byte code: (code point, code) sorted by code point, the
  // first code for a character that several codes draw.
  std::vector<std::pair<uint32_t, uint8_t>> codes;
  double widths[256] = {};  // advance per code, in thousandths of the font size
};

// One generated appearance.
struct gen_ap {
  int32_t kind = 0;
  int32_t font = 0;       // index in flatten_plan::gen_fonts
  std::string font_name;  // the resource name the content uses (no slash, as written)
  double font_size = 0;   // from /DA; 0 means: fit the box
  int32_t color_n = 0;    // /DA colour: 0 none (black), 1 gray, 3 RGB, 4 CMYK
  double color[4] = {};
  int32_t flags = 0;            // /Ff
  int32_t quadding = 0;         // /Q: 0 left, 1 centre, 2 right
  int32_t max_len = -1;         // /MaxLen, -1 when absent
  std::vector<uint32_t> value;  // the text drawn (text, combo), the /CA character (buttons)
  std::vector<std::vector<uint32_t>> options;  // list box: the option texts shown
  std::vector<uint8_t> selected;               // list box: 1 per selected option
  int32_t top_index = 0;                       // list box: the first option shown
  int32_t bg_n = 0;                            // /MK /BG components (0: no background)
  double bg[4] = {};
  int32_t bc_n = 0;  // /MK /BC components (0: no border)
  double bc[4] = {};
  double border_width = 1;   // /BS /W (or /Border), which also insets the text
  char border_style = 'S';   // /BS /S: S solid, D dashed, B beveled, I inset, U underline
  std::vector<double> dash;  // /BS /D, for the dashed style
  int32_t rotation = 0;      // /MK /R: 0, 90, 180 or 270
  double w = 0, h = 0;       // the appearance box: the rectangle, turned by the rotation
};

}  // namespace quorvel
