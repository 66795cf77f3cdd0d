#include "plan/widget.h"

#include <cmath>
#include <cstring>

#include "plan/appearance.h"
#include "plan/plan.h"
#include "plan/values.h"
#include "syntax/array.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

constexpr int kMaxParentHops = 32;     // the widget and 31 ancestors, as the widget test
constexpr size_t kMaxValue = 1 << 16;  // characters drawn of one value
constexpr int kMaxOptions = 4096;      // list box options read

// The entries a field inherits from its ancestors: the first holder along
// /Parent gives each.
struct field_entries {
  pdf_value ft, ff, v, da, q, max_len, opt, ti, sel, dr;
  bool v_own = false;  // /V sits on the widget itself
};

void take(const top_keys& k, const char* key, pdf_value* slot) {
  if (!slot->found()) *slot = value_of(k, key);
}

void take_all(const top_keys& k, field_entries* f) {
  take(k, "FT", &f->ft);
  take(k, "Ff", &f->ff);
  take(k, "V", &f->v);
  take(k, "DA", &f->da);
  take(k, "Q", &f->q);
  take(k, "MaxLen", &f->max_len);
  take(k, "Opt", &f->opt);
  take(k, "TI", &f->ti);
  take(k, "I", &f->sel);
  take(k, "DR", &f->dr);
}

// Reads the entries along the widget's /Parent chain (cycles end where the
// hop limit does).
field_entries inherited(const doc& d, int64_t annot, const top_keys& keys, object_keys* scratch) {
  field_entries f;
  take_all(keys, &f);
  f.v_own = f.v.found();
  int64_t seen[kMaxParentHops];
  int n_seen = 0;
  seen[n_seen++] = annot;
  const top_keys* cur = &keys;
  while (n_seen < kMaxParentHops) {
    int64_t parent = tk_positive_int(*cur, "Parent");
    if (parent < 0) break;
    bool again = false;
    for (int i = 0; i < n_seen; i++) again |= seen[i] == parent;
    if (again) break;
    seen[n_seen++] = parent;
    cur = object_keys_read(d, parent, scratch);
    if (!cur) break;
    take_all(*cur, &f);
  }
  return f;
}

int64_t int_of(const doc& d, const pdf_value& v, int64_t fallback) {
  double x;
  if (!value_number(resolve(d, v), &x) || !std::isfinite(x) || std::fabs(x) > 2e9) return fallback;
  return static_cast<int64_t>(x);
}

// The characters of a string value (or a text stream), at most kMaxValue.
std::vector<uint32_t> text_of(const doc& d, const pdf_value& v) {
  std::string bytes;
  if (!value_bytes(d, resolve(d, v), &bytes)) return {};
  std::vector<uint32_t> cps = decode_text(bytes);
  if (cps.size() > kMaxValue) cps.resize(kMaxValue);
  return cps;
}

// A colour array of /MK: 0, 1, 3 or 4 numbers.
int32_t mk_color(const doc& d, const top_keys& mk, const char* key, double out[4]) {
  double c[5];
  int n = value_numbers(resolve(d, value_of(mk, key)), c, 5);
  if (n != 1 && n != 3 && n != 4) return 0;
  for (int i = 0; i < n; i++) out[i] = c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
  return n;
}

void read_mk(const doc& d, const top_keys& keys, gen_ap* g, std::string* caption) {
  dict_span s;
  if (!value_dict(d, value_of(keys, "MK"), &s)) return;
  top_keys mk;
  top_keys_read(s, &mk);
  g->bg_n = mk_color(d, mk, "BG", g->bg);
  g->bc_n = mk_color(d, mk, "BC", g->bc);
  value_bytes(d, resolve(d, value_of(mk, "CA")), caption);
  int64_t r = int_of(d, value_of(mk, "R"), 0) % 360;
  if (r < 0) r += 360;
  g->rotation = r % 90 == 0 ? static_cast<int32_t>(r) : 0;
}

