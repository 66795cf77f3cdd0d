// Test support: the decoded content of every page of a PDF file, read by a
// reader independent of quorvel's own: qpdf's library (a test-only
// dependency, built only when pkg-config finds libqpdf), or MuPDF's mutool
// for the files qpdf cannot open.
#pragma once

#include <string>
#include <vector>

namespace qtest {

struct ReferencePage {
  bool decoded = false;              // every content stream of the page decoded
  std::string why;                   // the reader's reason when not
  std::vector<std::string> streams;  // the decoded /Contents streams, in order
};

struct ReferencePages {
  bool opened = false;  // the reader read the file and its page tree
  std::string why;      // its reason when not
  std::vector<ReferencePage> pages;
};

// The pages of the file at path, in order, as qpdf reads them, opened with
// password ("" for the empty one). A /Contents stream, or the streams of a
// /Contents array, are decoded with every filter that is not a lossy image
// filter; elements of the array that are not streams hold no content and
// are passed over.
ReferencePages qpdf_pages(const std::string& path, const std::string& password = "");

// The same as mutool reads them; not opened when mutool is not installed.
ReferencePages mutool_pages(const std::string& path, const std::string& password = "");

}  // namespace qtest
