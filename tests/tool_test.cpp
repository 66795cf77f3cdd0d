// The command-line tool: its commands, options, standard input and output,
// the reasons it adds to failures, batches, warnings and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Plain substring search, for output in which the text around the part may vary, such as terminal
// output, help pages and report lines. An empty part is found in every text, so pass a real one.
bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// What one shell run left behind. status stays -1 when the shell did not exit by itself, so it
// cannot be mistaken for an exit status, which is 0 to 255.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs a shell script in which "$Q" is the tool, capturing its standard
// output and standard error apart.
ToolRun sh(const std::string& script) {
  // Counts across calls so that runs write to files of their own: run0.out and run0.err, then
  // run1.out and so on. The count is not guarded, so sh() is for one thread at a time.
  static int n = 0;
  std::string base = qtest::temp_dir() + "/run" + std::to_string(n++);
  // The braces make one group of the whole script, so the outer redirections catch what pipelines
  // and background commands write too, while a redirection inside the script, such as >&- or
  // >/dev/full, still wins for its own command. The newline ends the last command, which the shell
  // needs before the closing brace. The paths stand in single quotes and so must not hold one.
  std::string cmd = "{ " + script + "\n} >'" + base + ".out' 2>'" + base + ".err'";
  ToolRun r;
  int rc = std::system(cmd.c_str());
  // std::system gives a wait status, not an exit status: exit 3 has to be unpacked with
  // WEXITSTATUS. The shell's own status is that of the last command in the script, so scripts put
  // the tool last when its status matters, as in "cat file | $Q flatten - -".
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
// 12; page 2: a square 13. One field, four annotations. A page tree that
// announces more pages than its two is read with a warning.
std::string form_pdf(const std::string& padding = "", int announced = 2) {
  // Object 10 is field and widget in one, so it counts once as a field and once as an annotation:
  // 10, 11 and 12 on page 1 and 13 on page 2 make four annotations. The counts expected by the
  // tests below all follow from this layout, so a change here changes them.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + std::to_string(announced) + " >>")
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
  // No other object refers to stream 30: it changes the size and bytes of the input but not its
  // pages, fields or annotations. Without padding the object is left out altogether.
  if (!padding.empty()) b.stream(30, "", padding);
  return b.build("/Root 1 0 R");
}

// n empty pages under one page tree node.
std::string pages_pdf(int n) {
  PdfBuilder b;
  std::string kids;
  // Pages are numbered from 100, clear of the catalog 1 and the page tree node 2. For n = 3 the
  // kids are "100 0 R 101 0 R 102 0 R ", and the second loop below must use the same numbers.
  for (int k = 0; k < n; k++) kids += std::to_string(100 + k) + " 0 R ";
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (int k = 0; k < n; k++)
    b.obj(100 + k, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  return b.build("/Root 1 0 R");
}

// The size of a file, -1 when there is none.
long long file_size(const std::string& path) {
  struct stat st;
  // An empty file gives 0, so -1 stays a sure sign that stat failed. Callers use that to check
  // that a directory was not made, and to expect null in a report.
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The lines of a text, sorted, with the value of "seconds" (which differs
// from run to run) replaced by S once it is checked to be a number.
std::vector<std::string> report_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // Starts with the comma and quote that come before the key in the report, so that the match
  // covers the whole key and the value begins right after it.
  const std::string key = ", \"seconds\": ";
  while (std::getline(in, line)) {
    // Searches from the end because "seconds" is the last member of a line; the same text earlier
    // in the line, in a message say, is passed over.
    size_t at = line.rfind(key);
    if (at != std::string::npos) {
      std::string v = line.substr(at + key.size());
      size_t dot = v.find('.');
      // Asks for at least one digit before the point, three after it and the brace that ends the
      // line. For "0.012}" the point is at 1 and the size is 6, which is 1 + 5; "0.12}" has size 5
      // and is turned down.
      bool number = dot != std::string::npos && dot > 0 && v.size() == dot + 5 && v.back() == '}';
      // Looks at each character before the closing brace and stops at the first that is neither a
      // digit nor the point already found, so a second point or a minus sign fails.
      for (size_t k = 0; number && k + 1 < v.size(); k++)
        number = k == dot || (v[k] >= '0' && v[k] <= '9');
      // A value of another form stays as it is, so the comparison with the expected "S}" fails and
      // shows the value.
      if (number) line = line.substr(0, at + key.size()) + "S}";
    }
    lines.push_back(line);
  }
  // Files of a batch may finish in any order when several jobs run. Sorting takes that order out
  // of the comparison; the expected lines must be sorted in the same way, after the S has replaced
  // the time.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Gives each test a fresh form_pdf() in in_, the directory around it in dir_ for outputs and for
// names that do not exist, and the tool's path in the environment, where the scripts of sh() and
// tool() look for it. Tests of the tool must use this fixture, or "$Q" is not set for them.
class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp makes GoogleTest leave out the test body as well, so nothing runs with an
    // empty "$Q".
    if (std::string(QUORVEL_TOOL).empty()) GTEST_SKIP() << "tool not built";
    // The shells started by std::system inherit this. Scripts write the path as "$Q" in double
    // quotes, so a tool path with spaces needs no quoting of its own.
    setenv("Q", QUORVEL_TOOL, 1);
    in_ = qtest::write_temp(form_pdf(), "form.pdf");
    // The part before the last slash, without the slash itself: callers add "/name".
    dir_ = in_.substr(0, in_.rfind('/'));
  }

  // What the library writes for in_ with these options.
  std::string library_output(const quorvel_options* opt) {
    // The same file is written again at each call, so callers keep the returned bytes and not the
    // path. A failed call is reported through EXPECT, since ASSERT cannot be used in a function
    // that returns a value.
    std::string out = dir_ + "/library.pdf";
    EXPECT_EQ(quorvel_flatten(in_.c_str(), out.c_str(), opt), 0) << quorvel_last_error();
    return qtest::read_file(out);
  }

  // in_ is the input file's path and dir_ its directory. Expected messages are put together from
  // them, since the tool repeats paths as they were given.
  std::string in_, dir_;
};

// The tool compresses unless told not to, so a library call that is to give the same bytes starts
// from the library's defaults with compress set. Byte comparisons in this file depend on the two
// staying in step.
quorvel_options tool_defaults() {
  quorvel_options o;
  quorvel_options_init(&o);
  o.compress = 1;
  return o;
}

// Flattens with the tool, then lets the tool count what is left in its own output. The counts
// before flattening are checked first, as the numbers in the table are what remains of them.
TEST_F(Tool, CountsAndFlattensInEveryMode) {
  ToolRun c = tool("count " + q(in_));
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "fields: 1\nannotations: 4\n");
  EXPECT_EQ(c.err, "");

  // What is left of one field and four annotations. Forms mode takes the field and its widget, 4 -
  // 1 = 3; annotations mode leaves just that widget; --keep-links leaves the link; --pages 2 takes
  // the one square on page 2, so the field and the three annotations of page 1 stay.
  struct Case {
    // Ends in a space unless empty, because the quoted input path is appended directly.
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
    // A run without warnings and without -v is silent on both streams; joining the two texts
    // checks them at once.
    EXPECT_EQ(f.out + f.err, "") << k.args;
    EXPECT_EQ(tool("count " + q(out)).out, k.counts_after) << k.args;
    // The count comes from the tool itself, so the structure of the output is also put before
    // qpdf, an independent reader.
    EXPECT_EQ(qtest::qpdf_problems(out), "") << k.args;
  }
}

// Each option reaches the library: the tool's output is byte for byte what
// the library writes with the matching options record.
TEST_F(Tool, OptionsReachTheLibrary) {
  // The file ends its password with a newline; the options record it is matched with holds the
  // password without one.
  std::string pw_file = qtest::write_temp("s3cret\n", "pw.txt");
  // set changes in the library's options what the arguments change in the tool's. An empty
  // function says that the arguments amount to the defaults, as with "--no-compress --compress",
  // where the later option wins.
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
    // Starts from the defaults again for each case, so that no setting carries over from the case
    // before.
    quorvel_options opt = tool_defaults();
    k.set(&opt);
    std::string want = library_output(&opt);
    // Two empty strings would compare equal, so a reference that could not be made stops the test
    // here.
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
  // This entry point takes no options and writes without compression, so the tool must be given
  // --no-compress to match it byte for byte.
  ASSERT_EQ(quorvel_all(in_.c_str(), all.c_str()), 0);
  EXPECT_EQ(tool("flatten --no-compress " + q(in_) + " -").out, qtest::read_file(all));
}

// Feeds the same documents to the tool as a file, a pipe, a redirected file, /dev/stdin and a
// FIFO, and reads the result from a file or from standard output. The way in and the way out must
// not change a byte.
TEST_F(Tool, StandardInputPipesAndStandardOutput) {
  quorvel_options opt = tool_defaults();
  const std::string want = library_output(&opt);
  // A large input, so that reading it takes many reads from a pipe.
  std::string big_in = qtest::write_temp(form_pdf(std::string(300000, 'x')), "big.pdf");
  // The large input needs a reference of its own. Its 300000 bytes of padding are more than four
  // times the 65536 bytes a Linux pipe holds by default, so the writer has to wait for the tool to
  // read.
  std::string big_out = dir_ + "/big-want.pdf";
  ASSERT_EQ(quorvel_flatten(big_in.c_str(), big_out.c_str(), &opt), 0);
  const std::string big_want = qtest::read_file(big_out);
  std::string out = dir_ + "/out.pdf";
  std::string fifo = dir_ + "/fifo";
  // Opening a FIFO blocks until its other end is opened too. That is why the scripts start cat in
  // the background with & before the tool opens the FIFO for reading; in the foreground cat would
  // wait forever.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // want points at one of the two references above instead of copying it, and to_stdout says where
  // the result is to be found. The case with <&- runs the tool with standard input closed, so that
  // descriptor 0 is free to be handed to a file the tool opens.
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
    // Takes away the output of the case before, which would otherwise pass for this one's if the
    // tool wrote nothing.
    std::remove(out.c_str());
    ToolRun r = sh(k.script);
    EXPECT_EQ(r.status, 0) << k.script << "\n" << r.err;
    EXPECT_EQ(r.err, "") << k.script;
    // Compares inside EXPECT_TRUE so that a failure prints the script and not hundreds of
    // kilobytes of PDF.
    EXPECT_TRUE((k.to_stdout ? r.out : qtest::read_file(out)) == *k.want) << k.script;
  }

  ToolRun c = sh("cat " + q(in_) + " | \"$Q\" count -");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, "fields: 1\nannotations: 4\n");
  // The -v line goes to standard error, which keeps it out of a PDF written to standard output.
  // The PDF itself is thrown away here, as the cases above have compared it.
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
  // A path below a regular file, form.pdf/out.pdf: the system refuses it with ENOTDIR, "Not a
  // directory", where a directory that does not exist gives ENOENT.
  std::string file_as_dir = in_ + "/out.pdf";
  // err is the whole of standard error, so an extra line fails the case. Flatten puts "input: "
  // before a reason that concerns its input and count does not, which is why the same missing file
  // has two wordings. In the case with >&- the descriptor is closed for the tool alone, while sh()
  // still captures standard error.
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
  // Linux's /dev/full can be opened but refuses every write with ENOSPC, which gives a full disk
  // without filling one. Systems that lack it leave this part out.
  if (access("/dev/full", W_OK) == 0) {
    ToolRun r = sh("\"$Q\" flatten " + q(in_) + " - >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvel: cannot write standard output: No space left on device\n");
  }
  // A directory as input, in the library's words, which name it as the
  // input already: no "input: input is a directory".
  for (const char* out : {" -", " out.pdf"}) {
    ToolRun d = tool("flatten " + q(dir_) + out);
    EXPECT_EQ(d.status, 1) << out;
    EXPECT_EQ(d.err, "quorvel: input is a directory: " + dir_ + "\n") << out;
  }
  ToolRun c = tool("count " + q(dir_));
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, "quorvel: input is a directory: " + dir_ + "\n");
  // In a batch the reason gets "failed: " in front, and -q takes away the summary line but not the
  // failures.
  ToolRun b = tool("flatten -q -o " + q(dir_ + "/b") + " " + q(dir_));
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.err, "quorvel: failed: input is a directory: " + dir_ + "\n");
}

