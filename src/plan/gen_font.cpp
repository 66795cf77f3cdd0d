/*
 * Turns a resource name from a field's default appearance into an index in the shared list of
 * fonts, building a record on first use. A lookup goes through two caches: by resource dictionary
 * and name, then by where the font came from, so two names for one font object share a record. A
 * new record gets an encoding (code to character), the sorted reverse table that text is encoded
 * with, and widths, in that order, because the widths depend on the encoding. Lookups that fail
 * end in a standard font, so callers get a valid index either way. The font list and both caches
 * are changed without a lock, so one thread at a time may use a table.
 */
#include "plan/gen_font.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plan/top_keys.h"
#include "plan/values.h"
#include "syntax/dict.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "text/encoding.h"

namespace quorvel {

namespace {

// The glyph names of the WinAnsiEncoding codes 32 to 255 ("" for the codes
// it leaves unused), the names /Differences arrays use.
const char* const kWinAnsiNames[224] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
    "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f",
    "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y",
    "z", "braceleft", "bar", "braceright", "asciitilde", "",
    // 128..159
    "Euro", "", "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", "", "Zcaron", "", "", "quoteleft",
    "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash", "tilde",
    "trademark", "scaron", "guilsinglright", "oe", "", "zcaron", "Ydieresis",
    // 160..255
    "nbspace", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "sfthyphen",
    "registered", "macron", "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu",
    "paragraph", "periodcentered", "cedilla", "onesuperior", "ordmasculine", "guillemotright",
    "onequarter", "onehalf", "threequarters", "questiondown", "Agrave", "Aacute", "Acircumflex",
    "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex",
    "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve",
    "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute",
    "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls", "agrave", "aacute", "acircumflex",
    "atilde", "adieresis", "aring", "ae", "ccedilla", "egrave", "eacute", "ecircumflex",
    "edieresis", "igrave", "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve",
    "oacute", "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave", "uacute",
    "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis"};

// The character of each WinAnsiEncoding code, 0 for none.
struct winansi_chars {
  uint32_t cp[256] = {};
  // Inverts txt_winansi_encode() by trying the characters below U+2200 in rising order. The test
  // for 0 keeps the lowest character when several encode to the same byte.
  winansi_chars() {
    for (uint32_t c = 0; c < 0x2200; c++) {
      int b = txt_winansi_encode(c);
      if (b >= 0 && cp[b] == 0) cp[b] = c;
    }
  }
};
const winansi_chars& winansi() {
  // Built on the first call and kept until the program ends; C++ makes this initialisation happen
  // once even when several threads arrive together.
  static const winansi_chars w;
  return w;
}

// The character a glyph name stands for, 0 when it is none we know.
uint32_t glyph_char(const char* name, size_t n) {
  for (int i = 0; i < 224; i++) {
    const char* g = kWinAnsiNames[i];
    // Slot i names code 32 + i: "A" is slot 33, hence code 65. The test of g[0] keeps an empty
    // name from matching the slots of unused codes.
    if (g[0] && std::strlen(g) == n && std::memcmp(g, name, n) == 0) return winansi().cp[32 + i];
  }
  if (n == 5 && std::memcmp(name, "space", 5) == 0) return 0x20;
  // The table has no minus, since WinAnsiEncoding has no code for U+2212.
  if (n == 5 && std::memcmp(name, "minus", 5) == 0) return 0x2212;
  // Reads "uni" followed by exactly four hex digits, capitals only: "uni20AC" gives 0x20AC, while
  // "uni20ac" gives 0.
  if (n == 7 && std::memcmp(name, "uni", 3) == 0) {
    uint32_t v = 0;
    for (size_t i = 3; i < 7; i++) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      int h = is_digit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (h < 0) return 0;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    return v;
  }
  return 0;
}

// The character of every code of a simple font's encoding, 0 for none.
struct code_chars {
  uint32_t cp[256] = {};
};

// The base encodings: WinAnsiEncoding, or the ASCII range of the standard
// and Mac encodings (their upper halves are not used: a character there is
// drawn as '?').
void base_encoding(const std::string& name, code_chars* out) {
  if (name == "WinAnsiEncoding") {
    std::memcpy(out->cp, winansi().cp, sizeof out->cp);
    return;
  }
  for (uint32_t c = 32; c < 127; c++) out->cp[c] = c;
  // An encoding name not known here also takes this path and gets the two curly quotes of the
  // standard encoding.
  if (name != "MacRomanEncoding") {
    out->cp[0x27] = 0x2019;  // quoteright
    out->cp[0x60] = 0x2018;  // quoteleft
  }
}

// Applies a /Differences array: a number sets the next code, each name
// gives the code its glyph.
void apply_differences(const pdf_value& v, code_chars* out) {
  // Without an array the base encoding stands unchanged, so callers may pass a missing value.
  if (!v.found() || v.text[v.pos] != '[') return;
  int64_t code = 0;
  int64_t p = v.pos + 1;
  while (p < v.end) {
    p = skip_ws(v.text, p, v.end);
    if (p >= v.end || v.text[p] == ']') break;
    if (is_digit(at(v.text, p))) {
      code = parse_int_at(v.text, v.end, &p);
      continue;
    }
    if (v.text[p] == '/') {
      // A name needs no space after it: the next slash or a bracket ends it too, so "/A/B" gives
      // two glyphs.
      int64_t q = p + 1;
      while (q < v.end && !is_pdf_ws(at(v.text, q)) && v.text[q] != '/' && v.text[q] != ']' &&
             v.text[q] != '[')
        q++;
      // With [96 /grave /a], grave goes to code 96 and a to 97. An unknown name stores 0, which
      // removes the character the base encoding had there. A code outside 0 to 255 stores nothing,
      // but the count still moves on.
      if (code >= 0 && code < 256)
        out->cp[code] = glyph_char(v.text + p + 1, static_cast<size_t>(q - p - 1));
      code++;
      p = q;
      continue;
    }
    // Steps over anything that is neither a number nor a name, so that the loop moves forward on
    // malformed input.
    p++;
  }
}

void set_codes(const code_chars& cc, gen_font* f) {
  f->codes.clear();
  // Codes are added in rising order and the sort is stable, which is what puts the lowest code
  // first. gen_font_code() searches by halving and relies on this order. Code 0 of a symbolic font
  // has character 0, so it gets no entry.
  for (int c = 0; c < 256; c++)
    if (cc.cp[c]) f->codes.emplace_back(cc.cp[c], static_cast<uint8_t>(c));
  // By character; the lowest code first among codes of one character.
  std::stable_sort(f->codes.begin(), f->codes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Widths of the standard font by the characters the codes stand for.
void standard_widths(const txt_font& sf, const code_chars& cc, gen_font* f) {
  for (int c = 0; c < 256; c++) {
    int k = c;
    // The metrics of a text font are indexed by WinAnsi byte, not by this font's code. In the
    // standard encoding code 0x27 draws U+2019, whose WinAnsi byte is 0x92, so its width comes
    // from slot 0x92. A character outside WinAnsi, or a code without one, keeps the slot of its
    // own number.
    if (!sf.symbolic && cc.cp[c]) {
      int b = txt_winansi_encode(cc.cp[c]);
      if (b >= 0) k = b;
    }
    f->widths[c] = sf.widths[k];
  }
}

// The two low bits of a cache key tell its source: 0 for an object, 1 for an inline dictionary, 2
// for a standard font. Object 5 gives 20 and standard font 5 gives 22, so equal numbers do not
// collide.
uint64_t key_obj(int64_t num) { return static_cast<uint64_t>(num) << 2; }
uint64_t key_inline(const char* p) {
  // The address of the dictionary's text is its identity, so that text must stay in place while
  // the table is used.
  return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) << 2) | 1;
}
uint64_t key_std(txt_font_id id) { return (static_cast<uint64_t>(id) << 2) | 2; }

// The key must not be in the cache yet, since emplace() would keep the old index. Fonts are handed
// out as indexes because growing the vector moves the records.
int32_t add_font(font_table* t, uint64_t key, gen_font&& f) {
  t->fonts->push_back(std::move(f));
  int32_t i = static_cast<int32_t>(t->fonts->size() - 1);
  t->cache.emplace(key, i);
  return i;
}

// The standard font that stands for a resource name, Helvetica for others.
txt_font_id substitute(const char* name, size_t n) {
  const txt_font* f = txt_font_find(name, n);
  // The pointer found lies in txt_fonts, so its distance from the start is the font's id; the
  // table and the enum must keep the same order.
  return f ? static_cast<txt_font_id>(f - txt_fonts) : txt_font_id::helvetica;
}

// Fills f from the font dictionary s. False when the font cannot be used.
bool read_font_dict(const doc& d, const dict_span& s, gen_font* f) {
  top_keys k;
  top_keys_read(s, &k);
  pdf_value sub = resolve(d, value_of(k, "Subtype"));
  if (value_is_name(sub, "Type0") || value_is_name(sub, "Type3")) return false;
  // A dictionary with no /Subtype at all passes and is read as a simple font.
  if (sub.found() && !value_is_name(sub, "Type1") && !value_is_name(sub, "TrueType") &&
      !value_is_name(sub, "MMType1"))
    return false;
  std::string base;
  value_name(resolve(d, value_of(k, "BaseFont")), &base);
  const txt_font* known = txt_font_find(base.data(), base.size());
  // A missing or unknown /BaseFont takes Helvetica's metrics.
  const txt_font& sf = known ? *known : txt_font_get(txt_font_id::helvetica);
  f->std_font = static_cast<int32_t>(&sf - txt_fonts);

  code_chars cc;
  pdf_value enc = resolve(d, value_of(k, "Encoding"));
  std::string enc_name;
  dict_span es;
  if (value_name(enc, &enc_name)) {
    base_encoding(enc_name, &cc);
  } else if (value_dict(d, enc, &es)) {
    top_keys ek;
    top_keys_read(es, &ek);
    std::string be;
    if (value_name(resolve(d, value_of(ek, "BaseEncoding")), &be))
      base_encoding(be, &cc);
    else if (sf.symbolic)
      for (int c = 0; c < 256; c++) cc.cp[c] = static_cast<uint32_t>(c);
    else
      base_encoding("StandardEncoding", &cc);
    // Comes after the base encoding, because the differences overwrite single codes of it.
    apply_differences(resolve(d, value_of(ek, "Differences")), &cc);
  } else if (sf.symbolic) {
    for (int c = 0; c < 256; c++) cc.cp[c] = static_cast<uint32_t>(c);
  } else {
    base_encoding("StandardEncoding", &cc);
  }
  set_codes(cc, f);
  // Fills all 256 widths first, so that codes /Widths leaves out, or gives an unusable number for,
  // still have one.
  standard_widths(sf, cc, f);

  double first = 0;
  if (value_number(resolve(d, value_of(k, "FirstChar")), &first) && first >= 0 && first < 256) {
    double w[256];
    int n = value_numbers(resolve(d, value_of(k, "Widths")), w, 256);
    int c0 = static_cast<int>(first);
    // Entry i belongs to code /FirstChar + i: with /FirstChar 32, the first width is that of code
    // 32. Without a usable /FirstChar the array is ignored.
    for (int i = 0; i < n && c0 + i < 256; i++)
      if (w[i] >= 0 && w[i] < 1e5) f->widths[c0 + i] = w[i];
  }
  return true;
}

}  // namespace

