// Whole flattening runs on small byte-written files, checked on the output
// file itself: numbering, framing, table and trailer, rewritten pages and
// catalog, the new content, and the run's failure messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/load_support.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"

namespace {

using qtest::ParsedOutput;
using qtest::PdfBuilder;

// Flattens bytes with one of the three exports; returns the output bytes, or
// "" with *err set.
std::string flatten(const std::string& pdf, int mode, std::string* err = nullptr,
                    std::string* out_path = nullptr, bool valid_input = true) {
  std::string in = qtest::write_temp(pdf, "in" + std::to_string(std::rand()) + ".pdf");
  std::string out = in + ".out.pdf";
  int r = mode == 1   ? quorvel_forms(in.c_str(), out.c_str())
          : mode == 2 ? quorvel_annotations(in.c_str(), out.c_str())
                      : quorvel_all(in.c_str(), out.c_str());
  if (err) *err = quorvel_last_error();
  if (r != 0) return "";
  EXPECT_STREQ(quorvel_last_error(), "");
  if (valid_input) {
    EXPECT_EQ(qtest::qpdf_problems(out), "") << "mode " << mode;
  }
  if (out_path) *out_path = out;
  return qtest::read_file(out);
}

// Parses and checks the structure; every output must pass.
ParsedOutput parsed(const std::string& out) {
  ParsedOutput p = qtest::parse_output(out);
  EXPECT_EQ(p.problems, "");
  return p;
}

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Flattens the file `in` into in + ".out.pdf" in the modes that flatten
// fields, exact and compact, and hands each output's path to check(), which
// qpdf has found sound.
template <class F>
void in_field_modes(const std::string& in, const char* what, F check) {
  for (int32_t mode : {QUORVEL_MODE_FORMS, QUORVEL_MODE_ALL}) {
    for (int32_t compress : {0, 1}) {
      SCOPED_TRACE(std::string(what) + ", mode " + std::to_string(mode) +
                   (compress ? ", compact" : ", exact"));
      quorvel_options opt;
      quorvel_options_init(&opt);
      opt.mode = mode;
      opt.compress = compress;
      const std::string out = in + ".out.pdf";
      ASSERT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
      EXPECT_EQ(qtest::qpdf_problems(out), "");
      check(out);
    }
  }
}

TEST(Flatten, NothingToFlattenCopiesEveryObjectInOrder) {
  PdfBuilder b;
  // Written out of order, one object with generation 3, a plain number, an
  // array and an empty object.
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>")
      .obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .stream(4, "", "0 0 1 rg 10 10 50 50 re f")
      .obj(5, "42", 3)
      .obj(6, "[1 2 3]")
      .obj(7, "")
      .obj(8, "<< /Title (t) >>");
  std::string out = flatten(b.build("/Root 1 0 R /Info 8 0 R"), 3);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15));
  ParsedOutput p = parsed(out);
  EXPECT_EQ(p.size, 11);  // h = 8: font 9, graphics state 10
  std::vector<int64_t> order;
  int64_t last = -1;
  for (const auto& o : p.obj_offsets) {
    EXPECT_GT(o.second, last) << "object " << o.first << " out of order";
    last = o.second;
    order.push_back(o.first);
  }
  EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(p.bodies[5], "42\n");
  EXPECT_EQ(p.gens[5], 3);  // written with its own generation, which «5 3 R» names
  EXPECT_EQ(p.gens[4], 0);
  EXPECT_EQ(p.bodies[6], "[1 2 3]\n");
  EXPECT_EQ(p.bodies[7], "null");  // an empty object means null
  EXPECT_EQ(p.bodies[9],
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(p.bodies[10], "<< /Type /ExtGState /ca 0.4 /CA 0.4 /BM /Multiply >>");
  EXPECT_EQ(p.trailer, "<< /Size 11 /Root 1 0 R /Info 8 0 R >>\n");
  EXPECT_TRUE(has(p.bodies[4], "stream\n0 0 1 rg 10 10 50 50 re f\nendstream"));
}

// Two pages, each with a new content stream, three placed appearances in all.
std::string two_pages() {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R "
           "/Resources << /Font << /F1 9 0 R >> >> /Annots [10 0 R 11 0 R 12 0 R] >>")
      .obj(4,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
           "/Contents [6 0 R 7 0 R] /Resources 8 0 R /Annots [13 0 R] >>")
      .stream(5, "", "0 0 1 rg 10 10 50 50 re f 2 0 0 2 0 0 cm")
      .stream(6, "", "(first) pop", true)
      .stream(7, "", "(second) pop", true)
      .obj(8, "<< /XObject << /Im 9 0 R >> >>")
      .obj(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")
      .obj(10,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [100 200 200 225] "
           "/AP << /N 20 0 R >> >>")
      .obj(11, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>")
      .obj(12, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 21 0 R >> >>")
      .obj(13, "<< /Type /Annot /Subtype /Circle /Rect [0 0 20 20] /AP << /N 21 0 R >> >>")
      .stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 200 50] /Resources 9 0 R",
              std::string(300, 'x'), true)
      .stream(21, "/BBox [10 10 110 60] /Matrix [1 0 0 1 0 0] /Filter /Other", "raw");
  return b.build("/Root 1 0 R");
}

