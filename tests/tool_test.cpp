// The command-line tool: its commands, options, standard input and output,
// the reasons it adds to failures, batches, warnings and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"

namespace {

using qtest::PdfBuilder;

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs a shell script in which "$Q" is the tool, capturing its standard
// output and standard error apart.
ToolRun sh(const std::string& script) {
  static int n = 0;
  std::string base = qtest::temp_dir() + "/run" + std::to_string(n++);
  std::string cmd = "{ " + script + "\n} >'" + base + ".out' 2>'" + base + ".err'";
  ToolRun r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = qtest::read_file(base + ".out");
  r.err = qtest::read_file(base + ".err");
  return r;
}

// Shell-quotes a path.
std::string q(const std::string& path) { return "'" + path + "'"; }

// The tool with these arguments, standard input from /dev/null.
ToolRun tool(const std::string& args) { return sh("\"$Q\" " + args + " </dev/null"); }

// Page 1: a text field with an appearance (field 10), a link 11, a square
// 12; page 2: a square 13. One field, four annotations.
std::string form_pdf(const std::string& padding = "") {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
           "/Annots [10 0 R 11 0 R 12 0 R] >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [13 0 R] >>")
      .obj(10,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [10 10 60 30] "
           "/AP << /N 20 0 R >> >>")
      .obj(11, "<< /Type /Annot /Subtype /Link /Rect [10 50 60 70] >>")
      .obj(12, "<< /Type /Annot /Subtype /Square /Rect [10 90 60 110] >>")
      .obj(13, "<< /Type /Annot /Subtype /Square /Rect [10 90 60 110] >>")
      .stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 50 20]", "0 0 1 rg 0 0 50 20 re f");
  if (!padding.empty()) b.stream(30, "", padding);
  return b.build("/Root 1 0 R");
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QUORVEL_TOOL).empty()) GTEST_SKIP() << "tool not built";
    setenv("Q", QUORVEL_TOOL, 1);
    in_ = qtest::write_temp(form_pdf(), "form.pdf");
    dir_ = in_.substr(0, in_.rfind('/'));
  }

  // What the library writes for in_ with these options.
  std::string library_output(const quorvel_options* opt) {
    std::string out = dir_ + "/library.pdf";
    EXPECT_EQ(quorvel_flatten(in_.c_str(), out.c_str(), opt), 0) << quorvel_last_error();
    return qtest::read_file(out);
  }

  std::string in_, dir_;
};

quorvel_options tool_defaults() {
  quorvel_options o;
  quorvel_options_init(&o);
  o.compress = 1;
  return o;
}

TEST_F(Tool, CountsAndFlattensInEveryMode) {
  ToolRun c = tool("count " + q(in_));
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "fields: 1\nannotations: 4\n");
  EXPECT_EQ(c.err, "");

  struct Case {
    const char* args;
    const char* counts_after;
  } cases[] = {
      {"", "fields: 0\nannotations: 0\n"},
      {"--mode all ", "fields: 0\nannotations: 0\n"},
      {"--mode=forms ", "fields: 0\nannotations: 3\n"},
      {"--mode annotations ", "fields: 1\nannotations: 1\n"},
      {"--keep-links ", "fields: 0\nannotations: 1\n"},
      {"--pages 2 ", "fields: 1\nannotations: 3\n"},
  };
  std::string out = dir_ + "/out.pdf";
  for (const Case& k : cases) {
    ToolRun f = tool(std::string("flatten ") + k.args + q(in_) + " " + q(out));
    EXPECT_EQ(f.status, 0) << k.args << f.err;
    EXPECT_EQ(f.out + f.err, "") << k.args;
    EXPECT_EQ(tool("count " + q(out)).out, k.counts_after) << k.args;
    EXPECT_EQ(qtest::qpdf_problems(out), "") << k.args;
  }
}

