// Values held in an object of their own. PDF lets nearly every value of a
// page, an annotation, a field, an appearance, a resource dictionary, the
// form and the page tree stand in an object of its own («/C 50 0 R», object
// 50 «[1 0 0]»), and a file that does so must flatten exactly as the same
// file with the value written in place.
//
// Each row is one key: the fixture is written twice, once with the value in
// place of the marker @ and once with «50 0 R» there and the value as object
// 50 (which the first file holds too, unused, so that both number their
// objects alike). Both are flattened in memory; the outputs must agree
// object by object once every «50 0 R» of the second is read as what it
// writes for object 50, and their warnings must agree. A third file with
// another value in place shows that the key decides something at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "quorvel.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"

namespace {

// One object of a fixture: a plain object, or a stream when `dict` is set
// (its entries without << >>; /Length is added). The marker @ is replaced in
// a plain object's value and in a stream's entries.
struct Obj {
  int64_t num;
  std::string body;  // the value, or a stream's data
  const char* dict = nullptr;
};

struct Row {
  const char* key;
  std::string page;  // extra entries of the page, object 3
  std::vector<Obj> objects;
  std::string value;               // what @ stands for
  std::string other;               // another value, which must give another output
  std::string catalog;             // extra entries of the catalog, object 1
  std::string node = " /Count 1";  // extra entries of the page tree node, object 2
  int mode = QUORVEL_MODE_ALL;
  int flags = 0;

  Row(const char* k, std::string p, std::vector<Obj> o, std::string v, std::string w)
      : key(k),
        page(std::move(p)),
        objects(std::move(o)),
        value(std::move(v)),
        other(std::move(w)) {}
  Row& in_catalog(std::string c) {
    catalog = std::move(c);
    return *this;
  }
  Row& in_node(std::string n) {
    node = std::move(n);
    return *this;
  }
  Row& forms_only() {
    mode = QUORVEL_MODE_FORMS;
    return *this;
  }
  Row& with(int f) {
    flags |= f;
    return *this;
  }
};

// The input itself is one qpdf finds fault with (a content stream it cannot
// decode either).
constexpr int kQpdfRefusesInput = 1;
// The value is the resources a page inherits: written in place in the page
// tree node, they are copied into the page with the additions; held in an
// object of their own, that object is extended instead. The drawings must be
// the same, and the object must hold what the page's copy gained.
constexpr int kInheritedResources = 2;

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

// The fixture with @ standing for `at`; object 50 holds `value`.
std::string fixture(const Row& r, const std::string& at) {
  auto fill = [&](const std::string& s) { return replace_all(s, "@", at); };
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R" + fill(r.catalog) + " >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R]" + fill(r.node) + " >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" + fill(r.page) + " >>");
  for (const Obj& o : r.objects) {
    if (o.dict)
      b.stream(o.num, fill(o.dict), o.body);
    else
      b.obj(o.num, fill(o.body));
  }
  b.obj(50, r.value);
  return b.build("/Root 1 0 R");
}

struct Flattened {
  std::map<int64_t, std::string> bodies;  // whitespace runs made one blank
  std::string warnings;
  std::string qpdf;  // qpdf's complaints about the output ("" when none)
};