TEST(Flatten, NumberingAndRewrittenPages) {
  std::string out = flatten(two_pages(), 3);
  ASSERT_FALSE(out.empty());
  ParsedOutput p = parsed(out);
  // h = 21: contents 22, 23; XObjects 24, 25, 26; font 27; graphics state 28.
  EXPECT_EQ(p.size, 29);
  for (int64_t gone : {10, 11, 12, 13}) EXPECT_EQ(p.obj_offsets.count(gone), 0u) << gone;
  // The catalog lost its form, and only that.
  EXPECT_EQ(p.bodies[1], "<< /Type /Catalog /Pages 2 0 R >>");
  const std::string& page1 = p.bodies[3];
  EXPECT_FALSE(has(page1, "/Annots"));
  EXPECT_TRUE(has(page1, "/Contents 22 0 R"));
  EXPECT_TRUE(has(page1, "/F1 9 0 R"));
  EXPECT_TRUE(has(page1, "/Fl24 24 0 R"));
  EXPECT_TRUE(has(page1, "/Fl25 25 0 R"));
  EXPECT_TRUE(has(page1, "/GSa 28 0 R"));
  EXPECT_TRUE(has(page1, "/FlF 27 0 R"));
  // Page 2's resources are an object of their own: extended through it.
  EXPECT_TRUE(has(p.bodies[4], "/Contents 23 0 R"));
  EXPECT_TRUE(has(p.bodies[4], "/Resources 8 0 R"));
  EXPECT_TRUE(has(p.bodies[8], "/Im 9 0 R"));
  EXPECT_TRUE(has(p.bodies[8], "/Fl26 26 0 R"));
  EXPECT_TRUE(has(p.bodies[8], "/GSa 28 0 R"));

  // Form XObjects: box, copied Resources, clip line, inflated data, Length.
  const std::string clip = "q 0.000000 0.000000 200.000000 50.000000 re W n\n";
  EXPECT_EQ(p.bodies[24],
            "<< /Type /XObject /Subtype /Form /BBox [0.000000 0.000000 200.000000 50.000000]"
            " /Resources 9 0 R /Length " +
                std::to_string(300 + clip.size() + 2) + " >>\nstream\n" + clip +
                std::string(300, 'x') + "\nQ\nendstream");
  // A filter this library cannot decode: the stored bytes keep it, for the
  // viewer to decode; the box clips the form without a path of ours.
  EXPECT_EQ(p.bodies[25],
            "<< /Type /XObject /Subtype /Form /BBox [10.000000 10.000000 110.000000 60.000000]"
            " /Matrix [1 0 0 1 0 0] /Filter /Other /Length 3 >>\nstream\nraw\nendstream");

  // Page 1's content: the old content inside q/Q, then the placements.
  const std::string c1 = p.bodies[22];
  EXPECT_TRUE(has(c1,
                  "stream\nq\n0 0 1 rg 10 10 50 50 re f 2 0 0 2 0 0 cm\nQ\n"
                  "q 0.500000 0 0 0.500000 100.000000 200.000000 cm /Fl24 Do Q\n"
                  "q 0.100000 0 0 0.200000 -1.000000 -2.000000 cm /Fl25 Do Q\n"));
  // Page 2: both array streams inflated, in order, with a line end between.
  EXPECT_TRUE(has(p.bodies[23],
                  "stream\nq\n(first) pop\n(second) pop\nQ\n"
                  "q 0.200000 0 0 0.400000 -2.000000 -4.000000 cm /Fl26 Do Q\n"));
  size_t lp = p.bodies[23].find("/Length ");
  ASSERT_NE(lp, std::string::npos);
  size_t s0 = p.bodies[23].find("stream\n") + 7, s1 = p.bodies[23].rfind("\nendstream");
  EXPECT_EQ(std::atoll(p.bodies[23].c_str() + lp + 8), static_cast<long long>(s1 - s0));
}

TEST(Flatten, CatalogAndWidgetsPerMode) {
  const struct {
    int mode;
    bool form_kept;
    const char* annots_page1;
  } cases[] = {
      {1, false, "/Annots [11 0 R 12 0 R]"},
      {2, true, "/Annots [10 0 R]"},
      {3, false, nullptr},
  };
  for (const auto& c : cases) {
    std::string out = flatten(two_pages(), c.mode);
    ASSERT_FALSE(out.empty());
    ParsedOutput p = parsed(out);
    EXPECT_EQ(has(p.bodies[1], "/AcroForm"), c.form_kept) << c.mode;
    if (c.annots_page1)
      EXPECT_TRUE(has(p.bodies[3], c.annots_page1)) << c.mode << ": " << p.bodies[3];
    else
      EXPECT_FALSE(has(p.bodies[3], "/Annots")) << c.mode;
    EXPECT_EQ(p.obj_offsets.count(10) == 1, c.mode == 2);
  }
}

