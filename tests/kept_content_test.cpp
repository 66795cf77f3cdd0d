// A page's content is never lost without a word. A page whose /Contents
// names an object numbered beyond what a PDF may use, or of a generation
// beyond what a cross-reference entry holds, gets that content in a new
// content stream (and the run says so), or, for a number too large to read,
// the run says the content is left out; a content stream whose /Length
// cannot be used is written with its true length. The same on every output
// path, for a page that is flattened and one that is not, for plain and
// compressed content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel.h"
#include "support/load_support.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"

namespace {

const std::string kContent = "BT /F1 24 Tf 72 700 Td (Hello world) Tj ET";

struct content_case {
  const char* name;
  const char* num;     // the content object's number, as written
  const char* gen;     // and its generation
  const char* length;  // its /Length value; "" for the data's own, "none" for no /Length
  bool kept;           // the page's output content holds kContent
  const char* warning;
};

const content_case kCases[] = {
    {"Number2To31Less1", "2147483647", "0", "", true,
     "the page content object 2147483647 has a number beyond 8388607, the largest a PDF may use: "
     "its content is kept in a new content stream\n"},
    {"Number2To31", "2147483648", "0", "", true,
     "the page content object 2147483648 has a number beyond 8388607, the largest a PDF may use: "
     "its content is kept in a new content stream\n"},
    {"Number2To32Plus1", "4294967297", "0", "", true,
     "the page content object 4294967297 has a number beyond 8388607, the largest a PDF may use: "
     "its content is kept in a new content stream\n"},
    // Past int64_t: no reader can name the object.
    {"Number2To63", "9223372036854775808", "0", "", false,
     "the page content names an object number too large to read: that content is left out\n"},
    {"Generation70000", "5", "70000", "", true,
     "the page content object 5 has a generation beyond 65535, the largest a PDF may use: its "
     "content is kept in a new content stream\n"},
    {"Length10To14", "5", "0", "100000000000000", true, ""},
    {"Length2To63Less1", "5", "0", "9223372036854775807", true, ""},
    {"Length10To23", "5", "0", "100000000000000000000000", true, ""},
    {"LengthTooShort", "5", "0", "7", true, ""},
    {"NoLength", "5", "0", "none", true, ""},
};

void PrintTo(const content_case& c, std::ostream* os) { *os << c.name; }

// A one-page document whose page draws kContent (zlib-compressed when
// `flate`) from the stream object «num gen obj», referred to as «num gen R»;
// with `annot` the page has a square annotation to flatten.
std::string content_pdf(const content_case& c, bool flate, bool annot) {
  const std::string data = flate ? qtest::zlib_compress(kContent) : kContent;
  qtest::OnePage page;
  page.page_extra = std::string(" /Resources << /Font << /F1 4 0 R >> >> /Contents ") + c.num +
                    " " + c.gen + " R" + (annot ? " /Annots [6 0 R]" : "");
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  b.obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(6, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] >>");
  std::string dict = "<<";
  if (std::string(c.length) != "none")
    dict += " /Length " + (*c.length ? std::string(c.length) : std::to_string(data.size()));
  if (flate) dict += " /Filter /FlateDecode";
  b.raw(std::string(c.num) + " " + c.gen + " obj\n" + dict + " >>\nstream\n" + data +
        "\nendstream\nendobj\n");
  return b.build("/Root 1 0 R");
}

struct path_case {
  const char* name;
  int32_t compress;
  int32_t object_streams;
};

const path_case kPaths[] = {{"exact", 0, 0}, {"compact", 1, 0}, {"object streams", 1, 1}};

class KeptContent : public testing::TestWithParam<content_case> {};

TEST_P(KeptContent, OnEveryPathOrTheRunSaysSo) {
  const content_case& c = GetParam();
  for (bool flate : {false, true}) {
    for (bool annot : {false, true}) {
      const std::string in =
          qtest::write_temp(content_pdf(c, flate, annot), std::string(c.name) + ".pdf");
      for (const path_case& p : kPaths) {
        SCOPED_TRACE(std::string(flate ? "compressed" : "plain") + " content, " +
                     (annot ? "flattened" : "plain") + " page, " + p.name + " output");
        quorvel_options opt;
        quorvel_options_init(&opt);
        opt.compress = p.compress;
        opt.object_streams = p.object_streams;
        const std::string out = in + "." + p.name + ".out.pdf";
        ASSERT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
        EXPECT_STREQ(quorvel_last_warnings(nullptr), c.warning);

        qtest::LoadedDoc ld(qtest::read_file(out));
        ASSERT_EQ(ld.rc, 0) << ld.error;
        const std::string content = ld.page_content(0);
        EXPECT_EQ(content.find(kContent) != std::string::npos, c.kept) << content;
        EXPECT_EQ(qtest::qpdf_problems(out), "");
        std::string text;
        if (c.kept && qtest::have_program("pdftotext")) {
          ASSERT_EQ(qtest::run_command("pdftotext '" + out + "' -", &text), 0) << text;
          EXPECT_NE(text.find("Hello world"), std::string::npos) << text;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Contents, KeptContent, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<content_case>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
