// Compact output's numbering: the objects written are numbered 1, 2, ... in
// writing order with generation 0, every reference in their text follows
// (one to an object not written becomes null), and the numbers the writer
// formats itself are written short.
#include "emit/renumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "api/count.h"
#include "doc/load.h"
#include "emit/short_number.h"
#include "quorvel.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"
#include "syntax/error.h"

using namespace quorvel;

namespace {

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Written: 1, 5, 10 and 12 of 0 .. 12, so 1 -> 1, 5 -> 2, 10 -> 3, 12 -> 4;
// numbers past 12 follow the last: 13 -> 5, 20 -> 12.
renumbering sample() {
  std::vector<uint8_t> written(13, 0);
  for (int n : {1, 5, 10, 12}) written[n] = 1;
  return number_written(written);
}

std::string renumbered(std::string text, const renumbering& m) {
  text.resize(renumber_text(&text[0], text.size(), m));
  return text;
}

TEST(Renumber, ReferencesInText) {
  const renumbering m = sample();
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"<< /A 5 0 R >>", "<< /A 2 0 R >>"},
      {"[10 3 R 12 0 R]", "[3 0 R 4 0 R]"},      // the generation becomes 0
      {"/P 2 0 R /Q 0 0 R", "/P null /Q null"},  // not written, and object 0
      {"[99999999999999999999 0 R]", "[null]"},  // no object has that number
      {"13 0 R 20 0 R", "5 0 R 12 0 R"},         // past the table: shifted down
      {"(5 0 R) 5 0 R", "(5 0 R) 2 0 R"},        // never inside a string
      {"(a \\) (5 0 R) 5 0 R) 5 0 R", "(a \\) (5 0 R) 5 0 R) 2 0 R"},  // escapes, nesting
      {"<35 30> 5 0 R", "<35 30> 2 0 R"},                              // a hex string
      {"/R 5 0 R /F5 0 R", "/R 2 0 R /F5 0 R"},                        // a name is no number
      {"% 5 0 R\n5 0 R", "% 5 0 R\n2 0 R"},                            // nor a comment
      {"5\n0\r\nR", "2 0 R"},                                          // split over whitespace
      {"[[5 0 R [10 0 R]] 12 0 R]", "[[2 0 R [3 0 R]] 4 0 R]"},
      {"[5 0 R/N 10 0 R]<</A 12 0 R>>", "[2 0 R/N 3 0 R]<</A 4 0 R>>"},
      {"005 00 R", "2 0 R"},
      {"/A 5 0R /B 10 3R/C", "/A 2 0R /B 3 0R/C"},  // the R against the generation
      {"5 0 RG 1.5 0 R -5 0 R x5 0 R 5 0 obj 5 0", "5 0 RG 1.5 0 R -5 0 R x5 0 R 5 0 obj 5 0"},
      {"<< /L 5 0 R >>\nstream\n5 0 R\nendstream", "<< /L 2 0 R >>\nstream\n5 0 R\nendstream"},
      {"[5 0 R]\nendobj\n5 0 obj\n[5 0 R]", "[2 0 R]\nendobj\n5 0 obj\n[5 0 R]"},
      // In the list of a /Contents or /Kids entry, where readers reject null
      // elements, a reference to an object not written is left out.
      {"/Contents [5 0 R 2 0 R 10 0 R]", "/Contents [2 0 R  3 0 R]"},
      {"/Contents[2 0 R]/Kids [3 0 R\n5 0 R] /Annots [2 0 R]",
       "/Contents[]/Kids [\n2 0 R] /Annots [null]"},
      {"/Contents 2 0 R /Kids [5 0 R] [2 0 R]", "/Contents null /Kids [2 0 R] [null]"},
      {"/Contents % a comment\n[2 0 R]", "/Contents % a comment\n[]"},
      {"/Kids [[2 0 R] 2 0 R] /Contents /X [2 0 R]", "/Kids [[null] null] /Contents /X [null]"},
      {"/ContentsX [2 0 R] /Contents (s) [2 0 R]", "/ContentsX [null] /Contents (s) [null]"},
  };
  for (const Case& c : cases) EXPECT_EQ(renumbered(c.in, m), c.out) << c.in;
}