// Each option reaches the library: the tool's output is byte for byte what
// the library writes with the matching options record.
TEST_F(Tool, OptionsReachTheLibrary) {
  std::string pw_file = qtest::write_temp("s3cret\n", "pw.txt");
  struct Case {
    std::string args;
    std::function<void(quorvel_options*)> set;
  } cases[] = {
      {"", [](quorvel_options*) {}},
      {"--compress", [](quorvel_options*) {}},
      {"--no-compress", [](quorvel_options* o) { o->compress = 0; }},
      {"--no-compress --compress", [](quorvel_options*) {}},
      {"--mode forms", [](quorvel_options* o) { o->mode = QUORVEL_MODE_FORMS; }},
      {"--mode=annotations --keep-links",
       [](quorvel_options* o) {
         o->mode = QUORVEL_MODE_ANNOTATIONS;
         o->keep_links = 1;
       }},
      {"--keep-links", [](quorvel_options* o) { o->keep_links = 1; }},
      {"--pages 2", [](quorvel_options* o) { o->pages = "2"; }},
      {"--pages=1-", [](quorvel_options* o) { o->pages = "1-"; }},
      {"--no-generate", [](quorvel_options* o) { o->no_generate = 1; }},
      {"--object-streams", [](quorvel_options* o) { o->object_streams = 1; }},
      {"--password=s3cret", [](quorvel_options* o) { o->password = "s3cret"; }},
      {"--password s3cret", [](quorvel_options* o) { o->password = "s3cret"; }},
      {"--password-file=" + q(pw_file), [](quorvel_options* o) { o->password = "s3cret"; }},
      {"-j 1", [](quorvel_options* o) { o->threads = 1; }},
      {"-j3", [](quorvel_options* o) { o->threads = 3; }},
      {"--unsafe-in-place", [](quorvel_options* o) { o->unsafe_in_place = 1; }},
      {"--no-verify", [](quorvel_options* o) { o->verify = 0; }},
  };
  std::string out = dir_ + "/out.pdf";
  for (const Case& k : cases) {
    quorvel_options opt = tool_defaults();
    k.set(&opt);
    std::string want = library_output(&opt);
    ASSERT_FALSE(want.empty());
    ToolRun f = tool("flatten " + k.args + " " + q(in_) + " " + q(out));
    ASSERT_EQ(f.status, 0) << k.args << f.err;
    EXPECT_EQ(qtest::read_file(out), want) << k.args;
    // The same through standard output (the memory entry point).
    ToolRun s = tool("flatten " + k.args + " " + q(in_) + " -");
    EXPECT_EQ(s.status, 0) << k.args << s.err;
    EXPECT_EQ(s.out, want) << k.args;
  }
  // The exact form is the plain flattening call's output.
  std::string all = dir_ + "/all.pdf";
  ASSERT_EQ(quorvel_all(in_.c_str(), all.c_str()), 0);
  EXPECT_EQ(tool("flatten --no-compress " + q(in_) + " -").out, qtest::read_file(all));
}

TEST_F(Tool, StandardInputPipesAndStandardOutput) {
  quorvel_options opt = tool_defaults();
  const std::string want = library_output(&opt);
  // A large input, so that reading it takes many reads from a pipe.
  std::string big_in = qtest::write_temp(form_pdf(std::string(300000, 'x')), "big.pdf");
  std::string big_out = dir_ + "/big-want.pdf";
  ASSERT_EQ(quorvel_flatten(big_in.c_str(), big_out.c_str(), &opt), 0);
  const std::string big_want = qtest::read_file(big_out);
  std::string out = dir_ + "/out.pdf";
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string script;
    const std::string* want;
    bool to_stdout;
  } cases[] = {
      {"cat " + q(in_) + " | \"$Q\" flatten - " + q(out), &want, false},
      {"cat " + q(in_) + " | \"$Q\" flatten - -", &want, true},
      {"\"$Q\" flatten " + q(in_) + " - <&-", &want, true},
      {"\"$Q\" flatten - " + q(out) + " <" + q(in_), &want, false},
      {"cat " + q(big_in) + " | \"$Q\" flatten - " + q(out), &big_want, false},
      {"cat " + q(big_in) + " | \"$Q\" flatten /dev/stdin -", &big_want, true},
      {"cat " + q(big_in) + " >" + q(fifo) + " & \"$Q\" flatten " + q(fifo) + " " + q(out),
       &big_want, false},
      {"cat " + q(in_) + " >" + q(fifo) + " & \"$Q\" flatten " + q(fifo) + " -", &want, true},
  };
  for (const Case& k : cases) {
    std::remove(out.c_str());
    ToolRun r = sh(k.script);
    EXPECT_EQ(r.status, 0) << k.script << "\n" << r.err;
    EXPECT_EQ(r.err, "") << k.script;
    EXPECT_TRUE((k.to_stdout ? r.out : qtest::read_file(out)) == *k.want) << k.script;
  }

  ToolRun c = sh("cat " + q(in_) + " | \"$Q\" count -");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, "fields: 1\nannotations: 4\n");
  ToolRun v = sh("cat " + q(in_) + " | \"$Q\" flatten -v - - >/dev/null");
  EXPECT_EQ(v.err,
            "quorvel: standard input -> standard output: 1 field and 4 annotations "
            "flattened, all pages\n");
}

