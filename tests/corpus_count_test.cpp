// The loader and the counts on real files written by other software: every
// file of the corpus loads or fails with a message, never crashes, and on
// the files that another parser opens cleanly the page, field and annotation
// counts agree with its measurements (MANIFEST.tsv), except where a rule of
// this library explains the difference (listed below, per file).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/count.h"
#include "doc/load.h"
#include "quorvel.h"
#include "support/encrypted_corpus.h"
#include "support/pdf_builder.h"
#include "syntax/error.h"

namespace {

struct Row {
  std::map<std::string, std::string> col;
  const std::string& operator[](const std::string& k) const {
    static const std::string none;
    auto it = col.find(k);
    return it == col.end() ? none : it->second;
  }
};

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, '\t')) out.push_back(cur);
  if (!line.empty() && line.back() == '\t') out.push_back("");
  return out;
}

std::vector<Row> read_manifest(const std::string& dir) {
  std::ifstream f(dir + "/MANIFEST.tsv");
  std::string line;
  std::vector<std::string> header;
  std::vector<Row> rows;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> cells = split_tabs(line);
    if (header.empty()) {
      header = cells;
      continue;
    }
    Row r;
    for (size_t i = 0; i < header.size() && i < cells.size(); i++) r.col[header[i]] = cells[i];
    rows.push_back(r);
  }
  return rows;
}

// Files where this library's rules give other results than the measuring
// parser, each with the rule that explains it. The values are what this
// library gives; kSame means "as the manifest says", and a non-null `error`
// means the load fails with exactly that message.
constexpr int64_t kSame = -2;
struct Expected {
  int64_t pages, fields, annots;
  const char* error;
  const char* why;
};
const char* const kLoop =
    "could not resolve the page tree (obj %lld is not a /Pages or /Page object, or tree is "
    "broken)";
const std::map<std::string, Expected>& known_differences() {
  static const std::map<std::string, Expected> m = {
      {"qpdf/xref-compressed-in-compressed.pdf",
       {-1, -1, -1, "59",
        "the data of stream 26 ends in a damaged «endstre\xa7m»: its /Length is not followed "
        "by \"endstream\", so the next \"endstream\" (of stream 28) ends it, page 27 lies "
        "inside that data and is dropped, and /Pages 59 names a kid that does not exist"}},
      // The measuring parser could not count these either; they are listed so
      // that the refusal stays what it is.
      {"pdf.js/Pages-tree-refs.pdf",
       {-1, -1, -1, "2", "the page tree contains a cycle (the other parser reports a loop)"}},
      {"qpdf/pages-loop.pdf",
       {-1, -1, -1, "2", "the page tree contains a cycle (the other parser reports a loop)"}},
      {"pymupdf/test_4147.pdf",
       {-1, -1, -1, "18", "the page tree contains a cycle (the other parser reports a loop)"}},
  };
  return m;
}

int64_t number(const std::string& s) {
  if (s.empty() || s == "NA") return -1;
  return std::stoll(s);
}

std::string loop_message(const char* node) {
  char buf[256];
  std::snprintf(buf, sizeof buf, kLoop, std::stoll(node));
  return buf;
}