TEST_F(Tool, PermissionDeniedIsNamed) {
  // root reads any file whose mode forbids it; a procfs file it may only
  // write is the unreadable file then.
  std::string unreadable = qtest::write_temp("%PDF-1.4\n", "secret.pdf");
  // Root passes the permission check on ordinary files, so chmod to 0 would not stop it; the chmod
  // is for other users.
  if (geteuid() == 0)
    unreadable = "/proc/sys/vm/drop_caches";
  else
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  // Tries the open in the test itself first, to be sure that this system refuses it for the reason
  // the messages below expect.
  int fd = open(unreadable.c_str(), O_RDONLY);
  // errno means something only after a failed open, so fd is looked at first and the rest is read
  // straight after the call. An open that works, or one refused for another reason, skips the
  // test.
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

// Runs the same batch of twelve good and two bad files with one job, with eight and with the
// default number, and expects the same report and the same bytes from all three. Smaller batches
// then cover success, --quiet, a clash of names and a directory that cannot be made.
TEST_F(Tool, BatchFlattensGoodFilesAndReportsTheRest) {
  quorvel_options opt = tool_defaults();
  std::vector<std::string> good;
  std::vector<std::string> want;
  for (int k = 0; k < 12; k++) {
    // Padding from 0 to 1100 bytes makes inputs of different sizes.
    std::string pad(static_cast<size_t>(k) * 100, 'p');
    good.push_back(qtest::write_temp(form_pdf(pad), "good" + std::to_string(k) + ".pdf"));
    // The reference is written beside the input, as good0.pdf.want, so it cannot meet the batch
    // outputs, which go into directories of their own.
    std::string o = good.back() + ".want";
    ASSERT_EQ(quorvel_flatten(good.back().c_str(), o.c_str(), &opt), 0);
    want.push_back(qtest::read_file(o));
  }
  std::string bad = qtest::write_temp("not a pdf at all", "bad.pdf");
  std::string missing = dir_ + "/missing.pdf";
  std::string files;
  // Puts the bad file after good3 and the missing one after good7, so good files follow both
  // failures and show that the batch goes on. The expected report names the failures in this order
  // too, whatever the number of jobs.
  for (size_t k = 0; k < good.size(); k++) {
    files += q(good[k]) + " ";
    if (k == 3) files += q(bad) + " ";
    if (k == 7) files += q(missing) + " ";
  }
  int run = 0;
  for (const char* jobs : {"-j 1", "-j 8", ""}) {
    // A new directory for each run, so outputs of an earlier run cannot stand in for this one's.
    // Three levels of it do not exist yet (batch0, made, here), and the tool has to create them
    // all.
    std::string out_dir = dir_ + "/batch" + std::to_string(run++) + "/made/here";
    ToolRun r = tool(std::string("flatten ") + jobs + " -o " + q(out_dir) + " " + files);
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(r.out, "");
    // Each failure names its file once (the messages name it).
    EXPECT_EQ(r.err, "quorvel: 14 files: 12 flattened into " + out_dir +
                         ", 2 failed\n"
                         "quorvel: failed: input: no PDF objects found \xE2\x80\x94 not a PDF: " +
                         bad +
                         "\n"
                         "quorvel: failed: input: cannot open " +
                         missing + ": No such file or directory\n")
        << jobs;
    // An output keeps the base name of its input, so good5.pdf is compared with want[5]; a mix-up
    // between jobs would show here.
    for (size_t k = 0; k < good.size(); k++)
      EXPECT_TRUE(qtest::read_file(out_dir + "/good" + std::to_string(k) + ".pdf") == want[k])
          << jobs << " file " << k;
    // A file that failed must leave nothing under its name in the output directory.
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
  // Compares with the output for in_, the first of the two files, to show that the later one did
  // not write over it.
  EXPECT_TRUE(qtest::read_file(ok_dir + "/form.pdf") == library_output(&opt));
  // An output directory that cannot be made.
  ToolRun nodir = tool("flatten -o " + q(in_ + "/sub") + " " + q(in_));
  // in_ is a regular file, so no directory can be made below it. The run ends with that one
  // message and no summary.
  EXPECT_EQ(nodir.status, 1);
  EXPECT_EQ(nodir.err, "quorvel: cannot create directory " + in_ + "/sub: Not a directory\n");
}

TEST_F(Tool, BatchShowsProgressOnATerminal) {
  if (!qtest::have_program("script")) GTEST_SKIP() << "script(1) not installed";
  // This path and in_ go into the command below without quotes, because the command stands in
  // single quotes already; they must hold no spaces or shell characters.
  std::string out_dir = dir_ + "/tty";
  // script(1) gives the tool a terminal for standard error.
  ToolRun r = sh("script -qec '\"$Q\" flatten -j 2 -o " + out_dir + " " + in_ + "' /dev/null");
  // The -e option makes script(1) return the status of the command it ran. What the tool writes to
  // its terminal arrives in r.out, not r.err, which is why the checks here read r.out.
  EXPECT_EQ(r.status, 0) << r.out;
  // The carriage return takes the cursor back to the start of the line, so each progress line is
  // drawn over the one before.
  EXPECT_TRUE(has(r.out, "\rquorvel: 1 of 1 file, 0 failed")) << r.out;
  EXPECT_TRUE(has(r.out, "quorvel: 1 file: 1 flattened into " + out_dir + ", 0 failed")) << r.out;
  // Not a terminal: no progress line.
  ToolRun p = tool("flatten -o " + q(out_dir) + " " + q(in_));
  // Here standard error is a file, as in any run through sh(), so a carriage return would mean
  // that the tool draws progress where nobody watches it.
  EXPECT_FALSE(has(p.err, "\r")) << p.err;
}

// Warnings print as "quorvel: warning: ..." and give status 3 unless a file
// failed; --quiet hides them, --warning-exit-0 gives 0.
TEST_F(Tool, WarningsAndTheirStatus) {
  const std::string warning = "page 5 does not exist: the document has 2 pages";
  std::string out = dir_ + "/out.pdf";
  // The document has two pages, so page 5 brings the warning, alone or beside page 1. A batch
  // names the file in its warnings, a single run does not. In the last case one file warns and
  // another fails: status 1 goes before 3, and the warning comes before the summary, the failure
  // after it.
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
           dir_ + "/w2, 1 failed\nquorvel: failed: input: cannot open " + dir_ +
           "/none.pdf: No such file or directory\n"},
  };
  for (const Case& k : cases) {
    ToolRun r = tool(k.args);
    EXPECT_EQ(r.status, k.status) << k.args;
    EXPECT_EQ(r.err, k.err) << k.args;
  }
}

