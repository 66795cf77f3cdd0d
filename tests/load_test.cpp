// The loader: file reading, trailer information, the object index built by
// scanning, object streams, and the page tree.
#include "doc/load.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/count.h"
#include "support/load_support.h"
#include "support/pdf_builder.h"
#include "syntax/error.h"
#include "syntax/warn.h"

namespace {

using qtest::LoadedDoc;
using qtest::PdfBuilder;
using Members = std::vector<std::pair<int64_t, std::string>>;
using Nums = std::vector<int64_t>;

const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* kPages1 = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char* kPage = "<< /Type /Page /Parent 2 0 R >>";

// The three objects of a one-page document.
PdfBuilder one_page() {
  PdfBuilder b;
  b.obj(1, kCatalog).obj(2, kPages1).obj(3, kPage);
  return b;
}

// ---------------------------------------------------------------------------
// File reading
// ---------------------------------------------------------------------------

TEST(DocLoad, PathFailuresHaveTheirMessages) {
  quorvel::doc d{};
  EXPECT_EQ(quorvel::doc_load(nullptr, &d), -1);
  EXPECT_STREQ(quorvel::g_err, "NULL path argument");
  quorvel::doc_free(&d);

  std::string missing = qtest::temp_dir() + "/no-such-file.pdf";
  EXPECT_EQ(quorvel::doc_load(missing.c_str(), &d), -1);
  EXPECT_EQ(std::string(quorvel::g_err), "cannot open " + missing + ": No such file or directory");
  quorvel::doc_free(&d);

  std::string empty = qtest::write_temp("", "empty.pdf");
  EXPECT_EQ(quorvel::doc_load(empty.c_str(), &d), -1);
  EXPECT_EQ(std::string(quorvel::g_err), "empty input file: " + empty);
  EXPECT_EQ(d.data, nullptr);
  quorvel::doc_free(&d);

  // A directory says so, instead of trying to read it.
  std::string dir = qtest::temp_dir();
  EXPECT_EQ(quorvel::doc_load(dir.c_str(), &d), -1);
  EXPECT_EQ(std::string(quorvel::g_err), "input is a directory: " + dir);
  quorvel::doc_free(&d);

  // A device that delivers nothing is empty.
  EXPECT_EQ(quorvel::doc_load("/dev/null", &d), -1);
  EXPECT_STREQ(quorvel::g_err, "empty input file: /dev/null");
  quorvel::doc_free(&d);
}

// A failure that comes from the system carries the system's reason in the
// library's message, "<message>: <strerror text>", for every caller.
TEST(DocLoad, SystemFailuresSayWhy) {
  const std::string missing = qtest::temp_dir() + "/missing.pdf";
  const std::string long_name = qtest::temp_dir() + "/" + std::string(252, 'n') + ".pdf";
  const std::string dir = qtest::temp_dir();
  struct reason_case {
    std::string what;
    std::string path;
    std::string message;  // the whole last-error text expected
  };
  std::vector<reason_case> cases = {
      {"a missing file", missing, "cannot open " + missing + ": No such file or directory"},
      {"a name of 256 bytes", long_name, "cannot open " + long_name + ": File name too long"},
      // The library finds this itself; its message stays as it was.
      {"a directory", dir, "input is a directory: " + dir},
  };
  // A file without read permission; root reads any file whose mode forbids
  // it, and a procfs file it may only write is the unreadable file then.
  std::string unreadable = qtest::write_temp("%PDF-1.4\n", "secret.pdf");
  if (geteuid() == 0)
    unreadable = "/proc/sys/vm/drop_caches";
  else
    chmod(unreadable.c_str(), 0);
  int fd = open(unreadable.c_str(), O_RDONLY);
  if (fd < 0 && errno == EACCES)
    cases.push_back({"a file without read permission", unreadable,
                     "cannot open " + unreadable + ": Permission denied"});
  if (fd >= 0) close(fd);
  // A device that opens but cannot be read (a tun device not yet attached
  // to an interface fails every read): the reason is the one a read gives.
  const char* const unreadable_device = "/dev/net/tun";
  fd = open(unreadable_device, O_RDONLY | O_NONBLOCK);
  if (fd >= 0) {
    char byte;
    if (read(fd, &byte, 1) < 0 && errno != EAGAIN)
      cases.push_back(
          {"a device whose reads fail", unreadable_device,
           std::string("read error on ") + unreadable_device + ": " + std::strerror(errno)});
    close(fd);
  }
  // A sysfs file claims a size of a page and holds less: it ends before
  // the size it had when it was opened, as a file cut while it is read.
  const char* const short_file = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat st;
  if (stat(short_file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      qtest::read_file(short_file).size() < static_cast<size_t>(st.st_size))
    cases.push_back({"a file shorter than its size", short_file,
                     std::string("read error on ") + short_file + ": the file ended before its " +
                         std::to_string(st.st_size) + " bytes were read"});
  for (const reason_case& c : cases) {
    quorvel::doc d{};
    EXPECT_EQ(quorvel::doc_load(c.path.c_str(), &d), -1) << c.what;
    EXPECT_EQ(std::string(quorvel::g_err), c.message) << c.what;
    quorvel::doc_free(&d);
  }
}

TEST(DocLoad, AFifoIsReadToItsEnd) {
  // A file that arrives through a FIFO, in small pieces: read whole.
  std::string fifo = qtest::temp_dir() + "/in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string pdf = qtest::simple_pdf();
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    for (size_t i = 0; i < pdf.size(); i += 7)
      if (::write(fd, pdf.data() + i, std::min<size_t>(7, pdf.size() - i)) < 0) break;
    ::close(fd);
  });
  quorvel::doc d{};
  int rc = quorvel::doc_load(fifo.c_str(), &d);
  writer.join();
  EXPECT_EQ(rc, 0) << quorvel::g_err;
  EXPECT_EQ(d.size, static_cast<int64_t>(pdf.size()));
  EXPECT_EQ(d.pages.count, 1u);
  quorvel::doc_free(&d);
}

TEST(DocLoad, LoadsAFileFromItsPath) {
  std::string path = qtest::write_temp(one_page().build("/Root 1 0 R /Info 3 0 R"));
  quorvel::doc d{};
  ASSERT_EQ(quorvel::doc_load(path.c_str(), &d), 0) << quorvel::g_err;
  EXPECT_EQ(d.root_obj, 1);
  EXPECT_EQ(d.info_obj, 3);
  EXPECT_EQ(d.max_obj, 3);
  ASSERT_EQ(d.pages.count, 1u);
  EXPECT_EQ(d.pages.items[0].page_num, 3);
  quorvel::doc_free(&d);
}

// ---------------------------------------------------------------------------
// Trailer information
// ---------------------------------------------------------------------------

TEST(Trailer, TheLastTrailerWithARootDecides) {
  // An incremental update: a second catalog (5) with its own table and
  // trailer. Whichever table startxref names, every trailer after it is read.
  PdfBuilder b = one_page();
  std::string first = b.build("/Root 1 0 R");
  int64_t first_xref = static_cast<int64_t>(first.find("xref\n0 "));
  b.obj(5, "<< /Type /Catalog /Pages 6 0 R >>")
      .obj(6, "<< /Type /Pages /Kids [7 0 R] >>")
      .obj(7, "<< /Type /Page >>");
  std::string both = b.build("/Root 5 0 R /Prev " + std::to_string(first_xref));
  LoadedDoc ld(both);
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.d.root_obj, 5);
  EXPECT_EQ(ld.page_nums(), Nums{7});

  // Point startxref at the first table: both trailers still follow it.
  std::string at_first = both.substr(0, both.rfind("startxref")) + "startxref\n" +
                         std::to_string(first_xref) + "\n%%EOF\n";
  LoadedDoc ld2(at_first);
  ASSERT_EQ(ld2.rc, 0) << ld2.error;
  EXPECT_EQ(ld2.d.root_obj, 5);
}