// Failures say what the library says, and the system's reason where the
// tool can find it; standard input is named as such.
TEST_F(Tool, FailuresNameTheReason) {
  std::string missing = dir_ + "/missing.pdf";
  std::string not_pdf = qtest::write_temp("hello, world\n", "hello.txt");
  std::string file_as_dir = in_ + "/out.pdf";
  struct Case {
    std::string script;
    std::string err;
  } cases[] = {
      {"\"$Q\" flatten " + q(missing) + " " + q(dir_ + "/o.pdf"),
       "quorvel: input: cannot open " + missing + ": No such file or directory\n"},
      {"\"$Q\" count " + q(missing),
       "quorvel: cannot open " + missing + ": No such file or directory\n"},
      {"\"$Q\" flatten " + q(missing) + " -",
       "quorvel: input: cannot open " + missing + ": No such file or directory\n"},
      {"\"$Q\" flatten " + q(in_) + " " + q(dir_ + "/no/such/dir/o.pdf"),
       "quorvel: cannot write " + dir_ + "/no/such/dir/o.pdf: No such file or directory\n"},
      {"\"$Q\" flatten " + q(in_) + " " + q(dir_),
       "quorvel: cannot write " + dir_ + ": Is a directory\n"},
      {"\"$Q\" flatten " + q(in_) + " " + q(file_as_dir),
       "quorvel: cannot write " + file_as_dir + ": Not a directory\n"},
      {"printf 'hello' | \"$Q\" flatten - " + q(dir_ + "/o.pdf"),
       "quorvel: input: no PDF objects found \xE2\x80\x94 not a PDF: standard input\n"},
      {"\"$Q\" flatten - - </dev/null", "quorvel: input: empty input file: standard input\n"},
      {"\"$Q\" count - </dev/null", "quorvel: empty input file: standard input\n"},
      {"\"$Q\" flatten " + q(not_pdf) + " -",
       "quorvel: input: no PDF objects found \xE2\x80\x94 not a PDF: " + not_pdf + "\n"},
      {"\"$Q\" flatten " + q(in_) + " - >&-",
       "quorvel: cannot write standard output: Bad file descriptor\n"},
  };
  for (const Case& k : cases) {
    ToolRun r = sh(k.script);
    EXPECT_EQ(r.status, 1) << k.script;
    EXPECT_EQ(r.err, k.err) << k.script;
  }
  if (access("/dev/full", W_OK) == 0) {
    ToolRun r = sh("\"$Q\" flatten " + q(in_) + " - >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvel: cannot write standard output: No space left on device\n");
  }
  // A directory as input, in the library's words.
  for (const char* cmd : {"flatten", "count"}) {
    ToolRun d = tool(std::string(cmd) + " " + q(dir_) + (cmd[0] == 'f' ? " -" : ""));
    EXPECT_EQ(d.status, 1) << cmd;
    EXPECT_EQ(d.err, std::string("quorvel: ") + (cmd[0] == 'f' ? "input: " : "") +
                         "input is a directory: " + dir_ + "\n")
        << cmd;
  }
}

TEST_F(Tool, PermissionDeniedIsNamed) {
  // root reads any file whose mode forbids it; a procfs file it may only
  // write is the unreadable file then.
  std::string unreadable = qtest::write_temp("%PDF-1.4\n", "secret.pdf");
  if (geteuid() == 0)
    unreadable = "/proc/sys/vm/drop_caches";
  else
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  int fd = open(unreadable.c_str(), O_RDONLY);
  if (fd >= 0 || errno != EACCES) {
    if (fd >= 0) close(fd);
    GTEST_SKIP() << "no unreadable file here";
  }
  ToolRun r = tool("count " + q(unreadable));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quorvel: cannot open " + unreadable + ": Permission denied\n");
  ToolRun s = tool("flatten " + q(unreadable) + " -");
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "quorvel: input: cannot open " + unreadable + ": Permission denied\n");
}

