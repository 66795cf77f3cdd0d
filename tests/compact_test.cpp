// Compact output: what the run writes is compressed, a stored appearance
// keeps its compressed bytes and serves every widget that shows it, streams
// the input stores uncompressed are compressed, and objects nothing refers to
// any more are left out; the pages look exactly as in the exact output.
#include <gtest/gtest.h>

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
  // the pages use stays.
  for (int64_t gone : {5, 10, 11, 12, 13, 14, 20, 21, 30, 31, 32, 40})
    EXPECT_EQ(p.bodies.count(gone), 0u) << gone;
  for (int64_t kept : {1, 2, 3, 4}) EXPECT_EQ(p.bodies.count(kept), 1u) << kept;
  // The shared appearance was stored compressed: its bytes are reused as
  // they are.
  std::string stored = qtest::zlib_compress("0 1 0 rg 2 2 16 16 re f 0 G 1 w 1 1 18 18 re S");
  EXPECT_TRUE(has(o.compact, stored));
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

}  // namespace