TEST(Trailer, ALaterTrailerWithoutRootKeepsTheEarlierOne) {
  PdfBuilder b = one_page();
  std::string f = b.build("/Root 1 0 R");
  f += "trailer\n<< /Size 4 >>\nstartxref\n0\n%%EOF\n";
  // The last startxref (0) is not a table: no trailer information at all.
  LoadedDoc none(f);
  ASSERT_EQ(none.rc, 0) << none.error;
  EXPECT_EQ(none.d.trailer_root, -1);

  std::string g = b.bytes();
  int64_t xref = static_cast<int64_t>(g.find("xref\n0 "));
  g = g.substr(0, g.rfind("startxref"));
  g += "trailer\n<< /Size 4 /Root null >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  LoadedDoc ld(g);
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.d.trailer_root, 1);
}

TEST(Trailer, EachTrailerReadsItsOwnWindow) {
  // Three trailers before one "startxref": each window runs from its own
  // dictionary to that keyword, so the first sees every key after it.
  PdfBuilder b = one_page();
  b.obj(5, "<< /Type /Catalog /Pages 2 0 R >>").obj(8, "<< >>").obj(9, "<< >>");
  std::string f = b.bytes();
  int64_t xref = static_cast<int64_t>(f.size());
  f += "xref\n0 1\n0000000000 65535 f \n";
  f += "trailer\n<< /Info 8 0 R >>\n";
  f += "trailer\n<< /Info 9 0 R >>\n";
  f += "trailer\n<< /Root 5 0 R >>\n";
  f += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  LoadedDoc ld(f);
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.d.trailer_root, 5);
  EXPECT_EQ(ld.d.trailer_info, 9);
}

TEST(Trailer, ValuesAreReadFromTheSecondByteAfterTheKey) {
  PdfBuilder b;
  b.obj(3, "<< /Type /Catalog /Pages 4 0 R >>").obj(4, "<< /Type /Pages /Kids [] >>");
  LoadedDoc ld(b.build("/Root[3 0 R] /Info[4 0 R]"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.d.trailer_root, 3);
  EXPECT_EQ(ld.d.trailer_info, 4);
  EXPECT_EQ(ld.d.info_obj, 4);
}

TEST(Trailer, UnusableStartxrefFallsBackToTheCatalogSearch) {
  // Catalog 4 comes after a page object 1 in the file, so the fallback, not
  // object 1, must find it.
  for (const std::string& target : {std::string("999999"), std::string("0")}) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Page /Parent 2 0 R >>")
        .obj(2, "<< /Type /Pages /Kids [1 0 R] >>")
        .obj(4, "<< /Type /Catalog /Pages 2 0 R >>");
    LoadedDoc ld(b.build_without_xref("/Root 1 0 R", std::stoll(target)));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    EXPECT_EQ(ld.d.trailer_root, -1) << target;
    EXPECT_EQ(ld.d.root_obj, 4) << target;
    EXPECT_EQ(ld.page_nums(), Nums{1});
  }
}

// A file whose sections are cross-reference streams: `sections` are written
// newest last and chained by /Prev; startxref names the last one.
std::string xref_stream_file(const std::vector<std::string>& entries, bool chain = true) {
  PdfBuilder b = one_page();
  b.obj(5, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(8, "<< /Title (old) >>").obj(9, "<< /Title (new) >>");
  std::string out = b.bytes();
  int64_t prev = -1;
  int64_t num = 100;
  for (const std::string& e : entries) {
    int64_t at = static_cast<int64_t>(out.size());
    std::string d = e;
    if (chain && prev >= 0) d += " /Prev " + std::to_string(prev);
    out += qtest::xref_stream_section(num++, d);
    prev = at;
  }
  out += "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
  return out;
}

TEST(Trailer, CrossReferenceStreamsGiveTheNewestRootAndInfo) {
  LoadedDoc ld(xref_stream_file({"/Root 1 0 R /Info 8 0 R", "/Root 5 0 R /Info 9 0 R"}));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.d.root_obj, 5);
  // Document information lives in cross-reference stream dictionaries in
  // files written that way; it is read by the same rule as /Root.
  EXPECT_EQ(ld.d.trailer_info, 9);
  EXPECT_EQ(ld.d.info_obj, 9);

  // An older section supplies what the newest lacks.
  LoadedDoc older(xref_stream_file({"/Root 1 0 R /Info 8 0 R", "/Root 5 0 R"}));
  ASSERT_EQ(older.rc, 0) << older.error;
  EXPECT_EQ(older.d.root_obj, 5);
  EXPECT_EQ(older.d.info_obj, 8);

  // /Info naming a missing object leaves no information object.
  LoadedDoc missing(xref_stream_file({"/Root 1 0 R /Info 77 0 R"}));
  ASSERT_EQ(missing.rc, 0) << missing.error;
  EXPECT_EQ(missing.d.trailer_info, 77);
  EXPECT_EQ(missing.d.info_obj, -1);
}

