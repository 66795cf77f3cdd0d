// The check of every output before it is published: outputs broken on
// purpose (through the sink's tamper hook, after the last byte is written
// and before the check reads them) fail with "output check failed: <what>",
// leave the file at the path as it was and no temporary beside it; with the
// check off they are published as they are.
#include "emit/verify.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emit/output_file.h"
#include "quorvel.h"
#include "support/pdf_builder.h"

namespace {

using Tamper = std::function<void(std::string*)>;

// Two pages: the first with content, a text field whose appearance is
// generated from its value and a square with a stored appearance; the
// second with content of its own and nothing to flatten.
std::string two_page_form() {
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R"
           " /Annots [10 0 R 11 0 R] /Resources << /Font << /F1 7 0 R >> >> >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>")
      .stream(5, "", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", true)
      .stream(6, "", "0 0 1 rg 10 10 50 50 re f")
      .obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
      .obj(10,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (hello) /DA (/Helv 10 Tf 0 g)"
           " /Rect [72 600 272 620] /P 3 0 R >>")
      .obj(11, "<< /Type /Annot /Subtype /Square /Rect [300 300 350 350] /AP << /N 12 0 R >> >>")
      .stream(12, " /Type /XObject /Subtype /Form /BBox [0 0 50 50]", "1 0 0 rg 0 0 50 50 re f");
  return b.build("/Root 1 0 R");
}

// Replaces the first `from` of the bytes by `to`, of the same length, so
// that every offset stays where it was.
Tamper replace(const std::string& from, const std::string& to) {
  return [from, to](std::string* bytes) {
    ASSERT_EQ(from.size(), to.size()) << from;
    const size_t at = bytes->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes->replace(at, from.size(), to);
  };
}

// Where the cross-reference table entry of object num starts (a classic
// table of one section from 0).
size_t xref_entry(const std::string& bytes, int num) {
  const size_t x = bytes.rfind("\nxref\n0 ");
  const size_t rows = bytes.find('\n', x + 6) + 1;
  return rows + 20 * static_cast<size_t>(num);
}

// Sets the cross-reference table entry of object num to `entry` (20 bytes).
Tamper set_entry(int num, const std::string& entry) {
  return [num, entry](std::string* bytes) {
    ASSERT_EQ(entry.size(), 20u);
    bytes->replace(xref_entry(*bytes, num), 20, entry);
  };
}

// Several changes, one after the other.
Tamper both(Tamper a, Tamper b) {
  return [a, b](std::string* bytes) {
    a(bytes);
    b(bytes);
  };
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

struct Outcome {
  int32_t rc = -1;
  std::string err;
  std::string out;  // the file at the path afterwards
  std::vector<std::string> dir;
};

// Flattens `pdf` over an existing "old output" file, the output changed by
// `tamper` before the check.
Outcome flatten(const std::string& pdf, const quorvel_options* opt, const Tamper& tamper) {
  static int counter = 0;
  const std::string in = qtest::write_temp(pdf, "verify-in.pdf");
  const std::string dir = qtest::temp_dir() + "/out" + std::to_string(++counter);
  EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string out = dir + "/out.pdf";
  {
    FILE* f = std::fopen(out.c_str(), "w");
    std::fputs("old output", f);
    std::fclose(f);
  }
  quorvel::set_output_tamper(tamper);
  Outcome r;
  r.rc = opt ? quorvel_flatten(in.c_str(), out.c_str(), opt) : quorvel_all(in.c_str(), out.c_str());
  quorvel::set_output_tamper(nullptr);
  r.err = quorvel_last_error();
  r.out = qtest::read_file(out);
  r.dir = names_in(dir);
  return r;
}

quorvel_options options(int32_t compress, int32_t object_streams, int32_t threads = 0) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.compress = compress;
  opt.object_streams = object_streams;
  opt.threads = threads;
  return opt;
}

// A failed check: its message, the old file kept, nothing else left.
void expect_refused(const Outcome& r, const std::string& what) {
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.err, "output check failed: " + what);
  EXPECT_EQ(r.out, "old output");
  EXPECT_EQ(r.dir, std::vector<std::string>{"out.pdf"});
}

