#include "text/font_metrics.h"

#include <cstring>

namespace quorvel {

namespace {

struct named_font {
  const char* name;
  txt_font_id id;
};

// Names that stand for one font as they are: the resource names of the
// default form resources. (The BaseFont names come from the table itself.)
constexpr named_font kAbbreviations[] = {
    {"Helv", txt_font_id::helvetica},
    {"HeBo", txt_font_id::helvetica_bold},
    {"HeOb", txt_font_id::helvetica_oblique},
    {"HeBO", txt_font_id::helvetica_bold_oblique},
    {"TiRo", txt_font_id::times_roman},
    {"TiBo", txt_font_id::times_bold},
    {"TiIt", txt_font_id::times_italic},
    {"TiBI", txt_font_id::times_bold_italic},
    {"Cour", txt_font_id::courier},
    {"CoBo", txt_font_id::courier_bold},
    {"CoOb", txt_font_id::courier_oblique},
    {"CoBO", txt_font_id::courier_bold_oblique},
    {"Symb", txt_font_id::symbol},
    {"ZaDb", txt_font_id::zapf_dingbats},
};

// Families named with a style: the upright face of each; the bold, italic
// and bold italic faces follow it in txt_font_id.
constexpr named_font kFamilies[] = {
    {"Helvetica", txt_font_id::helvetica}, {"Arial", txt_font_id::helvetica},
    {"Times", txt_font_id::times_roman},   {"TimesNewRoman", txt_font_id::times_roman},
    {"Courier", txt_font_id::courier},     {"CourierNew", txt_font_id::courier},
};

// Style words and the offset of their face from the upright one.
struct named_style {
  const char* name;
  int offset;
};
constexpr named_style kStyles[] = {
    {"", 0},       {"Roman", 0},   {"Regular", 0},    {"Bold", 1},
    {"Italic", 2}, {"Oblique", 2}, {"BoldItalic", 3}, {"BoldOblique", 3},
};

// The longest name worth comparing; longer ones are none of ours.
constexpr size_t kMaxName = 48;

bool same(const char* a, size_t n, const char* b) {
  return std::strlen(b) == n && std::memcmp(a, b, n) == 0;
}

// Drops a suffix from a[0..*n) when it ends with it.
void drop_suffix(const char* a, size_t* n, const char* suffix) {
  size_t k = std::strlen(suffix);
  if (*n > k && std::memcmp(a + *n - k, suffix, k) == 0) *n -= k;
}

bool has_subset_prefix(const char* s, size_t n) {
  if (n < 8 || s[6] != '+') return false;
  for (int i = 0; i < 6; i++)
    if (s[i] < 'A' || s[i] > 'Z') return false;
  return true;
}

// A family name with an optional style after "," or "-": "Arial,Bold",
// "TimesNewRomanPS-BoldItalicMT", "ArialMT".
const txt_font* by_family(const char* s, size_t n) {
  size_t fam = 0;
  while (fam < n && s[fam] != ',' && s[fam] != '-') fam++;
  const char* style = fam < n ? s + fam + 1 : s + n;
  size_t style_n = fam < n ? n - fam - 1 : 0;
  if (style_n) {
    drop_suffix(style, &style_n, "MT");
  } else {
    drop_suffix(s, &fam, "MT");
  }
  drop_suffix(s, &fam, "PS");
  for (const named_font& f : kFamilies) {
    if (!same(s, fam, f.name)) continue;
    for (const named_style& st : kStyles)
      if (same(style, style_n, st.name))
        return &txt_fonts[static_cast<size_t>(f.id) + static_cast<size_t>(st.offset)];
    return nullptr;
  }
  return nullptr;
}

}  // namespace

const txt_font* txt_font_find(const char* name, size_t n) {
  if (!name) return nullptr;
  if (has_subset_prefix(name, n)) {
    name += 7;
    n -= 7;
  }
  char plain[kMaxName];
  size_t m = 0;
  for (size_t i = 0; i < n; i++) {
    if (name[i] == ' ') continue;
    if (m == kMaxName) return nullptr;
    plain[m++] = name[i];
  }
  for (const txt_font& f : txt_fonts)
    if (same(plain, m, f.name)) return &f;
  for (const named_font& a : kAbbreviations)
    if (same(plain, m, a.name)) return &txt_font_get(a.id);
  return by_family(plain, m);
}

}  // namespace quorvel
