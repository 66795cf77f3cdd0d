// The options interface: quorvel_flatten() and quorvel_flatten_mem() with
// each option, against the plain exports.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quorvel.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"

namespace {

using qtest::PdfBuilder;

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Two pages: page 3 with a widget 10 (field 10) and a link 11; page 4 with a
// widget 12 (field 12) and a square 13. Appearances 20 and 21.
std::string two_pages() {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 12 0 R] >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R] >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [12 0 R 13 0 R] >>")
      .obj(10,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [10 10 60 30] "
           "/AP << /N 20 0 R >> >>")
      .obj(11, "<< /Type /Annot /Subtype /Link /Rect [10 50 60 70] >>")
      .obj(12,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [10 10 60 30] "
           "/AP << /N 21 0 R >> >>")
      .obj(13, "<< /Type /Annot /Subtype /Square /Rect [10 50 60 70] >>")
      .stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 50 20]", "0 0 1 rg 0 0 50 20 re f")
      .stream(21, "/Type /XObject /Subtype /Form /BBox [0 0 50 20]", "1 0 0 rg 0 0 50 20 re f");
  return b.build("/Root 1 0 R");
}

// rc starts at -1 and out stays empty unless the run succeeds, so a failed run cannot pass for one
// that wrote a file.
struct Flat {
  int rc = -1;
  std::string out;
  std::string err;
};

// Runs quorvel_flatten() from file to file and collects the outcome. A null opt is passed on as it
// is. The counter gives each call its own input name, and the output name is built from that, so
// no run reads an earlier result. The counter has no lock: call this from one thread only.
Flat flatten_with(const std::string& pdf, const quorvel_options* opt) {
  static int n = 0;
  std::string in = qtest::write_temp(pdf, "opt" + std::to_string(n++) + ".pdf");
  std::string out = in + ".out.pdf";
  Flat f;
  f.rc = quorvel_flatten(in.c_str(), out.c_str(), opt);
  // Copied into a string straight after the run, so that later library calls cannot change what
  // the test compares or prints.
  f.err = quorvel_last_error();
  if (f.rc == 0) f.out = qtest::read_file(out);
  return f;
}

// The body of object num in an output ("" when it is not there).
std::string body_of(const std::string& out, int64_t num) {
  // Parses the whole output again on each call, which is fine for these small files. A missing
  // object and one with an empty body both give "".
  qtest::ParsedOutput p = qtest::parse_output(out);
  auto it = p.bodies.find(num);
  return it == p.bodies.end() ? "" : it->second;
}

// The bytes written by quorvel_all() are the reference for a null record and for a freshly
// initialised one. The runs read the same PDF under different file names, so the output must not
// depend on its path.
TEST(Options, DefaultsAreTheClassicRun) {
  std::string pdf = two_pages();
  std::string in = qtest::write_temp(pdf, "classic.pdf");
  std::string classic = in + ".all.pdf";
  ASSERT_EQ(quorvel_all(in.c_str(), classic.c_str()), 0);
  std::string want = qtest::read_file(classic);

  EXPECT_EQ(flatten_with(pdf, nullptr).out, want);
  quorvel_options opt;
  quorvel_options_init(&opt);
  EXPECT_EQ(opt.size, sizeof opt);
  EXPECT_EQ(opt.mode, QUORVEL_MODE_ALL);
  EXPECT_EQ(flatten_with(pdf, &opt).out, want);

  // A record from an older, shorter header: only its mode is read.
  quorvel_options old;
  quorvel_options_init(&old);
  // Set after quorvel_options_init(), which stores the full record size here and would overwrite
  // the 8.
  old.size = 8;
  old.mode = QUORVEL_MODE_FORMS;
  old.keep_links = 1;  // beyond its size: not read
  std::string forms = in + ".forms.pdf";
  ASSERT_EQ(quorvel_forms(in.c_str(), forms.c_str()), 0);
  EXPECT_EQ(flatten_with(pdf, &old).out, qtest::read_file(forms));
}