TEST(Trailer, AFileCutShortKeepsItsDocumentInformation) {
  // A cross-reference stream written last, with 500 bytes of data, and the
  // information dictionary 8: cut 30 to 400 bytes before its end, the file
  // has lost its startxref, but the stream's dictionary still names /Info.
  auto xref_stream = [](int64_t num, const std::string& entries) {
    return std::to_string(num) + " 0 obj\n<< " + entries + " /Length 500 >>\nstream\n" +
           std::string(500, '\x01') + "\nendstream\nendobj\n";
  };
  auto file = [&](const std::string& info_dict, const std::vector<std::string>& sections) {
    PdfBuilder b = one_page();
    b.obj(8, info_dict).obj(9, "<< /Title (older) >>");
    std::string out = b.bytes();
    int64_t prev = -1;
    for (size_t i = 0; i < sections.size(); i++) {
      int64_t at = static_cast<int64_t>(out.size());
      std::string entries = sections[i];
      if (prev >= 0) entries += " /Prev " + std::to_string(prev);
      out += xref_stream(static_cast<int64_t>(20 + i), entries);
      prev = at;
    }
    return out + "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
  };
  const std::string kInfo = "<< /Producer (a writer) /Title (t) >>";
  const std::string newest = file(kInfo, {"/Type /XRef /Size 21 /Root 1 0 R /Info 8 0 R"});
  // Written by others: /Root and /Info first, cut before the /Type.
  const std::string keys_first = file(kInfo, {"/Size 21 /Root 1 0 R /Info 8 0 R /Type /XRef"});
  const std::string chained =
      file(kInfo, {"/Type /XRef /Root 1 0 R /Info 9 0 R", "/Type /XRef /Root 1 0 R"});
  const std::string gone = file(kInfo, {"/Type /XRef /Root 1 0 R /Info 12 0 R"});
  PdfBuilder t = one_page();
  t.obj(8, kInfo);
  const std::string table = t.build("/Root 1 0 R /Info 8 0 R");
  struct Case {
    const char* what;
    std::string bytes;
    int64_t info;
    const char* warnings;
  };
  const auto cut = [](const std::string& f, size_t n) { return f.substr(0, f.size() - n); };
  const Case cases[] = {
      {"whole", newest, 8, ""},
      {"cut 30 bytes short", cut(newest, 30), 8, ""},
      {"cut 400 bytes short", cut(newest, 400), 8, ""},
      {"cut before the /Type", keys_first.substr(0, keys_first.find("/Type /XRef")), 8, ""},
      {"an older section along /Prev", cut(chained, 100), 9, ""},
      {"the object it names cut away too", cut(gone, 100), -1,
       "the document information object 12 is missing: it is not written\n"},
      {"a table's trailer without its startxref", table.substr(0, table.rfind("startxref")), 8, ""},
      // The trailer cut before /Info: the one unnamed information dictionary.
      {"the dictionary recognised", table.substr(0, table.rfind("/Root")), 8, ""},
  };
  for (const Case& c : cases) {
    quorvel::clear_warnings();
    LoadedDoc ld(c.bytes);
    ASSERT_EQ(ld.rc, 0) << c.what << ": " << ld.error;
    EXPECT_EQ(ld.d.root_obj, 1) << c.what;
    EXPECT_EQ(ld.d.info_obj, c.info) << c.what;
    EXPECT_EQ(quorvel::warnings_text(), std::string(c.warnings)) << c.what;
  }

  // No information dictionary is guessed when the guess is not sure: two
  // of them, one that something refers to, one with other values, and
  // never for a file whose trailer is whole.
  struct Unsure {
    const char* info;
    const char* more;
  };
  const Unsure unsure[] = {
      {"<< /Producer (a writer) >>", "<< /Creator (another) >>"},
      {"<< /Producer (a writer) >>", "<< /Kind 8 0 R >>"},
      {"<< /Producer (a writer) /Size 3 >>", "<< >>"},
  };
  for (const Unsure& u : unsure) {
    PdfBuilder b = one_page();
    b.obj(8, u.info).obj(10, u.more);
    std::string f = b.build("/Root 1 0 R /Info 8 0 R");
    LoadedDoc ld(f.substr(0, f.rfind("/Root")));
    ASSERT_EQ(ld.rc, 0) << u.more << ": " << ld.error;
    EXPECT_EQ(ld.d.info_obj, -1) << u.info << " " << u.more;
  }
  PdfBuilder w = one_page();
  w.obj(8, kInfo);
  LoadedDoc whole(w.build("/Root 1 0 R"));
  EXPECT_EQ(whole.d.info_obj, -1);
}

TEST(Trailer, AnUpdateRightAfterTheEndMarkerIsRead) {
  // An incremental update appended to a file that ends in "%%EOF" without a
  // line break: its first object, or its table, starts right after the
  // marker, and readers go there by its offsets all the same. (The table's
  // entries are not read, so the update's table lists object 0 alone.)
  PdfBuilder b = one_page();
  b.obj(5, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>")
      .obj(10, "<< /FT /Tx /T (name) >>");
  std::string base = b.build("/Root 1 0 R");
  ASSERT_EQ(base.substr(base.size() - 6), "%%EOF\n");
  base.pop_back();
  const std::string prev = std::to_string(base.find("xref\n0 "));
  // The update: its objects, then its table and trailer naming `root`.
  auto update = [&](const std::string& objects, const std::string& root) {
    return base + objects + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 11 /Root " + root +
           " 0 R /Prev " + prev + " >>\nstartxref\n" +
           std::to_string(base.size() + objects.size()) + "\n%%EOF\n";
  };
  struct Case {
    const char* what;
    std::string bytes;
    int64_t root;
  };
  const Case cases[] = {
      // The catalog rewritten with a form of its own...
      {"%%EOF1 0 obj",
       update("1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>\n"
              "endobj\n",
              "1"),
       1},
      // ...or only a new trailer, naming the catalog that has the form.
      {"%%EOFxref", update("", "5"), 5},
  };
  for (const Case& c : cases) {
    LoadedDoc ld(c.bytes);
    ASSERT_EQ(ld.rc, 0) << c.what << ": " << ld.error;
    EXPECT_EQ(ld.d.root_obj, c.root) << c.what;
    EXPECT_EQ(quorvel::doc_field_count(&ld.d), 1) << c.what;
  }
}

TEST(Trailer, StreamChainsStopAfter32Headers) {
  // The oldest section names catalog 5; object 1 is the catalog the
  // fallback would find first.
  for (int sections : {32, 33}) {
    std::vector<std::string> entries(static_cast<size_t>(sections), "/Size 10");
    entries[0] = "/Root 5 0 R";
    LoadedDoc ld(xref_stream_file(entries));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    EXPECT_EQ(ld.d.root_obj, sections == 32 ? 5 : 1) << sections;
  }
  // A section whose /Prev names itself ends after 32 visits as well.
  PdfBuilder b = one_page();
  std::string out = b.bytes();
  int64_t at = static_cast<int64_t>(out.size());
  out += qtest::xref_stream_section(50, "/Prev " + std::to_string(at));
  out += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  LoadedDoc loop(out);
  EXPECT_EQ(loop.rc, 0) << loop.error;
}

TEST(Trailer, EncryptedFilesWithoutAStandardHandlerAreRefused) {
  // /Encrypt names the page, which is no standard security handler.
  const char kUnsupported[] = "encrypted PDFs with this security handler are not supported: ";
  std::string table = one_page().build("/Root 1 0 R /Encrypt 3 0 R");
  LoadedDoc ld(table, "secret.pdf");
  EXPECT_EQ(ld.rc, -1);
  EXPECT_EQ(ld.error, kUnsupported + std::string("secret.pdf"));
  EXPECT_GT(ld.d.obj_index.count, 0u);  // indexed before the check

  LoadedDoc xs(xref_stream_file({"/Root 1 0 R /Encrypt 8 0 R"}), "x.pdf");
  EXPECT_EQ(xs.rc, -1);
  EXPECT_EQ(xs.error, kUnsupported + std::string("x.pdf"));

  // With no readable object, the index check speaks first.
  LoadedDoc empty("%PDF-1.4\nxref\ntrailer\n<< /Encrypt 1 0 R >>\nstartxref\n9\n%%EOF\n", "e.pdf");
  EXPECT_EQ(empty.d.encrypted, 1);
  EXPECT_EQ(empty.rc, -1);
  EXPECT_EQ(empty.error, "no PDF objects found \xE2\x80\x94 not a PDF: e.pdf");
}

// ---------------------------------------------------------------------------
// Object scanning and index building
// ---------------------------------------------------------------------------

TEST(Index, HeadersAreReadBackwardsFromObj) {
  struct Case {
    const char* text;
    Nums nums;
  } cases[] = {
      {"1 0 obj\n<< >>\nendobj\n", {1}},   // a number at offset 0 is accepted
      {"x\n12\t0\r\nobj 5 endobj", {12}},  // any space bytes between the parts
      {"x\n12\x0b"
       "0\x0bobj 5 endobj",
       {12}},                         // VT is a space byte here
      {"x\nA12 0 obj 5 endobj", {}},  // a letter before the number
      {"x\n12 0obj 5 endobj", {}},    // "obj" must be a whole word
      {"x\n12 0 objx 5 endobj", {}},
      {"x\n12 obj 5 endobj", {}},   // no generation
      {"x\n0 0 obj 5 endobj", {}},  // object number 0
      {"x\n4 0 obj 5", {}},         // no "endobj" after a plain object
      {"x\n4 0 obj << /A 1 >> endobj\n5 0 obj [1] endobj", {4, 5}},
      {"x\n012 0 obj 5 endobj", {12}},
      {"x\n-1 0 obj 5 endobj", {}},  // a sign or a point makes it another number
      {"x\n+1 0 obj 5 endobj", {}},
      {"x\n1.1 0 obj 5 endobj", {}},
      {"x\n%%EOF1 0 obj 5 endobj", {1}},  // an update right after the end marker
      {"x\nEOF1 0 obj 5 endobj", {}},     // only after the marker itself
  };
  for (const Case& c : cases) {
    LoadedDoc ld(c.text);
    EXPECT_EQ(ld.nums(), c.nums) << c.text;
  }
}

TEST(Index, EntriesRecordTheirPositions) {
  PdfBuilder b;
  b.obj(1, kCatalog).obj(5, "[1 2 3]").stream(6, "", "hello");
  std::string f = b.build("/Root 1 0 R");
  LoadedDoc ld(f);
  const quorvel::obj_entry* a = ld.find(5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->hdr_pos(), b.offset_of(5));
  EXPECT_EQ(a->dict_pos(), -1);
  EXPECT_EQ(f.compare(static_cast<size_t>(a->endobj_pos()), 6, "endobj"), 0);
  EXPECT_EQ(a->end_pos(), a->endobj_pos() + 6);
  const quorvel::obj_entry* s = ld.find(6);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->is_stream(), 1);
  EXPECT_EQ(f.compare(static_cast<size_t>(s->dict_end()), 6, "stream"), 0);
  EXPECT_EQ(f.substr(static_cast<size_t>(s->data_pos()),
                     static_cast<size_t>(s->data_end() - s->data_pos())),
            "hello");
}