// The output changed by `tamper` fails the check with `what`, whether the
// check may read it from its cross-reference data or reads it by the
// loader's scan only: the table's reading is a shortcut that never changes a
// verdict.
void expect_refused_either_way(const std::string& pdf, const quorvel_options* opt,
                               const Tamper& tamper, const std::string& what) {
  for (bool by_table : {true, false}) {
    SCOPED_TRACE(by_table ? "may read by the table" : "reads by the scan");
    quorvel::set_check_by_table(by_table);
    expect_refused(flatten(pdf, opt, tamper), what);
    quorvel::set_check_by_table(true);
  }
}

TEST(Verify, GoodOutputsPassInEveryForm) {
  const std::string pdf = two_page_form();
  for (int form = 0; form < 3; form++) {
    quorvel_options opt = options(form > 0, form > 1);
    const Outcome r = flatten(pdf, &opt, nullptr);
    EXPECT_EQ(r.rc, 0) << form << ": " << r.err;
    EXPECT_EQ(r.out.compare(0, 7, "%PDF-1."), 0) << form;
    EXPECT_EQ(r.dir, std::vector<std::string>{"out.pdf"});
    // The writer's outputs are read from their own tables.
    EXPECT_TRUE(quorvel::last_check_by_table()) << form;
  }
}

