// The fonts generated appearances write with: a font of the form's default
// resources (/DR) named by the field's /DA, with its widths and its simple
// encoding, or a standard font that the writer adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "doc/doc.h"
#include "plan/gen_ap.h"
#include "text/font_metrics.h"

namespace quorvel {

// The fonts of one run, each made once: flatten_plan::gen_fonts holds them,
// and the cache finds them again by where they come from.
struct font_table {
  std::vector<gen_font>* fonts;
  std::unordered_map<uint64_t, int32_t> cache;  // by font object, inline dictionary, standard id
  // By resource dictionary and name: widgets that name the same font of
  // the same resources find it without reading the resources again.
  std::unordered_map<std::string, int32_t> by_name;
};

// A resource dictionary's text: [start, end) of `text` holds «<< ... >>».
struct res_dict {
  const char* text = nullptr;
  int64_t start = 0;
  int64_t end = 0;
  bool found() const { return text != nullptr; }
};

// The font the standard font `id` stands for: the writer adds it, with
// WinAnsiEncoding for a text font and the built-in codes of a symbolic one.
// Returns its index in the table.
int32_t standard_font(font_table* t, txt_font_id id);

// The font of resource name `name` (n bytes, as written after the slash in
// /DA) in the /Font dictionary of the resource dictionary dr (not found:
// none). A simple font there (Type1, TrueType, MMType1) is used with its
// /Widths (codes it does not cover take the widths of the standard font its
// /BaseFont names, else Helvetica's) and its encoding; a missing font, or
// one that cannot be used (a composite or Type 3 font), gives Helvetica.
// Returns its index in the table.
int32_t resource_font(const doc& d, const res_dict& dr, const char* name, size_t n, font_table* t);

// The byte that draws character cp in the font, or -1.
int gen_font_code(const gen_font& f, uint32_t cp);

}  // namespace quorvel