TEST(Options, MemoryGivesTheSameBytesAsTheFile) {
  std::string pdf = two_pages();
  for (int mode : {QUORVEL_MODE_ALL, QUORVEL_MODE_FORMS, QUORVEL_MODE_ANNOTATIONS}) {
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.mode = mode;
    // The file run comes first: its bytes are what the memory run below must reproduce in the same
    // mode.
    Flat f = flatten_with(pdf, &opt);
    ASSERT_EQ(f.rc, 0) << f.err;
    void* out = nullptr;
    size_t len = 0;
    ASSERT_EQ(quorvel_flatten_mem(pdf.data(), pdf.size(), &out, &len, &opt), 0)
        << quorvel_last_error();
    // The string is built from the returned length, not up to a terminator, because a PDF may
    // contain zero bytes.
    EXPECT_EQ(std::string(static_cast<char*>(out), len), f.out) << "mode " << mode;
    // The buffer is the caller's to release, once per successful call, and only after its bytes
    // have been copied for the comparison.
    quorvel_free(out);
  }
  // Both start with values no failed call would report, so the null and 0 expected below show that
  // the failing call cleared them.
  void* out = reinterpret_cast<void*>(1);
  size_t len = 7;
  EXPECT_EQ(quorvel_flatten_mem("x", 0, &out, &len, nullptr), -1);
  EXPECT_STREQ(quorvel_last_error(), "input: empty input file: <memory>");
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0u);
  // The opposite mismatch to the call above: a length of 5 with no buffer gets its own message
  // instead of being treated as empty input.
  EXPECT_EQ(quorvel_flatten_mem(nullptr, 5, &out, &len, nullptr), -1);
  EXPECT_STREQ(quorvel_last_error(), "NULL input buffer");
  EXPECT_EQ(quorvel_flatten_mem("x", 1, nullptr, &len, nullptr), -1);
  EXPECT_STREQ(quorvel_last_error(), "NULL output pointer");
  // Releasing null has to be harmless. There is no result to compare; getting past this line is
  // the check.
  quorvel_free(nullptr);
}

TEST(Options, KeepLinks) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.keep_links = 1;
  Flat f = flatten_with(two_pages(), &opt);
  ASSERT_EQ(f.rc, 0) << f.err;
  // The array is rewritten, not kept whole: widget 10 is gone and link 11 remains. Page 4 has no
  // link, so its /Annots key goes altogether, and square 13 is no longer in the output.
  EXPECT_TRUE(has(body_of(f.out, 3), "/Annots [11 0 R]")) << body_of(f.out, 3);
  EXPECT_TRUE(has(body_of(f.out, 11), "/Subtype /Link"));
  EXPECT_FALSE(has(body_of(f.out, 4), "/Annots"));
  EXPECT_EQ(body_of(f.out, 13), "");
}

TEST(Options, PageSelection) {
  // Pages are chosen by position, not object number: object 3 is page 1 and object 4 is page 2, so
  // "2" flattens object 4 alone. An open range such as "1-" runs to the last page, and blanks and
  // order make no difference. The form goes only when both widgets have been flattened.
  struct Case {
    const char* pages;
    bool page3_flattened, page4_flattened, form_removed;
  } cases[] = {
      {"2", false, true, false},  // field a's widget stays on page 1: the form stays
      {"1", true, false, false}, {"1-2", true, true, true},
      {"1-", true, true, true},  {" 2 , 1 ", true, true, true},
  };
  for (const Case& c : cases) {
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.pages = c.pages;
    Flat f = flatten_with(two_pages(), &opt);
    ASSERT_EQ(f.rc, 0) << c.pages << ": " << f.err;
    EXPECT_EQ(qtest::qpdf_problems(qtest::write_temp(f.out, "sel.pdf")), "") << c.pages;
    std::string p3 = body_of(f.out, 3), p4 = body_of(f.out, 4);
    // A page counts as untouched when its original array is still there word for word; any change
    // to the array counts as flattened.
    EXPECT_EQ(!has(p3, "/Annots [10 0 R 11 0 R]"), c.page3_flattened) << c.pages << p3;
    EXPECT_EQ(!has(p4, "/Annots [12 0 R 13 0 R]"), c.page4_flattened) << c.pages << p4;
    EXPECT_EQ(!has(body_of(f.out, 1), "/AcroForm"), c.form_removed) << c.pages;
    // A widget listed by a kept form stays an object, drawn or not.
    if (!c.form_removed) {
      EXPECT_NE(body_of(f.out, 10), "") << c.pages;
      EXPECT_NE(body_of(f.out, 12), "") << c.pages;
    }
  }
}