TEST(Index, TheLaterOfTwoDefinitionsIsKept) {
  PdfBuilder b = one_page();
  b.obj(7, "(first)").obj(7, "(second)");
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_NE(ld.text_of(7).find("(second)"), std::string::npos);
  EXPECT_EQ(ld.nums(), (Nums{1, 2, 3, 7}));
}

TEST(Index, ADirectDefinitionBeatsAnObjectStreamMember) {
  for (bool member_first : {true, false}) {
    PdfBuilder b = one_page();
    if (member_first) b.objstm(10, {{7, "(member)"}});
    b.obj(7, "(direct)");
    if (!member_first) b.objstm(10, {{7, "(member)"}});
    LoadedDoc ld(b.build("/Root 1 0 R"));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    const quorvel::obj_entry* e = ld.find(7);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->in_objstm(), 0) << member_first;
    // The object stream itself does not stay in the index.
    EXPECT_EQ(ld.find(10), nullptr);
  }
}

TEST(Index, SparseNumberingKeepsTheSameDefinitions) {
  // A high object number in a file large enough for it: the survivors are
  // chosen the same way as with dense numbering.
  PdfBuilder b = one_page();
  b.obj(6000, "(first)").objstm(10, {{6000, "(member)"}, {6001, "(only member)"}});
  b.obj(6000, "(second)");
  LoadedDoc ld(qtest::pad_to(b.bytes(), 8000));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.nums(), (Nums{1, 2, 3, 6000, 6001}));
  EXPECT_NE(ld.text_of(6000).find("(second)"), std::string::npos);
  EXPECT_EQ(ld.text_of(6001), "(only member)\n");
  EXPECT_EQ(ld.d.max_obj, 6001);
}

TEST(Index, ObjectsInsideStreamDataAreDropped) {
  std::string hidden = "some bytes\n8 0 obj\n<< /Type /Page >>\nendobj\nmore\n";
  for (bool right_length : {true, false}) {
    PdfBuilder b = one_page();
    if (right_length) {
      b.stream(9, " /Type /EmbeddedFile", hidden);
    } else {
      b.raw("9 0 obj\n<< /Length 5 >>\nstream\n" + hidden + "\nendstream\nendobj\n");
    }
    LoadedDoc ld(b.build("/Root 1 0 R"));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    EXPECT_EQ(ld.nums(), (Nums{1, 2, 3, 9})) << right_length;
  }
}

TEST(Index, StreamEndsComeFromEndstreamWhenTheLengthIsWrong) {
  struct Case {
    std::string eol;
    size_t cut;  // bytes of the end-of-line taken off the data
  } cases[] = {{"\n", 1}, {"\r\n", 2}, {"\r", 1}, {" ", 0}};
  std::string data(120, 'd');
  for (const Case& c : cases) {
    PdfBuilder b = one_page();
    b.raw("9 0 obj\n<< /Length 100 >>\nstream\n" + data + c.eol + "endstream\nendobj\n");
    std::string f = b.build("/Root 1 0 R");
    LoadedDoc ld(f);
    const quorvel::obj_entry* e = ld.find(9);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data_end() - e->data_pos(), static_cast<int64_t>(120 + c.eol.size() - c.cut))
        << "eol " << c.eol.size();
  }
  // A right length is kept even when bytes other than a line end follow.
  PdfBuilder b = one_page();
  b.raw("9 0 obj\n<< /Length 4 >>\nstream\nabcd  \n\t endstream\nendobj\n");
  LoadedDoc ld(b.build("/Root 1 0 R"));
  const quorvel::obj_entry* e = ld.find(9);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->data_end() - e->data_pos(), 4);
}

TEST(Index, StreamDataStartsAfterTheLineEnd) {
  struct Case {
    const char* after_kw;
    int64_t skip;  // bytes between "stream" and the data
  } cases[] = {{"\r\n", 2}, {"\n", 1}, {"\r", 1}, {"  \n", 3}, {"%", 1}, {" \t%", 1}};
  for (const Case& c : cases) {
    std::string f = "%PDF-1.4\n9 0 obj\n<< /Length 4 >>\nstream" + std::string(c.after_kw) +
                    "abcd\nendstream\nendobj\n";
    LoadedDoc ld(f);
    const quorvel::obj_entry* e = ld.find(9);
    ASSERT_NE(e, nullptr) << c.after_kw;
    EXPECT_EQ(e->data_pos() - e->dict_end(), 6 + c.skip) << c.after_kw;
  }
}

TEST(Index, AStreamWithoutEndstreamHidesTheRestOfTheFile) {
  PdfBuilder b = one_page();
  b.raw("9 0 obj\n<< /Length 1000 >>\nstream\nabc\n4 0 obj\n(x)\nendobj\n");
  LoadedDoc ld(b.bytes());
  // The data runs to the end of the file; no "endobj" follows it, so the
  // stream is dropped, and object 4 inside its data with it.
  EXPECT_EQ(ld.nums(), (Nums{1, 2, 3}));
}

