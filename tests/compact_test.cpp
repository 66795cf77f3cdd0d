// Compact output: what the run writes is compressed, a stored appearance
// keeps its compressed bytes and serves every widget that shows it, streams
// the input stores uncompressed are compressed, and objects nothing refers to
// any more are left out; the pages look exactly as in the exact output.
// With object streams the plain objects are packed into compressed object
// streams found through a cross-reference stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "quorvel.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"
#include "support/whole_run_support.h"

namespace {

using qtest::PdfBuilder;

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Two pages: three widgets of one field tree share appearance 20 (stored
// compressed); a square with an appearance of its own (stored plain); page
// content stored plain; an orphan object 40 no one names; the field tree
// with a script (30) only the form uses.
std::string form() {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] /DR 30 0 R >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R "
           "/Annots [11 0 R 12 0 R 13 0 R] >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [14 0 R] >>")
      .stream(5, "", "0 0 1 rg 10 10 100 100 re f\n")
      .obj(10, "<< /FT /Btn /T (choice) /Kids [11 0 R 12 0 R 14 0 R] /AA << /K 31 0 R >> >>")
      .obj(11,
           "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 200 30 220] "
           "/AP << /N 20 0 R >> >>")
      .obj(12,
           "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [40 200 60 220] "
           "/AP << /N 20 0 R >> >>")
      .obj(13, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /AP << /N 21 0 R >> >>")
      .obj(14,
           "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 10 30 30] "
           "/AP << /N 20 0 R >> >>")
      .stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]",
              "0 1 0 rg 2 2 16 16 re f 0 G 1 w 1 1 18 18 re S", true)
      .stream(21, "/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "1 0 0 RG 3 w 2 2 96 46 re S")
      .obj(30, "<< /Font << /Helv 32 0 R >> >>")
      .obj(31, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>")
      .obj(32, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
      .obj(40, "<< /Orphan true >>");
  return b.build("/Root 1 0 R");
}

struct Outputs {
  std::string exact, compact, exact_path, compact_path;
};

Outputs flatten_both(const std::string& pdf) {
  Outputs o;
  std::string in = qtest::write_temp(pdf, "compact-in.pdf");
  o.exact_path = in + ".exact.pdf";
  o.compact_path = in + ".compact.pdf";
  EXPECT_EQ(quorvel_all(in.c_str(), o.exact_path.c_str()), 0) << quorvel_last_error();
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.compress = 1;
  EXPECT_EQ(quorvel_flatten(in.c_str(), o.compact_path.c_str(), &opt), 0) << quorvel_last_error();
  o.exact = qtest::read_file(o.exact_path);
  o.compact = qtest::read_file(o.compact_path);
  return o;
}

TEST(Compact, SmallerAndTheSameOnThePage) {
  Outputs o = flatten_both(form());
  EXPECT_LT(o.compact.size(), o.exact.size());
  EXPECT_EQ(qtest::qpdf_problems(o.compact_path), "");
  for (int page : {1, 2}) {
    qtest::Raster a, b;
    if (!qtest::render_page(o.exact_path, page, 72, &a) ||
        !qtest::render_page(o.compact_path, page, 72, &b))
      GTEST_SKIP() << "pdftoppm not available";
    EXPECT_EQ(qtest::differing_pixels(a, b, 0), 0) << "page " << page;
  }
}

TEST(Compact, WhatIsWrittenAndWhatIsLeftOut) {
  Outputs o = flatten_both(form());
  qtest::ParsedOutput p = qtest::parse_output(o.compact);
  ASSERT_EQ(p.problems, "");
  int xobjects = 0, compressed_streams = 0;
  for (const auto& b : p.bodies) {
    if (has(b.second, "/Subtype /Form")) xobjects++;
    if (has(b.second, "stream\n") && has(b.second, "/FlateDecode")) compressed_streams++;
    if (has(b.second, "stream\n")) {
      EXPECT_TRUE(has(b.second, "/FlateDecode")) << b.first;
    }
  }
  // One XObject for the three widgets' shared appearance, one for the square's.
  EXPECT_EQ(xobjects, 2);
  EXPECT_EQ(compressed_streams, 4);  // two new contents, two XObjects
  // The removed form's objects and the orphan are gone, and so is the old
  // content stream 5, whose content moved into its page's new stream; what
  // the pages use stays, numbered from 1 with no gap: the catalog, the page
  // tree and the two pages, then two contents, two XObjects, the font and the
  // graphics state.
  std::set<int64_t> numbers;
  for (const auto& b : p.bodies) numbers.insert(b.first);
  EXPECT_EQ(numbers, (std::set<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  for (const char* gone : {"/Widget", "/Square", "/JavaScript", "/Orphan", "(choice)", "/DR"})
    EXPECT_FALSE(has(o.compact, gone)) << gone;
  EXPECT_TRUE(has(p.bodies[2], "/Kids [3 0 R 4 0 R]"));
  EXPECT_TRUE(has(p.bodies[3], "/Contents 5 0 R"));
  // The shared appearance was stored compressed: its bytes are reused as
  // they are.
  std::string stored = qtest::zlib_compress("0 1 0 rg 2 2 16 16 re f 0 G 1 w 1 1 18 18 re S");
  EXPECT_TRUE(has(o.compact, stored));
}

TEST(Compact, WhatAnAppearanceCarriesOverIsKept) {
  // The objects an appearance's own top-level /Resources, /Matrix, /Filter
  // and /DecodeParms name stay; a key only nested deeper carries nothing.
  // A dictionary that cannot be walked whole still gives its keys.
  struct Case {
    const char* dict;
    std::set<int64_t> kept, gone;
  };
  const Case cases[] = {
      {"/Resources << /Font << /F1 50 0 R >> >>", {50}, {60}},
      {"/Resources 51 0 R", {51, 50}, {60}},
      {"/Matrix 52 0 R /Resources << /XObject << /X 60 0 R >> >>", {52, 60}, {50}},
      {"/Group << /Resources 60 0 R >> /Resources << /Font << /F1 50 0 R >> >>", {50}, {60}},
      {"/Resources << /Font << /F1 50 0 R >> >> /Junk ) /Other 60 0 R", {50}, {60}},
      {"/Junk ) /Resources << /Font << /F1 50 0 R >> >>", {50}, {60}},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R] >>")
        .obj(10, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 20 0 R >> >>")
        .stream(20, std::string("/Type /XObject /Subtype /Form /BBox [0 0 20 20] ") + c.dict,
                "0 0 1 rg 0 0 20 20 re f")
        .obj(50, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")
        .obj(51, "<< /Marker /Fifty-one /Font << /F1 50 0 R >> >>")
        .obj(52, "[1 0 0 1 0 0]")
        .obj(60, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
    Outputs o = flatten_both(b.build("/Root 1 0 R"));
    qtest::ParsedOutput p = qtest::parse_output(o.compact);
    ASSERT_EQ(p.problems, "") << c.dict;
    // Compact output renumbers its objects: each input object is known by
    // what its body holds.
    auto written = [&](int64_t n) {
      const char* mark = n == 50   ? "/BaseFont /Courier"
                         : n == 51 ? "/Marker /Fifty-one"
                         : n == 52 ? "[1 0 0 1 0 0]"
                                   : "/BBox [0 0 1 1]";
      for (const auto& body : p.bodies)
        if (has(body.second, mark)) return true;
      return false;
    };
    for (int64_t n : c.kept) EXPECT_TRUE(written(n)) << c.dict << ": " << n;
    for (int64_t n : c.gone) EXPECT_FALSE(written(n)) << c.dict << ": " << n;
  }
}

TEST(Compact, MetadataStaysReadable) {
  std::string pdf = qtest::simple_pdf(
      " /Annots [10 0 R]",
      {{10, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>"},
       {11,
        "<< /Type /Metadata /Subtype /XML /Length 23 >>\nstream\n<x:xmpmeta>t</x:xmpmeta>"
        "\nendstream"}});
  // The catalog names the metadata so that it is reachable.
  pdf.replace(pdf.find("/Type /Catalog"), 14, "/Type /Catalog /Metadata 11 0 R");
  std::string in = qtest::write_temp(pdf, "meta.pdf");
  std::string out = in + ".out.pdf";
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.compress = 1;
  ASSERT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
  EXPECT_TRUE(has(qtest::read_file(out), "<x:xmpmeta>t</x:xmpmeta>"));
}

// Where qpdf finds each object of a file: "compressed" members with their
// object stream, or "offset" objects. Empty when qpdf is not installed.
struct XrefView {
  std::map<int, int> stream_of;  // member -> its object stream
  std::set<int> at_offset;
};

XrefView show_xref(const std::string& path) {
  XrefView v;
  std::string cmd = "qpdf --show-xref '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return v;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0) text.append(chunk, n);
  static const std::regex member(R"((\d+)/0: compressed; stream = (\d+), index = \d+)");
  static const std::regex plain(R"((\d+)/\d+: uncompressed; offset = \d+)");
  for (std::sregex_iterator it(text.begin(), text.end(), member), end; it != end; ++it)
    v.stream_of[std::stoi((*it)[1])] = std::stoi((*it)[2]);
  for (std::sregex_iterator it(text.begin(), text.end(), plain), end; it != end; ++it)
    v.at_offset.insert(std::stoi((*it)[1]));
  return v;
}

std::string flatten_packed(const std::string& pdf, const char* name) {
  std::string in = qtest::write_temp(pdf, name);
  std::string out = in + ".packed.pdf";
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.compress = 1;
  opt.object_streams = 1;
  EXPECT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
  return out;
}

// The plain objects move into object streams and the streams stay outside;
// the file is PDF 1.5, clean for qpdf, drawn like the exact output, and read
// back by our own loader.
TEST(ObjectStreams, PlainObjectsArePackedAndThePagesStayTheSame) {
  Outputs o = flatten_both(form());
  std::string packed = flatten_packed(form(), "packed-in.pdf");
  std::string bytes = qtest::read_file(packed);
  EXPECT_EQ(bytes.compare(0, 9, "%PDF-1.5\n"), 0);
  EXPECT_TRUE(has(bytes, "/Type /ObjStm"));
  EXPECT_TRUE(has(bytes, "/Type /XRef"));
  EXPECT_FALSE(has(bytes, "\ntrailer"));
  EXPECT_LT(bytes.size(), o.compact.size());

  int32_t fields = -1, annots = -1;
  ASSERT_EQ(quorvel_count(packed.c_str(), nullptr, &fields, &annots), 0) << quorvel_last_error();
  EXPECT_EQ(fields, 0);
  EXPECT_EQ(annots, 0);

  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  EXPECT_EQ(qtest::qpdf_problems(packed), "");
  XrefView v = show_xref(packed);
  for (int plain : {1, 2, 3, 4}) EXPECT_EQ(v.stream_of.count(plain), 1u) << plain;
  EXPECT_FALSE(v.at_offset.empty());  // the content streams, XObjects and object streams
  for (const auto& m : v.stream_of) EXPECT_EQ(v.at_offset.count(m.second), 1u) << m.first;
  for (int page : {1, 2}) {
    qtest::Raster a, b;
    if (!qtest::render_page(o.exact_path, page, 72, &a) ||
        !qtest::render_page(packed, page, 72, &b))
      GTEST_SKIP() << "pdftoppm not available";
    EXPECT_EQ(qtest::differing_pixels(a, b, 0), 0) << "page " << page;
  }
}

// Many objects fill several object streams; an object of generation 1 is
// renumbered with generation 0 like every other and so packs as well.
TEST(ObjectStreams, SeveralStreamsAndGenerationOneRenumbered) {
  PdfBuilder b;
  std::string kids;
  const int pages = 450;
  for (int i = 0; i < pages; i++) kids += std::to_string(10 + i) + " 0 R ";
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Info 5 1 R >>")
      .obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>")
      .obj(5, "<< /Title (kept at generation 1) >>", 1);
  for (int i = 0; i < pages; i++)
    b.obj(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  std::string pdf = b.build("/Root 1 0 R /Info 5 1 R");
  std::string packed = flatten_packed(pdf, "many-in.pdf");
  std::string bytes = qtest::read_file(packed);
  EXPECT_TRUE(has(bytes, "/Info 3 0 R"));
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  EXPECT_EQ(qtest::qpdf_problems(packed), "");
  XrefView v = show_xref(packed);
  std::set<int> streams;
  for (const auto& m : v.stream_of) streams.insert(m.second);
  EXPECT_GE(streams.size(), 3u);
  // The catalog, page tree, information dictionary and pages are 1 .. 453.
  for (int plain = 1; plain <= 3 + pages; plain++) EXPECT_EQ(v.stream_of.count(plain), 1u) << plain;
}

// A small file whose objects have high numbers (the added ones are numbered
// above a dangling reference) still reads back: our loader refuses numbers
// above the file's size.
TEST(ObjectStreams, SmallFileWithHighNumbersReadsBack) {
  std::string pdf =
      qtest::simple_pdf(" /Annots [10 0 R] /Extra 90000 0 R",
                        {{10, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>"}});
  std::string packed = flatten_packed(pdf, "high-in.pdf");
  int32_t fields = -1, annots = -1;
  EXPECT_EQ(quorvel_count(packed.c_str(), nullptr, &fields, &annots), 0) << quorvel_last_error();
  EXPECT_EQ(annots, 0);
  if (qtest::have_program("qpdf")) {
    EXPECT_EQ(qtest::qpdf_problems(packed), "");
  }
}

// A generated appearance in compact output: compressed, and the form font it
// names from the removed form's /DR is still written.
TEST(Compact, GeneratedAppearanceKeepsItsFont) {
  PdfBuilder b;
  b.obj(1,
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] /DR << /Font << /Helv 32 0 "
        "R >> >> /DA (/Helv 0 Tf 0 g) >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R] >>")
      .obj(10,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello compact) "
           "/Rect [10 200 200 230] /DA (/Helv 12 Tf 0 g) >>")
      .obj(32, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  Outputs o = flatten_both(b.build("/Root 1 0 R"));
  qtest::ParsedOutput p = qtest::parse_output(o.compact);
  ASSERT_EQ(p.problems, "");
  // The catalog, page tree and page, then the form's font (32 in the input).
  EXPECT_TRUE(has(p.bodies[4], "/Type /Font"));
  EXPECT_FALSE(has(o.compact, "/Widget"));
  int forms = 0;
  for (const auto& body : p.bodies)
    if (has(body.second, "/Subtype /Form")) {
      forms++;
      EXPECT_TRUE(has(body.second, "/FlateDecode"));
      EXPECT_TRUE(has(body.second, "/Helv 4 0 R"));
    }
  EXPECT_EQ(forms, 1);
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  EXPECT_EQ(qtest::qpdf_problems(o.compact_path), "");
  qtest::Raster a, c;
  if (!qtest::render_page(o.exact_path, 1, 72, &a) ||
      !qtest::render_page(o.compact_path, 1, 72, &c))
    GTEST_SKIP() << "pdftoppm not available";
  EXPECT_EQ(qtest::differing_pixels(a, c, 0), 0);
}

}  // namespace