// One square listed by both pages: flattened on each page that is
// selected, with the same drawing, and left on the page that is not.
TEST(Options, AnAnnotationListedByTwoPages) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [13 0 R] >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [13 0 R] >>")
      .obj(13, "<< /Type /Annot /Subtype /Square /Rect [10 50 60 70] /C [1 0 0] >>");
  const std::string pdf = b.build("/Root 1 0 R");
  for (const char* pages : {"", "2", "1"}) {
    SCOPED_TRACE(pages);
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.pages = pages;
    Flat f = flatten_with(pdf, &opt);
    ASSERT_EQ(f.rc, 0) << f.err;
    qtest::ParsedOutput p = qtest::parse_output(f.out);
    ASSERT_EQ(p.problems, "");
    // Counts the objects that set the square's red stroke, /C [1 0 0] written with three decimals.
    // An object counts once, so two selected pages must give two separate drawings, not one shared
    // by both.
    int drawn = 0;
    for (const auto& body : p.bodies)
      if (has(body.second, "1.000 0.000 0.000 RG")) drawn++;
    // The empty selection means both pages here, so two drawings are expected; "1" and "2" name
    // one page each and give one.
    const int selected = pages[0] ? 1 : 2;
    EXPECT_EQ(drawn, selected);
    EXPECT_EQ(has(body_of(f.out, 3), "/Annots [13 0 R]"), std::string(pages) == "2");
    EXPECT_EQ(has(body_of(f.out, 4), "/Annots [13 0 R]"), std::string(pages) == "1");
    EXPECT_EQ(body_of(f.out, 13) != "", pages[0] != 0);  // kept while a page lists it
  }
}

TEST(Options, PagesPastTheEndAreWarnings) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  // Page 2 exists and is flattened, so the run succeeds. The range 5-7 lies wholly past the end
  // and gives a single warning naming its first page, not three.
  opt.pages = "2,5-7";
  Flat f = flatten_with(two_pages(), &opt);
  ASSERT_EQ(f.rc, 0) << f.err;
  int32_t count = -1;
  std::string w = quorvel_last_warnings(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(w, "page 5 does not exist: the document has 2 pages\n");
  // The next run starts without warnings.
  flatten_with(two_pages(), nullptr);
  EXPECT_STREQ(quorvel_last_warnings(&count), "");
  EXPECT_EQ(count, 0);
  // One page is one page.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // The record is used again with a new selection. With a one-page document the message must say
  // "1 page", not "1 pages".
  opt.pages = "2";
  f = flatten_with(b.build("/Root 1 0 R"), &opt);
  ASSERT_EQ(f.rc, 0) << f.err;
  EXPECT_STREQ(quorvel_last_warnings(&count), "page 2 does not exist: the document has 1 page\n");
}

TEST(Options, InvalidOptionsAreRefused) {
  // Each row spoils one setting and leaves the others valid, so the message can only come from
  // that setting. The text is compared whole, including the quoted selection.
  struct Case {
    int32_t mode;
    const char* pages;
    uint32_t size;
    const char* message;
  } cases[] = {
      {7, nullptr, sizeof(quorvel_options), "invalid options: unknown mode 7"},
      {QUORVEL_MODE_ALL, "0", sizeof(quorvel_options),
       "invalid options: page selection \"0\": expected a page number from 1 on"},
      {QUORVEL_MODE_ALL, "3-1", sizeof(quorvel_options),
       "invalid options: page selection \"3-1\": a range must run upwards"},
      {QUORVEL_MODE_ALL, "1;2", sizeof(quorvel_options),
       "invalid options: page selection \"1;2\": unexpected \";2\""},
      {QUORVEL_MODE_ALL, nullptr, 2, "invalid options: size 2 is smaller than the first field"},
  };
  for (const Case& c : cases) {
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.mode = c.mode;
    opt.pages = c.pages;
    // Assigned last so that the row's size replaces the one from quorvel_options_init(). A size of
    // 2 cannot even hold the size field itself.
    opt.size = c.size;
    Flat f = flatten_with(two_pages(), &opt);
    EXPECT_EQ(f.rc, -1) << c.message;
    EXPECT_EQ(f.err, c.message);
  }
}