TEST(Flatten, KeptAnnotationsListedInOrder) {
  std::string annots;
  std::vector<std::pair<int64_t, std::string>> more;
  for (int i = 0; i < 40; i++) {
    annots += (i ? " " : "") + std::to_string(100 + i) + " 0 R";
    more.push_back({100 + i, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"});
  }
  annots += " 10 0 R";
  more.push_back({10, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 1 1] >>"});
  std::string out = flatten(qtest::simple_pdf(" /Annots [" + annots + "]", more), 1);
  ParsedOutput p = parsed(out);
  EXPECT_TRUE(has(p.bodies[3], "/Annots [" + annots.substr(0, annots.size() - 7) + "]"));
}

TEST(Flatten, HiddenAnnotationLeavesWithoutTrace) {
  std::string out = flatten(
      qtest::simple_pdf(" /Annots [10 0 R]",
                        {{10, "<< /Type /Annot /Subtype /Square /F 2 /Rect [10 10 50 50] >>"}}),
      2);
  ParsedOutput p = parsed(out);
  EXPECT_EQ(p.obj_offsets.count(10), 0u);
  // Its page gets a content stream with no drawing in it.
  EXPECT_TRUE(has(p.bodies[11], "<< /Length 0 >>\nstream\n\nendstream"));
}

TEST(Flatten, InlineContentStreamAndMissingContent) {
  // /Contents written as an inline stream (with an indirect length), and a
  // page whose /Contents names a missing object.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /Annots [10 0 R] /Contents << /Length 5 0 R >>\n"
           "stream\r\nABCDEFG\nendstream >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /Annots [10 0 R] /Contents 99 0 R >>")
      .obj(5, "7")
      .obj(10, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>");
  // (A stream inside a dictionary is not valid PDF, so qpdf is not asked.)
  std::string out = flatten(b.build("/Root 1 0 R"), 2, nullptr, nullptr, false);
  ASSERT_FALSE(out.empty());
  ParsedOutput p = parsed(out);
  // The added objects take numbers above every number the input names (99
  // included), so that no reference of the input comes to name one of them.
  EXPECT_TRUE(has(p.bodies[100], "stream\nq\nABCDEFG\nQ\n\nendstream"));
  EXPECT_TRUE(has(p.bodies[101], "<< /Length 0 >>"));
}

// Pages that share one resource object, whose /XObject is an object of its
// own: every page's names arrive, each key once.
TEST(Flatten, SharedResourcesGetEveryNameOnce) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 100 100] >>");
  for (int p = 0; p < 3; p++)
    b.obj(3 + p, "<< /Type /Page /Parent 2 0 R /Resources 8 0 R /Annots [" +
                     std::to_string(10 + p) + " 0 R] >>");
  b.obj(8, "<< /XObject 9 0 R /ExtGState << /G0 7 0 R >> >>")
      .obj(9, "<< /Im0 7 0 R >>")
      .obj(7, "<< /Type /ExtGState >>");
  for (int p = 0; p < 3; p++)
    b.obj(10 + p, "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /AP << /N 20 0 R >> >>");
  b.stream(20, "/BBox [0 0 10 10]", "0 g 0 0 10 10 re f");
  ParsedOutput p = parsed(flatten(b.build("/Root 1 0 R"), 3));
  // h = 20: contents 21-23, XObjects 24-26, font 27, graphics state 28.
  EXPECT_EQ(p.bodies[9], "<< /Im0 7 0 R  /Fl24 24 0 R  /Fl25 25 0 R  /Fl26 26 0 R >>");
  const std::string& res = p.bodies[8];
  EXPECT_EQ(res.find("/GSa 28 0 R"), res.rfind("/GSa 28 0 R"));
  EXPECT_EQ(res.find("/FlF 27 0 R"), res.rfind("/FlF 27 0 R"));
  EXPECT_TRUE(has(res, "/G0 7 0 R"));
  EXPECT_TRUE(has(res, "/XObject 9 0 R"));
}

// A page that uses the names /GSa and /FlF for resources of its own keeps
// them; the drawings get names of their own.
TEST(Flatten, DrawingsAvoidThePagesOwnResourceNames) {
  std::string out = flatten(
      qtest::simple_pdf(" /Resources << /ExtGState << /GSa 5 0 R >> /Font << /FlF 6 0 R >> >>"
                        " /Annots [10 0 R 11 0 R]",
                        {{5, "<< /Type /ExtGState /ca 1 >>"},
                         {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                         {10, "<< /Type /Annot /Subtype /Highlight /Rect [10 10 50 30] >>"},
                         {11,
                          "<< /Type /Annot /Subtype /FreeText /Rect [10 40 90 90] "
                          "/Contents (Hi) >>"}}),
      3);
  ParsedOutput p = parsed(out);
  EXPECT_TRUE(has(p.bodies[3], "/GSa 5 0 R"));
  EXPECT_TRUE(has(p.bodies[3], "/GSa1 14 0 R"));
  EXPECT_TRUE(has(p.bodies[3], "/FlF 6 0 R"));
  EXPECT_TRUE(has(p.bodies[3], "/FlF1 13 0 R"));
  const std::string& content = p.bodies[12];
  EXPECT_TRUE(has(content, "/GSa1 gs"));
  EXPECT_TRUE(has(content, "BT /FlF1 "));
  EXPECT_FALSE(has(content, "/GSa gs"));
}

// Pages of every resource kind in one file: their own dictionary (with a
// name the drawings must avoid), a resource object two pages share, an
// inherited dictionary, and a page the tree lists twice. Each page is
// written once, with the names its drawings use, and the shared object gets
// each page's additions once.
TEST(Flatten, PagesOfEveryResourceKindAreRewrittenOnce) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2,
           "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 3 0 R] /Count 5"
           " /Resources << /Font << /F1 9 0 R >> >> >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]"
           " /Resources << /ExtGState << /GSa 8 0 R >> >> /Annots [10 0 R] >>")
      .obj(4,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 7 0 R"
           " /Annots [11 0 R] >>")
      .obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [12 0 R] >>")
      .obj(6,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 7 0 R"
           " /Annots [13 0 R] >>")
      .obj(7, "<< /ProcSet [/PDF] >>")
      .obj(8, "<< /Type /ExtGState /ca 1 >>")
      .obj(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  for (int a = 10; a <= 13; a++)
    b.obj(a, "<< /Type /Annot /Subtype /Highlight /Rect [10 10 60 40] /AP << /N 20 0 R >> >>");
  b.stream(20, "/BBox [0 0 50 30]", "0 g 0 0 50 30 re f");
  // (A page listed twice is no valid page tree: qpdf's check would say so.)
  const std::string out = flatten(b.build("/Root 1 0 R"), 3, nullptr, nullptr, false);
  ParsedOutput p = parsed(out);
  for (int page = 3; page <= 6; page++) {
    const std::string header = "\n" + std::to_string(page) + " 0 obj\n";
    EXPECT_EQ(out.find(header), out.rfind(header)) << "page " << page << " written twice";
    EXPECT_FALSE(has(p.bodies[page], "/Annots")) << page;
    EXPECT_TRUE(has(p.bodies[page], "/Contents")) << page;
  }
  EXPECT_TRUE(has(p.bodies[3], "/GSa 8 0 R"));
  EXPECT_TRUE(has(p.bodies[3], "/GSa1 "));
  EXPECT_TRUE(has(p.bodies[3], "/XObject << /Fl"));
  EXPECT_TRUE(has(p.bodies[4], "/Resources 7 0 R"));
  EXPECT_TRUE(has(p.bodies[6], "/Resources 7 0 R"));
  EXPECT_TRUE(has(p.bodies[5], "/F1 9 0 R"));  // the inherited font, copied in
  EXPECT_TRUE(has(p.bodies[5], "/XObject << /Fl"));
  // The shared object: one Form XObject name from each of its two pages.
  size_t names = 0;
  for (size_t at = p.bodies[7].find("/Fl"); at != std::string::npos;
       at = p.bodies[7].find("/Fl", at + 1))
    if (p.bodies[7].compare(at, 4, "/FlF") != 0) names++;
  EXPECT_EQ(names, 2u) << p.bodies[7];
}

// Damaged dictionaries that the writer cannot rewrite as texts: a catalog
// still loses its form, so the output points at no removed field; a page is
// copied as it stands (never dropped from the page tree) with the
// annotations it lists, which it could not show flattened, and the run says
// so; its widget keeps the form.
TEST(Flatten, DamagedPageAndCatalogDictionaries) {
  const char* kDamagedCatalog =
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> /Bad << >";
  const char* kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [10 0 R]";
  const char* kWidget =
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (x) /DA (/Helv 9 Tf 0 g) /Rect [0 0 60 "
      "10] >>";
  {
    PdfBuilder b;
    b.obj(1, kDamagedCatalog)
        .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .obj(3, std::string(kPage) + " >>")
        .obj(10, kWidget);
    std::string out_path;
    std::string out = flatten(b.build("/Root 1 0 R"), 3, nullptr, &out_path, false);
    ASSERT_FALSE(out.empty());
    ParsedOutput p = parsed(out);
    EXPECT_FALSE(has(p.bodies[1], "/AcroForm"));
    EXPECT_TRUE(has(p.bodies[1], "/Pages 2 0 R"));
    EXPECT_EQ(p.obj_offsets.count(10), 0u);
    EXPECT_EQ(quorvel_field_count(out_path.c_str()), 0);
  }
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, std::string(kPage) + " /Bad << >")
      .obj(10, kWidget);
  std::string out_path;
  std::string out = flatten(b.build("/Root 1 0 R"), 3, nullptr, &out_path, false);
  ASSERT_FALSE(out.empty());
  EXPECT_STREQ(quorvel_last_warnings(nullptr),
               "page 1 cannot be rewritten (its dictionary is damaged): its annotations are left "
               "as they are\n");
  ParsedOutput p = parsed(out);
  ASSERT_EQ(p.obj_offsets.count(3), 1u);
  EXPECT_TRUE(has(p.bodies[3], std::string(kPage) + " /Bad << >"));
  EXPECT_TRUE(has(p.bodies[1], "/AcroForm"));
  EXPECT_EQ(p.obj_offsets.count(10), 1u);
  EXPECT_EQ(quorvel_field_count(out_path.c_str()), 1);
}

// Only the dictionaries' own entries are replaced or removed: a nested
// dictionary with keys of the same names (a page's private /PieceInfo data,
// say) is copied as it stands, and the output holds each key once.
TEST(Flatten, OnlyTopLevelEntriesAreReplaced) {
  const std::string nested = "/PieceInfo << /X << /Contents (abc) /Annots [1 2] /AcroForm 7 >> >>";
  const struct {
    const char* name;
    int mode;
    std::string catalog;      // extra entries of the catalog
    std::string page;         // extra entries of the page
    const char* page_has;     // the rewritten page holds this (or null)
    const char* catalog_has;  // the rewritten catalog holds this (or null)
  } rows[] = {
      {"nested keys before the page's own", 3, "",
       " " + nested + " /Contents 4 0 R /Annots [10 0 R]", nullptr, nullptr},
      {"nested keys after the page's own", 3, "", " /Contents 4 0 R /Annots [10 0 R] " + nested,
       nullptr, nullptr},
      {"a kept annotation", 1, " /AcroForm << /Fields [11 0 R] >>",
       " " + nested + " /Contents 4 0 R /Annots [10 0 R 11 0 R]", "/Annots [10 0 R]", nullptr},
      {"the catalog's own form", 1, " " + nested + " /AcroForm << /Fields [11 0 R] >>",
       " /Contents 4 0 R /Annots [11 0 R]", nullptr, "/Pages 2 0 R /PieceInfo"},
      {"a key held twice", 3, "", " /Contents 4 0 R /Annots [10 0 R] /Contents 4 0 R", nullptr,
       nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R" + r.catalog + " >>")
        .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]" + r.page + " >>")
        .stream(4, "", "0 0 1 rg 10 10 50 50 re f")
        .obj(10, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>")
        .obj(11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] >>");
    std::string out = flatten(b.build("/Root 1 0 R"), r.mode);  // qpdf: no key twice
    ASSERT_FALSE(out.empty());
    ParsedOutput p = parsed(out);
    const std::string& page = p.bodies[3];
    const std::string& catalog = p.bodies[1];
    EXPECT_EQ(has(page, nested), has(r.page, nested)) << page;
    EXPECT_EQ(has(catalog, nested), has(r.catalog, nested)) << catalog;
    if (r.page_has) {
      EXPECT_TRUE(has(page, r.page_has)) << page;
    }
    if (r.catalog_has) {
      EXPECT_TRUE(has(catalog, r.catalog_has)) << catalog;
    }
    EXPECT_FALSE(has(catalog, "/AcroForm <<")) << catalog;
    // The page's own /Contents: one entry, naming the new stream.
    size_t own = page.find("/Contents 12 0 R");
    EXPECT_NE(own, std::string::npos) << page;
    EXPECT_EQ(page.find("/Contents 12 0 R", own + 1), std::string::npos) << page;
    EXPECT_FALSE(has(page, "/Contents 4 0 R")) << page;
  }
}

TEST(Flatten, FailureMessages) {
  EXPECT_EQ(quorvel_all(nullptr, nullptr), -1);
  EXPECT_STREQ(quorvel_last_error(), "NULL input path");
  EXPECT_EQ(quorvel_forms("x.pdf", nullptr), -1);
  EXPECT_STREQ(quorvel_last_error(), "NULL output path");
  std::string missing = qtest::temp_dir() + "/no-such.pdf";
  EXPECT_EQ(quorvel_annotations(missing.c_str(), "out.pdf"), -1);
  EXPECT_EQ(std::string(quorvel_last_error()),
            "input: cannot open " + missing + ": No such file or directory");

  std::string in = qtest::write_temp(qtest::simple_pdf(), "ok.pdf");
  std::string bad_out = qtest::temp_dir() + "/missing-dir/out.pdf";
  EXPECT_EQ(quorvel_all(in.c_str(), bad_out.c_str()), -1);
  EXPECT_EQ(std::string(quorvel_last_error()),
            "cannot write " + bad_out + ": No such file or directory");

  // A failed run leaves an existing output file as it was.
  std::string existing = qtest::write_temp("precious", "existing.pdf");
  std::string broken = qtest::write_temp("%PDF-1.4\nnot a pdf at all", "broken.pdf");
  EXPECT_EQ(quorvel_all(broken.c_str(), existing.c_str()), -1);
  EXPECT_EQ(qtest::read_file(existing), "precious");

  // A file cut before its catalog: whatever the output named as /Root (the
  // page, the added font of compact output), no reader would open it.
  PdfBuilder cut;
  cut.obj(1, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>")
      .obj(2, "<< /Type /Pages /Kids [1 0 R] /Count 1 >>");
  std::string no_catalog = qtest::write_temp(cut.bytes(), "no-catalog.pdf");
  quorvel_options opt;
  quorvel_options_init(&opt);
  for (int32_t compress : {0, 1}) {
    opt.compress = compress;
    EXPECT_EQ(quorvel_flatten(no_catalog.c_str(), existing.c_str(), &opt), -1);
    EXPECT_EQ(std::string(quorvel_last_error()),
              "input: the document catalog is missing: " + no_catalog);
    EXPECT_EQ(qtest::read_file(existing), "precious");
  }
}

TEST(Flatten, TheCatalogIsAlwaysWritten) {
  // A form that lists the catalog among its fields, or that is the catalog
  // itself: the field tree leaves the output, the catalog never does.
  for (const char* form :
       {"/AcroForm << /Fields [1 0 R 4 0 R] >>", "/AcroForm 1 0 R /Fields [4 0 R]"}) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(form) + " >>")
        .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>")
        .obj(4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] >>");
    std::string out = flatten(b.build("/Root 1 0 R"), 3);
    ASSERT_FALSE(out.empty()) << form;
    ParsedOutput p = parsed(out);
    ASSERT_EQ(p.obj_offsets.count(1), 1u) << form;
    EXPECT_TRUE(has(p.bodies[1], "/Type /Catalog /Pages 2 0 R")) << form;
    EXPECT_FALSE(has(p.bodies[1], "/AcroForm")) << form;
    EXPECT_EQ(p.obj_offsets.count(4), 0u) << form;
  }
}

TEST(Flatten, NoFormOrAnnotsListTakesAPageAway) {
  // Page 3 (content 4, widget 6) and page 5 (content 8) under node 2. A
  // hostile form lists, among its fields or a field's kids, what the output
  // cannot do without, or a page's /Annots lists another page: both pages
  // and their content stay, in every mode and on every path.
  struct Case {
    const char* what;
    const char* catalog_form;  // the catalog's /AcroForm entry
    const char* annots;        // page 3's /Annots
    const char* page5_extra;
  };
  const Case cases[] = {
      {"a page among the fields", "<< /Fields [6 0 R 5 0 R] >>", "[6 0 R]", ""},
      {"the page-tree node among the fields", "<< /Fields [6 0 R 2 0 R] >>", "[6 0 R]", ""},
      {"the catalog among the fields", "<< /Fields [6 0 R 1 0 R] >>", "[6 0 R]", ""},
      {"a page among a field's kids", "<< /Fields [7 0 R] >>", "[6 0 R]", ""},
      {"a page's content stream among the fields", "<< /Fields [6 0 R 8 0 R] >>", "[6 0 R]", ""},
      {"a page as the form", "5 0 R", "[6 0 R]", " /Fields [6 0 R]"},
      {"a page among the annotations", "<< /Fields [6 0 R] >>", "[6 0 R 5 0 R]",
       " /Subtype /Square /Rect [0 0 10 10]"},
  };
  const std::string kFirst = "0 0 1 rg 20 20 100 100 re f", kSecond = "1 0 0 rg 30 30 50 50 re f";
  for (const Case& c : cases) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm " + std::string(c.catalog_form) + " >>")
        .obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
        .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots " +
                    std::string(c.annots) + " >>")
        .stream(4, "", kFirst)
        .obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R" +
                    std::string(c.page5_extra) + " >>")
        .obj(6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Parent 7 0 R /Rect [0 0 9 9] >>")
        .obj(7, "<< /T (p) /Kids [6 0 R 5 0 R] >>")
        .stream(8, "", kSecond);
    const std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "hostile-form.pdf");
    in_field_modes(in, c.what, [&](const std::string& out) {
      qtest::LoadedDoc ld(qtest::read_file(out));
      ASSERT_EQ(ld.rc, 0) << ld.error;
      ASSERT_EQ(ld.d.pages.count, 2u);
      EXPECT_TRUE(has(ld.page_content(0), kFirst)) << ld.page_content(0);
      EXPECT_TRUE(has(ld.page_content(1), kSecond)) << ld.page_content(1);
    });
  }
}

