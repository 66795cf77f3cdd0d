// Generated form documents for the scaling benchmarks, written straight to a
// file page by page, so that a document of a quarter of a million pages is
// never held in memory.
//
// Every page has its own content stream (a heading, one label per field and
// a paragraph of body text, compressed), `fields` filled text fields and
// `annots` annotations, all with stored appearance streams:
// - the fields of a page are the kids of one field named after the page,
//   which /Fields lists; every other field is a widget of its own (field and
//   widget in one object, an uncompressed appearance), the others have a
//   separate widget kid (and a compressed appearance, as form fillers
//   write them);
// - the annotations cycle through Square, Highlight, FreeText, Ink, Circle,
//   Stamp, Text and Underline; notes and shapes have a Popup, listed in
//   /Annots as well.
// The page resources (two fonts and a graphics state) are either written in
// every page or, with `inherited_resources`, only once on the page tree's
// root, of which every page is a direct kid.
//
// Object numbers are fixed per page (`form_layout`), so every reference is
// known before its object is written and the file is written in one pass;
// only the cross-reference offsets are kept, 8 bytes per object.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace form_gen {

struct form_shape {
  int fields = 20;  // filled text fields per page
  int annots = 20;  // annotations per page, popups not counted
};

struct form_params {
  int64_t pages = 0;
  form_shape shape;
  bool inherited_resources = false;
};

struct form_stats {
  int64_t objects = 0;  // objects written, cross-reference stream aside
  uint64_t bytes = 0;   // file size
};

enum annot_kind { kSquare, kHighlight, kFreeText, kInk, kCircle, kStamp, kText, kUnderline };
constexpr int kKinds = 8;
constexpr int kObjBeforePages = 6;  // catalog, page tree, form, two fonts, graphics state

inline annot_kind kind_of(int k) { return static_cast<annot_kind>(k % kKinds); }
// Notes and shapes carry a popup of their own, as reviewing tools write them.
inline bool has_popup(int k) {
  annot_kind a = kind_of(k);
  return a == kText || a == kSquare || a == kCircle;
}

// Where a page's objects lie relative to its first object number.
struct form_layout {
  int64_t per_page = 0;
  std::vector<int64_t> field_at;  // the field (and widget) object, its appearance next
  std::vector<int64_t> annot_at;  // the annotation, its appearance next, a popup after that

  explicit form_layout(const form_shape& s) {
    int64_t at = 3;  // 0 page, 1 content, 2 the page's parent field
    for (int j = 0; j < s.fields; j++) {
      field_at.push_back(at);
      at += split_widget(j) ? 3 : 2;
    }
    for (int k = 0; k < s.annots; k++) {
      annot_at.push_back(at);
      at += has_popup(k) ? 3 : 2;
    }
    per_page = at;
  }
  static bool split_widget(int j) { return j % 2 == 1; }
  int64_t page_obj(int64_t page) const { return kObjBeforePages + 1 + page * per_page; }
};