TEST_F(Tool, VerboseSaysWhatWasFlattened) {
  std::string out = dir_ + "/out.pdf";
  // Flattened and left add up to one field and four annotations: forms mode takes 1 and leaves 3,
  // and so does --pages 2 with its one square. The part about what is left is missing when nothing
  // is left, and the pages are named as the option gave them.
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

// A usage error says what is wrong and shows the usage of the command
// being read (the general usage without one), and nothing is read or
// written.
TEST_F(Tool, UsageErrors) {
  // The length has to be given, as a string made from the literal alone would end at the first
  // NUL. It counts two names of 5 characters and two NULs: 12.
  std::string nul_list = qtest::write_temp(std::string("a.pdf\0b.pdf\0", 12), "nul.txt");
  // The names a, b and a.pdf stand for files that the test does not make. Status 2 with a usage
  // message, and not 1 with "cannot open", shows that the arguments are judged before the inputs
  // are opened.
  struct Case {
    std::string args;
    std::string message;  // the first line, "" for none
    const char* usage;    // the command whose usage follows
  } cases[] = {
      {"", "", nullptr},
      {"bogus", "quorvel: unknown command bogus", nullptr},
      {"help bogus", "quorvel: no help for bogus: the commands are flatten and count", nullptr},
      {"flatten", "quorvel: flatten needs INPUT and OUTPUT (or -o DIR FILE...)", "flatten"},
      {"flatten a", "quorvel: flatten needs INPUT and OUTPUT (or -o DIR FILE...)", "flatten"},
      {"flatten a b c", "quorvel: too many files; for many files use -o DIR", "flatten"},
      {"flatten --mode x a b", "quorvel: unknown mode x (all, forms or annotations)", "flatten"},
      {"flatten --mode", "quorvel: --mode needs a value", "flatten"},
      {"flatten --x a b", "quorvel: unknown option --x", "flatten"},
      {"flatten --compress=yes a b", "quorvel: --compress takes no value", "flatten"},
      {"flatten --no-verify=1 a b", "quorvel: --no-verify takes no value", "flatten"},
      {"flatten --pages 0 a b", "quorvel: --pages 0: pages are numbered from 1", "flatten"},
      {"flatten --pages 3-1 a b", "quorvel: --pages 3-1: a range must run upwards", "flatten"},
      {"flatten --pages x a b", "quorvel: --pages x: expected a page number from 1 on", "flatten"},
      {"flatten --pages 1,,2 a b", "quorvel: --pages 1,,2: expected a page number from 1 on",
       "flatten"},
      {"flatten -j 0 a b", "quorvel: -j 0: give a number of jobs from 1 to 4096", "flatten"},
      {"flatten -j x a b", "quorvel: -j x: give a number of jobs from 1 to 4096", "flatten"},
      {"flatten --jobs=99999 a b", "quorvel: -j 99999: give a number of jobs from 1 to 4096",
       "flatten"},
      {"flatten -o", "quorvel: -o needs a value", "flatten"},
      {"flatten -o dir", "quorvel: flatten -o DIR needs the files to flatten", "flatten"},
      {"flatten -o dir - a.pdf",
       "quorvel: standard input cannot go into a directory: give INPUT OUTPUT", "flatten"},
      {"flatten --object-streams --no-compress a b",
       "quorvel: --object-streams needs compression (leave out --no-compress)", "flatten"},
      {"flatten --password", "quorvel: --password needs a value", "flatten"},
      {"flatten --password-file=- - out.pdf",
       "quorvel: standard input cannot be both the password file and an input", "flatten"},
      {"flatten --files-from x a b", "quorvel: --files-from needs -o DIR", "flatten"},
      {"flatten -0 -o dir a.pdf", "quorvel: -0 goes with --files-from", "flatten"},
      {"flatten --files-from - --password-file - -o dir",
       "quorvel: standard input cannot be both the password file and the list of files", "flatten"},
      {"flatten --files-from - -o dir -",
       "quorvel: standard input cannot be both the list of files and an input", "flatten"},
      {"flatten --files-from " + q(nul_list) + " -o dir",
       "quorvel: the list of files " + nul_list +
           " holds NUL bytes: give -0 for a list of paths that end with NUL",
       "flatten"},
      {"flatten --report - a -", "quorvel: the report and OUTPUT cannot both be standard output",
       "flatten"},
      {"count", "quorvel: count needs a FILE", "count"},
      {"count --x a", "quorvel: unknown option --x", "count"},
      {"count --quiet=1 a", "quorvel: --quiet takes no value", "count"},
      {"count --password-file - -",
       "quorvel: standard input cannot be both the password file and an input", "count"},
      {"count -0 a", "quorvel: -0 goes with --files-from", "count"},
  };
  // The first line of the general usage; what follows it is not compared, whereas the usage of a
  // command below is compared in full.
  const std::string general = "usage: quorvel flatten [OPTIONS] INPUT OUTPUT\n";
  const std::string flatten_usage =
      "usage: quorvel flatten [OPTIONS] INPUT OUTPUT\n"
      "       quorvel flatten [OPTIONS] -o DIR FILE...\n"
      "       quorvel flatten [OPTIONS] -o DIR --files-from=LIST\n"
      "Try 'quorvel help flatten' for more.\n";
  const std::string count_usage =
      "usage: quorvel count [--password=PW | --password-file=FILE] [-q]\n"
      "                     [--warning-exit-0] [--files-from=LIST [-0]] FILE...\n"
      "Try 'quorvel help count' for more.\n";
  for (const Case& k : cases) {
    ToolRun u = tool(k.args);
    EXPECT_EQ(u.status, 2) << k.args;
    EXPECT_EQ(u.out, "") << k.args;
    // Without a message there must be no empty line either: the bare tool starts right with the
    // usage.
    std::string want = k.message.empty() ? "" : k.message + "\n";
    // Cuts the output to the length of the expected start, so the rest of the general usage may
    // change freely. For the commands the first letter is enough to choose the text, as flatten
    // and count are the two names in the table.
    if (!k.usage)
      EXPECT_EQ(u.err.substr(0, want.size() + general.size()), want + general) << k.args;
    else
      EXPECT_EQ(u.err, want + (k.usage[0] == 'f' ? flatten_usage : count_usage)) << k.args;
  }
}

// Files listed in a file (--files-from: one path a line, or NUL-separated
// with -0; "-" standard input) and arguments read from a file (@FILE) are
// taken as if they were given one by one.
TEST_F(Tool, FileListsAndArgumentFiles) {
  std::string a = qtest::write_temp(form_pdf("a"), "a.pdf");
  std::string b = qtest::write_temp(form_pdf("b"), "b.pdf");
  // A newline is legal in a file name, but a list with one path a line would split this one in
  // two. It can be listed with NUL separators alone.
  std::string odd = qtest::write_temp(form_pdf("odd"), "odd\nname.pdf");
  // Mixes a line that ends with CR LF, an empty line and a plain one. Two files must come out of
  // it: the carriage return is no part of the name and the empty line names nothing.
  std::string list = qtest::write_temp(a + "\r\n\n" + b + "\n", "list.txt");
  // Each path ends with a NUL. The characters are appended as a string of length 1 and as a char,
  // since the literal "\0" would append nothing.
  std::string nul_list = qtest::write_temp(a + std::string(1, '\0') + odd + '\0', "nul.txt");
  const std::string flat = "fields: 0\nannotations: 0\n";
  // outputs names the files to look for in out_dir, by base name. The last case has an empty list:
  // that is a batch of no files, which succeeds, and not a usage error.
  struct Case {
    std::string script;
    std::string out_dir;
    std::vector<std::string> outputs;
    std::string err;
  } cases[] = {
      {"\"$Q\" flatten -o " + q(dir_ + "/l1") + " --files-from " + q(list),
       dir_ + "/l1",
       {"a.pdf", "b.pdf"},
       "quorvel: 2 files: 2 flattened into " + dir_ + "/l1, 0 failed\n"},
      {"cat " + q(nul_list) + " | \"$Q\" flatten -o " + q(dir_ + "/l2") + " --files-from - -0",
       dir_ + "/l2",
       {"a.pdf", "odd\nname.pdf"},
       "quorvel: 2 files: 2 flattened into " + dir_ + "/l2, 0 failed\n"},
      {"cat " + q(list) + " | \"$Q\" flatten -o " + q(dir_ + "/l3") + " --files-from=- " + q(in_),
       dir_ + "/l3",
       {"form.pdf", "a.pdf", "b.pdf"},
       "quorvel: 3 files: 3 flattened into " + dir_ + "/l3, 0 failed\n"},
      {"printf '' | \"$Q\" flatten -o " + q(dir_ + "/l4") + " --files-from -",
       dir_ + "/l4",
       {},
       "quorvel: 0 files: 0 flattened into " + dir_ + "/l4, 0 failed\n"},
  };
  // Counting each output shows that it exists under the expected name and was flattened in full.
  for (const Case& k : cases) {
    ToolRun r = sh(k.script);
    EXPECT_EQ(r.status, 0) << k.script;
    EXPECT_EQ(r.err, k.err) << k.script;
    for (const std::string& name : k.outputs)
      EXPECT_EQ(tool("count " + q(k.out_dir + "/" + name)).out, flat) << k.script << " " << name;
  }
  // A list that is one file still names it.
  ToolRun c = sh("echo " + q(a) + " | \"$Q\" count --files-from -");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, a + ": fields: 1, annotations: 4\n");
  c = tool("count --files-from=" + q(list) + " " + q(in_));
  // Files named on the command line come before those of the list, although --files-from stands
  // first among the arguments here; the list keeps its own order.
  EXPECT_EQ(c.out, in_ + ": fields: 1, annotations: 4\n" + a + ": fields: 1, annotations: 4\n" + b +
                       ": fields: 1, annotations: 4\n");

  // Arguments, one a line: an option with its value on one line or two.
  std::string args = qtest::write_temp(
      "flatten\n-o\n" + dir_ + "/at\r\n--pages=1\n\n--mode\nall\n" + a + "\n@" + b + "\n",
      "args.txt");
  // The file stands for: flatten, -o, the directory, --pages=1, --mode, all, a.pdf and @b.pdf. The
  // command itself comes from it as well, and its CR LF ending and empty line are dropped as in a
  // list of files.
  ToolRun at = tool("@" + q(args));
  EXPECT_EQ(at.status, 1);  // "@b" in the file is a file name, not more arguments
  EXPECT_EQ(at.err, "quorvel: 2 files: 1 flattened into " + dir_ +
                        "/at, 1 failed\nquorvel: failed: input: cannot open @" + b +
                        ": No such file or directory\n");
  // With --pages=1 the field and the three annotations of page 1 are gone and the square of page 2
  // is left, which shows that the option in the file was obeyed.
  EXPECT_EQ(tool("count " + q(dir_ + "/at/a.pdf")).out, "fields: 0\nannotations: 1\n");
  // Arguments from a file take the place of the @ argument, so a.pdf from the file is counted
  // before b.pdf, which follows on the command line.
  std::string count_args = qtest::write_temp("-q\n" + a + "\n", "count-args.txt");
  c = tool("count @" + q(count_args) + " " + q(b));
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, a + ": fields: 1, annotations: 4\n" + b + ": fields: 1, annotations: 4\n");
  // After "--" an argument is a file name, whatever it starts with.
  c = tool("count -- @" + q(count_args));
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, "quorvel: cannot open @" + count_args + ": No such file or directory\n");

  // Files the command line names that cannot be read: a failure.
  std::string missing = dir_ + "/missing.txt";
  // Status 1 and not 2: the command line is well formed, and it is the reading that failed.
  ToolRun m = tool("@" + q(missing));
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err,
            "quorvel: cannot read the argument file " + missing + ": No such file or directory\n");
  m = tool("count --files-from " + q(missing));
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err,
            "quorvel: cannot read the list of files " + missing + ": No such file or directory\n");
}

