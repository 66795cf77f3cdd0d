// A damaged input is written as far as it can be read, and the run says what
// it repaired or could not find: it never reports a partial document as a
// clean success.
#include <gtest/gtest.h>

#include <string>

#include "quorvel.h"
#include "support/load_support.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"

namespace {

// Two pages, each with its own content stream and an annotation, written
// in the order many programs use: the first page as object 1, the page tree
// and the catalog last.
std::string two_pages() {
  qtest::PdfBuilder b;
  b.obj(1,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
        "/Annots [7 0 R] >>")
      .stream(5, "", "0 0 1 rg 10 10 50 50 re f")
      .obj(7, "<< /Type /Annot /Subtype /Square /Rect [60 60 90 90] >>")
      .obj(2,
           "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
           "/Annots [8 0 R] >>")
      .stream(6, "", "1 0 0 rg 10 10 50 50 re f")
      .obj(8, "<< /Type /Annot /Subtype /Circle /Rect [60 60 90 90] >>")
      .obj(3, "<< /Type /Pages /Kids [1 0 R 2 0 R] /Count 2 >>")
      .obj(4, "<< /Type /Catalog /Pages 3 0 R >>");
  return b.build("/Root 4 0 R");
}

TEST(Warnings, ATruncatedFileIsNeverAQuietSuccess) {
  std::string full = two_pages();
  int partial = 0, without_catalog = 0;
  for (size_t cut = full.size() / 20; cut < full.size(); cut += full.size() / 20) {
    std::string in = qtest::write_temp(full.substr(0, cut), "cut" + std::to_string(cut) + ".pdf");
    std::string out = in + ".out.pdf";
    if (quorvel_flatten(in.c_str(), out.c_str(), nullptr) != 0) {  // refused: fine
      // A cut before the catalog loses it: no output could name one.
      if (std::string(quorvel_last_error()) == "input: the document catalog is missing: " + in)
        without_catalog++;
      EXPECT_TRUE(qtest::read_file(out).empty()) << "cut at " << cut;
      continue;
    }
    int32_t warnings = 0;
    std::string text = quorvel_last_warnings(&warnings);
    qtest::LoadedDoc ld(qtest::read_file(out));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    if (ld.d.pages.count < 2) {
      partial++;
      EXPECT_GT(warnings, 0) << "cut at " << cut << " gives " << ld.d.pages.count
                             << " page(s) without a warning";
    }
  }
  EXPECT_GT(partial + without_catalog, 0);  // the cuts do reach the second page
}

TEST(Warnings, ContentCutAwayIsReportedOnEveryPage) {
  // The catalog and the page tree first, the content streams last: a cut
  // keeps every page and loses content. Every page, flattened or not, says
  // which of its streams are gone, and the output names none of them (a
  // content array with an element that is no stream is rejected by readers).
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 8 0 R] /Count 3 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [5 0 R 6 0 R] "
           "/Annots [9 0 R] >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R >>")
      .obj(8, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [10 0 R] >>")
      .stream(5, "", "0 0 1 rg 10 10 50 50 re f")
      .stream(6, "", "1 0 0 rg 60 60 50 50 re f")
      .stream(7, "", "0 1 0 rg 10 10 50 50 re f")
      .obj(9, "<< /Type /Annot /Subtype /Square /Rect [60 60 90 90] >>")
      .stream(10, "", "0 0 0 rg 10 10 50 50 re f");
  const std::string full = b.build("/Root 1 0 R");
  int cuts_losing_content = 0;
  for (size_t cut = full.size() / 40; cut < full.size(); cut += full.size() / 40) {
    const std::string bytes = full.substr(0, cut);
    const std::string in = qtest::write_temp(bytes, "cut" + std::to_string(cut) + ".pdf");
    qtest::LoadedDoc input(bytes);
    for (int32_t compress : {0, 1}) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + (compress ? ", compact" : ", exact"));
      quorvel_options opt;
      quorvel_options_init(&opt);
      opt.compress = compress;
      const std::string out = in + ".out.pdf";
      if (quorvel_flatten(in.c_str(), out.c_str(), &opt) != 0) continue;  // refused: fine
      ASSERT_EQ(input.rc, 0);
      const std::string warnings = quorvel_last_warnings(nullptr);
      bool lost = false;
      for (int64_t num : {5, 6, 7, 10}) {
        const bool missing = input.find(num) == nullptr;
        const std::string line = "the page content object " + std::to_string(num) + " is missing\n";
        EXPECT_EQ(warnings.find(line) != std::string::npos, missing) << num << ": " << warnings;
        lost = lost || missing;
      }
      cuts_losing_content += lost;
      EXPECT_EQ(qtest::qpdf_problems(out), "");
    }
  }
  EXPECT_GT(cuts_losing_content, 0);
}

TEST(Warnings, MissingContentIsReported) {
  std::string pdf =
      qtest::simple_pdf(" /Contents [9 0 R 10 0 R] /Annots [11 0 R]",
                        {{10, "<< /Length 3 >>\nstream\nq Q\nendstream"},
                         {11, "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>"}});
  std::string in = qtest::write_temp(pdf, "missing.pdf");
  ASSERT_EQ(quorvel_flatten(in.c_str(), (in + ".out.pdf").c_str(), nullptr), 0);
  int32_t n = 0;
  EXPECT_STREQ(quorvel_last_warnings(&n), "the page content object 9 is missing\n");
  EXPECT_EQ(n, 1);
}