int32_t standard_font(font_table* t, txt_font_id id) {
  auto it = t->cache.find(key_std(id));
  if (it != t->cache.end()) return it->second;
  const txt_font& sf = txt_font_get(id);
  gen_font f;
  f.std_font = static_cast<int32_t>(id);
  code_chars cc;
  if (sf.symbolic)
    for (int c = 0; c < 256; c++) cc.cp[c] = static_cast<uint32_t>(c);
  else
    std::memcpy(cc.cp, winansi().cp, sizeof cc.cp);
  set_codes(cc, &f);
  // No mapping as in standard_widths() is needed: the codes here are already the ones the metrics
  // are indexed by.
  for (int c = 0; c < 256; c++) f.widths[c] = sf.widths[c];
  return add_font(t, key_std(id), std::move(f));
}

namespace {

int32_t find_resource_font(const doc& d, const res_dict& dr, const char* name, size_t n,
                           font_table* t) {
  const txt_font_id fallback = substitute(name, n);
  if (!dr.found() || n == 0) return standard_font(t, fallback);
  top_keys k;
  top_keys_read(dr.text, dr.end, dr.start, &k);
  dict_span fs;
  if (!value_dict(d, value_of(k, "Font"), &fs)) return standard_font(t, fallback);
  top_keys fk;
  top_keys_read(fs, &fk);
  const std::string key(name, n);
  pdf_value v = value_of(fk, key.c_str());
  if (!v.found()) return standard_font(t, fallback);

  gen_font f;
  uint64_t cache_key;
  // A value that starts with a digit is a reference, identified by its object number; anything
  // else is taken as a dictionary written in place.
  if (is_digit(at(v.text, v.pos))) {
    int64_t p = v.pos;
    int64_t num = read_ref(v.text, v.end, &p);
    if (num <= 0) return standard_font(t, fallback);
    cache_key = key_obj(num);
    f.obj = num;
  } else {
    cache_key = key_inline(v.text + v.pos);
  }
  // Looked up before the dictionary is read, so a font reached by another name, or one already
  // found unusable, costs no second reading.
  auto it = t->cache.find(cache_key);
  if (it != t->cache.end()) return it->second;

  dict_span s;
  // A font is a dictionary: a stream's dictionary is none, and a drawing
  // naming the stream as its font would name no font.
  const obj_entry* fe = f.obj > 0 ? obj_lookup(&d.obj_index, f.obj) : nullptr;
  if ((fe && fe->is_stream()) || !value_dict(d, v, &s) || !read_font_dict(d, s, &f)) {
    // Remembered as the fallback, so that the next widget does not read it again.
    int32_t i = standard_font(t, fallback);
    t->cache.emplace(cache_key, i);
    return i;
  }
  if (f.obj == 0) {
    // The copy is ours to free once the record holds the text. If there is no copy, the fallback
    // is used and nothing is stored under this key.
    char* copy = dict_text_at(s.text, s.end, s.start);
    if (!copy) return standard_font(t, fallback);
    f.inline_dict = copy;
    std::free(copy);
  }
  return add_font(t, cache_key, std::move(f));
}

}  // namespace

int32_t resource_font(const doc& d, const res_dict& dr, const char* name, size_t n, font_table* t) {
  // The key is the raw bytes of the text pointer and the start offset, then the name. The first
  // two have fixed sizes, so different names cannot run into them. Fallback results are remembered
  // here as well.
  std::string named(reinterpret_cast<const char*>(&dr.text), sizeof dr.text);
  named.append(reinterpret_cast<const char*>(&dr.start), sizeof dr.start);
  named.append(name, n);
  auto known = t->by_name.find(named);
  if (known != t->by_name.end()) return known->second;
  int32_t i = find_resource_font(d, dr, name, n, t);
  t->by_name.emplace(std::move(named), i);
  return i;
}

int gen_font_code(const gen_font& f, uint32_t cp) {
  auto it = std::lower_bound(
      f.codes.begin(), f.codes.end(), cp,
      [](const std::pair<uint32_t, uint8_t>& a, uint32_t v) { return a.first < v; });
  // lower_bound() stops at the first entry of the character, the one with the lowest code: if
  // codes 32 and 160 both draw a space, 32 is returned.
  return it != f.codes.end() && it->first == cp ? it->second : -1;
}

}  // namespace quorvel