// Text made of the pieces that matter to the rewrite, in random order (cut
// strings, stray escapes, comments without an end): the rewrite never grows
// it, and with every number kept as it is a second rewrite changes nothing.
TEST(Renumber, RandomTextNeverGrows) {
  std::vector<uint8_t> all(64, 1);
  const renumbering same = number_written(all);
  const char* const pieces[] = {
      "5", "0", "R", " ",  "\n",  "(",  ")",      "\\",     "%",   "/", "<",
      ">", "[", "]", "12", "007", "RG", "stream", "endobj", "1.5", "-", "999999999999999999999"};
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; round++) {
    std::string text;
    const int n = 1 + round % 40;
    for (int i = 0; i < n; i++) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
    }
    const std::string once = renumbered(text, same);
    ASSERT_LE(once.size(), text.size()) << text;
    ASSERT_EQ(renumbered(once, same), once) << text;
  }
}

// An object in the buffer gets its new header and references; the stream
// data and the object after it stay as they were, moved up.
TEST(Renumber, WrittenObjectInTheBuffer) {
  const renumbering m = sample();
  const std::string first =
      "10 3 obj\n<< /A 5 0 R /Length 5 >>\nstream\n5 0 R\nendstream\nendobj\n";
  const std::string second = "12 0 obj\n[5 0 R]\nendobj\n";
  buf out{};
  buf_str(&out, "%PDF-1.4\n");
  const uint64_t at = buf_pos(&out);
  buf_str(&out, (first + second).c_str());
  const std::string want =
      "%PDF-1.4\n3 0 obj\n<< /A 2 0 R /Length 5 >>\nstream\n5 0 R\nendstream\nendobj\n" + second;
  EXPECT_EQ(renumber_written_object(&out, at, m),
            static_cast<int64_t>(9 + first.size() + second.size() - want.size()));
  EXPECT_EQ(std::string(out.data, out.len), want);
  EXPECT_EQ(out.data[out.len], '\0');

  // Not renumbered: an object not written, and one whose start was handed on.
  buf_str(&out, "2 0 obj\nnull\nendobj\n");
  const std::string before(out.data, out.len);
  EXPECT_EQ(renumber_written_object(&out, want.size(), m), -1);
  EXPECT_EQ(renumber_written_object(&out, at, m), -1);  // «3 0 obj»: 3 is not written
  out.handed = out.len;
  out.len = 0;
  EXPECT_EQ(renumber_written_object(&out, at, m), -1);
  out.len = out.handed;
  out.handed = 0;
  EXPECT_EQ(std::string(out.data, out.len), before);
  buf_free(&out);
}

TEST(ShortNumber, ShortestTextOfTheSameValue) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {{180, "180"}, {0.5, "0.5"},     {-2.25, "-2.25"},   {0, "0"},
                        {-0.0, "0"},  {-1e-7, "0"},     {1e-7, "0"},        {0.1234567, "0.123457"},
                        {100, "100"}, {1e6, "1000000"}, {-10.05, "-10.05"}, {INFINITY, "inf"}};
  for (const Case& c : cases) {
    char out[kShortNumberMax];
    EXPECT_EQ(std::string(out, short_number(out, c.v)), c.text) << c.v;
  }
  std::string text;
  const double box[2] = {0.5, 180};
  append_numbers(&text, box, 2, false);
  EXPECT_EQ(text, "0.500000 180.000000");
}

