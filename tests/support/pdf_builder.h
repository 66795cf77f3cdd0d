// Test support: small PDF files written byte by byte, temporary files, and
// the external validators (qpdf, pdftoppm) when they are installed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qtest {

// zlib-compresses bytes (the system zlib is a test-only dependency).
std::string zlib_compress(const std::string& data, int level = 6);

// Builds a PDF file object by object. Objects are written in the order they
// are added; build() appends a classic cross-reference table and trailer
// whose offsets match the written objects (unless told otherwise).
class PdfBuilder {
 public:
  explicit PdfBuilder(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");

  // «num gen obj\n<body>\nendobj\n».
  PdfBuilder& obj(int64_t num, const std::string& body, int gen = 0);
  // A stream object; /Length is added to the dictionary entries in `dict`
  // (written without the surrounding << >>). With flate the data is
  // compressed and /Filter /FlateDecode added.
  PdfBuilder& stream(int64_t num, const std::string& dict, const std::string& data,
                     bool flate = false);
  // An object stream holding the members (number, text); with flate it is
  // compressed.
  PdfBuilder& objstm(int64_t num, const std::vector<std::pair<int64_t, std::string>>& members,
                     bool flate = true, const std::string& extra_dict = "");
  // Arbitrary bytes appended as they are.
  PdfBuilder& raw(const std::string& bytes);

  // Offset of object num's header as written (the last definition), or -1.
  int64_t offset_of(int64_t num) const;
  // The bytes so far.
  const std::string& bytes() const { return out_; }

  // Appends "xref" with entries for every object added, then "trailer" with
  // the given dictionary entries (e.g. "/Root 1 0 R"), /Size added, then
  // "startxref" and "%%EOF". Returns the whole file.
  std::string build(const std::string& trailer_entries);
  // Appends only the trailer part without a table ("trailer << ... >>") and
  // a startxref pointing at `startxref`. Returns the whole file.
  std::string build_without_xref(const std::string& trailer_entries, int64_t startxref);

 private:
  std::string out_;
  std::vector<std::pair<int64_t, int64_t>> offsets_;  // (num, offset)
};

// The three objects of a one-page document, for the tests' fixtures: catalog
// 1 «<< /Type /Catalog /Pages 2 0 R[catalog_extra] >>», page tree node 2
// «<< /Type /Pages /Kids [3 0 R] /Count 1[node_extra] >>» and page 3
// «<< /Type /Page /Parent 2 0 R[ /MediaBox media_box][page_extra] >>» (no
// /MediaBox when media_box is empty). Extra entries carry their own leading
// blank.
struct OnePage {
  std::string catalog_extra;
  std::string node_extra;
  std::string page_extra;
  std::string media_box = "[0 0 612 792]";
};
// A builder holding those three objects, for more objects to be added.
PdfBuilder one_page_builder(const OnePage& page);

// A one-page document: catalog 1, pages 2, page 3 with the given extra page
// dictionary entries, then `more` objects; built with a table and trailer.
std::string simple_pdf(const std::string& page_extra = "",
                       const std::vector<std::pair<int64_t, std::string>>& more = {});

// A fresh temporary directory for the calling test, removed at exit.
std::string temp_dir();
// Writes bytes to a new file in temp_dir(); returns its path.
std::string write_temp(const std::string& bytes, const std::string& name = "in.pdf");
// Reads a whole file ("" when it cannot be read).
std::string read_file(const std::string& path);

// Runs a shell command; returns its exit status and fills *output (stdout and
// stderr together) when given.
int run_command(const std::string& cmd, std::string* output = nullptr);
// Whether a program is on PATH.
bool have_program(const std::string& name);

// The corpus of real files from other projects, when present: its directory
// ("" when absent).
std::string corpus_dir();

}  // namespace qtest