// What a page names that the file does not hold as it should: a content
// object that is no stream (a dictionary whose "stream" was cut away), and
// annotations the file does not have, each said once however often pages
// list it. The content that is there is kept, in a content stream readers
// accept.
TEST(Warnings, PageObjectsThatAreNotThereAreReported) {
  const std::string kept = "0 0 1 rg 10 10 50 50 re f";
  const std::string stream10 = "<< /Length 25 >>\nstream\n" + kept + "\nendstream";
  const struct {
    const char* what;
    std::string page_extra;
    std::vector<std::pair<int64_t, std::string>> more;
    std::string warnings;
    bool content;  // the output page shows `kept`
  } cases[] = {
      {"a content element that is no stream",
       " /Contents [9 0 R 10 0 R]",
       {{9, "<< /Length 5 >>"}, {10, stream10}},
       "the page content object 9 is not a stream\n",
       true},
      {"a content object that is no stream",
       " /Contents 9 0 R",
       {{9, "<< /Length 5 >>"}},
       "the page content object 9 is not a stream\n",
       false},
      {"an annotation listed twice that the file does not have",
       " /Contents 10 0 R /Annots [12 0 R 11 0 R 12 0 R]",
       {{10, stream10}, {11, "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>"}},
       "the annotation 12 is missing\n",
       true},
      {"an annotation numbered past every object",
       " /Contents 10 0 R /Annots [99999 0 R 99999 0 R]",
       {{10, stream10}},
       "the annotation 99999 is missing\n",
       true},
  };
  for (const auto& c : cases) {
    for (int32_t mode : {QUORVEL_MODE_FORMS, QUORVEL_MODE_ANNOTATIONS, QUORVEL_MODE_ALL}) {
      for (int32_t compress : {0, 1}) {
        SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode) +
                     (compress ? ", compact" : ", exact"));
        const std::string in =
            qtest::write_temp(qtest::simple_pdf(c.page_extra, c.more), "page.pdf");
        const std::string out = in + ".out.pdf";
        quorvel_options opt;
        quorvel_options_init(&opt);
        opt.mode = mode;
        opt.compress = compress;
        ASSERT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
        EXPECT_EQ(quorvel_last_warnings(nullptr), c.warnings);
        EXPECT_EQ(qtest::qpdf_problems(out), "");
        qtest::LoadedDoc ld(qtest::read_file(out));
        ASSERT_EQ(ld.rc, 0) << ld.error;
        EXPECT_EQ(ld.page_content(0).find(kept) != std::string::npos, c.content)
            << ld.page_content(0);
      }
    }
  }
}

// An XFA form is drawn from its XML data, which the run does not read: when
// it flattens form fields it says that the pages keep only their static
// content. Annotation-only runs leave the form alone and say nothing.
TEST(Warnings, AnXfaFormIsReportedWhenFieldsAreFlattened) {
  const std::string xfa_warning =
      "the form's XFA data is not drawn; pages show only their static content\n";
  const std::string placeholder = "BT /F1 12 Tf 20 700 Td (Please wait...) Tj ET";
  struct xfa_case {
    const char* what;
    std::string catalog_extra;
    int32_t mode;
    std::string warnings;
  } const cases[] = {
      {"form object with /XFA, mode all", " /AcroForm 5 0 R", QUORVEL_MODE_ALL, xfa_warning},
      {"form object with /XFA, mode forms", " /AcroForm 5 0 R", QUORVEL_MODE_FORMS, xfa_warning},
      {"form object with /XFA, mode annotations", " /AcroForm 5 0 R", QUORVEL_MODE_ANNOTATIONS, ""},
      {"inline form with /XFA", " /AcroForm << /Fields [] /XFA 6 0 R >>", QUORVEL_MODE_ALL,
       xfa_warning},
      {"/XFA only in a nested dictionary", " /AcroForm << /Fields [] /DR << /XFA 6 0 R >> >>",
       QUORVEL_MODE_ALL, ""},
      {"form without /XFA", " /AcroForm << /Fields [] >>", QUORVEL_MODE_ALL, ""},
  };
  for (const xfa_case& c : cases) {
    qtest::OnePage page;
    page.catalog_extra = c.catalog_extra;
    page.page_extra = " /Contents 4 0 R";
    qtest::PdfBuilder b = qtest::one_page_builder(page);
    b.stream(4, "", placeholder)
        .obj(5, "<< /Fields [] /XFA 6 0 R >>")
        .stream(6, "", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>");
    std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "xfa.pdf");
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.mode = c.mode;
    ASSERT_EQ(quorvel_flatten(in.c_str(), (in + ".out.pdf").c_str(), &opt), 0) << c.what;
    int32_t n = 0;
    EXPECT_EQ(quorvel_last_warnings(&n), c.warnings) << c.what;
    EXPECT_EQ(n, c.warnings.empty() ? 0 : 1) << c.what;
  }
}

}  // namespace