// The border: /BS (width, style, dash), else the /Border array. Without
// either a border is drawn 1 wide when /MK gives it a colour; a widget
// without a border colour insets its text by the padding alone, as viewers
// do.
void read_border(const doc& d, const top_keys& keys, gen_ap* g) {
  g->border_width = g->bc_n ? 1 : 0;
  dict_span s;
  if (value_dict(d, value_of(keys, "BS"), &s)) {
    top_keys bs;
    top_keys_read(s, &bs);
    g->border_width = 1;
    double wv;
    if (value_number(resolve(d, value_of(bs, "W")), &wv) && wv >= 0 && wv < 1e4)
      g->border_width = wv;
    std::string style;
    if (value_name(resolve(d, value_of(bs, "S")), &style) && style.size() == 1 &&
        std::strchr("SDBIU", style[0]))
      g->border_style = style[0];
    double dash[8];
    int n = value_numbers(resolve(d, value_of(bs, "D")), dash, 8);
    for (int i = 0; i < n; i++) g->dash.push_back(dash[i]);
    return;
  }
  double b[3];
  if (value_numbers(resolve(d, value_of(keys, "Border")), b, 3) == 3 && b[2] >= 0 && b[2] < 1e4)
    g->border_width = b[2];
}

// One option of /Opt: its export value and the text shown.
struct option {
  std::vector<uint32_t> export_value, shown;
};

std::vector<option> read_options(const doc& d, const pdf_value& opt_value) {
  std::vector<option> out;
  pdf_value v = resolve(d, opt_value);
  if (!v.found() || v.text[v.pos] != '[') return out;
  int64_t p = v.pos + 1;
  while (p < v.end && static_cast<int>(out.size()) < kMaxOptions) {
    p = skip_ws(v.text, p, v.end);
    if (p >= v.end || v.text[p] == ']') break;
    int64_t e = value_end(v.text, v.end, p);
    if (e <= p) break;
    pdf_value el{v.text, p, e, nullptr};
    option o;
    if (v.text[p] == '[') {
      // [export shown]
      int64_t q = skip_ws(v.text, p + 1, e);
      int64_t qe = q < e ? value_end(v.text, e, q) : -1;
      if (qe > q) {
        o.export_value = text_of(d, pdf_value{v.text, q, qe, nullptr});
        int64_t r = skip_ws(v.text, qe, e);
        int64_t re = r < e && v.text[r] != ']' ? value_end(v.text, e, r) : -1;
        o.shown = re > r ? text_of(d, pdf_value{v.text, r, re, nullptr}) : o.export_value;
      }
    } else {
      o.export_value = text_of(d, el);
      o.shown = o.export_value;
    }
    out.push_back(std::move(o));
    p = e;
  }
  return out;
}

// The values /V selects: one string, or an array of them.
std::vector<std::vector<uint32_t>> chosen_values(const doc& d, const pdf_value& v_value) {
  std::vector<std::vector<uint32_t>> out;
  pdf_value v = resolve(d, v_value);
  if (!v.found()) return out;
  if (v.text[v.pos] != '[') {
    std::vector<uint32_t> one = text_of(d, v);
    if (!one.empty()) out.push_back(std::move(one));
    return out;
  }
  int64_t p = v.pos + 1;
  while (p < v.end && out.size() < static_cast<size_t>(kMaxOptions)) {
    p = skip_ws(v.text, p, v.end);
    if (p >= v.end || v.text[p] == ']') break;
    int64_t e = value_end(v.text, v.end, p);
    if (e <= p) break;
    std::vector<uint32_t> one = text_of(d, pdf_value{v.text, p, e, nullptr});
    if (!one.empty()) out.push_back(std::move(one));
    p = e;
  }
  return out;
}

void fill_choice(const doc& d, const field_entries& f, gen_ap* g) {
  std::vector<option> opts = read_options(d, f.opt);
  std::vector<std::vector<uint32_t>> chosen = chosen_values(d, f.v);
  if (g->kind == kGenCombo) {
    if (chosen.empty()) return;
    g->value = chosen[0];
    for (const option& o : opts)
      if (o.export_value == chosen[0]) {
        g->value = o.shown;
        break;
      }
    return;
  }
  g->selected.assign(opts.size(), 0);
  double idx[64];
  int n = value_numbers(resolve(d, f.sel), idx, 64);
  for (int i = 0; i < n; i++)
    if (idx[i] >= 0 && idx[i] < static_cast<double>(opts.size()))
      g->selected[static_cast<size_t>(idx[i])] = 1;
  if (n <= 0)
    for (size_t i = 0; i < opts.size(); i++)
      for (const auto& c : chosen)
        if (opts[i].export_value == c) g->selected[i] = 1;
  for (option& o : opts) g->options.push_back(std::move(o.shown));
  int64_t ti = int_of(d, f.ti, 0);
  g->top_index = ti > 0 && ti < static_cast<int64_t>(opts.size()) ? static_cast<int32_t>(ti) : 0;
}

bool has_value(const gen_ap& g) {
  if (g.kind == kGenList)
    for (uint8_t s : g.selected)
      if (s) return true;
  return !g.value.empty();
}