// --report writes a line of JSON per file, as each one is done.
TEST_F(Tool, ReportHasALinePerFile) {
  // The page tree says 3 pages and lists 2, which gives a warning in the report while the file is
  // still flattened in full.
  std::string warned = qtest::write_temp(form_pdf("", 3), "warned.pdf");
  std::string bad = qtest::write_temp("not a pdf at all", "bad.pdf");
  std::string missing = dir_ + "/missing.pdf";
  std::string odd = qtest::write_temp(form_pdf(), "we\"ird\t\xC3\xA9\xE9.pdf");
  std::string out = dir_ + "/rep";
  std::string report = dir_ + "/report.jsonl";
  ToolRun r = tool("flatten -q -o " + q(out) + " --report=" + q(report) + " " + q(in_) + " " +
                   q(warned) + " " + q(bad) + " " + q(missing) + " " + q(odd));
  // Two of the five files fail, which outweighs the one that warns.
  EXPECT_EQ(r.status, 1);
  // Builds the line for a flattened file. in and name are the real names, used to ask for the
  // sizes; in_json and name_json are the same names as JSON writes them, and differ for the odd
  // name alone. The sizes are read from disk, so call it after the run.
  auto done = [&](const std::string& in, const std::string& name, const std::string& in_json,
                  const std::string& name_json, const char* status, const std::string& warnings) {
    return "{\"input\": \"" + in_json + "\", \"output\": \"" + out + "/" + name_json +
           "\", \"status\": \"" + status +
           "\", \"error_code\": null, \"message\": null, \"warnings\": [" + warnings +
           "], \"fields_flattened\": 1, \"annotations_flattened\": 4, \"fields_left\": 0, "
           "\"annotations_left\": 0, \"pages\": 2, \"bytes_in\": " +
           std::to_string(file_size(in)) +
           ", \"bytes_out\": " + std::to_string(file_size(out + "/" + name)) + ", \"seconds\": S}";
  };
  // Builds the line for a failed file: counts, pages and output size are null. A negative size,
  // for an input that does not exist, becomes null as well, while bad.pdf was there to be measured
  // and keeps its size.
  auto failed = [&](const std::string& in, const std::string& name, const std::string& message,
                    long long size) {
    return "{\"input\": \"" + in + "\", \"output\": \"" + out + "/" + name +
           "\", \"status\": \"failed\", \"error_code\": null, \"message\": \"" + message +
           "\", \"warnings\": [], \"fields_flattened\": null, \"annotations_flattened\": null, "
           "\"fields_left\": null, \"annotations_left\": null, \"pages\": null, \"bytes_in\": " +
           (size < 0 ? std::string("null") : std::to_string(size)) +
           ", \"bytes_out\": null, \"seconds\": S}";
  };
  // The odd name: a quote and a tab escaped, UTF-8 as it is, a byte that is
  // not UTF-8 as Python's os.fsdecode reads it.
  std::string odd_json = odd.substr(0, odd.rfind('/')) + "/we\\\"ird\\t\xC3\xA9\\udce9.pdf";
  std::vector<std::string> want = {
      done(in_, "form.pdf", in_, "form.pdf", "ok", ""),
      done(warned, "warned.pdf", warned, "warned.pdf", "warnings",
           "\"the page tree announces 3 pages but only 2 can be read\""),
      failed(bad, "bad.pdf", "input: no PDF objects found \xE2\x80\x94 not a PDF: " + bad,
             file_size(bad)),
      failed(missing, "missing.pdf",
             "input: cannot open " + missing + ": No such file or directory", -1),
      done(odd, odd.substr(odd.rfind('/') + 1), odd_json, odd_json.substr(odd_json.rfind('/') + 1),
           "ok", ""),
  };
  // Brings the lines into the order report_lines gives, as the report has them in the order of
  // completion.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(report_lines(qtest::read_file(report)), want);

  // The pages written, in every layout, to a file and to standard output,
  // for a page tree too long to read in one piece.
  std::string many = qtest::write_temp(pages_pdf(3000), "many.pdf");
  // The kids of the 3000 pages alone take 26100 characters: 900 references of 8, from "100 0 R ",
  // and 2100 of 9, from "1000 0 R ".
  for (const char* layout : {"--no-compress", "--compress", "--object-streams"}) {
    for (const std::string& in : {in_, many}) {
      // The comma at the end belongs to the match: without it "pages": 2 would be found in a count
      // such as 20 as well.
      const char* pages = in == many ? "\"pages\": 3000," : "\"pages\": 2,";
      std::string o = dir_ + "/one.pdf";
      // Here the report takes standard output and the PDF goes to a file; the next run swaps them.
      // Both cannot go to standard output at once.
      ToolRun f = tool(std::string("flatten ") + layout + " --report=- " + q(in) + " " + q(o));
      EXPECT_EQ(f.status, 0) << layout << f.err;
      EXPECT_TRUE(has(f.out, pages)) << layout << f.out;
      EXPECT_TRUE(has(f.out, "\"bytes_out\": " + std::to_string(file_size(o)) + ",")) << f.out;
      // The script sends the PDF to o itself, so the size in the report can be checked against the
      // bytes that really left through standard output.
      ToolRun s = sh("\"$Q\" flatten " + std::string(layout) + " --report=" + q(report) + " " +
                     q(in) + " - >" + q(o));
      EXPECT_EQ(s.status, 0) << layout << s.err;
      std::string line = qtest::read_file(report);
      EXPECT_TRUE(has(line, pages)) << layout << line;
      EXPECT_TRUE(has(line, "\"output\": \"-\"")) << line;
      EXPECT_TRUE(has(line, "\"bytes_out\": " + std::to_string(file_size(o)) + ",")) << line;
    }
  }

  // A report that cannot be written fails the run; one that cannot be
  // opened stops it before any file is touched.
  std::string nowhere = dir_ + "/no/such/dir/report.jsonl";
  ToolRun n = tool("flatten --report " + q(nowhere) + " -o " + q(dir_ + "/never") + " " + q(in_));
  EXPECT_EQ(n.status, 1);
  EXPECT_EQ(n.err, "quorvel: cannot write the report " + nowhere + ": No such file or directory\n");
  // The output directory was not made, so the run ended before the batch began its work.
  EXPECT_EQ(file_size(dir_ + "/never"), -1);
  // Unlike the path above, /dev/full opens without complaint and fails on writing, so the error
  // appears once the run is under way. It must still reach the exit status and standard error,
  // even with -q.
  if (access("/dev/full", W_OK) == 0) {
    ToolRun full = tool("flatten -q --report=/dev/full " + q(in_) + " " + q(dir_ + "/f.pdf"));
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "quorvel: cannot write the report /dev/full: No space left on device\n");
  }
}