// One broken exact output per check (every change keeps each object where
// the table says it is, unless the change is to the table).
TEST(Verify, EachBrokenExactOutputFailsWithItsReason) {
  // The exact output of the form: 1 catalog, 2 page tree, 3 and 4 pages, 5
  // and 6 the input's content streams, 7 its font, 12 the square's stored
  // appearance; 13 page 1's new content, 14 the field's generated Form
  // XObject, 15 the square's, 16 the font and 17 the graphics state of the
  // drawings.
  const std::string pdf = two_page_form();
  quorvel_options opt = options(0, 0);
  const Outcome good = flatten(pdf, &opt, nullptr);
  ASSERT_EQ(good.rc, 0) << good.err;
  // Where the table puts an object, and its entry with another offset,
  // generation or kind.
  auto offset_of = [&](int num) {
    return std::stoll(good.out.substr(xref_entry(good.out, num), 10));
  };
  auto entry = [](long long offset, int gen, char kind) {
    char e[32];
    std::snprintf(e, sizeof e, "%010lld %05d %c \n", offset, gen, kind);
    return std::string(e);
  };
  const long long page = offset_of(3), font = offset_of(7), content = offset_of(5);
  const struct {
    const char* name;
    Tamper tamper;
    std::string what;
  } cases[] = {
      {"a wrong offset", set_entry(3, entry(page + 1, 0, 'n')),
       "object 3 is at offset " + std::to_string(page) + ", the cross-reference table says " +
           std::to_string(page + 1)},
      {"a wrong generation", set_entry(3, entry(page, 1, 'n')),
       "object 3 has generation 0, the cross-reference table says 1"},
      {"a written object listed as free", set_entry(7, entry(font, 0, 'f')),
       "object 7 is written, the cross-reference table lists it as free"},
      {"an entry for an object that is not there", replace("\n7 0 obj\n", "\n7 0 obx\n"),
       "the cross-reference table puts object 7 at offset " + std::to_string(font) +
           ", where it is not"},
      {"a row that is no entry", set_entry(5, entry(content, 0, 'n').replace(11, 5, "0000 ")),
       "the cross-reference entry of object 5 is not 20 bytes of digits"},
      {"a wrong /Size", replace("/Size 18 ", "/Size 19 "),
       "the trailer's /Size is 19, the cross-reference table covers 18 numbers"},
      {"an input object missing",
       both(replace("\n7 0 obj\n", "\n7 0 obx\n"), set_entry(7, "0000000000 65535 f \n")),
       "object 3 refers to object 7 0, which the input holds but the output lacks"},
      {"an added object missing",
       both(replace("\n16 0 obj\n", "\n16 0 obx\n"), set_entry(16, "0000000000 65535 f \n")),
       "object 3 refers to object 16 0, which is not written"},
      {"/Root to a non-catalog", replace("/Root 1 0 R", "/Root 2 0 R"),
       "the trailer's /Root names object 2, which is not a catalog dictionary"},
      {"/Root to nothing", replace("/Root 1 0 R", "/Root 9 0 R"),
       "the trailer's /Root names object 9, which is not written"},
      {"a bad /Count", replace("/Count 2", "/Count 3"),
       "the /Count of page tree node 2 is 3, 2 pages lie below it"},
      {"a page listed twice", replace("/Kids [3 0 R 4 0 R]", "/Kids [3 0 R 3 0 R]"),
       "the page tree's page 2 is object 3, where object 4 was written"},
      {"a kid that is no page", replace("/Kids [3 0 R 4 0 R]", "/Kids [3 0 R 7 0 R]"),
       "page tree node 2 names object 7, which is neither a page nor a page tree node"},
      {"a page without its new content", replace("/Contents 13 0 R", "/Contentz 13 0 R"),
       "page 1 does not show its new content (stream 13)"},
      {"a page without its own content", replace("/Contents 6 0 R", "/Contentz 6 0 R"),
       "page 2 lost its content: 25 bytes in the input, 0 in the output"},
      {"a name missing from the resources", replace("/Fl15 15 0 R", "/Fx15 15 0 R"),
       "page 1 draws with the XObject /Fl15, that its resources do not name"},
      {"a name for no stream", replace("/Fl15 15 0 R", "/Fl15 16 0 R"),
       "page 1 draws with the XObject /Fl15, whose object is not a stream"},
      {"a font missing from a Form XObject", replace("/Helv 16 0 R", "/Helx 16 0 R"),
       "Form XObject 14 draws with the Font /Helv, that its resources do not name"},
      {"an object written twice", replace("\n17 0 obj\n", "\n16 0 obj\n"),
       "object 16 is written twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused_either_way(pdf, &opt, c.tamper, c.what);
  }
  // startxref one byte before the table.
  const size_t sx = good.out.rfind("startxref ") + 10;
  const std::string at = good.out.substr(sx, good.out.find('\n', sx) - sx);
  const std::string before = std::to_string(std::stoll(at) - 1);
  ASSERT_EQ(before.size(), at.size());
  expect_refused_either_way(pdf, &opt, replace("startxref " + at, "startxref " + before),
                            "startxref does not point at a cross-reference table or stream");
}

// Outputs whose table reading proves nothing are read by the loader's scan,
// which decides, and what the one pass over a dictionary does not read as
// the scan does is read by the scan's rules: here all are fine, as PDF
// readers and the loader read them.
TEST(Verify, WhatTheTableCannotProveIsReadByTheScan) {
  const std::string pdf = two_page_form();
  quorvel_options opt = options(0, 0);
  const struct {
    const char* name;
    Tamper tamper;
    bool by_table;
  } cases[] = {
      // A header inside stream data, which the loader passes over.
      {"a header in stream data", replace("0 0 1 rg 10 10 50 50 re f", "0 0 1 rg 10 0 obj 50 re f"),
       false},
      // An object without "endobj": it ends where the next one starts.
      {"an object without its end", replace(">>\n\nendobj\n3 0 obj", ">>\n\nendobx\n3 0 obj"),
       false},
      // A comment in a dictionary, which names no object.
      {"a reference in a comment",
       replace("/Type1 /BaseFont /Helvetica >>", "/Type1 %99 0 R\n/BaseFont /H >>"), true},
      // Text in a string that a scan reads as a header, numbered beyond
      // any object the writer makes: no object, and no table of the check
      // is sized by it (a byte per number up to 99,999,999).
      {"a header numbered past the writer's in a string",
       replace("/Type1 /BaseFont /Helvetica >>", "/Type1 /X (\n99999999 0 obj) >>"), false},
      // A header the table does not place, in a string of another object:
      // no object for the loader, nor for readers, but the search for headers
      // that proves the table's reading finds it.
      {"a header inside a string",
       replace("/BaseFont /Helvetica >>\n\nendobj", "/BaseFont (1 0 obj)  >>\n\nendobj"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = flatten(pdf, &opt, c.tamper);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(quorvel::last_check_by_table(), c.by_table);
  }
}

// Compact output: a content stream that does not decode, and a reference
// to a number past every written one that the renumbering did not make.
TEST(Verify, BrokenCompactOutputsFail) {
  const std::string pdf = two_page_form();
  quorvel_options opt = options(1, 0);
  const Outcome good = flatten(pdf, &opt, nullptr);
  ASSERT_EQ(good.rc, 0) << good.err;
  // Page 1 is object 3; its /Contents names its new stream.
  const size_t page = good.out.find("\n3 0 obj\n");
  const size_t contents = good.out.find("/Contents ", page);
  ASSERT_NE(contents, std::string::npos);
  const int stream = std::atoi(good.out.c_str() + contents + 10);
  const std::string header = "\n" + std::to_string(stream) + " 0 obj\n";
  const size_t data = good.out.find("stream\n", good.out.find(header)) + 7;
  const Tamper no_zlib = [data](std::string* bytes) { (*bytes)[data] = '\0'; };
  expect_refused_either_way(
      pdf, &opt, no_zlib,
      "the new content stream " + std::to_string(stream) + " of page 1 does not decode");
  // Every reference must name a written object (here the font of page 1).
  const size_t font = good.out.find("/F1 ", page);
  ASSERT_NE(font, std::string::npos);
  const int num = std::atoi(good.out.c_str() + font + 4);
  const std::string ref = "/F1 " + std::to_string(num) + " 0 R";
  const std::string bad = "/F1 " + std::to_string(num) + " 1 R";
  expect_refused_either_way(
      pdf, &opt, replace(ref, bad),
      "object 3 refers to object " + std::to_string(num) + " 1, which is not written");
}

// The cross-reference stream of an output with object streams, decoded,
// changed by `change` (its rows: type, field 2, field 3 of /W widths) and
// written back without a predictor; it is the last object, so nothing
// else moves.
Tamper change_xref_stream(std::function<void(std::vector<std::vector<uint64_t>>*)> change) {
  return [change](std::string* bytes) {
    const size_t obj = bytes->rfind("<< /Type /XRef");
    const size_t dict_end = bytes->find(">>\nstream\n", obj);
    ASSERT_NE(dict_end, std::string::npos);
    std::string dict = bytes->substr(obj, dict_end + 2 - obj);
    const size_t data = dict_end + 10;
    const size_t data_end = bytes->find("\nendstream", data);
    std::vector<unsigned char> raw(1 << 22);
    uLongf raw_len = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(bytes->data() + data),
                         data_end - data),
              Z_OK);
    int w[3];
    ASSERT_EQ(std::sscanf(dict.c_str() + dict.find("/W ["), "/W [%d %d %d]", &w[0], &w[1], &w[2]),
              3);
    const size_t cols = static_cast<size_t>(w[0] + w[1] + w[2]);
    // Rows of the PNG Up predictor: a type byte, then the difference to the
    // row above.
    std::vector<std::vector<uint64_t>> rows;
    std::vector<unsigned char> prev(cols, 0);
    for (size_t at = 0; at + cols + 1 <= raw_len; at += cols + 1) {
      std::vector<unsigned char> row(cols);
      for (size_t k = 0; k < cols; k++)
        row[k] = static_cast<unsigned char>(raw[at + 1 + k] + prev[k]);
      prev = row;
      std::vector<uint64_t> fields(3, 0);
      size_t k = 0;
      for (int f = 0; f < 3; f++)
        for (int b = 0; b < w[f]; b++) fields[f] = (fields[f] << 8) | row[k++];
      rows.push_back(fields);
    }
    change(&rows);
    std::string plain;
    for (const auto& fields : rows)
      for (int f = 0; f < 3; f++)
        for (int b = w[f] - 1; b >= 0; b--)
          plain.push_back(static_cast<char>((fields[f] >> (8 * b)) & 0xFF));
    const std::string packed = qtest::zlib_compress(plain);
    const size_t parms = dict.find(" /DecodeParms << ");
    dict.erase(parms, dict.find(">>", parms) + 2 - parms);
    const size_t len = dict.find("/Length ");
    dict = dict.substr(0, len) + "/Length " + std::to_string(packed.size()) + " >>";
    bytes->replace(obj, data_end - obj, dict + "\nstream\n" + packed);
  };
}

TEST(Verify, BrokenCrossReferenceStreamsFail) {
  const std::string pdf = two_page_form();
  quorvel_options opt = options(1, 1);
  const Outcome good = flatten(pdf, &opt, nullptr);
  ASSERT_EQ(good.rc, 0) << good.err;
  // The catalog, object 1, is the first member of an object stream: named
  // at the wrong index, it is not where the entry says.
  uint64_t stream = 0;
  Tamper wrong_index = change_xref_stream([&](std::vector<std::vector<uint64_t>>* rows) {
    ASSERT_EQ((*rows)[1][0], 2u);
    stream = (*rows)[1][1];
    (*rows)[1][2] += 1;
  });
  // An object at an offset: the stream's own entry, the last one.
  uint64_t offset = 0;
  size_t self = 0;
  Tamper wrong_offset = change_xref_stream([&](std::vector<std::vector<uint64_t>>* rows) {
    self = rows->size() - 1;
    ASSERT_EQ(rows->back()[0], 1u);
    offset = rows->back()[1];
    rows->back()[1] += 1;
  });
  for (bool by_table : {true, false}) {
    SCOPED_TRACE(by_table ? "may read by the table" : "reads by the scan");
    quorvel::set_check_by_table(by_table);
    Outcome r = flatten(pdf, &opt, wrong_index);
    expect_refused(r, "the cross-reference stream puts object 1 in object stream " +
                          std::to_string(stream) + " at 1, where it is not");
    r = flatten(pdf, &opt, wrong_offset);
    expect_refused(r, "object " + std::to_string(self) + " is at offset " + std::to_string(offset) +
                          ", the cross-reference stream says " + std::to_string(offset + 1));
    quorvel::set_check_by_table(true);
  }
}

// The check is on by default, also for the plain calls and in memory, is
// off with verify = 0, and on for a record too short to hold the field.
TEST(Verify, OnByDefaultOffWhenAsked) {
  const std::string pdf = two_page_form();
  const Tamper bad_root = replace("/Root 1 0 R", "/Root 2 0 R");
  const std::string what =
      "output check failed: the trailer's /Root names object 2, which is not a catalog dictionary";

  quorvel_options opt;
  quorvel_options_init(&opt);
  EXPECT_EQ(opt.verify, 1);
  expect_refused(flatten(pdf, nullptr, bad_root), what.substr(21));

  quorvel_options old = opt;
  old.verify = 0;
  old.size = static_cast<uint32_t>(offsetof(quorvel_options, verify));
  expect_refused(flatten(pdf, &old, bad_root), what.substr(21));

  quorvel_options off = opt;
  off.verify = 0;
  const Outcome published = flatten(pdf, &off, bad_root);
  EXPECT_EQ(published.rc, 0) << published.err;
  EXPECT_NE(published.out.find("/Root 2 0 R"), std::string::npos);

  // In memory: the bytes are checked before they are handed out.
  quorvel::set_output_tamper(bad_root);
  void* out = reinterpret_cast<void*>(1);
  size_t len = 5;
  EXPECT_EQ(quorvel_flatten_mem(pdf.data(), pdf.size(), &out, &len, nullptr), -1);
  EXPECT_EQ(quorvel_last_error(), what);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(quorvel_flatten_mem(pdf.data(), pdf.size(), &out, &len, &off), 0);
  quorvel::set_output_tamper(nullptr);
  EXPECT_NE(std::string(static_cast<char*>(out), len).find("/Root 2 0 R"), std::string::npos);
  quorvel_free(out);
}

// A pipe cannot be read back: its output is held until it has passed the
// check, so that a reader gets a checked file or nothing.
TEST(Verify, APipeGetsNothingWhenTheCheckFails) {
  const std::string dir = qtest::temp_dir() + "/fifo";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string fifo = dir + "/out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string in = qtest::write_temp(two_page_form(), "fifo-in.pdf");
  for (bool tampered : {true, false}) {
    std::string got;
    std::thread reader([&] { got = qtest::read_file(fifo); });
    if (tampered) quorvel::set_output_tamper(replace("/Count 2", "/Count 3"));
    const int32_t rc = quorvel_all(in.c_str(), fifo.c_str());
    const std::string err = quorvel_last_error();
    quorvel::set_output_tamper(nullptr);
    reader.join();
    if (tampered) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(err,
                "output check failed: the /Count of page tree node 2 is 3, 2 pages lie below it");
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(rc, 0) << err;
      EXPECT_EQ(got.compare(0, 8, "%PDF-1.4"), 0);
    }
  }
}