// The stored appearance is usable when it names a stream that exists.
bool usable(const doc& d, int64_t ap) {
  if (ap <= 0) return false;
  const obj_entry* e = obj_lookup(&d.obj_index, ap);
  return e && e->is_stream();
}

// The off state: /Off, or no state at all. Written in other cases too
// (/OFF), it still names no appearance that shows anything.
bool is_off(const std::string& state) {
  if (state.empty()) return true;
  if (state.size() != 3) return false;
  return (state[0] | 0x20) == 'o' && (state[1] | 0x20) == 'f' && (state[2] | 0x20) == 'f';
}

int32_t field_kind(const doc& d, const field_entries& f, int64_t ff) {
  const pdf_value ft = resolve(d, f.ft);
  if (value_is_name(ft, "Tx")) return kGenText;
  if (value_is_name(ft, "Ch")) return ff & kFfCombo ? kGenCombo : kGenList;
  if (value_is_name(ft, "Btn")) {
    if (ff & kFfPushbutton) return 0;
    return ff & kFfRadio ? kGenRadio : kGenCheck;
  }
  return 0;
}

}  // namespace

void parse_da(const std::string& da, std::string* name, double* size, int32_t* color_n,
              double color[4]) {
  const char* t = da.data();
  const int64_t n = static_cast<int64_t>(da.size());
  double nums[4];
  int count = 0;  // numbers since the last operator (the last four kept)
  std::string last_name;
  int64_t p = 0;
  while (p < n) {
    p = skip_ws(t, p, n);
    if (p >= n) break;
    unsigned char c = at(t, p);
    if (c == '/') {
      int64_t e = name_token_end(t, n, p);
      last_name.assign(t + p + 1, static_cast<size_t>(e - p - 1));
      p = e;
      continue;
    }
    if (is_digit(c) || c == '-' || c == '+' || c == '.') {
      int64_t q = p;
      double v = read_decimal(t, n, &q);
      if (q == p) q++;
      if (count == 4) {
        std::memmove(nums, nums + 1, 3 * sizeof(double));
        count = 3;
      }
      nums[count++] = v;
      p = q;
      continue;
    }
    if (is_letter(c)) {
      int64_t e = p;
      while (e < n && is_alnum(at(t, e))) e++;
      std::string op(t + p, static_cast<size_t>(e - p));
      if (op == "Tf" && count >= 1 && !last_name.empty()) {
        *name = last_name;
        *size = std::isfinite(nums[count - 1]) && nums[count - 1] > 0 ? nums[count - 1] : 0;
      } else if ((op == "g" && count >= 1) || (op == "rg" && count >= 3) ||
                 (op == "k" && count >= 4)) {
        int k = op == "g" ? 1 : op == "rg" ? 3 : 4;
        *color_n = k;
        for (int i = 0; i < k; i++) {
          double v = nums[count - k + i];
          color[i] = v < 0 ? 0 : v > 1 ? 1 : v;
        }
      }
      count = 0;
      last_name.clear();
      p = e;
      continue;
    }
    // Strings, arrays and other operands are passed over.
    int64_t e = skip_pdf_value(t, n, p);
    p = e > p ? e : p + 1;
  }
}

void read_form_defaults(const doc& d, const form_loc& form, form_defaults* out) {
  *out = form_defaults{};
  if (!form.found) return;
  top_keys k;
  top_keys_read(form.span, &k);
  pdf_value na = resolve(d, value_of(k, "NeedAppearances"));
  out->need_appearances =
      na.found() && na.end - na.pos == 4 && std::memcmp(na.text + na.pos, "true", 4) == 0;
  value_bytes(d, resolve(d, value_of(k, "DA")), &out->da);
  out->q = static_cast<int32_t>(int_of(d, value_of(k, "Q"), 0));
  dict_span dr;
  if (value_dict(d, value_of(k, "DR"), &dr)) out->dr = res_dict{dr.text, dr.start, dr.end};
}

void widget_ctx_init(widget_ctx* w, const doc& d, const form_loc& form, bool generate,
                     std::vector<gen_ap>* aps, std::vector<gen_font>* fonts) {
  w->d = &d;
  w->generate = generate;
  read_form_defaults(d, form, &w->form);
  w->aps = aps;
  w->fonts.fonts = fonts;
}

