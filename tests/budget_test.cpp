// The run's memory budget: a file whose object streams decode to far more
// than it could need is flattened in bounded memory, or refused with a
// message, never by exhausting the machine. Peak memory is measured in a
// child process, one run per child.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "quorvel.h"
#include "support/pdf_builder.h"
#include "support/sanitizers.h"

namespace {

using qtest::PdfBuilder;

// The sanitizers' own memory makes resident sizes meaningless.
constexpr bool kMeasureMemory = !qtest::kAddressSanitizer && !qtest::kThreadSanitizer;

// An object stream whose single member (object num) is followed by `junk`
// bytes of padding: it decodes to far more than its member.
std::string padded_objstm(int64_t stm, int64_t num, const std::string& member, size_t junk,
                          int level = 1) {
  std::string head = std::to_string(num) + " 0 ";
  std::string data = head + member + "\n" + std::string(junk, ' ');
  std::string z = qtest::zlib_compress(data, level);
  return std::to_string(stm) + " 0 obj\n<< /Type /ObjStm /N 1 /First " +
         std::to_string(head.size()) + " /Filter /FlateDecode /Length " + std::to_string(z.size()) +
         " >>\nstream\n" + z + "\nendstream\nendobj\n";
}

struct ChildRun {
  int rc = -1;          // quorvel_all's result in the child
  long peak_kib = 0;    // the child's peak resident set
  std::string message;  // its last-error text
};

// Flattens in a child process and measures it.
ChildRun flatten_in_child(const std::string& in, const std::string& out) {
  std::string msg_path = out + ".msg";
  pid_t pid = fork();
  if (pid == 0) {
    int r = quorvel_all(in.c_str(), out.c_str());
    FILE* f = std::fopen(msg_path.c_str(), "w");
    if (f) {
      std::fputs(quorvel_last_error(), f);
      std::fclose(f);
    }
    _exit(r == 0 ? 0 : 1);
  }
  ChildRun c;
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status)) c.rc = WEXITSTATUS(status) ? -1 : 0;
  c.peak_kib = ru.ru_maxrss;
  c.message = qtest::read_file(msg_path);
  return c;
}

TEST(Budget, PaddedObjectStreamsAreHeldOneAtATime) {
  // Six object streams of 64 MiB each once decoded, each holding one
  // annotation: 384 MiB of decoded text in all, of which a few bytes matter.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R "
           "13 0 R 14 0 R 15 0 R] >>");
  for (int i = 0; i < 6; i++)
    b.raw(padded_objstm(20 + i, 10 + i,
                        "<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(10 * i) +
                            " 0 " + std::to_string(10 * i + 8) + " 8] >>",
                        size_t{64} << 20));
  std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "padded.pdf");
  ChildRun c = flatten_in_child(in, in + ".out.pdf");
  ASSERT_EQ(c.rc, 0) << c.message;
  // One decoded stream at a time, not all six.
  if (kMeasureMemory) {
    EXPECT_LT(c.peak_kib, 200L * 1024) << "peak " << c.peak_kib / 1024 << " MiB";
  }
  std::string out = qtest::read_file(in + ".out.pdf");
  EXPECT_EQ(out.find("/Subtype /Square"), std::string::npos);  // all six flattened
}

TEST(Budget, AnObjectStreamPastTheBudgetIsRefused) {
  // A file of about 300 KB whose object stream decodes to 300 MiB: more than
  // 64 times the file plus 256 MiB.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.raw(padded_objstm(20, 10, "<< /A 1 >>", size_t{300} << 20, 9));
  std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "bomb.pdf");
  ChildRun c = flatten_in_child(in, in + ".out.pdf");
  EXPECT_EQ(c.rc, -1);
  EXPECT_EQ(c.message.rfind("input: input needs more memory than allowed: object stream 20 ", 0),
            0u)
      << c.message;
  if (kMeasureMemory) {
    EXPECT_LT(c.peak_kib, 350L * 1024) << "peak " << c.peak_kib / 1024 << " MiB";
  }
}