// A document large enough to be read back in several pieces, on one thread
// and on several: the same verdict and message.
TEST(Verify, PiecesAndThreadsGiveOneVerdict) {
  qtest::PdfBuilder b;
  const int pages = 600;
  std::string kids;
  for (int i = 0; i < pages; i++) kids += std::to_string(10 + 3 * i) + " 0 R ";
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  const std::string text(8000, 'x');
  for (int i = 0; i < pages; i++) {
    const int page = 10 + 3 * i;
    b.obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                    std::to_string(page + 1) + " 0 R /Annots [" + std::to_string(page + 2) +
                    " 0 R] >>")
        .stream(page + 1, "", "BT /F1 1 Tf (" + text + ") Tj ET")
        .obj(page + 2, "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>");
  }
  const std::string pdf = b.build("/Root 1 0 R");
  // The last page's annotation becomes a drawing on it: its page object is
  // rewritten, and its /Count is the tree's.
  const std::string count = "/Count " + std::to_string(pages);
  const std::string wrong = "/Count " + std::to_string(pages + 1);
  for (int32_t threads : {1, 4, 0}) {
    quorvel_options opt = options(0, 0, threads);
    const Outcome good = flatten(pdf, &opt, nullptr);
    ASSERT_EQ(good.rc, 0) << threads << ": " << good.err;
    EXPECT_TRUE(quorvel::last_check_by_table());
    // (Large enough for the check to read it on several threads when it may.)
    ASSERT_GT(good.out.size(), size_t{8} << 20);
    expect_refused_either_way(pdf, &opt, replace(count, wrong),
                              "the /Count of page tree node 2 is " + std::to_string(pages + 1) +
                                  ", " + std::to_string(pages) + " pages lie below it");
    // The last page's header, far into the file.
    const int last = 10 + 3 * (pages - 1);
    const size_t at = good.out.find("\n" + std::to_string(last) + " 0 obj\n");
    ASSERT_NE(at, std::string::npos);
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at + 2);
    expect_refused_either_way(pdf, &opt, set_entry(last, entry),
                              "object " + std::to_string(last) + " is at offset " +
                                  std::to_string(at + 1) + ", the cross-reference table says " +
                                  std::to_string(at + 2));
  }
}