// A small deterministic generator, so that the same parameters always give the
// same bytes and pages still differ from one another.
struct lcg {
  uint64_t s;
  explicit lcg(uint64_t seed) : s(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Printf-style append to a string.
template <typename... A>
void add(std::string* out, const char* f, A... a) {
  char tmp[512];
  int n = std::snprintf(tmp, sizeof tmp, f, a...);
  if (n < 0) std::abort();
  if (static_cast<size_t>(n) < sizeof tmp) {
    out->append(tmp, static_cast<size_t>(n));
    return;
  }
  size_t at = out->size();
  out->resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(&(*out)[at], static_cast<size_t>(n) + 1, f, a...);
  out->resize(at + static_cast<size_t>(n));
}

class pdf_file {
 public:
  explicit pdf_file(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (f_) std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  }
  ~pdf_file() {
    if (f_) std::fclose(f_);
  }
  pdf_file(const pdf_file&) = delete;
  pdf_file& operator=(const pdf_file&) = delete;
  bool ok() const { return f_ != nullptr && !failed_; }

  void write(const std::string& s) { write(s.data(), s.size()); }
  void write(const char* p, size_t n) {
    if (!f_ || n == 0) return;
    if (std::fwrite(p, 1, n, f_) != n) failed_ = true;
    pos_ += n;
  }
  void begin_obj(int64_t num) {
    if (offsets_.size() <= static_cast<size_t>(num)) offsets_.resize(static_cast<size_t>(num) + 1);
    offsets_[static_cast<size_t>(num)] = pos_;
    std::string h;
    add(&h, "%lld 0 obj\n", static_cast<long long>(num));
    write(h);
  }
  void end_obj() { write("\nendobj\n", 8); }
  // A whole object: a dictionary, or a stream when data is given.
  void obj(int64_t num, const std::string& dict) {
    begin_obj(num);
    write(dict);
    end_obj();
  }
  void stream(int64_t num, const std::string& dict_entries, const std::string& data, bool flate) {
    const std::string* payload = &data;
    if (flate) {
      uLongf cap = compressBound(static_cast<uLong>(data.size()));
      z_.resize(cap);
      if (compress2(reinterpret_cast<Bytef*>(&z_[0]), &cap,
                    reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                    6) != Z_OK)
        std::abort();
      z_.resize(cap);
      payload = &z_;
    }
    std::string d = "<<" + dict_entries;
    if (flate) d += " /Filter /FlateDecode";
    add(&d, " /Length %zu >>\nstream\n", payload->size());
    begin_obj(num);
    write(d);
    write(*payload);
    write("\nendstream", 10);
    end_obj();
  }
  // The cross-reference table and trailer; numbers never written become
  // free entries.
  bool finish(int64_t root) {
    uint64_t xref = pos_;
    std::string t;
    add(&t, "xref\n0 %zu\n0000000000 65535 f \n", offsets_.size() > 0 ? offsets_.size() : 1);
    write(t);
    char line[32];
    for (size_t n = 1; n < offsets_.size(); n++) {
      if (offsets_[n])
        std::snprintf(line, sizeof line, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offsets_[n]));
      else
        std::snprintf(line, sizeof line, "0000000000 65535 f \n");
      write(line, 20);
    }
    t.clear();
    add(&t, "trailer\n<< /Size %zu /Root %lld 0 R >>\nstartxref\n%llu\n%%%%EOF\n", offsets_.size(),
        static_cast<long long>(root), static_cast<unsigned long long>(xref));
    write(t);
    bool good = ok() && std::fflush(f_) == 0;
    if (std::fclose(f_) != 0) good = false;
    f_ = nullptr;
    return good;
  }
  uint64_t pos() const { return pos_; }
  int64_t objects() const {
    int64_t n = 0;
    for (size_t i = 1; i < offsets_.size(); i++) n += offsets_[i] != 0;
    return n;
  }

 private:
  FILE* f_;
  bool failed_ = false;
  uint64_t pos_ = 0;
  std::vector<uint64_t> offsets_;
  std::string z_;
};

constexpr const char* kWords[] = {
    "applicant", "declares", "that",      "the",       "information", "given",    "in",
    "this",      "form",     "is",        "complete",  "and",         "correct",  "to",
    "best",      "of",       "their",     "knowledge", "payment",     "schedule", "account",
    "number",    "period",   "address",   "signature", "date",        "office",   "use",
    "only",      "section",  "reference", "amount",    "total",       "received", "by"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

inline std::string page_resources() {
  return "<< /Font << /F1 4 0 R /F2 5 0 R >> /ExtGState << /GS1 6 0 R >> "
         "/ProcSet [/PDF /Text] >>";
}

inline void field_rect(int j, double* x, double* y, double* w, double* h) {
  *x = 150;
  *y = 720 - 30.0 * (j % 22);
  *w = 180 + 10.0 * (j % 3);
  *h = 18;
}

inline void annot_rect(int k, double* x, double* y, double* w, double* h) {
  *x = 380 + 8.0 * (k % 3);
  *y = 700 - 31.0 * (k % 22);
  *w = 150 + 10.0 * (k % 4);
  *h = 26;
}

inline std::string page_content(int64_t page, int64_t pages, const form_shape& s) {
  lcg r(static_cast<uint64_t>(page) + 17);
  std::string c;
  add(&c, "BT /F2 16 Tf 40 760 Td (Application form, page %lld of %lld) Tj ET\n",
      static_cast<long long>(page + 1), static_cast<long long>(pages));
  for (int j = 0; j < s.fields; j++) {
    double x, y, w, h;
    field_rect(j, &x, &y, &w, &h);
    add(&c, "BT /F1 9 Tf 40 %.0f Td (Entry %d of section %lld:) Tj ET\n", y + 5, j + 1,
        static_cast<long long>(page % 97 + 1));
  }
  c += "q 0.4 w 0.5 G 36 92 m 576 92 l S Q\nBT /F1 8 Tf 10 TL 40 80 Td\n";
  for (int line = 0; line < 10; line++) {
    c += "(";
    for (int wd = 0; wd < 14; wd++) {
      if (wd) c += ' ';
      c += kWords[r.below(kWordCount)];
    }
    c += ") '\n";
  }
  c += "ET\n/GS1 gs 0.9 g 36 40 540 4 re f\n";
  return c;
}

inline void write_field(pdf_file* f, int64_t page_obj, int64_t page, int j, int64_t at,
                        bool split) {
  double x, y, w, h;
  field_rect(j, &x, &y, &w, &h);
  int64_t group = page_obj + 2;
  int64_t widget = split ? at + 1 : at;
  int64_t ap = split ? at + 2 : at + 1;
  char value[96];
  std::snprintf(value, sizeof value, "Entry %d, page %lld: %06u", j + 1,
                static_cast<long long>(page + 1),
                static_cast<unsigned>((page * 7919 + j * 104729) % 1000000));
  std::string wd;
  add(&wd,
      "/Type /Annot /Subtype /Widget /F 4 /P %lld 0 R /Rect [%.2f %.2f %.2f %.2f] "
      "/MK << /BC [0 0 0] /BG [1 1 1] >> /AP << /N %lld 0 R >>",
      static_cast<long long>(page_obj), x, y, x + w, y + h, static_cast<long long>(ap));
  std::string field;
  add(&field, "/FT /Tx /Parent %lld 0 R /T (e%d) /TU (Entry %d) /V (%s) /DA (/Helv 10 Tf 0 g)",
      static_cast<long long>(group), j + 1, j + 1, value);
  if (split) {
    add(&field, " /Kids [%lld 0 R]", static_cast<long long>(widget));
    f->obj(at, "<< " + field + " >>");
    std::string w2;
    add(&w2, "<< %s /Parent %lld 0 R >>", wd.c_str(), static_cast<long long>(at));
    f->obj(widget, w2);
  } else {
    f->obj(at, "<< " + wd + " " + field + " >>");
  }
  std::string apd;
  add(&apd,
      " /Type /XObject /Subtype /Form /BBox [0 0 %.2f %.2f] /Resources << /Font << /Helv 4 0 R >> "
      ">>",
      w, h);
  std::string body;
  add(&body,
      "1 g 0 0 %.2f %.2f re f 0 G 1 w 0.5 0.5 %.2f %.2f re S\n/Tx BMC q 1 1 %.2f %.2f re W n "
      "BT /Helv 10 Tf 0 g 2 5.2 Td (%s) Tj ET Q EMC",
      w, h, w - 1, h - 1, w - 2, h - 2, value);
  f->stream(ap, apd, body, split);
}

inline std::string ellipse(double w, double h) {
  double k = 0.5523, rx = w / 2 - 1, ry = h / 2 - 1, cx = w / 2, cy = h / 2;
  std::string s;
  add(&s, "%.2f %.2f m ", cx + rx, cy);
  add(&s, "%.2f %.2f %.2f %.2f %.2f %.2f c ", cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx,
      cy + ry);
  add(&s, "%.2f %.2f %.2f %.2f %.2f %.2f c ", cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx,
      cy);
  add(&s, "%.2f %.2f %.2f %.2f %.2f %.2f c ", cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx,
      cy - ry);
  add(&s, "%.2f %.2f %.2f %.2f %.2f %.2f c S", cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx,
      cy);
  return s;
}

inline void write_annot(pdf_file* f, int64_t page_obj, int64_t page, int k, int64_t at) {
  double x, y, w, h;
  annot_rect(k, &x, &y, &w, &h);
  annot_kind kind = kind_of(k);
  int64_t ap = at + 1;
  lcg r(static_cast<uint64_t>(page) * 131 + static_cast<uint64_t>(k));
  std::string d;
  static const char* const names[kKinds] = {"Square", "Highlight", "FreeText", "Ink",
                                            "Circle", "Stamp",     "Text",     "Underline"};
  add(&d,
      "<< /Type /Annot /Subtype /%s /F 4 /P %lld 0 R /Rect [%.2f %.2f %.2f %.2f] "
      "/NM (a%lld-%d) /T (Reviewer %d) /M (D:20240105093000Z) "
      "/Contents (Remark %d on page %lld) /AP << /N %lld 0 R >>",
      names[kind], static_cast<long long>(page_obj), x, y, x + w, y + h,
      static_cast<long long>(page + 1), k + 1, k % 3 + 1, k + 1, static_cast<long long>(page + 1),
      static_cast<long long>(ap));
  std::string apd, body;
  add(&apd, " /Type /XObject /Subtype /Form /BBox [0 0 %.2f %.2f]", w, h);
  bool flate = false;
  switch (kind) {
    case kSquare:
      d += " /C [0.9 0.1 0.1] /BS << /W 2 >>";
      add(&body, "0.9 0.1 0.1 RG 2 w 1 1 %.2f %.2f re S", w - 2, h - 2);
      break;
    case kCircle:
      d += " /C [0.1 0.3 0.9] /BS << /W 2 >>";
      body = "0.1 0.3 0.9 RG 2 w " + ellipse(w, h);
      break;
    case kHighlight:
      add(&d, " /C [1 0.9 0] /QuadPoints [%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f]", x, y + h,
          x + w, y + h, x, y, x + w, y);
      apd += " /Resources << /ExtGState << /GM 6 0 R >> >>";
      add(&body, "/GM gs 1 0.9 0 rg 0 0 %.2f %.2f re f", w, h);
      break;
    case kUnderline:
      add(&d, " /C [0 0.6 0] /QuadPoints [%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f]", x, y + h,
          x + w, y + h, x, y, x + w, y);
      add(&body, "0 0.6 0 RG 1.5 w 0 1.5 m %.2f 1.5 l S", w);
      break;
    case kInk: {
      d += " /C [0.2 0.2 0.7] /BS << /W 1.5 >> /InkList [[";
      body = "0.2 0.2 0.7 RG 1.5 w 1 J 1 j ";
      for (int p = 0; p < 40; p++) {
        double px = 2 + (w - 4) * p / 39.0, py = 3 + r.below(static_cast<int>(h) - 6);
        add(&d, "%s%.2f %.2f", p ? " " : "", x + px, y + py);
        add(&body, "%.2f %.2f %c ", px, py, p ? 'l' : 'm');
      }
      d += "]]";
      body += "S";
      flate = true;
      break;
    }
    case kFreeText:
      d += " /DA (/Helv 9 Tf 0 0 0.6 rg) /Q 0";
      apd += " /Resources << /Font << /Helv 4 0 R >> >>";
      add(&body,
          "0.6 G 1 w 0.5 0.5 %.2f %.2f re S BT /Helv 9 Tf 0 0 0.6 rg 3 %.2f Td (Remark %d on "
          "page %lld) Tj 0 -10 Td (see %s %s) Tj ET",
          w - 1, h - 1, h - 11, k + 1, static_cast<long long>(page + 1),
          kWords[r.below(kWordCount)], kWords[r.below(kWordCount)]);
      break;
    case kStamp:
      d += " /Name /Approved";
      apd += " /Resources << /Font << /HeB 5 0 R >> >>";
      add(&body,
          "0.8 0.1 0.1 RG 0.8 0.1 0.1 rg 2.5 w 2 2 %.2f %.2f re S BT /HeB 14 Tf 8 7 Td "
          "(APPROVED) Tj /HeB 6 Tf 90 0 Td (%lld/%d) Tj ET",
          w - 4, h - 4, static_cast<long long>(page + 1), k + 1);
      flate = true;
      break;
    case kText:
      d += " /Name /Comment /Open false";
      body =
          "1 0.85 0.3 rg 0 G 0.8 w 1 6 18 18 re B 0 g 4 19 m 16 19 l S 4 15 m 16 15 l S 4 11 m "
          "12 11 l S 5 6 m 3 1 l 10 6 l f";
      break;
  }
  if (has_popup(k)) add(&d, " /Popup %lld 0 R", static_cast<long long>(at + 2));
  d += " >>";
  f->obj(at, d);
  f->stream(ap, apd, body, flate);
  if (has_popup(k)) {
    std::string p;
    add(&p,
        "<< /Type /Annot /Subtype /Popup /Parent %lld 0 R /Open false /F 28 "
        "/Rect [%.2f %.2f %.2f %.2f] >>",
        static_cast<long long>(at), x + w, y - 60, x + w + 160, y + 40);
    f->obj(at + 2, p);
  }
}

// Writes the document to path. Returns false when the file cannot be
// written.
inline bool write_form(const std::string& path, const form_params& params, form_stats* stats) {
  pdf_file f(path);
  if (!f.ok()) return false;
  form_layout lay(params.shape);
  const int64_t n = params.pages;
  f.write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", 15);
  f.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");

  // The page tree: one node holding every page.
  f.begin_obj(2);
  f.write("<< /Type /Pages /Kids [");
  std::string chunk;
  for (int64_t i = 0; i < n; i++) {
    add(&chunk, "%s%lld 0 R", i ? " " : "", static_cast<long long>(lay.page_obj(i)));
    if (chunk.size() > (1 << 16)) {
      f.write(chunk);
      chunk.clear();
    }
  }
  add(&chunk, "] /Count %lld", static_cast<long long>(n));
  if (params.inherited_resources) chunk += " /Resources " + page_resources();
  chunk += " >>";
  f.write(chunk);
  chunk.clear();
  f.end_obj();

  // The form lists each page's parent field.
  f.begin_obj(3);
  f.write("<< /Fields [");
  for (int64_t i = 0; params.shape.fields > 0 && i < n; i++) {
    add(&chunk, "%s%lld 0 R", i ? " " : "", static_cast<long long>(lay.page_obj(i) + 2));
    if (chunk.size() > (1 << 16)) {
      f.write(chunk);
      chunk.clear();
    }
  }
  chunk += "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R /HeB 5 0 R >> >> >>";
  f.write(chunk);
  chunk.clear();
  f.end_obj();
  f.obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  f.obj(5,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  f.obj(6, "<< /Type /ExtGState /BM /Multiply /CA 1 /ca 1 >>");

  for (int64_t i = 0; i < n; i++) {
    int64_t po = lay.page_obj(i);
    std::string p;
    add(&p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %lld 0 R",
        static_cast<long long>(po + 1));
    if (!params.inherited_resources) p += " /Resources " + page_resources();
    p += " /Annots [";
    for (int j = 0; j < params.shape.fields; j++) {
      int64_t w =
          po + lay.field_at[static_cast<size_t>(j)] + (form_layout::split_widget(j) ? 1 : 0);
      add(&p, "%s%lld 0 R", j ? " " : "", static_cast<long long>(w));
    }
    for (int k = 0; k < params.shape.annots; k++) {
      int64_t a = po + lay.annot_at[static_cast<size_t>(k)];
      add(&p, " %lld 0 R", static_cast<long long>(a));
      if (has_popup(k)) add(&p, " %lld 0 R", static_cast<long long>(a + 2));
    }
    p += "] >>";
    f.obj(po, p);
    f.stream(po + 1, "", page_content(i, n, params.shape), true);
    if (params.shape.fields > 0) {
      std::string g;
      add(&g, "<< /T (page%lld) /Kids [", static_cast<long long>(i + 1));
      for (int j = 0; j < params.shape.fields; j++)
        add(&g, "%s%lld 0 R", j ? " " : "",
            static_cast<long long>(po + lay.field_at[static_cast<size_t>(j)]));
      g += "] >>";
      f.obj(po + 2, g);
    }
    for (int j = 0; j < params.shape.fields; j++)
      write_field(&f, po, i, j, po + lay.field_at[static_cast<size_t>(j)],
                  form_layout::split_widget(j));
    for (int k = 0; k < params.shape.annots; k++)
      write_annot(&f, po, i, k, po + lay.annot_at[static_cast<size_t>(k)]);
  }
  int64_t objects = f.objects();
  if (!f.finish(1)) return false;
  if (stats) {
    stats->objects = objects;
    stats->bytes = f.pos();
  }
  return true;
}

}  // namespace form_gen
