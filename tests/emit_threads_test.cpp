// The writer's threads: a many-page form whose output spans several pieces,
// flattened on one thread and on several, must give the same bytes and the
// same warnings in every output mode (page contents and Form XObjects are
// built ahead of the writer; the pieces are written on a thread of their
// own), and a write that fails on the writing thread must be reported as
// one on the caller's, leaving the file at the path as it was. Meant to run
// under ThreadSanitizer too.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/pdf_builder.h"

namespace {

using qtest::PdfBuilder;

constexpr int kPages = 400;

// Bytes no compressor shrinks, for a stored image that keeps the output
// several pieces long in every mode.
std::string noise(size_t n) {
  std::string s(n, '\0');
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

// Pages each with content of their own, a stamp with its own appearance
// (every other one compressed), a text field with an appearance and, on
// every seventh page, one without (generated, between the copied ones); on
// every fiftieth page a stamp whose appearance is damaged (a warning).
std::string many_page_form() {
  PdfBuilder b;
  auto ref = [](int64_t k) { return std::to_string(k) + " 0 R"; };
  std::string kids, fields;
  for (int p = 0; p < kPages; p++) kids += ref(100 + 10 * p) + " ";
  for (int p = 0; p < kPages; p++) {
    fields += ref(100 + 10 * p + 4) + " ";
    if (p % 7 == 0) fields += ref(100 + 10 * p + 6) + " ";
  }
  // A compressed appearance cut short: exact output keeps its start and
  // warns.
  std::string cut = qtest::zlib_compress(std::string(4000, 'A') + noise(4000));
  cut.resize(cut.size() / 2);
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields +
               "] /DA (/Helv 0 Tf 0 g) >> >>")
      .obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>")
      .stream(3,
              "/Type /XObject /Subtype /Image /Width 2048 /Height 3072 /ColorSpace "
              "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
              noise(size_t{10} << 20));
  for (int p = 0; p < kPages; p++) {
    const int64_t n = 100 + 10 * p;
    const std::string ps = std::to_string(p);
    std::string annots = ref(n + 2) + " " + ref(n + 4);
    if (p % 7 == 0) annots += " " + ref(n + 6);
    if (p % 50 == 0) annots += " " + ref(n + 7);
    b.obj(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents " + ref(n + 1) +
                 " /Resources << /XObject << /Im0 3 0 R >> >> /Annots [" + annots + "] >>")
        .stream(n + 1, "",
                "q 30 0 0 30 10 250 cm /Im0 Do Q BT /F1 9 Tf 10 10 Td (page " + ps + ") Tj ET",
                p % 3 == 0)
        .obj(n + 2, "<< /Type /Annot /Subtype /Stamp /Rect [10 10 60 40] /AP << /N " + ref(n + 3) +
                        " >> >>")
        .stream(n + 3, "/Type /XObject /Subtype /Form /BBox [0 0 50 30]",
                "0 0 1 rg 0 0 50 30 re f BT /F1 8 Tf 2 2 Td (stamp " + ps + ") Tj ET", p % 2)
        .obj(n + 4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + ps + ") /V (value " + ps +
                        ") /Rect [10 100 200 120] /DA (/Helv 10 Tf 0 g) /AP << /N " + ref(n + 5) +
                        " >> >>")
        .stream(n + 5, "/Type /XObject /Subtype /Form /BBox [0 0 190 20]",
                "/Tx BMC BT /Helv 10 Tf 0 g 2 5 Td (value " + ps + ") Tj ET EMC")
        .obj(n + 6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (g" + ps + ") /V (generated " +
                        ps + ") /Rect [10 150 200 170] /DA (/Helv 10 Tf 0 0 1 rg) >>");
    if (p % 50 == 0)
      b.obj(n + 7, "<< /Type /Annot /Subtype /Stamp /Rect [70 10 90 30] /AP << /N " + ref(n + 8) +
                       " >> >>")
          .raw(std::to_string(n + 8) +
               " 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Filter /FlateDecode "
               "/Length " +
               std::to_string(cut.size()) + " >>\nstream\n" + cut + "\nendstream\nendobj\n");
  }
  return b.build("/Root 1 0 R");
}

struct Outcome {
  int rc = -1;
  std::string out, err, warnings;
};

Outcome flatten_to(const std::string& in, const std::string& out, int32_t threads, int32_t compress,
                   int32_t object_streams) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.threads = threads;
  opt.compress = compress;
  opt.object_streams = object_streams;
  Outcome r;
  r.rc = quorvel_flatten(in.c_str(), out.c_str(), &opt);
  r.err = quorvel_last_error();
  r.warnings = quorvel_last_warnings(nullptr);
  struct stat st;
  // (a device such as /dev/full reads without end)
  if (r.rc == 0 && stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    r.out = qtest::read_file(out);
  return r;
}

class Threads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { in_ = new std::string(qtest::write_temp(many_page_form())); }
  static void TearDownTestSuite() { delete in_; }
  static std::string* in_;
};
std::string* Threads::in_ = nullptr;

TEST_F(Threads, TheWriterOnSeveralThreadsGivesTheBytesOfOne) {
  const struct {
    const char* name;
    int32_t compress, object_streams;
  } kModes[] = {{"exact", 0, 0}, {"compact", 1, 0}, {"object streams", 1, 1}};
  for (const auto& m : kModes) {
    const std::string out = *in_ + ".out.pdf";
    Outcome one = flatten_to(*in_, out, 1, m.compress, m.object_streams);
    ASSERT_EQ(one.rc, 0) << m.name << ": " << one.err;
    // Several pieces long, so that the writing thread takes part.
    ASSERT_GT(one.out.size(), size_t{8} << 20) << m.name;
    if (m.compress == 0) {
      EXPECT_NE(one.warnings, "");
    }
    for (int32_t threads : {3, 0}) {
      Outcome many = flatten_to(*in_, out, threads, m.compress, m.object_streams);
      ASSERT_EQ(many.rc, 0) << m.name << " threads " << threads << ": " << many.err;
      EXPECT_TRUE(many.out == one.out) << m.name << " threads " << threads;
      EXPECT_EQ(many.warnings, one.warnings) << m.name << " threads " << threads;
    }
  }
}

TEST_F(Threads, AWriteFailingOnTheWritingThreadIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  for (int32_t threads : {1, 3}) {
    Outcome r = flatten_to(*in_, "/dev/full", threads, 0, 0);
    EXPECT_EQ(r.rc, -1) << threads;
    EXPECT_EQ(r.err, "short write to /dev/full: No space left on device") << threads;
  }
}

TEST_F(Threads, AFileCutShortOnTheWritingThreadLeavesTheOldOne) {
  // Files may grow to 4 MiB only, so that writing the output fails part
  // way (with an error rather than the signal): the file at the path stays
  // as it was and no temporary file is left.
  const std::string dir = qtest::temp_dir() + "/cut";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string out = dir + "/out.pdf";
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  if (old_limit.rlim_max != RLIM_INFINITY && old_limit.rlim_max < (rlim_t{4} << 20))
    GTEST_SKIP() << "files are held below 4 MiB already";
  for (int32_t threads : {1, 3}) {
    FILE* f = std::fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);
    rlimit cut = old_limit;
    cut.rlim_cur = rlim_t{4} << 20;
    auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    Outcome r = flatten_to(*in_, out, threads, 0, 0);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_signal);
    EXPECT_EQ(r.rc, -1) << threads;
    EXPECT_EQ(r.err, "short write to " + out + ": File too large") << threads;
    EXPECT_EQ(qtest::read_file(out), "old") << threads;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(d);
    }
    EXPECT_EQ(names, std::vector<std::string>{"out.pdf"}) << threads;
  }
}