TEST(Flatten, NoFormListTakesAwayWhatPagesDrawWith) {
  // A hostile form lists, among its fields or a field's kids, the page's
  // resource dictionary (9, even one with a field's entries) or its font
  // (10): the page still draws with them, so they stay, while the real
  // fields (6, 7) leave with the form.
  struct Case {
    const char* what;
    const char* fields;
    const char* kids;       // field 7's
    const char* res_extra;  // more entries of 9
  };
  const Case cases[] = {
      {"the page's resources among the fields", "[7 0 R 9 0 R]", "[6 0 R]", ""},
      {"the page's font among the fields", "[10 0 R 7 0 R]", "[6 0 R]", ""},
      {"the page's font among a field's kids", "[7 0 R]", "[6 0 R 10 0 R]", ""},
      {"the page's resources among a field's kids", "[7 0 R]", "[9 0 R 6 0 R]", ""},
      {"the page's resources, with a value, among the fields", "[7 0 R 9 0 R]", "[6 0 R]",
       " /V (x)"},
  };
  const std::string text = "BT /F1 12 Tf 20 150 Td (Hello) Tj ET";
  for (const Case& c : cases) {
    PdfBuilder b;
    b.obj(1,
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields " + std::string(c.fields) + " >> >>")
        .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .obj(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources 9 0 "
             "R /Annots [6 0 R] >>")
        .stream(4, "", text)
        .obj(6, "<< /Type /Annot /Subtype /Widget /FT /Tx /Parent 7 0 R /Rect [0 0 9 9] >>")
        .obj(7, "<< /T (p) /Kids " + std::string(c.kids) + " >>")
        .obj(9, "<< /Font << /F1 10 0 R >>" + std::string(c.res_extra) + " >>")
        .obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    const std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "hostile-resources.pdf");
    in_field_modes(in, c.what, [&](const std::string& out) {
      EXPECT_EQ(quorvel_field_count(out.c_str()), 0);
      const std::string bytes = qtest::read_file(out);
      // The page's font is there, and so is its name in the resources.
      EXPECT_TRUE(has(bytes, "/BaseFont /Times-Roman")) << bytes;
      EXPECT_TRUE(has(bytes, "/Font << /F1 ")) << bytes;
      EXPECT_FALSE(has(bytes, "/T (p)")) << bytes;
    });
  }
}