// Outputs damaged at random places (bytes changed, keywords and delimiters
// written over what was there) get the same verdict and message whether the
// check may read them from their tables or reads them by the loader's scan
// only. The damage is the same on every run.
TEST(Verify, RandomDamageGetsOneVerdictEitherWay) {
  static const char* const kWords[] = {
      " obj",      "endobj",      " 0 obj",   "stream", "endstream",    "<<",      ">>",
      "(",         ")",           "%",        " 0 R",   "/Length 5",    "/ObjStm", "\n",
      "(1 0 obj)", "\n7 0 obj\n", "% 99 0 R", "% (",    "/Length 9 0 R"};
  const std::string pdf = two_page_form();
  int by_table = 0;
  for (int form = 0; form < 3; form++) {
    quorvel_options opt = options(form > 0, form > 1);
    for (unsigned seed = 1; seed <= 300; seed++) {
      const Tamper damage = [seed, form](std::string* bytes) {
        uint32_t s = seed * 2654435761u + static_cast<uint32_t>(form);
        auto next = [&s] {
          s = s * 1103515245u + 12345u;
          return s >> 8;
        };
        for (uint32_t m = 0, count = 1 + next() % 3; m < count && !bytes->empty(); m++) {
          const size_t at = next() % bytes->size();
          const uint32_t kind = next() % 3;
          if (kind == 0) {
            (*bytes)[at] = static_cast<char>(next());
          } else if (kind == 1) {
            (*bytes)[at] = " \n<>()/%Rjbo0123456789"[next() % 22];
          } else {
            const std::string w = kWords[next() % (sizeof kWords / sizeof kWords[0])];
            bytes->replace(at, std::min(w.size(), bytes->size() - at), w, 0,
                           std::min(w.size(), bytes->size() - at));
          }
        }
      };
      SCOPED_TRACE("form " + std::to_string(form) + ", damage " + std::to_string(seed));
      const Outcome read_by_table = flatten(pdf, &opt, damage);
      by_table += quorvel::last_check_by_table();
      quorvel::set_check_by_table(false);
      const Outcome read_by_scan = flatten(pdf, &opt, damage);
      quorvel::set_check_by_table(true);
      EXPECT_EQ(read_by_table.rc, read_by_scan.rc);
      // (A failure before the check names the run's own temporary input.)
      if (read_by_table.err.rfind("output check failed", 0) == 0 ||
          read_by_scan.err.rfind("output check failed", 0) == 0) {
        EXPECT_EQ(read_by_table.err, read_by_scan.err);
      }
      EXPECT_EQ(read_by_table.out, read_by_scan.out);
    }
  }
  // Much of the damage leaves the table's reading provable.
  EXPECT_GT(by_table, 50);
}