TEST(Index, IndirectLengths) {
  // The data is followed by two line ends: a usable length says 10 bytes,
  // the "endstream" keyword alone says 11 (only the last line end is cut).
  std::string data = "0123456789";
  struct Case {
    std::string length_obj;  // definitions of object 8, in file order
    int64_t length;          // the data length indexed
  } cases[] = {
      {"8 0 obj\n10\nendobj\n", 10},
      {"8 0 obj 10 endobj\n8 0 obj 3 endobj\n", 10},  // the first definition counts
      // No usable length: the stream is delimited by "endstream", not dropped.
      {"8 0 obj\n<< /Length 1 >>\nstream\nx\nendstream\nendobj\n", 11},  // a stream
      {"", 11},                                                          // missing
      {"8 0 obj\n-4\nendobj\n", 11},                                     // negative
  };
  for (const Case& c : cases) {
    PdfBuilder b = one_page();
    b.raw(c.length_obj);
    b.raw("9 0 obj\n<< /Length 8 0 R >>\nstream\n" + data + "\n\nendstream\nendobj\n");
    LoadedDoc ld(b.build("/Root 1 0 R"));
    const quorvel::obj_entry* e = ld.find(9);
    ASSERT_NE(e, nullptr) << c.length_obj;
    EXPECT_EQ(e->data_end() - e->data_pos(), c.length) << c.length_obj;
  }
}

TEST(Index, ObjectsWithoutEndobjEndAtTheNextHeader) {
  // Three objects without "endobj", then one with it: each ends where the
  // next begins, once its value is complete. A header spelled inside a
  // string of a dictionary does not cut that dictionary.
  PdfBuilder b = one_page();
  b.raw("5 0 obj\n<< /A 1 >>\n6 0 obj\n[1 2]\n7 0 obj\n<< /S (8 0 obj) /B 2 >>\n");
  b.raw("9 0 obj\n42\nendobj\n");
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.text_of(5), "5 0 obj\n<< /A 1 >>\n");
  EXPECT_EQ(ld.text_of(6), "6 0 obj\n[1 2]\n");
  EXPECT_EQ(ld.text_of(7), "7 0 obj\n<< /S (8 0 obj) /B 2 >>\n");
  EXPECT_EQ(ld.text_of(9), "9 0 obj\n42\nendobj");
}

TEST(Index, AnObjectEndsAtTheFirstHeaderOutsideItsStrings) {
  // Written whole, an object that runs over another's header would carry it
  // into the output a second time: it ends there, complete or not. A header
  // a string spells is passed over (and is no object); one after a string
  // that never closes is not.
  struct Case {
    const char* text;
    Nums nums;
    const char* first;  // the text of object 4
  } cases[] = {
      {"4 0 obj << /A 1 /X\n5 0 obj << /B 2 >> >>\nendobj", {4, 5}, "4 0 obj << /A 1 /X\n"},
      {"4 0 obj << /A (x\n5 0 obj) /B [\n6 0 obj 7 endobj",
       {4, 6},
       "4 0 obj << /A (x\n5 0 obj) /B [\n"},
      {"4 0 obj << /A (x\n5 0 obj 7 endobj", {4, 5}, "4 0 obj << /A (x\n"},
  };
  for (const Case& c : cases) {
    LoadedDoc ld(std::string("x\n") + c.text);
    EXPECT_EQ(ld.nums(), c.nums) << c.text;
    EXPECT_EQ(ld.text_of(4), c.first) << c.text;
  }
}

TEST(Index, AnEndobjInADictionarysStringEndsNothing) {
  // A string may spell the word ("see endobj"): the object, or the stream
  // whose dictionary holds it, ends at the "endobj" after the dictionary. One
  // outside the dictionary's strings (a dictionary that runs on into the next
  // object) still ends it there.
  struct Case {
    const char* text;
    int64_t num;
    const char* whole;  // the object's text
    bool stream;
  } cases[] = {
      {"4 0 obj << /Contents (says endobj and more) >>\nendobj", 4,
       "4 0 obj << /Contents (says endobj and more) >>\nendobj", false},
      {"4 0 obj << /A (x\nendobj) /B (y endobj) >> endobj", 4,
       "4 0 obj << /A (x\nendobj) /B (y endobj) >> endobj", false},
      {"5 0 obj << /Length 2 /N (endobj) >> stream\nab\nendstream endobj", 5,
       "5 0 obj << /Length 2 /N (endobj) >> stream\nab\nendstream endobj", true},
      {"4 0 obj << /A 1 endobj /B (c) >> endobj", 4, "4 0 obj << /A 1 endobj", false},
  };
  for (const Case& c : cases) {
    LoadedDoc ld(std::string("x\n1 0 obj 5 endobj\n") + c.text);
    ASSERT_NE(ld.find(c.num), nullptr) << c.text;
    EXPECT_EQ(ld.text_of(c.num), c.whole) << c.text;
    EXPECT_EQ(ld.find(c.num)->is_stream(), c.stream) << c.text;
  }
}

TEST(Index, HeadersInsideOtherObjectsAreNoObjects) {
  // Spelt in a string, in a stream's dictionary, or in a stream's data: a
  // stream spelt so hides nothing itself (its data would run from inside its
  // container to the next "endstream", over the objects after it). A string
  // that opens with '<' is no dictionary, so no stream either.
  struct Case {
    const char* text;
    Nums nums;
    int64_t plain;  // an object that is no stream, or 0
  } cases[] = {
      {"1 0 obj 5 endobj\n7 0 obj << /S (8 0 obj) >> endobj", {1, 7}, 0},
      {"7 0 obj << /Length 2 /X 8 0 obj >> stream\nab\nendstream endobj", {7}, 0},
      {"9 0 obj << /Length 17 >> stream\n10 0 obj << >> stream\nendstream endobj\n"
       "11 0 obj 5 endobj\n12 0 obj << /Length 1 >> stream\nx\nendstream endobj",
       {9, 11, 12},
       0},
      {"9 0 obj\n<\nendobj\n10 0 obj << /Length 2 >> stream\nxx\nendstream endobj", {9, 10}, 9},
  };
  for (const Case& c : cases) {
    LoadedDoc ld(std::string("x\n") + c.text);
    EXPECT_EQ(ld.nums(), c.nums) << c.text;
    if (c.plain) {
      ASSERT_NE(ld.find(c.plain), nullptr) << c.text;
      EXPECT_FALSE(ld.find(c.plain)->is_stream()) << c.text;
    }
  }
}

TEST(Index, ObjectsThatNoEndobjFollowsEndWithTheirValue) {
  // The last objects of a file, after its last "endobj" (a page written
  // without it before the cross-reference table, as in a file a viewer's
  // test suite holds): each is kept when its value is whole before the next
  // header or the end of the file, and ends there; one whose value may have
  // been cut is dropped.
  struct Case {
    const char* tail;
    Nums nums;
    const char* last;  // the text of the last object kept
  } cases[] = {
      {"4 0 obj << /Type /Page >>\nxref\n0 1\n", {1, 4}, "4 0 obj << /Type /Page >>"},
      {"4 0 obj << /A 1 >>", {1, 4}, "4 0 obj << /A 1 >>"},
      {"4 0 obj [1 2]\n5 0 obj (a)\n6 0 obj 7 0 R\n", {1, 4, 5, 6}, "6 0 obj 7 0 R"},
      {"4 0 obj true\n5 0 obj /N%x", {1, 4, 5}, "5 0 obj /N"},
      {"4 0 obj << /A 1\n5 0 obj <<", {1}, nullptr},  // cut dictionaries
      {"4 0 obj [1 2", {1}, nullptr},                 // a cut array
      {"4 0 obj 12", {1}, nullptr},                   // a number may have been cut
      {"4 0 obj xref\n", {1}, nullptr},               // no value
  };
  for (const Case& c : cases) {
    LoadedDoc ld(std::string("x\n1 0 obj 5 endobj\n") + c.tail);
    EXPECT_EQ(ld.nums(), c.nums) << c.tail;
    if (c.last) {
      EXPECT_EQ(ld.text_of(c.nums.back()), c.last) << c.tail;
    }
  }
}

