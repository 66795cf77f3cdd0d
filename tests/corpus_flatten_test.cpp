// Whole runs over the corpus of real files (one test per file, so a failure
// names it): every mode, and the compact output of mode all (with and without
// object streams), either writes a
// file or fails with a message, never crashes; a written file is no worse for
// qpdf --check than its input; and after the modes that flatten form fields
// the output has none left.
//
// Skips when the corpus is absent. qpdf is run once per distinct output, and
// on the input only when an output is not clean, so the suite stays fast
// enough to run under the sanitizers as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/encrypted_corpus.h"
#include "support/pdf_builder.h"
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
// the same packed into object streams.
int run_mode(int mode, const std::string& in, const std::string& out) {
  switch (mode) {
    case 1:
      return quorvel_forms(in.c_str(), out.c_str());
    case 2:
      return quorvel_annotations(in.c_str(), out.c_str());
    case 4:
    case 5: {
      quorvel_options opt;
      quorvel_options_init(&opt);
      opt.compress = 1;
      opt.object_streams = mode == 5;
      return quorvel_flatten(in.c_str(), out.c_str(), &opt);
    }
    default:
      return quorvel_all(in.c_str(), out.c_str());
  }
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