// Damaged and hostile inputs (found by the flatten fuzz target, which stops
// on a failed check) whose outputs the check once refused: each is now
// written soundly, or refused with a reason of its own, in every mode and
// every kind of output. A failed check is safe, but it means the writer
// made an output it should not have.
TEST(Verify, DamagedInputsAreWrittenSoundOrRefused) {
  const std::string square =
      "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /AP << /N 8 0 R >> >>";
  const std::string square_ap =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Length 23 >>"
      "\nstream\n1 0 0 rg 0 0 50 50 re f\nendstream";
  auto page_with = [&](const std::string& page_extra, const std::string& catalog_extra,
                       const std::string& more) {
    qtest::OnePage page;
    page.page_extra = page_extra;
    page.catalog_extra = catalog_extra;
    qtest::PdfBuilder b = qtest::one_page_builder(page);
    b.raw(more);
    return b.build("/Root 1 0 R");
  };
  auto tree = [](const std::string& catalog, const std::string& node, const std::string& more,
                 const std::string& page_extra = "") {
    qtest::PdfBuilder b;
    b.obj(1, catalog)
        .obj(2, node)
        .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99]" + page_extra + " >>");
    b.raw(more);
    return b.build("/Root 1 0 R");
  };
  const std::string no_tree = "input: the document catalog names no page tree: ";
  auto tree_broken_at = [](int node) {
    return "input: could not resolve the page tree (obj " + std::to_string(node) +
           " is not a /Pages or /Page object, or tree is broken)";
  };
  const std::string broken_tree = tree_broken_at(3), node_2_broken = tree_broken_at(2);
  struct Case {
    const char* what;
    std::string pdf;
    std::string refusal;  // "": written; else the message (the path follows when it ends in ": ")
  };
  const Case cases[] = {
      // The check was too strict.
      {"an annotation numbered past every object", page_with(" /Annots [999 0 R]", "", ""), ""},
      {"a catalog whose /Type is misspelt",
       tree("<< /Type /CataloG /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""),
       ""},
      {"a name spelt with digits before a number and an R",
       page_with(" /Annots [4 0 R]", "",
                 "4 0 obj\n<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /X << /2 9 R >> >>\n"
                 "endobj\n"),
       ""},
      {"a reference to object 0 after a string that does not close",
       page_with("", " /X 5 0 R", "5 0 obj\n<stream\n0 0 R\nendobj\n"), ""},
      // The loader read objects differently from its reading of the output.
      {"a dictionary that swallows the next object's header",
       page_with(" /Annots [4 0 R]", "",
                 "4 0 obj\n<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /X\n5 0 obj\n<< /A 1 >> "
                 ">>\nendobj\n"),
       ""},
      {"a header in a stream's dictionary",
       page_with(" /Contents 6 0 R", "",
                 "6 0 obj\n<< /Length 11 /X 7 0 obj >>\nstream\n0 0 9 9 re f\nendstream\n"
                 "endobj\n"),
       ""},
      {"a stream spelt in a content stream",
       page_with(" /Contents 6 0 R /Annots [7 0 R]", "",
                 "6 0 obj\n<< /Length 38 >>\nstream\n0 0 9 9 re f 9 0 obj << >> stream \n"
                 "endstream\nendobj\n7 0 obj\n" +
                     square + "\nendobj\n8 0 obj\n" + square_ap + "\nendobj\n"),
       ""},
      {"a header spelt in a string",
       page_with(" /Annots [9 0 R]", " /X 5 0 R",
                 "5 0 obj\n<< /T (9 0 obj << /Subtype /Square /Rect [0 0 9 9] >>) >>\nendobj\n"),
       ""},
      // The writer wrote what the reading did not mean.
      {"a content reference with the R against the generation",
       page_with(" /Contents 6 0R", "",
                 "6 0 obj\n<< /Length 12 >>\nstream\n0 0 9 9 re f\nendstream\nendobj\n"),
       ""},
      {"a content reference without its generation",
       page_with(" /Contents 6 R", "",
                 "6 0 obj\n<< /Length 12 >>\nstream\n0 0 9 9 re f\nendstream\nendobj\n"),
       ""},
      {"a content reference whose R is glued to the next key",
       page_with(" /Contents 6 0 R-X 1", "",
                 "6 0 obj\n<< /Length 12 >>\nstream\n0 0 9 9 re f\nendstream\nendobj\n"),
       ""},
      {"a stream /Length that runs into its dictionary's close",
       page_with(" /Contents 6 0 R", "",
                 "6 0 obj\n<< /Length <4\n>>\nstream\n0 0 9 9 re f\nendstream\nendobj\n"),
       ""},
      {"a damaged page one of whose content objects is missing",
       page_with(" /Contents [9 0 R 6 0 R] /Bad << >", "",
                 "6 0 obj\n<< /Length 12 >>\nstream\n0 0 9 9 re f\nendstream\nendobj\n"),
       ""},
      {"resources that the file does not have",
       page_with(" /Resources 9 0 R /Annots [7 0 R]", "",
                 "7 0 obj\n" + square + "\nendobj\n8 0 obj\n" + square_ap + "\nendobj\n"),
       ""},
      // (As the fuzz target found it.)
      {"an appearance whose /Resources is a string spelling \"<<\"",
       "5 0 obj<</AP<<<</ 15R>>>>/FT/Rect[0 7 1 0]>>8 0 obj<</Annots[5]/[]/Type/Page>>1 0 obj<</ "
       "R/Pages 2 0R/Type/Catalog>>2 0 obj<</ 1/Kids[8 0R]/Type/Pages>>15 0 obj</Resources<t<<>",
       ""},
      {"a page tree node whose /Resources names its page",
       tree("<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 3 0 R >>",
            "7 0 obj\n<< /Type /Annot /Subtype /Circle /Rect [10 10 60 60] >>\nendobj\n",
            " /Annots [7 0 R]"),
       ""},
      {"a form font that is a stream",
       page_with(
           " /Annots [4 0 R]",
           " /AcroForm << /Fields [4 0 R] /NeedAppearances true /DR << /Font << /F2 8 0 R "
           ">> >> >>",
           "4 0 obj\n<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (x) /DA (/F2 10 Tf 0 "
           "g) /Rect [10 10 90 30] >>\nendobj\n8 0 obj\n<< /Length 0 >>\nstream\n\nendstream\n"
           "endobj\n"),
       ""},
      // Page trees no reader finds pages in.
      {"a catalog without a page tree", tree("<< /Type /Catalog >>", "<< /A 1 >>", ""), no_tree},
      {"a catalog whose /Pages is a number",
       tree("<< /Type /Catalog /Pages 2 >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""),
       no_tree},
      {"a catalog whose /Pages follows a string that does not close",
       tree("<< /Lang (en /Pages 2 0 R /Type /Catalog >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""),
       no_tree},
      {"a catalog whose /Pages has its R glued to the next key",
       tree("<< /Pages 2 0 R\x8a /Type /Catalog >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            ""),
       no_tree},
      {"a catalog whose /Pages names a page",
       tree("<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""),
       broken_tree},
      {"a page tree node whose /Count lost its value",
       tree("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count >>", ""),
       node_2_broken},
      {"a page tree node whose /Count key is spelt on",
       tree("<< /Type /Catalog /Pages 2 0 R >>", "<< /Count!1 /Kids [3 0 R] /Type /Pages >>", ""),
       node_2_broken},
      {"a kid whose R is glued to the next kid",
       tree("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R$3 0 R] /Count 2 >>",
            ""),
       node_2_broken},
      {"a kid that is no reference",
       tree("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3] /Count 2 >>", ""),
       node_2_broken},
  };
  for (const Case& c : cases) {
    const std::string in = qtest::write_temp(c.pdf, "damaged.pdf");
    const std::string out = in + ".out.pdf";
    for (int32_t mode : {QUORVEL_MODE_FORMS, QUORVEL_MODE_ANNOTATIONS, QUORVEL_MODE_ALL}) {
      for (int form = 0; form < 3; form++) {
        SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode) + ", form " +
                     std::to_string(form));
        quorvel_options opt = options(form > 0, form > 1, 1);
        opt.mode = mode;
        const int32_t rc = quorvel_flatten(in.c_str(), out.c_str(), &opt);
        const std::string err = quorvel_last_error();
        if (c.refusal.empty()) {
          EXPECT_EQ(rc, 0) << err;
        } else {
          EXPECT_EQ(rc, -1);
          const bool with_path = c.refusal.compare(c.refusal.size() - 2, 2, ": ") == 0;
          EXPECT_EQ(err, with_path ? c.refusal + in : c.refusal);
        }
        unlink(out.c_str());
      }
    }
  }
}

}  // namespace