TEST(Flatten, AnAnnotationThePageKeepsStaysWhenTheFormListsIt) {
  // A hostile form lists the page's link (9) among its fields beside the
  // widget (6). Flattening the fields keeps the link on the page, so the
  // output must still hold it, on both paths.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 9 0 R] >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R 9 0 R] >>")
      .obj(6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>")
      .obj(9, "<< /Type /Annot /Subtype /Link /Rect [20 20 60 40] /A << /S /URI /URI (x) >> >>");
  const std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "link-in-fields.pdf");
  for (int32_t compress : {0, 1}) {
    SCOPED_TRACE(compress ? "compact" : "exact");
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.mode = QUORVEL_MODE_FORMS;
    opt.compress = compress;
    const std::string out = in + ".out.pdf";
    ASSERT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
    qtest::LoadedDoc ld(qtest::read_file(out));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    ASSERT_EQ(ld.d.pages.count, 1u);
    const std::string page = ld.text_of(ld.d.pages.items[0].page_num);
    const size_t at = page.find("/Annots [");
    ASSERT_NE(at, std::string::npos) << page;
    const int64_t link = std::stoll(page.substr(at + 9));
    EXPECT_TRUE(has(ld.text_of(link), "/Link")) << page;
  }
}

TEST(Flatten, AStringThatSpellsEndobjIsCopiedWhole) {
  // A note whose text says "endobj" stays on the page (fields only are
  // flattened): it is copied whole, on both paths, and the output check
  // reads it the same way.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>")
      .obj(4, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (ends with endobj) >>");
  const std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "endobj-in-string.pdf");
  for (int32_t compress : {0, 1}) {
    SCOPED_TRACE(compress ? "compact" : "exact");
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.mode = QUORVEL_MODE_FORMS;
    opt.compress = compress;
    const std::string out = in + ".out.pdf";
    ASSERT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
    EXPECT_EQ(qtest::qpdf_problems(out), "");
    EXPECT_TRUE(has(qtest::read_file(out), "/Contents (ends with endobj) >>"));
  }
}