// A page with a square annotation, a font of generation 1, a reference to a
// missing object and one written inside a string; a form script and an
// orphan that compact output leaves out, between the numbers it keeps.
std::string fixture() {
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Note (see 40 0 R) >>")
      .obj(2, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>")
      .obj(6,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 12 1 "
           "R >> >> /Contents 8 0 R /Annots [7 0 R] /Lost 40 0 R >>")
      .obj(7, "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /AP << /N 9 0 R >> >>")
      .stream(8, "", "BT /F1 12 Tf 20 100 Td (Hi) Tj ET")
      .stream(9, "/Type /XObject /Subtype /Form /BBox [0 0 50 50]", "1 0 0 rg 0 0 50 50 re f")
      .obj(10, "<< /Orphan true >>")
      .obj(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", 1);
  return b.build("/Root 1 0 R");
}

std::string flatten(const std::string& in, int compress, int object_streams) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.compress = compress;
  opt.object_streams = object_streams;
  std::string out =
      in + (compress ? object_streams ? ".packed.pdf" : ".compact.pdf" : ".exact.pdf");
  EXPECT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
  return out;
}

// Our own loader and qpdf read the output: one page, no annotation left.
void expect_reads_back(const std::string& path) {
  doc d{};
  EXPECT_EQ(doc_load(path.c_str(), &d), 0) << g_err;
  EXPECT_EQ(d.pages.count, 1u);
  EXPECT_EQ(doc_annotation_count(&d), 0);
  doc_free(&d);
  EXPECT_EQ(qtest::qpdf_problems(path), "");
}

TEST(Renumber, FlattenedFileNumberedWithoutGaps) {
  const std::string in = qtest::write_temp(fixture(), "renumber-in.pdf");
  const std::string path = flatten(in, 1, 0);
  const std::string bytes = qtest::read_file(path);
  qtest::ParsedOutput p = qtest::parse_output(bytes);
  ASSERT_EQ(p.problems, "");
  // Catalog, page tree, page and font (1, 2, 6, 12), then the page's
  // content, the square's XObject, the shared font and graphics state.
  std::set<int64_t> numbers;
  for (const auto& b : p.bodies) numbers.insert(b.first);
  EXPECT_EQ(numbers, (std::set<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(p.size, 9);
  for (const auto& g : p.gens) EXPECT_EQ(g.second, 0) << g.first;
  EXPECT_TRUE(has(p.trailer, "/Root 1 0 R"));
  EXPECT_TRUE(has(p.bodies[1], "(see 40 0 R)"));
  EXPECT_TRUE(has(p.bodies[2], "/Kids [3 0 R]"));
  const std::string& page = p.bodies[3];
  for (const char* part : {"/Parent 2 0 R", "/F1 4 0 R", "/Lost null", "/Contents 5 0 R", " 6 0 R"})
    EXPECT_TRUE(has(page, part)) << part << " in " << page;
  EXPECT_TRUE(has(p.bodies[4], "/Courier"));
  EXPECT_TRUE(has(p.bodies[6], "/Subtype /Form /BBox [0 0 50 50]"));
  EXPECT_FALSE(has(bytes, "/Orphan"));
  expect_reads_back(path);

  // The exact path keeps the input's numbers and generations.
  EXPECT_TRUE(has(qtest::read_file(flatten(in, 0, 0)), "\n12 1 obj\n"));
}

// An appearance that is missing gives no Form XObject: the number it would
// have had is not left as a gap, and the page's name for it says null.
TEST(Renumber, MissingAppearanceLeavesNoGap) {
  std::string pdf = qtest::simple_pdf(
      " /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R]",
      {{4, "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /AP << /N 30 0 R >> >>"},
       {5, "<< /Type /Annot /Subtype /Square /Rect [70 70 90 90] /AP << /N 6 0 R >> >>"},
       {6,
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 23 >>\nstream\n1 0 0 rg 0 "
        "0 20 20 re f\nendstream"}});
  const std::string path = flatten(qtest::write_temp(pdf, "missing-ap.pdf"), 1, 0);
  qtest::ParsedOutput p = qtest::parse_output(qtest::read_file(path));
  ASSERT_EQ(p.problems, "");
  EXPECT_STREQ(quorvel_last_warnings(nullptr),
               "the appearance stream 30 of annotation 4 is missing\n");
  // Catalog, page tree, page; content, the one XObject, font, graphics state.
  // The annotation whose appearance is missing is drawn from its own
  // dictionary: the page names no XObject for it, not even a null one.
  std::set<int64_t> numbers;
  for (const auto& b : p.bodies) numbers.insert(b.first);
  EXPECT_EQ(numbers, (std::set<int64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(has(p.bodies[3], "null")) << p.bodies[3];
  EXPECT_TRUE(has(p.bodies[3], " 5 0 R")) << p.bodies[3];
  EXPECT_TRUE(has(p.bodies[5], "/Subtype /Form /BBox [0 0 20 20]"));
}

TEST(Renumber, ObjectStreamsNumberedAfterTheObjects) {
  const std::string in = qtest::write_temp(fixture(), "renumber-packed-in.pdf");
  const std::string path = flatten(in, 1, 1);
  const std::string bytes = qtest::read_file(path);
  // The eight objects, one object stream (9) and the cross-reference stream.
  EXPECT_TRUE(has(bytes, "\n9 0 obj\n<< /Type /ObjStm"));
  EXPECT_TRUE(has(bytes, "\n10 0 obj\n<< /Type /XRef /Size 11 "));
  EXPECT_TRUE(has(bytes, "/Root 1 0 R"));
  expect_reads_back(path);
}

}  // namespace
