// Whole runs over the corpus of real files (one test per file, so a failure
// names it): every mode, and the compact output of mode all (with and without
// object streams), either writes a
// file or fails with a message, never crashes; a written file is no worse for
// qpdf --check than its input; and after the modes that flatten form fields
// the output has none left. And in every mode every page keeps its content,
// as read by a reader other than quorvel's.
//
// Skips when the corpus is absent. qpdf is run once per distinct output, and
// on the input only when an output is not clean, so the suite stays fast
// enough to run under the sanitizers as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/encrypted_corpus.h"
#include "support/pdf_builder.h"
#if QUORVEL_HAVE_QPDF
#include "support/reference_pages.h"
#endif
#include "support/whole_run_support.h"

namespace {

// The files listed in the manifest; one placeholder when there is no corpus,
// so that the suite still reports itself (as skipped).
std::vector<std::string> corpus_files() {
  std::vector<std::string> files;
  std::string dir = qtest::corpus_dir();
  if (!dir.empty())
    for (const auto& row : qtest::read_manifest(dir)) files.push_back(row.path);
  if (files.empty()) files.push_back("");
  return files;
}

// A test name from a corpus path: letters and digits kept, all else '_'.
std::string test_name(const testing::TestParamInfo<std::string>& info) {
  if (info.param.empty()) return "NoCorpus";
  std::string s;
  for (char c : info.param)
    s += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ? c : '_';
  return s + "_" + std::to_string(info.index);
}

class CorpusFlatten : public testing::TestWithParam<std::string> {};

// Modes 1 to 3 are the three exports; 4 is mode all with compact output, 5
// the same packed into object streams. With a password, modes 1 to 3 run
// through the options with the same mode (which writes the same bytes).
int run_mode(int mode, const std::string& in, const std::string& out,
             const char* password = nullptr) {
  if (mode <= 3 && !password) {
    switch (mode) {
      case 1:
        return quorvel_forms(in.c_str(), out.c_str());
      case 2:
        return quorvel_annotations(in.c_str(), out.c_str());
      default:
        return quorvel_all(in.c_str(), out.c_str());
    }
  }
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.password = password;
  if (mode <= 3) {
    opt.mode = mode;
  } else {
    opt.compress = 1;
    opt.object_streams = mode == 5;
  }
  return quorvel_flatten(in.c_str(), out.c_str(), &opt);
}

TEST_P(CorpusFlatten, EveryModeWritesASoundFileOrFailsWithAMessage) {
  if (GetParam().empty()) GTEST_SKIP() << "corpus not present";
  std::string in = qtest::corpus_dir() + "/" + GetParam();
  if (qtest::read_file(in).empty()) GTEST_SKIP() << "listed file missing: " << in;
  const bool have_qpdf = qtest::have_program("qpdf");
  int input_status = -2;                        // not yet asked
  std::map<std::string, int> status_by_output;  // identical outputs are checked once

  for (int mode : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    std::string out = qtest::temp_dir() + "/corpus-out-" + std::to_string(mode) + ".pdf";
    std::remove(out.c_str());
    int r = run_mode(mode, in, out);
    ASSERT_TRUE(r == 0 || r == -1) << "result " << r;
    if (r != 0) {
      EXPECT_STRNE(quorvel_last_error(), "") << "failure without a message";
      continue;
    }
    EXPECT_STREQ(quorvel_last_error(), "");
    std::string bytes = qtest::read_file(out);
    ASSERT_FALSE(bytes.empty()) << "success reported but no output written";

    if (have_qpdf) {
      auto seen = status_by_output.find(bytes);
      int st;
      std::string report;
      if (seen != status_by_output.end()) {
        st = seen->second;
      } else {
        st = qtest::qpdf_check_status(out, &report);
        status_by_output.emplace(bytes, st);
      }
      if (st != 0) {
        if (input_status == -2) input_status = qtest::qpdf_check_status(in);
        EXPECT_LE(qtest::qpdf_severity(st), qtest::qpdf_severity(input_status))
            << "qpdf --check: input status " << input_status << ", output status " << st << "\n"
            << report.substr(0, 2000);
      }
    }
    if (mode != 2) {
      EXPECT_EQ(quorvel_field_count(out.c_str()), 0) << quorvel_last_error();
    }
    std::remove(out.c_str());
  }
}

#if QUORVEL_HAVE_QPDF
// The corpus files some page of which loses content in some mode today,
// each with the cause. Their test reports itself as skipped, with what was
// lost, and fails once the file keeps every page's content, so that it is
// taken off the list.
const std::map<std::string, const char*>& known_content_losses() {
  static const std::map<std::string, const char*> m = {};
  return m;
}

// Whether the pieces are found in `page` in their order, each as one run of
// bytes after the one before; *missing is the first that is not. White space
// at either end of a piece is not looked for: it only separates the piece
// from the next, and readers disagree on whether the end of line before
// "endstream" belongs to a stream whose /Length they had to find.
bool holds_in_order(const std::vector<std::string>& pieces, const std::string& page,
                    size_t* missing) {
  auto from = page.begin();
  for (size_t k = 0; k < pieces.size(); k++) {
    const std::string& piece = pieces[k];
    static const char white[] = {' ', '\t', '\r', '\n', '\f', '\0'};  // PDF white space
    const size_t first = piece.find_first_not_of(white, 0, sizeof white);
    if (first == std::string::npos) continue;
    const size_t last = piece.find_last_not_of(white, std::string::npos, sizeof white) + 1;
    const auto begin = piece.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = piece.begin() + static_cast<std::ptrdiff_t>(last);
    auto at = std::search(from, page.end(), std::boyer_moore_horspool_searcher(begin, end));
    if (at == page.end()) {
      *missing = k;
      return false;
    }
    from = at + (end - begin);
  }
  return true;
}
#endif

// Every page keeps its content: in every mode, each page of the output holds
// the decoded content of the same page of the input, its streams in order,
// each whole (the writer puts the page's own content first, or keeps its
// streams as they are around a save and a restore of the graphics state, and
// draws after it). Input and output are read with qpdf's library (the input
// with mutool when qpdf cannot open it), so a fault of quorvel's reader
// cannot hide one of its writer. Pages whose input content that reader
// cannot decode either are not checked (and counted); a file neither opens
// is skipped; a mode that fails is left to the test above. Encrypted files
// are opened with the password their notes name. The readers are not built
// with the sanitizers, so the check is cheap enough to run under them too.
TEST_P(CorpusFlatten, EveryPageKeepsItsContent) {
#if !QUORVEL_HAVE_QPDF
  GTEST_SKIP() << "qpdf's library (libqpdf-dev) was not found by pkg-config when this test "
                  "was built: page content is not checked";
#else
  if (GetParam().empty()) GTEST_SKIP() << "corpus not present";
  const std::string dir = qtest::corpus_dir();
  const std::string in = dir + "/" + GetParam();
  if (qtest::read_file(in).empty()) GTEST_SKIP() << "listed file missing: " << in;
  std::string password;
  for (const auto& f : qtest::encrypted_corpus(dir)) {
    if (f.path != GetParam() || !f.refusal) continue;
    if (f.refusal == std::string(qtest::kUnsupportedHandler))
      GTEST_SKIP() << "quorvel does not support the file's security handler";
    if (f.password.empty()) GTEST_SKIP() << "the file needs a password its notes do not name";
    password = f.password;
  }

  qtest::ReferencePages input = qtest::qpdf_pages(in, password);
  if (!input.opened) {
    const std::string qpdf_why = input.why;
    input = qtest::mutool_pages(in, password);
    if (!input.opened)
      GTEST_SKIP() << "neither qpdf (" << qpdf_why << ") nor mutool (" << input.why
                   << ") reads the input";
    if (input.pages.empty())
      GTEST_SKIP() << "qpdf cannot read the input (" << qpdf_why << "), mutool finds no page";
  }
  size_t undecoded = 0;
  std::string undecoded_why;
  for (const qtest::ReferencePage& page : input.pages)
    if (!page.decoded && undecoded++ == 0) undecoded_why = page.why;
  if (undecoded > 0 && undecoded == input.pages.size())
    GTEST_SKIP() << "the content of no page decodes: " << undecoded_why;
  if (undecoded > 0)
    std::printf("%zu of %zu pages not checked, their content does not decode (first: %s)\n",
                undecoded, input.pages.size(), undecoded_why.c_str());

  std::vector<std::string> losses;
  for (int mode : {1, 2, 3, 4, 5}) {
    const std::string where = "mode " + std::to_string(mode) + ": ";
    const std::string out = qtest::temp_dir() + "/content-out-" + std::to_string(mode) + ".pdf";
    std::remove(out.c_str());
    if (run_mode(mode, in, out, password.empty() ? nullptr : password.c_str()) != 0) continue;
    const qtest::ReferencePages output = qtest::qpdf_pages(out);
    std::remove(out.c_str());
    if (!output.opened) {
      losses.push_back(where + "qpdf cannot read the output: " + output.why);
      continue;
    }
    if (output.pages.size() != input.pages.size()) {
      losses.push_back(where + std::to_string(input.pages.size()) + " pages in, " +
                       std::to_string(output.pages.size()) + " out");
      continue;
    }
    for (size_t p = 0; p < input.pages.size(); p++) {
      const qtest::ReferencePage& from = input.pages[p];
      const qtest::ReferencePage& to = output.pages[p];
      if (!from.decoded) continue;
      const std::string page = where + "page " + std::to_string(p + 1) + ": ";
      if (!to.decoded) {
        losses.push_back(page + "the output's content does not decode: " + to.why);
        continue;
      }
      std::string written;
      for (size_t k = 0; k < to.streams.size(); k++) written += (k ? "\n" : "") + to.streams[k];
      size_t k = 0;
      if (!holds_in_order(from.streams, written, &k))
        losses.push_back(page + "content stream " + std::to_string(k + 1) + " of " +
                         std::to_string(from.streams.size()) + " (" +
                         std::to_string(from.streams[k].size()) +
                         " bytes) is not in the output's content (" +
                         std::to_string(written.size()) + " bytes)");
    }
  }

  std::string report;
  for (size_t i = 0; i < losses.size() && i < 20; i++) report += "\n  " + losses[i];
  if (losses.size() > 20) report += "\n  ... and " + std::to_string(losses.size() - 20) + " more";
  auto known = known_content_losses().find(GetParam());
  if (known == known_content_losses().end()) {
    EXPECT_TRUE(losses.empty()) << "page content lost:" << report;
  } else if (losses.empty()) {
    ADD_FAILURE() << "listed as losing content (" << known->second
                  << "), but every page keeps its content now: take it off the list";
  } else {
    GTEST_SKIP() << "known to lose content (" << known->second << "):" << report;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFlatten, testing::ValuesIn(corpus_files()), test_name);

// The encrypted files of the manifest; one placeholder when there are none.
std::vector<std::string> encrypted_files() {
  std::vector<std::string> files;
  std::string dir = qtest::corpus_dir();
  if (!dir.empty())
    for (const auto& f : qtest::encrypted_corpus(dir)) files.push_back(f.path);
  if (files.empty()) files.push_back("");
  return files;
}

class CorpusEncrypted : public testing::TestWithParam<std::string> {};

// An encrypted file that opens with the empty password is flattened into a
// file qpdf finds clean; one that needs a password is refused with the
// password message and leaves no output, and flattens cleanly with the
// password its notes name; one with another security handler is refused
// as such.
TEST_P(CorpusEncrypted, OpensWithoutAPasswordOrIsRefusedClearly) {
  if (GetParam().empty()) GTEST_SKIP() << "no encrypted corpus files";
  const std::string dir = qtest::corpus_dir();
  qtest::EncryptedCorpusFile f;
  for (const auto& e : qtest::encrypted_corpus(dir))
    if (e.path == GetParam()) f = e;
  const std::string in = dir + "/" + f.path;
  if (qtest::read_file(in).empty()) GTEST_SKIP() << "listed file missing: " << in;
  const std::string out = qtest::temp_dir() + "/encrypted-out.pdf";
  auto flattens_cleanly = [&](const char* password) {
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.password = password;
    std::remove(out.c_str());
    ASSERT_EQ(quorvel_flatten(in.c_str(), out.c_str(), &opt), 0) << quorvel_last_error();
    std::string report;
    const int st = qtest::qpdf_check_status(out, &report);
    EXPECT_TRUE(st == 0 || st == -1) << "qpdf --check: " << report.substr(0, 2000);
    EXPECT_EQ(qtest::read_file(out).find("/Encrypt"), std::string::npos);
  };
  if (!f.refusal) {
    flattens_cleanly(nullptr);
    return;
  }
  std::remove(out.c_str());
  EXPECT_EQ(quorvel_all(in.c_str(), out.c_str()), -1);
  EXPECT_EQ(quorvel_last_error(), "input: " + std::string(f.refusal) + in);
  EXPECT_TRUE(qtest::read_file(out).empty()) << "a refused file left output";
  if (!f.password.empty()) flattens_cleanly(f.password.c_str());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusEncrypted, testing::ValuesIn(encrypted_files()), test_name);

}  // namespace
