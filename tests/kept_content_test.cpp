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

#include "doc/page_contents.h"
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
// `flate`) from the stream object «num gen obj», referred to as «num gen R»
// (with `held`, from an array held in object 7); with `annot` the page has a
// square annotation to flatten.
std::string content_pdf(const content_case& c, bool flate, bool annot, bool held) {
  const std::string data = flate ? qtest::zlib_compress(kContent) : kContent;
  qtest::OnePage page;
  const std::string ref = std::string(c.num) + " " + c.gen + " R";
  page.page_extra = " /Resources << /Font << /F1 4 0 R >> >> /Contents " +
                    (held ? std::string("7 0 R") : ref) + (annot ? " /Annots [6 0 R]" : "");
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  if (held) b.obj(7, "[" + ref + "]");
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

// Flattens the file at in on path p, into *out (beside in).
int flatten_on(const std::string& in, const path_case& p, std::string* out) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.compress = p.compress;
  opt.object_streams = p.object_streams;
  *out = in + "." + p.name + ".out.pdf";
  return quorvel_flatten(in.c_str(), out->c_str(), &opt);
}

class KeptContent : public testing::TestWithParam<content_case> {};

TEST_P(KeptContent, OnEveryPathOrTheRunSaysSo) {
  const content_case& c = GetParam();
  for (bool held : {false, true}) {
    for (bool flate : {false, true}) {
      for (bool annot : {false, true}) {
        const std::string in =
            qtest::write_temp(content_pdf(c, flate, annot, held), std::string(c.name) + ".pdf");
        for (const path_case& p : kPaths) {
          SCOPED_TRACE(std::string(held ? "array object, " : "") +
                       (flate ? "compressed" : "plain") + " content, " +
                       (annot ? "flattened" : "plain") + " page, " + p.name + " output");
          std::string out;
          ASSERT_EQ(flatten_on(in, p, &out), 0) << quorvel_last_error();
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
}

INSTANTIATE_TEST_SUITE_P(Contents, KeptContent, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<content_case>& i) {
                           return std::string(i.param.name);
                         });

// A page whose /Contents names objects the file does not have (cut away
// with the end of a file cut short): the run says so once for each, on a
// page that is flattened and one that is not, and the output names none of
// them: readers reject a content array with an element that is no stream
// (poppler then shows nothing of the page), and compact output would write
// such an element as null.
TEST(MissingContent, IsReportedAndNeverNamed) {
  struct Case {
    const char* name;
    const char* contents;  // the page's /Contents value
    bool kept;             // the page's output content holds kContent
    const char* warning;
    bool decodable = true;  // qpdf decodes the content streams that are there
  };
  const Case cases[] = {
      {"one of two", "[5 0 R 9 0 R]", true, "the page content object 9 is missing\n"},
      {"the only one", "[9 0 R]", false, "the page content object 9 is missing\n"},
      {"the only one, no array", "9 0 R", false, "the page content object 9 is missing\n"},
      {"in an array object", "12 0 R", true, "the page content object 9 is missing\n"},
      {"two of three", "[9 0 R 5 0 R 10 0 R]", true,
       "the page content object 9 is missing\nthe page content object 10 is missing\n"},
      {"object 0", "[5 0 R 0 0 R]", true, "the page content object 0 is missing\n"},
      // Content that cannot be decoded keeps its streams, wrapped by new ones.
      {"beside content that is not decoded", "[13 0 R 9 0 R]", false,
       "the page content object 9 is missing\n", false},
  };
  for (const Case& c : cases) {
    for (bool annot : {false, true}) {
      qtest::OnePage page;
      page.page_extra = std::string(" /Resources << /Font << /F1 4 0 R >> >> /Contents ") +
                        c.contents + (annot ? " /Annots [6 0 R]" : "");
      qtest::PdfBuilder b = qtest::one_page_builder(page);
      b.obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
          .stream(5, "", kContent)
          .obj(6, "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] >>")
          .obj(12, "[5 0 R 9 0 R]")
          .stream(13, "/Filter /JBIG2Decode", "not decoded");
      const std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "missing-content.pdf");
      for (const path_case& p : kPaths) {
        SCOPED_TRACE(std::string(c.name) + (annot ? ", flattened page, " : ", plain page, ") +
                     p.name + " output");
        std::string out;
        ASSERT_EQ(flatten_on(in, p, &out), 0) << quorvel_last_error();
        EXPECT_STREQ(quorvel_last_warnings(nullptr), c.warning);
        if (c.decodable) {
          EXPECT_EQ(qtest::qpdf_problems(out), "");
        }
        qtest::LoadedDoc ld(qtest::read_file(out));
        ASSERT_EQ(ld.rc, 0) << ld.error;
        const quorvel::obj_entry* pe = ld.find(ld.d.pages.items[0].page_num);
        quorvel::dict_span ps;
        ASSERT_TRUE(pe && quorvel::entry_span(ld.d.data, ld.d.size, pe, &ps));
        for (int64_t num : quorvel::page_content_refs(ld.d, ps).nums) {
          const quorvel::obj_entry* e = ld.find(num);
          EXPECT_TRUE(e && e->is_stream()) << "the output's page names " << num;
        }
        const std::string content = ld.page_content(0);
        if (c.kept) {
          EXPECT_NE(content.find(kContent), std::string::npos) << content;
        }
      }
    }
  }
}

}  // namespace