bool widget_appearance(const widget_ctx& w, int64_t annot, const top_keys& keys,
                       object_keys* scratch, const xywh& rect, plan_item* item, gen_ap* out,
                       res_dict* font_res) {
  const doc& d = *w.d;
  std::string state;
  value_name(resolve(d, value_of(keys, "AS")), &state);
  if (!w.generate) {
    // Stored appearances only: the state is /AS, else the widget's own /V.
    if (state.empty()) value_name(resolve(d, value_of(keys, "V")), &state);
    item->ap_obj = choose_appearance(d, keys, state.c_str());
    return false;
  }
  const field_entries f = inherited(d, annot, keys, scratch);
  const int64_t ff = int_of(d, f.ff, 0);
  gen_ap g;
  g.kind = field_kind(d, f, ff);
  g.flags = static_cast<int32_t>(ff);
  const bool button = g.kind == kGenCheck || g.kind == kGenRadio;
  const bool has_as = !state.empty();
  std::string value;
  value_name(resolve(d, f.v), &value);
  if (!has_as) state = value;
  item->ap_obj = choose_appearance(d, keys, state.c_str());
  // Without /AS a radio button takes the field's value as its state. One
  // that stores appearances for its states, but none for the one the value
  // names, is off (another button of the field is on): it shows its off
  // appearance.
  const bool other_is_on =
      g.kind == kGenRadio && !has_as && item->ap_obj < 0 && choose_appearance(d, keys, nullptr) > 0;
  if (other_is_on) item->ap_obj = choose_appearance(d, keys, "Off");
  if (g.kind == 0 || item->hidden || !(rect.w > 0) || !(rect.h > 0)) return false;

  // A stored appearance is what /AP's own /N gives (the looser reading of
  // an /AP without /N is for annotations that have nothing else to show).
  const bool stored = usable(d, item->ap_obj) && has_normal_appearance(d, keys);
  std::string caption;
  if (button) {
    // On when the state is not off and agrees with the field's value (a
    // check box whose /AS names another state than the value is off); a
    // radio button without /AS and without stored states is on when the
    // value is its own.
    if (stored || other_is_on || is_off(state)) return false;
    if (has_as && !value.empty() && value != state) return false;
    if (!has_as && g.kind == kGenRadio && !f.v_own) return false;
  } else {
    if (g.kind == kGenText)
      g.value = text_of(d, f.v);
    else
      fill_choice(d, f, &g);
    if (!(w.form.need_appearances || (!stored && has_value(g)))) return false;
  }

  read_mk(d, keys, &g, &caption);
  read_border(d, keys, &g);
  const bool turned = g.rotation == 90 || g.rotation == 270;
  g.w = turned ? rect.h : rect.w;
  g.h = turned ? rect.w : rect.h;

  std::string da = w.form.da;
  if (f.da.found()) value_bytes(d, resolve(d, f.da), &da);
  g.font_name = "Helv";
  parse_da(da, &g.font_name, &g.font_size, &g.color_n, g.color);
  g.quadding = static_cast<int32_t>(f.q.found() ? int_of(d, f.q, 0) : w.form.q);
  if (g.quadding < 0 || g.quadding > 2) g.quadding = 0;
  g.max_len = static_cast<int32_t>(int_of(d, f.max_len, -1));

  *font_res = res_dict{};
  if (button) {
    g.font_name = "ZaDb";
    unsigned char c = caption.empty() ? (g.kind == kGenCheck ? '4' : 'l')
                                      : static_cast<unsigned char>(caption[0]);
    g.value.assign(1, c);
  } else {
    *font_res = w.form.dr;
    dict_span s;
    if (f.dr.found() && value_dict(d, f.dr, &s)) *font_res = res_dict{s.text, s.start, s.end};
  }
  // Its box and matrix follow from the record (generated_geometry()).
  item->ap_obj = -1;
  *out = std::move(g);
  return true;
}

int32_t widget_font(widget_ctx* w, const gen_ap& g, const res_dict& font_res) {
  if (g.kind == kGenCheck || g.kind == kGenRadio)
    return standard_font(&w->fonts, txt_font_id::zapf_dingbats);
  return resource_font(*w->d, font_res, g.font_name.data(), g.font_name.size(), &w->fonts);
}

void plan_widget_appearance(widget_ctx* w, int64_t annot, const top_keys& keys, const xywh& rect,
                            plan_item* item) {
  gen_ap g;
  res_dict font_res;
  if (!widget_appearance(*w, annot, keys, &w->scratch, rect, item, &g, &font_res)) return;
  g.font = widget_font(w, g, font_res);
  w->aps->push_back(std::move(g));
  item->gen = static_cast<int32_t>(w->aps->size());
}

}  // namespace quorvel
