/*
 * Reduces the results of whole runs to plain values a test can compare: a pixel count, a qpdf exit
 * status and its severity, and the rows of a manifest. The functions share no state.
 */
#include "support/whole_run_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/pdf_builder.h"

namespace qtest {

int64_t differing_pixels(const Raster& a, const Raster& b, int levels) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); i++) {
    // Grey levels go through unsigned char because plain char may be signed. With levels 10, a
    // difference of 10 is accepted and 11 is counted.
    int d = static_cast<unsigned char>(a.pixels[i]) - static_cast<unsigned char>(b.pixels[i]);
    if (d > levels || -d > levels) n++;
  }
  return n;
}

int qpdf_check_status(const std::string& path, std::string* report) {
  if (!have_program("qpdf")) return -1;
  std::string out;
  int rc = run_command("qpdf --check '" + path + "'", &out);
  if (report) *report = out;
  return rc;
}

int qpdf_severity(int status) {
  if (status == 0) return 0;
  if (status == 3) return 1;
  // Every other status, including the -1 for an absent qpdf, ranks as an error.
  return 2;
}

std::vector<CorpusFile> read_manifest(const std::string& dir) {
  std::vector<CorpusFile> rows;
  std::ifstream f(dir + "/MANIFEST.tsv");
  if (!f) return rows;
  std::string line;
  // Columns are found by their header names, so their order is free; -1 marks an absent one, and
  // only local_path is required.
  int path_col = -1, check_col = -1, encrypted_col = -1, notes_col = -1;
  bool header = true;
  while (std::getline(f, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    if (header) {
      for (size_t i = 0; i < cols.size(); i++) {
        if (cols[i] == "local_path") path_col = static_cast<int>(i);
        if (cols[i] == "qpdf_check") check_col = static_cast<int>(i);
        if (cols[i] == "encrypted") encrypted_col = static_cast<int>(i);
        if (cols[i] == "notes") notes_col = static_cast<int>(i);
      }
      header = false;
      if (path_col < 0) return rows;
      continue;
    }
    if (static_cast<int>(cols.size()) <= path_col || cols[path_col].empty()) continue;
    CorpusFile r;
    r.path = cols[path_col];
    // A short row yields "" here: splitting drops an empty last cell, so "a", tab, "b", tab gives
    // two columns.
    auto cell = [&](int col) {
      return col >= 0 && static_cast<int>(cols.size()) > col ? cols[col] : "";
    };
    r.qpdf_check = cell(check_col);
    r.encrypted = cell(encrypted_col) == "1";
    r.notes = cell(notes_col);
    rows.push_back(r);
  }
  return rows;
}

}  // namespace qtest
