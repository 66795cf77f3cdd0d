// Metrics of the fourteen standard fonts, for laying out text that the
// library draws itself (generated field appearances, FreeText text).
//
// The numbers are those of the metric-compatible URW base fonts, generated
// into font_metrics_data.cpp by tools/gen_font_metrics.py; all values are in
// thousandths of an em (glyph space units). A text font's widths are indexed
// by WinAnsiEncoding code, a symbolic font's (Symbol, ZapfDingbats) by the
// font's built-in code. A code without a glyph has width 0, except the unused
// WinAnsi codes above 32 (0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D), which viewers
// draw as a bullet and which therefore have the bullet's width.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The standard fonts, in the order of the generated table.
enum class txt_font_id : uint8_t {
  helvetica,
  helvetica_bold,
  helvetica_oblique,
  helvetica_bold_oblique,
  times_roman,
  times_bold,
  times_italic,
  times_bold_italic,
  courier,
  courier_bold,
  courier_oblique,
  courier_bold_oblique,
  symbol,
  zapf_dingbats,
};
constexpr size_t kTxtFontCount = 14;

struct txt_font {
  const char* name;       // the BaseFont name, "Helvetica"
  const char* source;     // the AFM file the numbers come from, "NimbusSans-Regular.afm"
  bool symbolic;          // codes are the font's built-in ones, not WinAnsiEncoding
  bool fixed_pitch;       // every glyph has the same width (Courier)
  int16_t ascent;         // top of "d" (for symbolic fonts: top of the bounding box)
  int16_t descent;        // bottom of "p", negative (symbolic fonts: bottom of the box)
  int16_t cap_height;     // height of the flat capitals
  int16_t x_height;       // height of the flat lowercase letters
  int16_t bbox[4];        // font bounding box: llx, lly, urx, ury
  const int16_t* widths;  // 256 advance widths, by code
};

// The generated table, indexed by txt_font_id.
extern const txt_font txt_fonts[kTxtFontCount];

inline const txt_font& txt_font_get(txt_font_id id) { return txt_fonts[static_cast<size_t>(id)]; }

// The standard font that viewers use for a font of this name, or null when
// the name is none they substitute. name is n bytes, without the slash and
// with #-escapes already decoded. Accepted, case-sensitively:
// - the fourteen BaseFont names ("Helvetica-BoldOblique", "ZapfDingbats");
// - the resource names of the default form resources that form editors
//   write (Helv, HeBo, HeOb, HeBO, TiRo, TiBo, TiIt, TiBI, Cour, CoBo, CoOb,
//   CoBO, Symb, ZaDb);
// - the alternative names viewers accept for the standard fonts: Arial,
//   TimesNewRoman and CourierNew (with or without "PS" and "MT" as in
//   "ArialMT", "TimesNewRomanPSMT"), with a style after "," or "-" (Bold,
//   Italic, Oblique, BoldItalic, BoldOblique; Roman and Regular mean the
//   upright face), e.g. "Arial,Bold", "Arial-BoldItalicMT",
//   "TimesNewRomanPS-BoldMT"; spaces are ignored ("Times New Roman");
// - any of the above after a subset prefix of six capitals and "+"
//   ("ABCDEF+Helvetica").
// Arial shares Helvetica's widths and Times New Roman those of Times, which
// is why viewers draw a non-embedded font of those names with the standard
// font; other families (Arial Narrow, Verdana, ...) are not guessed at.
const txt_font* txt_font_find(const char* name, size_t n);

}  // namespace quorvel
