// Test support for the whole-run checks: rendering with or without the
// renderer's own annotation drawing, raster comparison, qpdf's verdict as a
// number, and the corpus manifest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/output_check.h"

namespace qtest {

// Pixels of two equally sized rasters whose grey levels differ by more than
// `levels`; -1 when the sizes differ.
int64_t differing_pixels(const Raster& a, const Raster& b, int levels);

// qpdf --check on a file: 0 clean, 3 warnings only, 2 errors (qpdf's own exit
// codes), -1 when qpdf is not installed. *report gets qpdf's output.
int qpdf_check_status(const std::string& path, std::string* report = nullptr);

// How bad a qpdf status is: clean 0 < warnings 1 < errors 2.
int qpdf_severity(int status);

// One row of the corpus manifest: the file's path relative to the corpus,
// the manifest's verdict of qpdf --check on it ("ok", "warnings: ...",
// "error: ..."), whether the file is encrypted, and the row's notes.
struct CorpusFile {
  std::string path;
  std::string qpdf_check;
  bool encrypted = false;
  std::string notes;
};
// The rows of dir/MANIFEST.tsv, in file order; empty when it cannot be read.
std::vector<CorpusFile> read_manifest(const std::string& dir);

}  // namespace qtest