TEST_F(Tool, BatchFlattensGoodFilesAndReportsTheRest) {
  quorvel_options opt = tool_defaults();
  std::vector<std::string> good;
  std::vector<std::string> want;
  for (int k = 0; k < 12; k++) {
    std::string pad(static_cast<size_t>(k) * 100, 'p');
    good.push_back(qtest::write_temp(form_pdf(pad), "good" + std::to_string(k) + ".pdf"));
    std::string o = good.back() + ".want";
    ASSERT_EQ(quorvel_flatten(good.back().c_str(), o.c_str(), &opt), 0);
    want.push_back(qtest::read_file(o));
  }
  std::string bad = qtest::write_temp("not a pdf at all", "bad.pdf");
  std::string missing = dir_ + "/missing.pdf";
  std::string files;
  for (size_t k = 0; k < good.size(); k++) {
    files += q(good[k]) + " ";
    if (k == 3) files += q(bad) + " ";
    if (k == 7) files += q(missing) + " ";
  }
  int run = 0;
  for (const char* jobs : {"-j 1", "-j 8", ""}) {
    std::string out_dir = dir_ + "/batch" + std::to_string(run++) + "/made/here";
    ToolRun r = tool(std::string("flatten ") + jobs + " -o " + q(out_dir) + " " + files);
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorvel: 14 files: 12 flattened into " + out_dir +
                         ", 2 failed\n"
                         "quorvel: failed: " +
                         bad + ": input: no PDF objects found \xE2\x80\x94 not a PDF: " + bad +
                         "\n"
                         "quorvel: failed: " +
                         missing + ": input: cannot open " + missing +
                         ": No such file or directory\n")
        << jobs;
    for (size_t k = 0; k < good.size(); k++)
      EXPECT_TRUE(qtest::read_file(out_dir + "/good" + std::to_string(k) + ".pdf") == want[k])
          << jobs << " file " << k;
    struct stat st;
    EXPECT_NE(stat((out_dir + "/bad.pdf").c_str(), &st), 0);
  }
  // All good: status 0; --quiet leaves nothing to say.
  std::string ok_dir = dir_ + "/ok";
  ToolRun ok = tool("flatten -o " + q(ok_dir) + " " + q(good[0]) + " " + q(good[1]));
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "quorvel: 2 files: 2 flattened into " + ok_dir + ", 0 failed\n");
  ToolRun quiet = tool("flatten -q --output-dir=" + q(ok_dir) + " " + q(good[0]));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // Two files of one name would write one output: the later one fails and
  // the first one's output stays.
  std::string other = qtest::write_temp(form_pdf("other"), "form.pdf");
  ToolRun clash = tool("flatten -o " + q(ok_dir) + " " + q(in_) + " " + q(other));
  EXPECT_EQ(clash.status, 1);
  EXPECT_TRUE(has(clash.err, "quorvel: failed: " + other + ": " + ok_dir +
                                 "/form.pdf is already the output of " + in_ + "\n"))
      << clash.err;
  EXPECT_TRUE(qtest::read_file(ok_dir + "/form.pdf") == library_output(&opt));
  // An output directory that cannot be made.
  ToolRun nodir = tool("flatten -o " + q(in_ + "/sub") + " " + q(in_));
  EXPECT_EQ(nodir.status, 1);
  EXPECT_EQ(nodir.err, "quorvel: cannot create directory " + in_ + "/sub: Not a directory\n");
}

TEST_F(Tool, BatchShowsProgressOnATerminal) {
  if (!qtest::have_program("script")) GTEST_SKIP() << "script(1) not installed";
  std::string out_dir = dir_ + "/tty";
  // script(1) gives the tool a terminal for standard error.
  ToolRun r = sh("script -qec '\"$Q\" flatten -j 2 -o " + out_dir + " " + in_ + "' /dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "\rquorvel: 1 of 1 files, 0 failed")) << r.out;
  EXPECT_TRUE(has(r.out, "quorvel: 1 file: 1 flattened into " + out_dir + ", 0 failed")) << r.out;
  // Not a terminal: no progress line.
  ToolRun p = tool("flatten -o " + q(out_dir) + " " + q(in_));
  EXPECT_FALSE(has(p.err, "\r")) << p.err;
}

// Warnings print as "quorvel: warning: ..." and give status 3 unless a file
// failed; --quiet hides them, --warning-exit-0 gives 0.
TEST_F(Tool, WarningsAndTheirStatus) {
  const std::string warning = "page 5 does not exist: the document has 2 pages";
  std::string out = dir_ + "/out.pdf";
  struct Case {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"flatten --pages 1,5 " + q(in_) + " " + q(out), 3, "quorvel: warning: " + warning + "\n"},
      {"flatten -q --pages 1,5 " + q(in_) + " " + q(out), 3, ""},
      {"flatten --warning-exit-0 --pages 5 " + q(in_) + " " + q(out), 0,
       "quorvel: warning: " + warning + "\n"},
      {"flatten --pages 5 -o " + q(dir_ + "/w") + " " + q(in_), 3,
       "quorvel: warning: " + in_ + ": " + warning + "\nquorvel: 1 file: 1 flattened into " + dir_ +
           "/w, 0 failed\n"},
      {"flatten --pages 5 -o " + q(dir_ + "/w2") + " " + q(in_) + " " + q(dir_ + "/none.pdf"), 1,
       "quorvel: warning: " + in_ + ": " + warning + "\nquorvel: 2 files: 1 flattened into " +
           dir_ + "/w2, 1 failed\nquorvel: failed: " + dir_ + "/none.pdf: input: cannot open " +
           dir_ + "/none.pdf: No such file or directory\n"},
  };
  for (const Case& k : cases) {
    ToolRun r = tool(k.args);
    EXPECT_EQ(r.status, k.status) << k.args;
    EXPECT_EQ(r.err, k.err) << k.args;
  }
}

