/*
 * Shapes Arabic-script text in two steps, by giving each character a contextual form and then
 * mapping characters to glyphs of a face. font_arabic_forms() works from the joining types of the
 * neighbours and needs the whole text at once. font_arabic_glyph_at() reads that result at i, and
 * at i + 1 for a lam-alef pair, so both calls must see the same array. Its chars field tells how
 * many characters the glyph covers, 1 or 2.
 */
#include "font/arabic.h"

namespace quorvel {

namespace {

using jt = font_joining;

bool joins_following(jt t) { return t == jt::L || t == jt::D || t == jt::C; }
bool joins_preceding(jt t) { return t == jt::R || t == jt::D || t == jt::C; }

bool is_ligating_alef(uint32_t cp) {
  return cp == 0x0622 || cp == 0x0623 || cp == 0x0625 || cp == 0x0627;
}

font_feature feature_of(font_form f) {
  switch (f) {
    case font_form::final:
      return font_feature::fina;
    case font_form::initial:
      return font_feature::init;
    case font_form::medial:
      return font_feature::medi;
    case font_form::isolated:
      break;
  }
  return font_feature::isol;
}

}  // namespace

std::vector<font_form> font_arabic_forms(const uint32_t* cps, size_t n) {
  std::vector<font_form> forms(n, font_form::isolated);
  std::vector<jt> types(n);
  for (size_t i = 0; i < n; i++) types[i] = font_joining_of(cps[i]);
  // The joining type of the nearest non-transparent character before each
  // position, carried along; likewise after, in a second pass.
  std::vector<jt> before(n, jt::U), after(n, jt::U);
  jt prev = jt::U;
  for (size_t i = 0; i < n; i++) {
    before[i] = prev;
    if (types[i] != jt::T) prev = types[i];
  }
  jt next = jt::U;
  for (size_t i = n; i-- > 0;) {
    after[i] = next;
    if (types[i] != jt::T) next = types[i];
  }
  for (size_t i = 0; i < n; i++) {
    const jt t = types[i];
    if (t != jt::R && t != jt::D) continue;  // only these have forms
    // For beh, alef, beh (types D, R, D) this gives initial, final, isolated: alef joins only the
    // letter before it, so the last beh finds nothing to connect to.
    const bool p = joins_preceding(t) && joins_following(before[i]);
    const bool f = t == jt::D && joins_preceding(after[i]);
    forms[i] = p && f ? font_form::medial
               : p    ? font_form::final
               : f    ? font_form::initial
                      : font_form::isolated;
  }
  return forms;
}

font_arabic_glyph font_arabic_glyph_at(const font_face& face, bool use_gsub, const uint32_t* cps,
                                       size_t n, const font_form* forms, size_t i) {
  font_arabic_glyph r;
  const uint32_t cp = cps[i];
  const jt t = font_joining_of(cp);
  if (t != jt::R && t != jt::D) {
    r.gid = static_cast<uint16_t>(font_face_glyph(face, cp));
    r.chars = 1;
    return r;
  }
  const bool gsub = use_gsub && font_gsub_has_forms(face.gsub);
  auto form_glyph = [&](uint32_t c, font_form f) -> uint16_t {
    const uint16_t base = static_cast<uint16_t>(font_face_glyph(face, c));
    // With GSUB the nominal glyph is substituted; otherwise the presentation form's code point is
    // looked up, falling back to the nominal glyph when the face lacks it.
    if (gsub) return base == 0 ? 0 : font_gsub_single(face.gsub, feature_of(f), base);
    const uint32_t pres = font_presentation_form(c, f);
    const uint16_t g = pres ? static_cast<uint16_t>(font_face_glyph(face, pres)) : 0;
    return g ? g : base;
  };

  // Only an alef directly after the lam ligates; a mark between them leaves both as single glyphs.
  if (cp == 0x0644 && i + 1 < n && is_ligating_alef(cps[i + 1])) {
    // The lam joins the letter before when its form is final or medial.
    const bool joined = forms[i] == font_form::final || forms[i] == font_form::medial;
    if (gsub) {
      // The ligature is looked up on glyphs already put in their forms, not on nominal ones. If it
      // fails, the presentation-form ligature below is still tried.
      const uint16_t pair[2] = {form_glyph(cp, forms[i]), form_glyph(cps[i + 1], forms[i + 1])};
      uint16_t lig = 0;
      if (pair[0] && pair[1] &&
          font_gsub_ligature(face.gsub, font_feature::rlig, pair, 2, &lig) == 2 && lig != 0 &&
          lig < face.num_glyphs) {
        r.gid = lig;
        r.chars = 2;
        return r;
      }
    }
    const uint32_t pres =
        font_lam_alef_form(cps[i + 1], joined ? font_form::final : font_form::isolated);
    const uint16_t g = pres ? static_cast<uint16_t>(font_face_glyph(face, pres)) : 0;
    if (g) {
      r.gid = g;
      r.chars = 2;
      return r;
    }
  }
  r.gid = form_glyph(cp, forms[i]);
  // A substituted glyph number may lie beyond the face's glyphs, so it becomes 0, the missing
  // glyph.
  if (r.gid >= face.num_glyphs) r.gid = 0;
  r.chars = 1;
  return r;
}

}  // namespace quorvel