// Exact output reads the objects it does not reach on threads once there
// are enough of them, to find those left pointing at a removed annotation:
// the same objects go whatever the number of threads.
TEST(ThreadsStale, ObjectsPointingAtRemovedOnesAreFoundOnSeveralThreads) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots 4 0 R >>")
      .obj(4, "[10 0 R]")
      .obj(10, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
  // Objects no one names, held in an object stream: every thousandth names
  // the annotation (and goes), the one after it names that one (and goes
  // too), the rest stay.
  constexpr int64_t kFirst = 11, kCount = 80000;
  std::vector<std::pair<int64_t, std::string>> members;
  for (int64_t n = kFirst; n < kFirst + kCount; n++) {
    if (n % 1000 == 0)
      members.emplace_back(n, "[10 0 R]");
    else if (n % 1000 == 1)
      members.emplace_back(n, "<< /Next " + std::to_string(n - 1) + " 0 R >>");
    else
      members.emplace_back(n, "<< /N " + std::to_string(n) + " >>");
  }
  b.objstm(kFirst + kCount, members);
  const std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "stale-threads.pdf");
  Outcome one = flatten_to(in, in + ".out.pdf", 1, 0, 0);
  ASSERT_EQ(one.rc, 0) << one.err;
  EXPECT_EQ(one.out.find("[10 0 R]"), std::string::npos);
  EXPECT_EQ(one.out.find("/Next "), std::string::npos);
  EXPECT_NE(one.out.find("\n4002 0 obj\n<< /N 4002 >>"), std::string::npos);
  for (int32_t threads : {3, 0}) {
    Outcome many = flatten_to(in, in + ".out.pdf", threads, 0, 0);
    ASSERT_EQ(many.rc, 0) << many.err;
    EXPECT_TRUE(many.out == one.out) << "threads " << threads;
  }
}

}  // namespace