std::string squeeze(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

Flattened flatten(const std::string& pdf, int mode) {
  Flattened f;
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.mode = mode;
  void* out = nullptr;
  size_t len = 0;
  if (quorvel_flatten_mem(pdf.data(), pdf.size(), &out, &len, &opt) != 0) {
    ADD_FAILURE() << quorvel_last_error();
    return f;
  }
  f.warnings = quorvel_last_warnings(nullptr);
  const std::string bytes(static_cast<const char*>(out), len);
  quorvel_free(out);
  qtest::ParsedOutput p = qtest::parse_output(bytes);
  EXPECT_EQ(p.problems, "");
  for (const auto& b : p.bodies) f.bodies[b.first] = squeeze(b.second);
  f.qpdf = qtest::qpdf_problems(qtest::write_temp(bytes, "out.pdf"));
  return f;
}

// The objects of an output as the reader meets them: object 50 left out,
// and (when `follow`) each «50 0 R» read as the value written for it.
std::map<int64_t, std::string> as_read(const Flattened& f, bool follow) {
  std::map<int64_t, std::string> m = f.bodies;
  std::string value = m.count(50) ? m[50] : "null";
  m.erase(50);
  if (follow)
    for (auto& b : m) b.second = replace_all(b.second, "50 0 R", value);
  return m;
}

// The objects the run added (numbered above every number of the input).
std::map<int64_t, std::string> added_objects(const Flattened& f) {
  std::map<int64_t, std::string> m;
  for (const auto& b : f.bodies)
    if (b.first > 50) m.insert(b);
  return m;
}

// The resource entries the run added to a text («/Fl52 52 0 R», «/FlF 53 0
// R» ...), in order.
std::vector<std::string> added_entries(const std::string& text) {
  std::vector<std::string> out;
  const std::regex entry("/(Fl[0-9]+|FlF|GSa) [0-9]+ 0 R");
  for (std::sregex_iterator i(text.begin(), text.end(), entry), e; i != e; ++i)
    out.push_back(i->str());
  return out;
}

// A square annotation (object 10) drawn by its stored appearance 20.
const Obj kSquare{10,
                  "<< /Type /Annot /Subtype /Square /Rect [20 20 120 70] /AP << /N 20 0 R >> >>"};
const Obj kSquareLook{20, "0 0 1 rg 0 0 100 50 re f",
                      "/Type /XObject /Subtype /Form /BBox [0 0 100 50]"};
const Obj kOtherLook{21, "1 0 0 rg 0 0 10 10 re f",
                     "/Type /XObject /Subtype /Form /BBox [0 0 100 50]"};
const Obj kContent{4, "0 0 1 rg 10 10 50 50 re f", ""};
const Obj kFont{9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"};
const std::string kPage = " /Contents 4 0 R /Annots [10 0 R]";
const std::string kForm = " /AcroForm << /Fields [10 0 R] >>";

// An annotation without an appearance, drawn from its entries.
Obj drawn(const std::string& entries) { return Obj{10, "<< /Type /Annot " + entries + " >>"}; }

// A field widget whose appearance is made from its value.
Obj widget(const std::string& entries) {
  return Obj{10, "<< /Type /Annot /Subtype /Widget /T (f) /Rect [20 20 120 50] " + entries + " >>"};
}

// The look of kSquareLook (object 20) stored with the PNG predictor, in rows
// of 5 bytes, the columns given by @.
Obj predicted_look() {
  const std::string drawing = "0 0 1 rg 0 0 100 50 re f";  // 25 bytes
  std::string rows;
  for (size_t i = 0; i < drawing.size(); i += 5) rows += '\0' + drawing.substr(i, 5);
  return Obj{20, qtest::zlib_compress(rows),
             "/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Filter /FlateDecode "
             "/DecodeParms << /Predictor 12 /Columns @ >>"};
}

// A page of content 4 with annotation 10, and more entries.
std::string page_with(const std::string& entries) { return kPage + entries; }

std::vector<Row> rows() {
  const std::string two_streams_page = " /Contents @ /Annots [10 0 R]";
  const Obj stream6{6, "0 0 1 rg 10 10 50 50 re f", ""};
  const Obj stream7{7, "1 0 0 rg 60 60 20 20 re f", ""};
  const Obj undecodable7{7, "AAAA", "/Filter /JBIG2Decode"};
  const Obj upright = drawn("/Subtype /Square /F 16 /Rect [20 20 120 70] /AP << /N 20 0 R >>");
  const std::string field_node = "<< /FT /Tx /T (a) /Kids [11 0 R] >>";
  const Obj kid11{11,
                  "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [20 20 120 50] "
                  "/AP << /N 20 0 R >> >>"};
  // A field no page shows and that names no other object: it leaves the
  // output only when the field tree lists it.
  const Obj loose12{12, "<< /FT /Tx /T (b) >>"};
  const Obj link11{11, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"};
  const std::string states = "/AP << /N << /On 20 0 R /Off 21 0 R >> >>";
  const std::string font_form = " /AcroForm << /Fields [10 0 R] /DA (/F1 12 Tf 0 g)";
  return {
      // The page and the page tree.
      Row("Contents", two_streams_page, {stream6, stream7, kSquare, kSquareLook}, "[6 0 R 7 0 R]",
          "[6 0 R]"),
      Row("Contents kept as they are", two_streams_page,
          {stream6, undecodable7, kSquare, kSquareLook}, "[6 0 R 7 0 R]", "[6 0 R]")
          .with(kQpdfRefusesInput),
      Row("Annots", " /Contents 4 0 R /Annots @",
          {kContent, widget("/FT /Tx /AP << /N 20 0 R >>"), kSquareLook, link11}, "[10 0 R 11 0 R]",
          "[11 0 R]")
          .in_catalog(kForm)
          .forms_only(),
      Row("Resources", page_with(" /Resources @"), {kContent, kSquare, kSquareLook, kFont},
          "<< /Font << /F1 9 0 R >> >>", "<< >>"),
      Row("Resources of the page tree", kPage, {kContent, kSquare, kSquareLook, kFont},
          "<< /Font << /F1 9 0 R >> >>", "<< >>")
          .in_node(" /Count 1 /Resources @")
          .with(kInheritedResources),
      Row("XObject", page_with(" /Resources << /XObject @ >>"),
          {kContent, kSquare, kSquareLook, kOtherLook}, "<< /Im 21 0 R >>", "<< >>"),
      Row("Font", page_with(" /Resources << /Font @ >>"),
          {kContent, drawn("/Subtype /FreeText /Rect [20 20 120 70] /Contents (Hi)"), kFont},
          "<< /F1 9 0 R >>", "<< >>"),
      Row("ExtGState", page_with(" /Resources << /ExtGState @ >>"),
          {kContent,
           drawn(
               "/Subtype /Highlight /Rect [20 20 120 70] /QuadPoints [20 70 120 70 20 20 120 20]"),
           {8, "<< /Type /ExtGState /CA 1 >>"}},
          "<< /G0 8 0 R >>", "<< >>"),
      Row("Rotate", page_with(" /Rotate @"), {kContent, upright, kSquareLook}, "90", "0"),
      Row("Rotate of the page tree", kPage, {kContent, upright, kSquareLook}, "90", "0")
          .in_node(" /Count 1 /Rotate @"),
      Row("Count", kPage, {kContent, kSquare, kSquareLook}, "1", "3").in_node(" /Count @"),
      // The annotation.
      Row("Subtype", kPage, {kContent, drawn("/Subtype @ /Rect [20 20 120 70] /C [1 0 0]")},
          "/Square", "/Circle"),
      Row("Type", kPage,
          {kContent, {10, "<< /Type @ /Rect [20 20 120 70] /AP << /N 20 0 R >> >>"}, kSquareLook},
          "/Annot", "/Other"),
      Row("Rect", kPage,
          {kContent, drawn("/Subtype /Square /Rect @ /AP << /N 20 0 R >>"), kSquareLook},
          "[20 20 120 70]", "[20 20 60 60]"),
      Row("F (hidden)", kPage,
          {kContent, drawn("/Subtype /Square /F @ /Rect [20 20 120 70] /AP << /N 20 0 R >>"),
           kSquareLook},
          "2", "4"),
      Row("F (upright)", page_with(" /Rotate 90"),
          {kContent, drawn("/Subtype /Square /F @ /Rect [20 20 120 70] /AP << /N 20 0 R >>"),
           kSquareLook},
          "16", "4"),
      Row("AP", kPage,
          {kContent, drawn("/Subtype /Square /Rect [20 20 120 70] /AP @"), kSquareLook, kOtherLook},
          "<< /N 20 0 R >>", "<< /N 21 0 R >>"),
      Row("AP /N", kPage,
          {kContent, drawn("/Subtype /Square /Rect [20 20 120 70] /AS /On /AP << /N @ >>"),
           kSquareLook, kOtherLook},
          "<< /On 20 0 R /Off 21 0 R >>", "<< /On 21 0 R /Off 20 0 R >>"),
      Row("AS", kPage,
          {kContent, drawn("/Subtype /Square /Rect [20 20 120 70] /AS @ " + states), kSquareLook,
           kOtherLook},
          "/Off", "/On"),
      Row("C", kPage, {kContent, drawn("/Subtype /Square /Rect [20 20 120 70] /C @")}, "[1 0 0]",
          "[0 0 1]"),
      Row("IC", kPage, {kContent, drawn("/Subtype /Square /Rect [20 20 120 70] /C [1 0 0] /IC @")},
          "[0 1 0]", "[0 0 1]"),
      Row("Border", kPage,
          {kContent, drawn("/Subtype /Square /Rect [20 20 120 70] /C [1 0 0] /Border @")},
          "[0 0 3]", "[0 0 1]"),
      Row("BS", kPage, {kContent, drawn("/Subtype /Square /Rect [20 20 120 70] /C [1 0 0] /BS @")},
          "<< /W 4 >>", "<< /W 1 >>"),
      Row("BS /W", kPage,
          {kContent, drawn("/Subtype /Square /Rect [20 20 120 70] /C [1 0 0] /BS << /W @ >>")}, "4",
          "1"),
      Row("QuadPoints", kPage,
          {kContent, drawn("/Subtype /Highlight /Rect [20 20 120 70] /QuadPoints @")},
          "[20 70 120 70 20 20 120 20]", "[20 70 60 70 20 20 60 20]"),
      Row("InkList", kPage, {kContent, drawn("/Subtype /Ink /Rect [20 20 120 70] /InkList @")},
          "[[20 20 70 70 120 20]]", "[[20 20 120 70]]"),
      Row("InkList stroke", kPage,
          {kContent, drawn("/Subtype /Ink /Rect [20 20 120 70] /InkList [@]")},
          "[20 20 70 70 120 20]", "[20 20 120 70]"),
      Row("Vertices", kPage,
          {kContent, drawn("/Subtype /Polygon /Rect [20 20 120 70] /Vertices @")},
          "[20 20 70 70 120 20]", "[20 20 120 70 20 70]"),
      Row("L", kPage, {kContent, drawn("/Subtype /Line /Rect [20 20 120 70] /L @")},
          "[20 20 120 70]", "[20 70 120 20]"),
      Row("Contents of a FreeText", kPage,
          {kContent, drawn("/Subtype /FreeText /Rect [20 20 120 70] /Contents @")}, "(Hello)",
          "(Bye)"),
      // The appearance stream.
      Row("Matrix", kPage,
          {kContent,
           kSquare,
           {20, "0 0 1 rg 0 0 100 50 re f",
            "/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Matrix @"}},
          "[0 1 -1 0 0 0]", "[1 0 0 1 0 0]"),
      Row("BBox", kPage,
          {kContent,
           kSquare,
           {20, "0 0 1 rg 0 0 100 50 re f", "/Type /XObject /Subtype /Form /BBox @"}},
          "[0 0 100 50]", "[0 0 50 50]"),
      Row("DecodeParms", kPage, {kContent, kSquare, predicted_look()}, "5", "6"),
      // The form and its fields.
      Row("Fields", kPage, {kContent, {10, field_node}, kid11, kSquareLook, loose12}, "[10 0 R]",
          "[10 0 R 12 0 R]")
          .in_catalog(" /AcroForm << /Fields @ >>")
          .forms_only(),
      Row("Kids", " /Contents 4 0 R /Annots [11 0 R]",
          {kContent, {10, "<< /FT /Tx /T (a) /Kids @ >>"}, kid11, loose12, kSquareLook},
          "[11 0 R 12 0 R]", "[11 0 R]")
          .in_catalog(kForm)
          .forms_only(),
      Row("FT", kPage, {kContent, widget("/FT @ /V (abc)")}, "/Tx", "/Btn").in_catalog(kForm),
      Row("Ff", kPage, {kContent, widget("/FT /Btn /Ff @ /V /Yes /AS /Yes")}, "49152", "0")
          .in_catalog(kForm),
      Row("AS of a widget", kPage,
          {kContent, widget("/FT /Btn /V /Yes /AS @ /AP << /N << /Yes 20 0 R /Off 21 0 R >> >>"),
           kSquareLook, kOtherLook},
          "/Off", "/Yes")
          .in_catalog(kForm),
      Row("V", kPage, {kContent, widget("/FT /Tx /V @")}, "(abc)", "(xyz)").in_catalog(kForm),
      Row("DA", kPage, {kContent, widget("/FT /Tx /V (abc) /DA @")}, "(/Helv 20 Tf 1 0 0 rg)",
          "(/Helv 8 Tf 0 g)")
          .in_catalog(kForm),
      Row("Q", kPage, {kContent, widget("/FT /Tx /V (abc) /Q @")}, "2", "0").in_catalog(kForm),
      Row("MaxLen", kPage, {kContent, widget("/FT /Tx /Ff 16777216 /V (abc) /MaxLen @")}, "5", "10")
          .in_catalog(kForm),
      Row("Opt", kPage, {kContent, widget("/FT /Ch /Ff 131072 /V (b) /Opt @")}, "[[(b) (Bravo)]]",
          "[[(b) (Other)]]")
          .in_catalog(kForm),
      Row("I", kPage, {kContent, widget("/FT /Ch /Opt [(a) (b) (c)] /I @")}, "[1]", "[2]")
          .in_catalog(kForm),
      Row("TI", kPage, {kContent, widget("/FT /Ch /Opt [(a) (b) (c) (d) (e) (f)] /V (e) /TI @")},
          "3", "0")
          .in_catalog(kForm),
      Row("MK", kPage, {kContent, widget("/FT /Tx /V (abc) /MK @")}, "<< /BG [1 0 0] >>",
          "<< /BG [0 0 1] >>")
          .in_catalog(kForm),
      Row("MK /CA", kPage, {kContent, widget("/FT /Btn /V /Yes /AS /Yes /MK << /CA @ >>")}, "(8)",
          "(4)")
          .in_catalog(kForm),
      Row("NeedAppearances", kPage,
          {kContent, widget("/FT /Tx /V (abc) /AP << /N 20 0 R >>"), kSquareLook}, "true", "false")
          .in_catalog(" /AcroForm << /Fields [10 0 R] /NeedAppearances @ >>"),
      Row("DA of the form", kPage, {kContent, widget("/FT /Tx /V (abc)")}, "(/Helv 20 Tf 1 0 0 rg)",
          "(/Helv 8 Tf 0 g)")
          .in_catalog(" /AcroForm << /Fields [10 0 R] /DA @ >>"),
      Row("DR", kPage, {kContent, widget("/FT /Tx /V (abc)"), kFont}, "<< /Font << /F1 9 0 R >> >>",
          "<< >>")
          .in_catalog(font_form + " /DR @ >>"),
      Row("DR /Font", kPage, {kContent, widget("/FT /Tx /V (abc)"), kFont}, "<< /F1 9 0 R >>",
          "<< >>")
          .in_catalog(font_form + " /DR << /Font @ >> >>"),
      Row("Subtype of a font", kPage,
          {kContent,
           widget("/FT /Tx /V (abc)"),
           {9, "<< /Type /Font /Subtype @ /BaseFont /Courier >>"}},
          "/Type1", "/Type0")
          .in_catalog(font_form + " /DR << /Font << /F1 9 0 R >> >> >>"),
  };
}

TEST(IndirectValues, EveryKeyReadsTheSameThroughAReference) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.key);
    const Flattened in_place = flatten(fixture(r, r.value), r.mode);
    const Flattened referred = flatten(fixture(r, "50 0 R"), r.mode);
    const Flattened other = flatten(fixture(r, r.other), r.mode);
    if (r.flags & kInheritedResources) {
      EXPECT_EQ(added_objects(referred), added_objects(in_place));
      const std::string page = in_place.bodies.count(3) ? in_place.bodies.at(3) : "";
      const std::string res = referred.bodies.count(50) ? referred.bodies.at(50) : "";
      std::vector<std::string> entries = added_entries(page);
      EXPECT_EQ(entries.size(), 3u) << page;
      entries.push_back("/F1 9 0 R");
      for (const std::string& entry : entries)
        EXPECT_NE(res.find(entry), std::string::npos) << entry << " missing from " << res;
    } else {
      EXPECT_EQ(as_read(referred, true), as_read(in_place, false));
    }
    EXPECT_EQ(referred.warnings, in_place.warnings);
    if (!(r.flags & kQpdfRefusesInput)) {
      EXPECT_EQ(referred.qpdf, "");
    }
    // The key decides something: another value gives another output.
    EXPECT_TRUE(as_read(other, false) != as_read(in_place, false) ||
                other.warnings != in_place.warnings);
  }
}

}  // namespace