TEST(Flatten, PageTreeCountsAreThePagesWritten) {
  // Root node 2 holds page 3 and node 5, which holds pages 6 and 7. Every
  // output, in every form, has the right count in every node; one whose
  // input counts are right keeps its nodes byte for byte.
  struct Case {
    const char* root;
    const char* inner;
  };
  const Case cases[] = {{"3", "2"}, {"2147483647", "9"}, {"-5", "2"}, {"3", ""}};
  for (const Case& c : cases) {
    auto count = [](const char* v) { return *v ? std::string(" /Count ") + v : std::string(); };
    const std::string root = "<< /Type /Pages /Kids [3 0 R 5 0 R]" + count(c.root) + " >>";
    const std::string inner =
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R]" + count(c.inner) + " >>";
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>").obj(2, root).obj(5, inner);
    for (int page : {3, 6, 7})
      b.obj(page, "<< /Type /Page /Parent " + std::string(page == 3 ? "2" : "5") +
                      " 0 R /MediaBox [0 0 200 200] /Annots [" + std::to_string(page + 10) +
                      " 0 R] >>")
          .obj(page + 10, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>");
    const std::string pdf = b.build("/Root 1 0 R");
    const bool right = std::string(c.root) == "3" && std::string(c.inner) == "2";
    const std::string what = std::string(c.root) + " / " + c.inner;

    std::string out = flatten(pdf, 3);
    ASSERT_FALSE(out.empty()) << what;
    int32_t warnings = 0;
    quorvel_last_warnings(&warnings);
    EXPECT_EQ(warnings > 0, !right) << what;
    ParsedOutput p = parsed(out);
    auto counts = [](const std::string& body, const std::string& n) {
      size_t k = body.find("/Count " + n);
      return k != std::string::npos && body.find("/Count") == body.rfind("/Count") &&
             !std::isdigit(static_cast<unsigned char>(body[k + 7 + n.size()]));
    };
    EXPECT_TRUE(counts(p.bodies[2], "3")) << what << ": " << p.bodies[2];
    EXPECT_TRUE(counts(p.bodies[5], "2")) << what << ": " << p.bodies[5];
    if (right) {
      EXPECT_EQ(p.bodies[2], root + "\n");
      EXPECT_EQ(p.bodies[5], inner + "\n");
    }

    quorvel_options opt;
    quorvel_options_init(&opt);
    for (int32_t streams : {0, 1}) {
      opt.compress = 1;
      opt.object_streams = streams;
      void* mem = nullptr;
      size_t len = 0;
      ASSERT_EQ(quorvel_flatten_mem(pdf.data(), pdf.size(), &mem, &len, &opt), 0) << what;
      std::string compact(static_cast<const char*>(mem), len);
      quorvel_free(mem);
      // Read back, the output's counts are all right.
      qtest::LoadedDoc ld(compact);
      ASSERT_EQ(ld.rc, 0) << what << ": " << ld.error;
      EXPECT_EQ(ld.d.pages.count, 3u) << what;
      EXPECT_EQ(ld.d.page_counts.count, 0u) << what << ", object streams " << streams;
    }
  }
}