TEST(Options, VersionAndCounts) {
  EXPECT_STREQ(quorvel_version(), QUORVEL_VERSION_STRING);
  std::string in = qtest::write_temp(two_pages(), "count.pdf");
  int32_t fields = -1, annots = -1;
  ASSERT_EQ(quorvel_count(in.c_str(), nullptr, &fields, &annots), 0);
  // The two fields are a and b. The four annotations are both widgets, the link and the square, so
  // links are counted too.
  EXPECT_EQ(fields, 2);
  EXPECT_EQ(annots, 4);
  EXPECT_EQ(quorvel_count("/nonexistent.pdf", nullptr, &fields, &annots), -1);
  EXPECT_STREQ(quorvel_last_error(), "cannot open /nonexistent.pdf: No such file or directory");
  // Still 2 from the call before: a count that fails leaves the caller's number alone, whereas a
  // failed quorvel_flatten_mem() clears its outputs.
  EXPECT_EQ(fields, 2);
}

TEST(Options, EachThreadKeepsItsOwnError) {
  // Many failing calls on two threads at once, each with its own message:
  // a thread never reads the other's.
  std::vector<int> wrong(2, 0);
  // Each thread adds only to its own element of wrong, so no lock is needed. The paths differ by
  // thread number, which makes a message from the other thread show up as a mismatch.
  auto work = [&](int t) {
    std::string path = "/nonexistent/" + std::to_string(t) + ".pdf";
    for (int i = 0; i < 2000; i++) {
      quorvel_field_count(path.c_str());
      if (std::string(quorvel_last_error()) !=
          "cannot open " + path + ": No such file or directory")
        wrong[t]++;
    }
  };
  std::thread a(work, 0), b(work, 1);
  // Both joins must come before the sum: until then the threads may still be writing to wrong,
  // which they hold by reference.
  a.join();
  b.join();
  EXPECT_EQ(wrong[0] + wrong[1], 0);
}

TEST(Options, ThreadsGiveTheSameBytes) {
  // 300 pages, each with its own content, a placed appearance and a drawing:
  // built on several threads, written in page order.
  PdfBuilder b;
  std::string kids;
  // Each page takes four numbers from 10 + 4p on: the page, its content, its stamp and its circle.
  // Page 0 has 10 to 13, page 1 has 14 to 17 and page 299 ends at 1209, clear of the shared
  // objects 1 to 3.
  for (int p = 0; p < 300; p++) kids += std::to_string(10 + 4 * p) + " 0 R ";
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count 300 >>")
      .stream(3, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f");
  for (int p = 0; p < 300; p++) {
    int n = 10 + 4 * p;
    auto ref = [](int k) { return std::to_string(k) + " 0 R"; };
    // All stamps share appearance 3, while the page text differs on every page and the circle's
    // right edge cycles from 50 to 56. Pages built or written out of order would therefore change
    // the bytes.
    b.obj(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + ref(n + 1) +
                 " /Annots [" + ref(n + 2) + " " + ref(n + 3) + "] >>")
        .stream(n + 1, "", "BT /F1 9 Tf 10 10 Td (page " + std::to_string(p) + ") Tj ET", p % 2)
        .obj(n + 2, "<< /Type /Annot /Subtype /Stamp /Rect [10 10 30 30] /AP << /N 3 0 R >> >>")
        .obj(n + 3, "<< /Type /Annot /Subtype /Circle /Rect [40 40 " + std::to_string(50 + p % 7) +
                        " 60] >>");
  }
  std::string pdf = b.build("/Root 1 0 R");
  std::string want;
  // The value 1 must stay first, since that run fills want for the other two to be compared with.
  for (int32_t threads : {1, 4, 0}) {
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.threads = threads;
    Flat f = flatten_with(pdf, &opt);
    ASSERT_EQ(f.rc, 0) << f.err;
    // The outputs are compared as a plain truth value, so a mismatch reports the thread count
    // instead of printing two 300-page files.
    if (threads == 1)
      want = f.out;
    else
      EXPECT_TRUE(f.out == want) << "threads " << threads;
  }
}

}  // namespace