TEST(Corpus, CountsAgreeWithTheManifest) {
  std::string dir = qtest::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "corpus folder not found (set QUORVEL_CORPUS); skipping";
  std::vector<Row> rows = read_manifest(dir);
  ASSERT_FALSE(rows.empty()) << "MANIFEST.tsv has no rows";
  ASSERT_FALSE(rows[0]["local_path"].empty()) << "MANIFEST.tsv has no local_path column";

  int encrypted = 0, measured = 0, clean = 0, agreed = 0, listed = 0, unmeasured = 0;
  int unmeasured_loaded = 0, refused = 0;
  std::map<std::string, qtest::EncryptedCorpusFile> encrypted_files;
  for (const auto& f : qtest::encrypted_corpus(dir)) encrypted_files[f.path] = f;
  std::string report;
  for (const Row& r : rows) {
    const std::string path = dir + "/" + r["local_path"];
    SCOPED_TRACE(r["local_path"]);

    quorvel::doc d{};
    int rc = quorvel::doc_load(path.c_str(), &d);
    std::string err = quorvel::g_err;
    int64_t pages = rc == 0 ? static_cast<int64_t>(d.pages.count) : -1;
    int64_t fields = rc == 0 ? quorvel::doc_field_count(&d) : -1;
    int64_t annots = rc == 0 ? quorvel::doc_annotation_count(&d) : -1;
    quorvel::doc_free(&d);

    // The exports say the same, and set or clear the message accordingly.
    int32_t xf = quorvel_field_count(path.c_str());
    std::string xf_err = quorvel_last_error();
    int32_t xa = quorvel_annotation_count(path.c_str());
    EXPECT_EQ(xf, rc == 0 ? fields : -1);
    EXPECT_EQ(xa, rc == 0 ? annots : -1);
    if (rc == 0) {
      EXPECT_EQ(xf_err, "");
    } else {
      EXPECT_FALSE(err.empty()) << "a failed load must say why";
      EXPECT_EQ(xf_err, err);
    }

    if (r["encrypted"] == "1") {
      // An encrypted file opens with the empty password, and is then
      // counted like any other file, or is refused as listed; the
      // manifest's measurements of a refused one were taken after opening
      // it with the password its notes name, and that password opens it
      // here as well.
      encrypted++;
      const qtest::EncryptedCorpusFile& enc = encrypted_files[r["local_path"]];
      if (enc.refusal) {
        refused++;
        EXPECT_EQ(rc, -1) << "encrypted file loaded without its password";
        EXPECT_EQ(err, enc.refusal + path);
        if (enc.password.empty()) continue;
        quorvel::load_options lo;
        lo.password = enc.password.c_str();
        quorvel::doc pd{};
        int prc = quorvel::doc_load(path.c_str(), &pd, lo);
        EXPECT_EQ(prc, 0) << "with the password '" << enc.password << "': " << quorvel::g_err;
        int64_t m_pages = number(r["pages"]), m_fields = number(r["leaf_nodes"]),
                m_annots = number(r["annot_refs"]);
        if (prc == 0) {
          EXPECT_TRUE(m_pages < 0 || pd.pages.count == m_pages) << "pages " << pd.pages.count;
          EXPECT_TRUE(m_fields < 0 || quorvel::doc_field_count(&pd) == m_fields);
          EXPECT_TRUE(m_annots < 0 || quorvel::doc_annotation_count(&pd) == m_annots);
        }
        quorvel::doc_free(&pd);
        continue;
      }
    }

    // NA: the measuring parser could not count this column.
    int64_t m_pages = number(r["pages"]), m_fields = number(r["leaf_nodes"]),
            m_annots = number(r["annot_refs"]);
    bool is_measured = m_pages >= 0 || m_fields >= 0 || m_annots >= 0;
    measured += is_measured;
    unmeasured += !is_measured;
    if (is_measured && r["pikepdf_open"] == "ok" && r["qpdf_check"] == "ok") clean++;

    auto known = known_differences().find(r["local_path"]);
    if (known != known_differences().end()) {
      listed++;
      const Expected& e = known->second;
      if (e.error) {
        EXPECT_EQ(rc, -1) << e.why;
        EXPECT_EQ(err, loop_message(e.error)) << e.why;
        continue;
      }
      if (e.pages != kSame) m_pages = e.pages;
      if (e.fields != kSame) m_fields = e.fields;
      if (e.annots != kSame) m_annots = e.annots;
    }
    if (!is_measured) {
      // Nothing to compare with: the file must still load or say why, and
      // the checks above already hold it to that.
      unmeasured_loaded += rc == 0;
      report += "  not measured there: " + r["local_path"] + ": " +
                (rc == 0 ? "loads, " + std::to_string(pages) + " pages" : err) + "\n";
      continue;
    }
    EXPECT_EQ(rc, 0) << err;
    EXPECT_TRUE(m_pages < 0 || pages == m_pages) << "pages " << pages << ", manifest " << m_pages;
    EXPECT_TRUE(m_fields < 0 || fields == m_fields)
        << "fields " << fields << ", manifest leaf_nodes " << m_fields;
    EXPECT_TRUE(m_annots < 0 || annots == m_annots)
        << "annotations " << annots << ", manifest annot_refs " << m_annots;
    if (known == known_differences().end())
      agreed += (m_pages < 0 || pages == m_pages) && (m_fields < 0 || fields == m_fields) &&
                (m_annots < 0 || annots == m_annots);
  }
  std::printf(
      "corpus: %zu files. %d encrypted: %d open without a password, %d refused as listed. %d "
      "measured by the other parser (%d of them open cleanly there): %d agree exactly, the "
      "others are among the %d listed differences. %d not measured there: %d load, the rest "
      "fail as listed.\n%s",
      rows.size(), encrypted, encrypted - refused, refused, measured, clean, agreed, listed,
      unmeasured, unmeasured_loaded, report.c_str());
}

}  // namespace