TEST(Index, LengthsHeldInObjectStreams) {
  // Object 8, the length of stream 9, is a member of object stream 20: it is
  // known only once the object stream is read, and then used.
  PdfBuilder b = one_page();
  b.objstm(20, {{8, "10"}});
  b.raw("9 0 obj\n<< /Length 8 0 R >>\nstream\n0123456789\n\nendstream\nendobj\n");
  b.raw("10 0 obj\n<< /Length -3 >>\nstream\nabc\nendstream\nendobj\n");
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  const quorvel::obj_entry* e = ld.find(9);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->data_end() - e->data_pos(), 10);
  // A negative length: delimited by "endstream".
  const quorvel::obj_entry* f = ld.find(10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->data_end() - f->data_pos(), 3);
}

TEST(Index, ObjectStreamMembersAreIndexed) {
  for (bool flate : {true, false}) {
    PdfBuilder b;
    b.objstm(10, {{1, kCatalog}, {2, kPages1}, {3, kPage}, {4, "[1 2]"}}, flate);
    LoadedDoc ld(b.build("/Root 1 0 R"));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    EXPECT_EQ(ld.nums(), (Nums{1, 2, 3, 4}));
    const quorvel::obj_entry* e = ld.find(4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->in_objstm(), 1);
    EXPECT_EQ(e->hdr_pos(), -1);
    EXPECT_EQ(e->dict_pos(), -1);
    EXPECT_EQ(ld.text_of(4), "[1 2]\n");  // the last member runs to the end
    EXPECT_EQ(ld.text_of(1), std::string(kCatalog) + "\n");
    EXPECT_EQ(ld.page_nums(), Nums{3});
  }
}

TEST(Index, HighlyCompressibleObjectStreamsGetMoreRoom) {
  // 600 KB of blanks in a member: far beyond 8 times the compressed size.
  std::string big = "<< /Pad (" + std::string(600000, ' ') + ") >>";
  PdfBuilder b = one_page();
  b.objstm(10, {{4, big}, {5, "(after)"}});
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.text_of(4), big + "\n");
  EXPECT_EQ(ld.text_of(5), "(after)\n");
}

// An uncompressed object stream written by hand: `head` is the pair list.
std::string objstm_raw(const std::string& dict, const std::string& data) {
  return "10 0 obj\n<< /Type /ObjStm " + dict + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

TEST(Index, ObjectStreamHeaderRules) {
  // Members: 4 = "(a)" at 0, 5 = "(bb)" at 4. The pair list is 8 bytes.
  std::string body = "(a)\n(bb)\n";
  struct Case {
    const char* what;
    std::string dict, head;
    Nums members;
  } cases[] = {
      {"good", "/N 2 /First 8", "4 0 5 4 ", {4, 5}},
      {"N 0", "/N 0 /First 8", "4 0 5 4 ", {}},
      {"first usable N wins", "/N 0 /N 1 /First 8", "4 0 5 4 ", {4}},
      {"no First", "/N 2", "4 0 5 4 ", {}},
      {"First past the end", "/N 2 /First 900", "4 0 5 4 ", {}},
      {"negative in the pairs", "/N 2 /First 8", "4 0 5 -4", {}},
      {"junk in the pairs", "/N 2 /First 8", "4 0 5 x4", {}},
      {"member 0 ignored", "/N 2 /First 8", "0 0 5 4 ", {5}},
      {"N above the cap", "/N 100001 /First 8", "4 0 5 4 ", {}},
      {"empty member", "/N 2 /First 8", "4 0 5 0 ", {5}},
  };
  for (const Case& c : cases) {
    PdfBuilder b = one_page();
    b.raw(objstm_raw(c.dict, c.head + body));
    LoadedDoc ld(b.build("/Root 1 0 R"));
    ASSERT_EQ(ld.rc, 0) << c.what << ": " << ld.error;
    Nums members;
    for (int64_t n : ld.nums())
      if (ld.find(n)->in_objstm()) members.push_back(n);
    EXPECT_EQ(members, c.members) << c.what;
  }
}

TEST(Index, ObjectStreamMembersNeverPointOutsideTheText) {
  // 5's offset lies far past the decoded text; 4's length (up to 5's
  // offset) runs past its end and is cut there.
  std::string data = "4 0 5 5000 (a)";
  PdfBuilder b = one_page();
  b.raw(objstm_raw("/N 2 /First 11", data));
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.find(5), nullptr);
  EXPECT_EQ(ld.text_of(4), "(a)");

  // A member longer than 1 MiB is not indexed.
  std::string big(1048577, ' ');
  PdfBuilder c = one_page();
  c.objstm(10, {{4, big}, {5, "(b)"}});
  LoadedDoc lc(c.build("/Root 1 0 R"));
  ASSERT_EQ(lc.rc, 0) << lc.error;
  EXPECT_EQ(lc.find(4), nullptr);
  EXPECT_EQ(lc.text_of(5), "(b)\n");
}

TEST(Index, DamagedObjectStreamsAddNothing) {
  std::string z = qtest::zlib_compress("4 0 (a)");
  PdfBuilder b = one_page();
  std::string cut = z.substr(0, z.size() / 2);
  b.raw("10 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " +
        std::to_string(cut.size()) + " >>\nstream\n" + cut + "\nendstream\nendobj\n");
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.nums(), (Nums{1, 2, 3}));
}

TEST(Index, TheLastMemberEndsWithItsValue) {
  // The object stream's "endstream" is damaged, so its data runs on to the
  // next one: its last member ends with its value, and never carries the
  // header of an object after it (written out, the object would be there
  // twice). Spaces after a member stay with it.
  for (const char* tail : {"\ne~dstream\nendobj\n9 0 obj\n<< /B 2 >>\nendobj\n", "\n  "}) {
    PdfBuilder b = one_page();
    b.raw("20 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length 10 >>\nstream\n6 0 << /A 1 >>" +
          std::string(tail) + "\nendstream\nendobj\n");
    LoadedDoc ld(b.build("/Root 1 0 R"));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    const std::string text = ld.text_of(6);
    EXPECT_EQ(text.substr(0, 10), "<< /A 1 >>") << tail;
    EXPECT_EQ(text.find("obj"), std::string::npos) << text;
  }
}

TEST(Index, NumberChecks) {
  // A number above 8,388,607 is dropped.
  PdfBuilder b = one_page();
  b.obj(9000000, "(big)");
  LoadedDoc ld(b.bytes());
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.nums(), (Nums{1, 2, 3}));

  // The highest number may not exceed the file size.
  PdfBuilder c = one_page();
  c.obj(1500, "(x)");
  std::string f = qtest::pad_to(c.bytes(), 1000);
  ASSERT_EQ(f.size(), 1000u);
  LoadedDoc lc(f);
  EXPECT_EQ(lc.rc, -1);
  EXPECT_EQ(lc.error, "object number 1500 out of range for a 1000-byte file");

  LoadedDoc ok(qtest::pad_to(c.bytes(), 1500));
  EXPECT_EQ(ok.rc, 0) << ok.error;
}

