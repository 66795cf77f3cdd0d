// Writing the output: a file is replaced only when the new one is complete,
// never rewritten in place unless the caller asks, names as long as the
// file system takes work, and no temporary file is left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/pdf_builder.h"

namespace {

std::string square_pdf() {
  return qtest::simple_pdf(" /Annots [10 0 R]",
                           {{10, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>"}});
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

// A directory in which no file can be created, while the files already in
// it stay writable: by its permission bits for an ordinary user, by the
// immutable attribute for root (who passes permission bits). False when
// neither can be set here.
bool lock_directory(const std::string& dir, bool lock) {
  if (geteuid() != 0) return chmod(dir.c_str(), lock ? 0555 : 0755) == 0;
  std::string cmd = std::string("chattr ") + (lock ? "+i" : "-i") + " '" + dir + "' 2>/dev/null";
  return qtest::run_command(cmd) == 0;
}

TEST(OutputFile, NamesUpToTheFileSystemLimit) {
  std::string dir = qtest::temp_dir() + "/long";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string in = qtest::write_temp(square_pdf(), "long-in.pdf");
  for (size_t len : {size_t{200}, size_t{242}, size_t{255}}) {
    std::string name(len - 4, 'n');
    std::string out = dir + "/" + name + ".pdf";
    ASSERT_EQ(quorvel_all(in.c_str(), out.c_str()), 0) << len << ": " << quorvel_last_error();
    // Replacing it works too.
    ASSERT_EQ(quorvel_all(in.c_str(), out.c_str()), 0) << len << ": " << quorvel_last_error();
  }
  EXPECT_EQ(names_in(dir).size(), 3u);  // the outputs, no temporary file
}

TEST(OutputFile, AFileIsNeverRewrittenInPlaceUnlessAsked) {
  std::string dir = qtest::temp_dir() + "/locked";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string out = dir + "/out.pdf";
  std::string in = qtest::write_temp(square_pdf(), "locked-in.pdf");
  {
    FILE* f = std::fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("precious", f);
    std::fclose(f);
  }
  if (!lock_directory(dir, true)) GTEST_SKIP() << "cannot make a directory unwritable here";
  EXPECT_EQ(quorvel_all(in.c_str(), out.c_str()), -1);
  EXPECT_EQ(
      std::string(quorvel_last_error()).rfind("cannot create a temporary file in " + dir + ": ", 0),
      0u)
      << quorvel_last_error();
  EXPECT_EQ(qtest::read_file(out), "precious");

  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.unsafe_in_place = 1;
  EXPECT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
  lock_directory(dir, false);
  EXPECT_EQ(qtest::read_file(out).substr(0, 8), "%PDF-1.4");
}

TEST(OutputFile, AFailedRunLeavesTheOldFileAndNoTemporary) {
  std::string dir = qtest::temp_dir() + "/failing";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string out = dir + "/out.pdf";
  std::string in = qtest::write_temp("not a pdf at all", "bad-in.pdf");
  {
    FILE* f = std::fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);
  }
  EXPECT_EQ(quorvel_all(in.c_str(), out.c_str()), -1);
  EXPECT_EQ(qtest::read_file(out), "old");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.pdf"});
}

// A failure that comes from the system carries the system's reason,
// "<message>: <strerror text>", and leaves nothing behind.
TEST(OutputFile, SystemFailuresSayWhy) {
  const std::string dir = qtest::temp_dir() + "/out";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string in = qtest::write_temp(qtest::simple_pdf(), "reason-in.pdf");
  const std::string plain_file = qtest::write_temp("x", "plain-file");
  const std::string dangling = dir + "/dangling.pdf";
  ASSERT_EQ(symlink((dir + "/gone/target.pdf").c_str(), dangling.c_str()), 0);
  const std::string loop = dir + "/loop.pdf";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const std::string long_name = dir + "/" + std::string(252, 'n') + ".pdf";  // 256 bytes

  struct reason_case {
    std::string what;
    std::string path;
    std::string message;  // the whole last-error text expected
  };
  std::vector<reason_case> cases = {
      {"a directory that does not exist", dir + "/no/such/out.pdf",
       "cannot write " + dir + "/no/such/out.pdf: No such file or directory"},
      {"a dangling symbolic link into a missing directory", dangling,
       "cannot write " + dangling + ": No such file or directory"},
      {"a symbolic link to itself", loop,
       "cannot write " + loop + ": Too many levels of symbolic links"},
      {"a name of 256 bytes", long_name, "cannot write " + long_name + ": File name too long"},
      {"a directory", dir, "cannot write " + dir + ": Is a directory"},
      {"a path below a regular file", plain_file + "/out.pdf",
       "cannot write " + plain_file + "/out.pdf: Not a directory"},
  };
  // Every write to /dev/full fails with ENOSPC, as on a full disk.
  if (access("/dev/full", W_OK) == 0)
    cases.push_back(
        {"a full disk", "/dev/full", "short write to /dev/full: No space left on device"});
  for (const reason_case& c : cases) {
    EXPECT_EQ(quorvel_all(in.c_str(), c.path.c_str()), -1) << c.what;
    EXPECT_EQ(std::string(quorvel_last_error()), c.message) << c.what;
  }
  // Only the links made above are there: no temporary file was left.
  std::vector<std::string> names = names_in(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.pdf", "loop.pdf"}));
}

}  // namespace