TEST(Flatten, OutputReplacesFilesSafely) {
  std::string pdf = qtest::simple_pdf(
      " /Annots [10 0 R]", {{10, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>"}});
  // In place: the input is read whole before the output replaces it.
  std::string path = qtest::write_temp(pdf, "inplace.pdf");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(quorvel_all(path.c_str(), path.c_str()), 0) << quorvel_last_error();
  std::string out = qtest::read_file(path);
  EXPECT_EQ(qtest::parse_output(out).problems, "");
  EXPECT_FALSE(has(out, "/Subtype /Square"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a symbolic link: the target is replaced, the link stays.
  std::string target = qtest::write_temp("old", "target.pdf");
  std::string link = qtest::temp_dir() + "/link.pdf";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string in = qtest::write_temp(pdf, "in-link.pdf");
  ASSERT_EQ(quorvel_all(in.c_str(), link.c_str()), 0) << quorvel_last_error();
  struct stat lst;
  ASSERT_EQ(lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(qtest::read_file(target).substr(0, 8), "%PDF-1.4");
}

TEST(Flatten, ObjectsKeepTheirGenerationNumbers) {
  // An incrementally updated file whose content stream and annotation were
  // rewritten with generation 1: the references «4 1 R» and «9 1 R» must
  // still name them in the output, in the page's new /Annots as well.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 1 R "
           "/Annots [9 1 R 10 0 R] >>")
      .obj(9, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 10 10] >>", 1)
      .obj(10, "<< /Type /Annot /Subtype /Square /Rect [20 20 60 60] >>");
  b.raw("4 1 obj\n<< /Length 26 >>\nstream\nBT /F1 12 Tf (text) Tj ET\n\nendstream\nendobj\n");
  std::string out = flatten(b.build("/Root 1 0 R"), 2 /* annotations: the widget stays */);
  ASSERT_FALSE(out.empty());
  ParsedOutput p = parsed(out);
  EXPECT_EQ(p.gens[9], 1);
  EXPECT_EQ(p.gens[4], 1);
  EXPECT_TRUE(has(p.bodies[3], "/Annots [9 1 R]")) << p.bodies[3];
}

TEST(Flatten, AddedObjectsNeverTakeANumberTheInputNames) {
  // Object 6, the content of page 4, is dropped on loading (a stream without
  // any usable length or end). Page 4 gets a new content stream for it, and
  // still says /Thumb 6 0 R: no added object (a content stream, the font,
  // the graphics state) may be numbered 6.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Thumb 6 0 R >>")
      .obj(5, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
  b.raw("6 0 obj\n<< /Length 7 0 R >>\nstream\n0 0 1 rg");
  std::string out = flatten(b.build("/Root 1 0 R"), 3, nullptr, nullptr, false);
  ASSERT_FALSE(out.empty());
  EXPECT_STREQ(quorvel_last_warnings(nullptr), "the page content object 6 is missing\n");
  ParsedOutput p = parsed(out);
  EXPECT_EQ(p.bodies.count(6), 0u) << p.bodies[6];
  EXPECT_EQ(p.bodies.count(7), 0u) << p.bodies[7];
  EXPECT_TRUE(has(p.bodies[4], "/Thumb 6 0 R"));
  EXPECT_FALSE(has(p.bodies[4], "/Contents 6 0 R"));
}

// The references «N G R» of the written objects (their dictionaries, not
// stream data) that name an object the output does not hold but the input
// did (one of `input`), as «from->to» in order.
std::string pointing_at_removed(const ParsedOutput& out, const std::set<int64_t>& input) {
  const std::regex ref("([0-9]+) [0-9]+ R");
  std::string found;
  for (const auto& b : out.bodies) {
    const std::string text = b.second.substr(0, b.second.find("stream"));
    for (std::sregex_iterator i(text.begin(), text.end(), ref), e; i != e; ++i) {
      const int64_t to = std::stoll((*i)[1].str());
      if (out.bodies.count(to) || !input.count(to)) continue;
      found += (found.empty() ? "" : " ") + std::to_string(b.first) + "->" + std::to_string(to);
    }
  }
  return found;
}

// Exact output copies what nothing uses any more, but not an object left
// pointing at one the run removed: an array held in an object of its own
// that only rewritten or removed dictionaries named, and what named only
// such an object. An object something written still names stays, whatever
// it names. Compact output writes none of them (or a null for the removed
// object's reference).
TEST(Flatten, NoObjectIsLeftPointingAtARemovedOne) {
  const std::string widget = "/Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 10 10]";
  const struct {
    const char* name;
    int mode;
    const char* pages;  // the pages flattened (null: all)
    std::string catalog, page3, page4;
    std::map<int64_t, std::string> objects;
    std::set<int64_t> gone, kept;  // in the exact output
    const char* still_pointing;    // the exact output's references to removed objects
  } rows[] = {
      {"a page's /Annots held in an object of its own",
       QUORVEL_MODE_ALL,
       nullptr,
       "",
       " /Annots 40 0 R",
       "",
       {{40, "[10 0 R 11 0 R]"}},
       {10, 11, 40},
       {},
       ""},
      {"an /Annots array two flattened pages share",
       QUORVEL_MODE_ALL,
       nullptr,
       "",
       " /Annots 40 0 R",
       " /Annots 40 0 R",
       {{40, "[10 0 R 11 0 R]"}},
       {10, 11, 40},
       {},
       ""},
      {"an /Annots array shared with a page that keeps its annotations",
       QUORVEL_MODE_ALL,
       "1",
       "",
       " /Annots 40 0 R",
       " /Annots 40 0 R",
       {{40, "[10 0 R 11 0 R]"}},
       {},
       {10, 11, 40},
       ""},
      {"a stale array that something written still names",
       QUORVEL_MODE_ALL,
       nullptr,
       " /X 40 0 R",
       " /Annots 40 0 R",
       "",
       {{40, "[10 0 R 11 0 R]"}},
       {10, 11},
       {40},
       "40->10 40->11"},
      {"the removed form's /Fields held in an object of its own",
       QUORVEL_MODE_FORMS,
       nullptr,
       " /AcroForm 4 0 R",
       " /Annots [12 0 R]",
       "",
       {{4, "<< /Fields 41 0 R >>"}, {41, "[12 0 R]"}, {12, "<< " + widget + " /T (a) >>"}},
       {4, 12, 41},
       {10, 11},
       ""},
      {"an inline form's /Fields held in an object of its own",
       QUORVEL_MODE_ALL,
       nullptr,
       " /AcroForm << /Fields 41 0 R >>",
       " /Annots [12 0 R]",
       "",
       {{41, "[12 0 R]"}, {12, "<< " + widget + " /T (a) >>"}},
       {12, 41},
       {},
       ""},
      {"a removed field's /Kids held in an object of its own",
       QUORVEL_MODE_FORMS,
       nullptr,
       " /AcroForm << /Fields [13 0 R] >>",
       " /Annots [12 0 R 14 0 R]",
       "",
       {{13, "<< /FT /Tx /T (a) /Kids 42 0 R >>"},
        {42, "[12 0 R 14 0 R]"},
        {12, "<< " + widget + " /Parent 13 0 R >>"},
        {14, "<< " + widget + " /Parent 13 0 R >>"}},
       {12, 13, 14, 42},
       {},
       ""},
      {"a field only its removed widget named, its /Kids held apart",
       QUORVEL_MODE_ALL,
       nullptr,
       "",
       " /Annots [12 0 R]",
       "",
       {{13, "<< /FT /Tx /T (a) /Kids 42 0 R >>"},
        {42, "[12 0 R]"},
        {12, "<< " + widget + " /Parent 13 0 R >>"}},
       {12, 13, 42},
       {},
       ""},
      {"an orphan of the input naming a removed widget",
       QUORVEL_MODE_FORMS,
       nullptr,
       " /AcroForm << /Fields [12 0 R] >>",
       " /Annots [12 0 R]",
       "",
       {{12, "<< " + widget + " /T (a) >>"}, {30, "<< /T (old) /Kids [12 0 R] >>"}},
       {12, 30},
       {},
       ""},
      // The appearance stream 20 is copied into a Form XObject that keeps
      // its /Resources 21; 21 names the removed annotation 22, which only 20
      // names: 20 goes, 21 stays for the Form XObject.
      {"what an added Form XObject carries over stays",
       QUORVEL_MODE_ALL,
       nullptr,
       "",
       " /Annots [22 0 R]",
       "",
       {{21, "<< /Properties << /P 22 0 R >> >>"},
        {22, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 20 0 R >> >>"}},
       {20, 22},
       {21},
       "21->22"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const bool two_pages = !r.page4.empty();
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R" + r.catalog + " >>")
        .obj(2, two_pages ? "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"
                          : "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]" + r.page3 + " >>");
    if (two_pages)
      b.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]" + r.page4 + " >>");
    b.obj(10, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>")
        .obj(11, "<< /Type /Annot /Subtype /Circle /Rect [0 0 10 10] >>")
        .stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 21 0 R",
                "0 0 1 rg 0 0 10 10 re f");
    std::set<int64_t> input = {1, 2, 3, 10, 11, 20};
    if (two_pages) input.insert(4);
    for (const auto& o : r.objects) {
      b.obj(o.first, o.second);
      input.insert(o.first);
    }
    const std::string pdf = b.build("/Root 1 0 R");
    for (int compress : {0, 1}) {
      SCOPED_TRACE(compress ? "compact" : "exact");
      quorvel_options opt;
      quorvel_options_init(&opt);
      opt.mode = r.mode;
      opt.pages = r.pages;
      opt.compress = compress;
      void* out = nullptr;
      size_t len = 0;
      ASSERT_EQ(quorvel_flatten_mem(pdf.data(), pdf.size(), &out, &len, &opt), 0)
          << quorvel_last_error();
      const std::string bytes(static_cast<const char*>(out), len);
      quorvel_free(out);
      ParsedOutput p = parsed(bytes);
      EXPECT_EQ(qtest::qpdf_problems(qtest::write_temp(bytes, "pointing.pdf")), "");
      EXPECT_EQ(pointing_at_removed(p, input), compress ? "" : r.still_pointing);
      if (compress) continue;
      for (int64_t n : r.gone) EXPECT_EQ(p.bodies.count(n), 0u) << n;
      for (int64_t n : r.kept) EXPECT_EQ(p.bodies.count(n), 1u) << n;
      EXPECT_EQ(p.bodies.count(3), 1u);  // the page, rewritten
    }
  }
}

}  // namespace