TEST(Index, NoObjectsIsNotAPdf) {
  for (const std::string& bytes :
       {std::string("hello world"), std::string("x"), std::string("%PDF-1.4\n1 0 obj\n")}) {
    LoadedDoc ld(bytes, "plain.txt");
    EXPECT_EQ(ld.rc, -1);
    EXPECT_EQ(ld.error, "no PDF objects found \xE2\x80\x94 not a PDF: plain.txt");
  }
}

// ---------------------------------------------------------------------------
// Page tree
// ---------------------------------------------------------------------------

struct TreeCase {
  const char* what;
  Members objects;  // object 1 is the catalog when the trailer names it
  Nums pages;       // expected list; empty with fail = true for a broken tree
  bool fail;
  int64_t failing_node;
};

TEST(PageTree, Shapes) {
  const TreeCase cases[] = {
      {"two pages",
       {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"}, {3, kPage}, {4, kPage}},
       {3, 4},
       false,
       0},
      {"nested",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [5 0 R 9 0 R] >>"},
        {5, "<< /Type /Pages /Kids [7 0 R 8 0 R] >>"},
        {7, kPage},
        {8, kPage},
        {9, kPage}},
       {7, 8, 9},
       false,
       0},
      {"a page listed twice",
       {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] >>"}, {3, kPage}},
       {3, 3},
       false,
       0},
      {"empty kids", {{1, kCatalog}, {2, "<< /Type /Pages /Kids [] >>"}}, {}, false, 0},
      {"no kids key", {{1, kCatalog}, {2, "<< /Type /Pages >>"}}, {}, false, 0},
      {"an empty inner node",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [5 0 R 3 0 R] >>"},
        {5, "<< /Type /Pages /Kids [] >>"},
        {3, kPage}},
       {3},
       false,
       0},
      {"catalog without pages", {{1, "<< /Type /Catalog >>"}}, {}, false, 0},
      {"self-listing node",
       {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R 2 0 R] >>"}, {3, kPage}},
       {},
       true,
       2},
      {"a longer cycle",
       {{1, kCatalog},
        {2, "<< /Type /Pages /Kids [5 0 R] >>"},
        {5, "<< /Type /Pages /Kids [2 0 R] >>"}},
       {},
       true,
       2},
      {"missing kid",
       {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"}, {3, kPage}},
       {},
       true,
       2},
      {"kid of another type",
       {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, "<< /Type /Annot >>"}},
       {},
       true,
       2},
      {"pages value not a node", {{1, kCatalog}, {2, "<< /Type /Font >>"}}, {}, true, 2},
      {"pages value missing", {{1, kCatalog}}, {}, true, 2},
      {"first usable /Pages key",
       {{1, "<< /Type /Catalog /Pages 0 0 R /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] >>"},
        {3, kPage}},
       {3},
       false,
       0},
  };
  for (const TreeCase& c : cases) {
    PdfBuilder b;
    for (const auto& o : c.objects) b.obj(o.first, o.second);
    LoadedDoc ld(b.build("/Root 1 0 R"));
    if (c.fail) {
      EXPECT_EQ(ld.rc, -1) << c.what;
      EXPECT_EQ(ld.error, "could not resolve the page tree (obj " + std::to_string(c.failing_node) +
                              " is not a /Pages or /Page object, or tree is broken)")
          << c.what;
    } else {
      EXPECT_EQ(ld.rc, 0) << c.what << ": " << ld.error;
      EXPECT_EQ(ld.page_nums(), c.pages) << c.what;
    }
  }
}

TEST(PageTree, CatalogFallbacks) {
  // The catalog is the trailer's /Root when that is a catalog dictionary,
  // else the first object whose /Type is /Catalog; without one the load
  // fails, as no output could name a catalog.
  struct Case {
    const char* what;
    Members objects;
    const char* trailer;  // null: no trailer at all
    int64_t root;         // -1: the load fails for want of a catalog
    Nums pages;
  };
  const char* kStreamCatalog = "<< /Type /Catalog /Pages 2 0 R /Length 0 >>\nstream\n\nendstream";
  const Case cases[] = {
      {"no trailer: the first object of /Type /Catalog",
       {{4, "<< /Type /Pages /Kids [5 0 R] >>"},
        {5, kPage},
        {6, "<< /Type /Catalog /Pages 4 0 R >>"}},
       nullptr,
       6,
       {5}},
      {"nothing of /Type /Catalog, object 1 a page tree node",
       {{1, "<< /Type /Pages /Kids [2 0 R] >>"}, {2, kPage}},
       nullptr,
       -1,
       {}},
      {"a trailer naming a missing object", {{3, kPage}}, "/Root 40 0 R", -1, {}},
      {"a trailer naming the page tree", {{1, kPages1}, {3, kPage}}, "/Root 1 0 R", -1, {}},
      {"a trailer naming the page tree, a catalog elsewhere",
       {{1, kPages1}, {3, kPage}, {7, "<< /Type /Catalog /Pages 1 0 R >>"}},
       "/Root 1 0 R",
       7,
       {3}},
      {"a catalog that is a reference to itself",
       {{1, "1 0 R"}, {2, kPages1}, {3, kPage}},
       "/Root 1 0 R",
       -1,
       {}},
      {"a trailer naming a stream of /Type /Catalog",
       {{1, kStreamCatalog}, {2, kPages1}, {3, kPage}},
       "/Root 1 0 R",
       -1,
       {}},
      {"a trailer naming a content stream, a catalog found by its type",
       {{1, "<< /Length 0 >>\nstream\n\nendstream"},
        {2, kPages1},
        {3, kPage},
        {9, "<< /Type /Catalog /Pages 2 0 R >>"}},
       "/Root 1 0 R",
       9,
       {3}},
      {"a catalog without /Type whose /Pages names the tree",
       {{1, "<< /Pages 2 0 R >>"}, {2, kPages1}, {3, kPage}},
       "/Root 1 0 R",
       1,
       {3}},
      {"a dictionary without /Type whose /Pages names a page",
       {{1, "<< /Pages 3 0 R >>"}, {3, kPage}},
       "/Root 1 0 R",
       -1,
       {}},
      {"/Catalog only as a value, no trailer",
       {{1, "<< /Kind /Catalog /Pages 2 0 R >>"}, {2, kPages1}, {3, kPage}},
       nullptr,
       -1,
       {}},
      {"a catalog of /Type /Catalog without pages",
       {{1, "<< /Type /Catalog >>"}},
       "/Root 1 0 R",
       1,
       {}},
      {"an object written -1 0 obj after the catalog, no table",
       {{1, kCatalog}, {2, kPages1}, {3, kPage}, {-1, "<< /Type /Annot >>"}},
       nullptr,
       1,
       {3}},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    for (const auto& o : c.objects) b.obj(o.first, o.second);
    LoadedDoc ld(c.trailer ? b.build(c.trailer) : b.bytes());
    if (c.root < 0) {
      EXPECT_EQ(ld.rc, -1) << c.what;
      EXPECT_EQ(ld.error, "the document catalog is missing: test.pdf") << c.what;
      continue;
    }
    ASSERT_EQ(ld.rc, 0) << c.what << ": " << ld.error;
    EXPECT_EQ(ld.d.root_obj, c.root) << c.what;
    EXPECT_EQ(ld.page_nums(), c.pages) << c.what;
  }
}