// Every option the tool reads is in its help and its manual page, and so
// are the exit statuses.
TEST_F(Tool, HelpVersionAndManualPage) {
  // The long forms of the options. A new option of the tool has to be added here by hand for its
  // help and manual entry to be checked.
  const char* options[] = {
      "--mode",        "--keep-links",     "--pages",      "--no-generate",   "--compress",
      "--no-compress", "--object-streams", "--password",   "--password-file", "--unsafe-in-place",
      "--output-dir",  "--jobs",           "--quiet",      "--verbose",       "--warning-exit-0",
      "--help",        "--no-verify",      "--files-from", "--null",          "--report"};
  std::string help = tool("flatten --help").out;
  std::string man = qtest::read_file(std::string(QUORVEL_SOURCE_DIR) + "/tools/quorvel.1");
  // Manual page source writes a hyphen as \-, so --mode may stand there as \-\-mode. Dropping the
  // backslashes lets one search text serve both the page and the help.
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
  // Two ways to ask for one text: it must be the same to the byte, not merely alike.
  EXPECT_EQ(tool("help flatten").out, help);
  ToolRun v = tool("--version");
  EXPECT_EQ(v.status, 0);
  // Shows two versions, the constant this test was built with and the one the library reports when
  // called.
  EXPECT_EQ(v.out, std::string("quorvel ") + QUORVEL_VERSION_STRING + " (libquorvel " +
                       quorvel_version() + ")\n");
  if (qtest::have_program("groff")) {
    std::string page = q(std::string(QUORVEL_SOURCE_DIR) + "/tools/quorvel.1");
    // Turns on all of groff's warnings with -ww and drops the formatted page with -z, so anything
    // on standard error is a complaint about the source.
    ToolRun g = sh("groff -man -Tutf8 -ww -z " + page);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.err, "");
    // As read: every quotation closed (the one of a message around an
    // italic word once lost its end).
    ToolRun text = sh("groff -man -Tutf8 -rHY=0 -P-cbou " + page + " | tr -s ' \\n' ' '");
    // The page was formatted without hyphenation and text styles, and its runs of spaces and line
    // ends became single spaces, so a phrase is found even where a line broke. Quotation marks
    // come in pairs: an odd number means that one was not closed.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '"') % 2, 0);
    EXPECT_TRUE(has(text.out, "fails with \"cannot create a temporary file in dir\".")) << text.out;
  }
}

}  // namespace