TEST_F(Tool, VerboseSaysWhatWasFlattened) {
  std::string out = dir_ + "/out.pdf";
  struct Case {
    std::string args;
    std::string line;
  } cases[] = {
      {"", "1 field and 4 annotations flattened, all pages"},
      {"--mode forms",
       "1 field and 1 annotation flattened, 0 fields and 3 annotations left, "
       "all pages"},
      {"--pages 2",
       "0 fields and 1 annotation flattened, 1 field and 3 annotations left, "
       "pages 2"},
  };
  for (const Case& k : cases) {
    ToolRun r = tool("flatten -v " + k.args + " " + q(in_) + " " + q(out));
    EXPECT_EQ(r.status, 0) << k.args;
    EXPECT_EQ(r.err, "quorvel: " + in_ + " -> " + out + ": " + k.line + "\n") << k.args;
  }
  ToolRun s = tool("flatten --verbose " + q(in_) + " - ");
  EXPECT_EQ(s.err, "quorvel: " + in_ +
                       " -> standard output: 1 field and 4 annotations "
                       "flattened, all pages\n");
}

TEST_F(Tool, UsageErrors) {
  const char* cases[] = {"",
                         "flatten",
                         "flatten a",
                         "flatten a b c",
                         "flatten --mode x a b",
                         "flatten --mode",
                         "flatten --x a b",
                         "flatten --pages 0 a b",
                         "flatten --pages 3-1 a b",
                         "flatten --pages x a b",
                         "flatten --pages 1,,2 a b",
                         "flatten -j 0 a b",
                         "flatten -j x a b",
                         "flatten --jobs=99999 a b",
                         "flatten -o",
                         "flatten -o dir",
                         "flatten -o dir - a.pdf",
                         "flatten --object-streams --no-compress a b",
                         "flatten --password",
                         "count",
                         "count --x a",
                         "help bogus",
                         "bogus"};
  for (const char* args : cases) {
    ToolRun u = tool(args);
    EXPECT_EQ(u.status, 2) << args;
    EXPECT_TRUE(has(u.err, "usage: quorvel")) << args;
    EXPECT_EQ(u.out, "") << args;
  }
}

// Every option the tool reads is in its help and its manual page, and so
// are the exit statuses.
TEST_F(Tool, HelpVersionAndManualPage) {
  const char* options[] = {
      "--mode",        "--keep-links",     "--pages",    "--no-generate",   "--compress",
      "--no-compress", "--object-streams", "--password", "--password-file", "--unsafe-in-place",
      "--output-dir",  "--jobs",           "--quiet",    "--verbose",       "--warning-exit-0",
      "--help",        "--no-verify"};
  std::string help = tool("flatten --help").out;
  std::string man = qtest::read_file(std::string(QUORVEL_SOURCE_DIR) + "/tools/quorvel.1");
  std::string man_plain;
  for (char c : man)
    if (c != '\\') man_plain += c;
  for (const char* o : options) {
    EXPECT_TRUE(has(help, o)) << o;
    EXPECT_TRUE(has(man_plain, o)) << o;
  }
  for (const char* status : {"0 done", "1 failure", "2 usage", "3 done but with warnings"})
    EXPECT_TRUE(has(help, status)) << status;
  for (const char* args : {"--help", "-h", "help", "help flatten", "help count", "flatten --help",
                           "flatten -h", "count --help"}) {
    ToolRun h = tool(args);
    EXPECT_EQ(h.status, 0) << args;
    EXPECT_TRUE(has(h.out, "usage: quorvel")) << args;
    EXPECT_TRUE(has(h.out, "Exit status:")) << args;
  }
  EXPECT_EQ(tool("help flatten").out, help);
  ToolRun v = tool("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("quorvel ") + QUORVEL_VERSION_STRING + " (libquorvel " +
                       quorvel_version() + ")\n");
  if (qtest::have_program("groff")) {
    ToolRun g =
        sh("groff -man -Tutf8 -ww -z " + q(std::string(QUORVEL_SOURCE_DIR) + "/tools/quorvel.1"));
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.err, "");
  }
}

}  // namespace