TEST(PageTree, WrongCountsAreNotedAndWarned) {
  // Root node 2 holds page 3 and node 5, which holds pages 6 and 7. Readers
  // find pages through each node's /Count, so every wrong one is noted for
  // the writer, with a warning; the root's comes first.
  struct Case {
    const char* root_count;   // the value after /Count, or "" for none
    const char* inner_count;  // of node 5
    const char* inner_kids;
    Members more;
    std::vector<std::pair<int64_t, int64_t>> fixes;  // (node, pages)
    const char* warnings;
  };
  const char* kKids = "[6 0 R 7 0 R]";
  const Case cases[] = {
      {"3", "2", kKids, {}, {}, ""},
      {"8 0 R", "2", kKids, {{8, "3"}}, {}, ""},  // held in an object of its own
      {"2147483647",
       "2",
       kKids,
       {},
       {{2, 3}},
       "the page tree announces 2147483647 pages but only 3 can be read\n"},
      {"-5", "2", kKids, {}, {{2, 3}}, "the page tree announces -5 pages but holds 3\n"},
      {"3", "9", kKids, {}, {{5, 2}}, "the page tree node 5 announces 9 pages but holds 2\n"},
      {"3",
       "",
       kKids,
       {},
       {{5, 2}},
       "the page tree node 5 has no usable /Count (it holds 2 pages)\n"},
      {"8 0 R",
       "2",
       kKids,
       {},
       {{2, 3}},
       "the page tree node 2 has no usable /Count (it holds 3 pages)\n"},
      {"3.0",
       "2",
       kKids,
       {},
       {{2, 3}},
       "the page tree node 2 has no usable /Count (it holds 3 pages)\n"},
      {"/Three",
       "2",
       kKids,
       {},
       {{2, 3}},
       "the page tree node 2 has no usable /Count (it holds 3 pages)\n"},
      {"1", "4", "[]", {}, {{5, 0}}, "the page tree node 5 announces 4 pages but holds 0\n"},
      // One page is one page.
      {"1", "2", kKids, {}, {{2, 3}}, "the page tree announces 1 page but holds 3\n"},
      {"3", "1", kKids, {}, {{5, 2}}, "the page tree node 5 announces 1 page but holds 2\n"},
      {"2",
       "",
       "[6 0 R]",
       {},
       {{5, 1}},
       "the page tree node 5 has no usable /Count (it holds 1 page)\n"},
      {"7",
       "0",
       kKids,
       {},
       {{2, 3}, {5, 2}},
       "the page tree announces 7 pages but only 3 can be read\n"
       "the page tree node 5 announces 0 pages but holds 2\n"},
  };
  for (const Case& c : cases) {
    auto count = [](const char* v) { return *v ? std::string(" /Count ") + v : std::string(); };
    PdfBuilder b;
    b.obj(1, kCatalog)
        .obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R]" + count(c.root_count) + " >>")
        .obj(3, kPage)
        .obj(5, "<< /Type /Pages /Parent 2 0 R /Kids " + std::string(c.inner_kids) +
                    count(c.inner_count) + " >>")
        .obj(6, "<< /Type /Page /Parent 5 0 R >>")
        .obj(7, "<< /Type /Page /Parent 5 0 R >>");
    for (const auto& o : c.more) b.obj(o.first, o.second);
    const std::string what = std::string(c.root_count) + " / " + c.inner_count;
    quorvel::clear_warnings();
    LoadedDoc ld(b.build("/Root 1 0 R"));
    ASSERT_EQ(ld.rc, 0) << what << ": " << ld.error;
    EXPECT_EQ(quorvel::warnings_text(), std::string(c.warnings)) << what;
    std::vector<std::pair<int64_t, int64_t>> fixes;
    for (uint32_t i = 0; i < ld.d.page_counts.count; i++)
      fixes.emplace_back(ld.d.page_counts.items[i].node, ld.d.page_counts.items[i].pages);
    EXPECT_EQ(fixes, c.fixes) << what;
    for (int64_t node : {2, 5, 3}) {
      int64_t want = -1;
      for (const auto& f : c.fixes)
        if (f.first == node) want = f.second;
      EXPECT_EQ(quorvel::fixed_page_count(ld.d, node), want) << what << ", node " << node;
    }
  }
}

TEST(PageTree, CatalogAndPagesInsideObjectStreams) {
  PdfBuilder b;
  b.objstm(10, {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>"}, {3, kPage}});
  b.obj(4, kPage);
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.page_nums(), (Nums{3, 4}));
}

TEST(PageTree, DeepTreesDoNotExhaustTheStack) {
  // A chain of 50,000 /Pages nodes, each with one kid, ending in a page.
  const int depth = 50000;
  std::string f = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  for (int i = 0; i < depth; i++)
    f += std::to_string(i + 2) + " 0 obj\n<< /Type /Pages /Kids [" + std::to_string(i + 3) +
         " 0 R] >>\nendobj\n";
  f += std::to_string(depth + 2) + " 0 obj\n<< /Type /Page >>\nendobj\n";
  LoadedDoc ld(f);
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.page_nums(), Nums{depth + 2});
}

TEST(PageTree, KidsHeldAsAnArrayObjectOrWithNestedValues) {
  // /Kids 9 0 R names an array object (in the file, or in an object stream);
  // a dictionary or string inside a kids array is passed over whole, so its
  // numbers are not taken for kids.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids 9 0 R /Count 3 >>")
      .obj(9, "[3 0 R 4 0 R]")
      .obj(3, "<< /Type /Page /Parent 2 0 R >>")
      .obj(4, "<< /Type /Pages /Parent 2 0 R /Kids 10 0 R >>")
      .obj(5, "<< /Type /Page /Parent 4 0 R >>")
      .obj(6, "<< /Kids [5 0 R << /A 7 0 R >> (8 0 R) [11 0 R] 5 0 R] >>");
  b.objstm(20, {{10, "[5 0 R]"}});
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(ld.page_nums(), (std::vector<int64_t>{3, 5}));
  int64_t out[8];
  ASSERT_EQ(quorvel::parse_kids(ld.d, ld.find(6), out, 8), 2);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 5);
}

TEST(PageTree, ParseKidsReadsNumbersUpToItsCapacity) {
  PdfBuilder b = one_page();
  b.obj(5, "<< /Kids /X /Kids [ 7 0 R 8 R 0 0 R 9 ] /Kids [1] >>");
  LoadedDoc ld(b.build("/Root 1 0 R"));
  const quorvel::obj_entry* e = ld.find(5);
  ASSERT_NE(e, nullptr);
  int64_t out[8];
  ASSERT_EQ(quorvel::parse_kids(ld.d, e, out, 8), 3);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 8);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(quorvel::parse_kids(ld.d, e, out, 2), 2);
  // No /Kids array at all, and an object without a dictionary.
  EXPECT_EQ(quorvel::parse_kids(ld.d, ld.find(3), out, 8), -1);
  b.obj(6, "[1 2]");
  LoadedDoc l2(b.build("/Root 1 0 R"));
  EXPECT_EQ(quorvel::parse_kids(l2.d, l2.find(6), out, 8), -1);
}

}  // namespace