// What a run holds at once counts against the budget, not only what it
// keeps: an object stream's decoded text while its members are copied out
// of it, and a page's decoded content while compact output joins it into
// one text to compress. Each fixture holds 150 MiB twice over, more than
// the budget of its small file (about 266 MiB), though each copy alone
// would fit; each fails cleanly with the budget's message, and the exact
// output of the page (which holds its content once) is still written.
TEST(Budget, WhatIsHeldAtOnceCountsTogether) {
  constexpr size_t kHalf = size_t{150} << 20;
  // An object stream of 2400 members of 64 KiB each.
  std::string head, member = "(" + std::string(65536 - 3, 'x') + ")\n", body;
  for (int m = 0; m < 2400; m++)
    head += std::to_string(100 + m) + " " + std::to_string(m * 65536) + " ";
  body.reserve(kHalf + head.size());
  body = head;
  for (int m = 0; m < 2400; m++) body += member;
  const std::string objstm_z = qtest::zlib_compress(body, 9);
  std::string().swap(body);
  const std::string content_z = qtest::zlib_compress(std::string(kHalf, ' '), 9);

  struct held_case {
    const char* what;
    std::string extra;  // objects added to the one-page document
    std::string page_extra;
    int32_t compress;
    const char* message;  // the start of the failure's message ("" for success)
  } const cases[] = {
      {"an object stream and the members copied out of it",
       "20 0 obj\n<< /Type /ObjStm /N 2400 /First " + std::to_string(head.size()) +
           " /Filter /FlateDecode /Length " + std::to_string(objstm_z.size()) + " >>\nstream\n" +
           objstm_z + "\nendstream\nendobj\n",
       "", 1, "input: input needs more memory than allowed: object stream members of more than "},
      {"a page's content and the text compressed from it",
       "5 0 obj\n<< /Filter /FlateDecode /Length " + std::to_string(content_z.size()) +
           " >>\nstream\n" + content_z + "\nendstream\nendobj\n",
       " /Contents 5 0 R", 1,
       "input needs more memory than allowed: the content of page object 3 needs more than "},
      {"a page's content written as it is",
       "5 0 obj\n<< /Filter /FlateDecode /Length " + std::to_string(content_z.size()) +
           " >>\nstream\n" + content_z + "\nendstream\nendobj\n",
       " /Contents 5 0 R", 0, ""},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R]" +
                    c.page_extra + " >>")
        .obj(4, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>")
        .raw(c.extra);
    std::string in = qtest::write_temp(b.build("/Root 1 0 R"), "held.pdf");
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.compress = c.compress;
    // (A regular file: output to a device is held whole until it is
    // checked, which would count against the budget too.)
    const std::string out = in + ".out.pdf";
    const int32_t r = quorvel_flatten(in.c_str(), out.c_str(), &opt);
    const std::string msg = quorvel_last_error();
    if (!*c.message) {
      EXPECT_EQ(r, 0) << msg;
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(msg.rfind(c.message, 0), 0u) << msg;
    }
  }
}

TEST(Budget, HeadersWithoutEndobjAreWrittenOnce) {
  // 30,000 objects without "endobj" and one at the end: each object ends at
  // the next header, so the output stays about the size of the input
  // instead of growing with the square of it.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  std::string junk;
  for (int i = 0; i < 30000; i++)
    junk += std::to_string(10 + i) + " 0 obj\n<< /Pad " + std::to_string(i) + " >>\n";
  b.raw(junk + "endobj\n");
  std::string pdf = b.build("/Root 1 0 R");
  std::string in = qtest::write_temp(pdf, "open.pdf");
  ASSERT_EQ(quorvel_all(in.c_str(), (in + ".out.pdf").c_str()), 0) << quorvel_last_error();
  EXPECT_LT(qtest::read_file(in + ".out.pdf").size(), 3 * pdf.size());
}

}  // namespace
