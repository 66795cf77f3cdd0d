// Test support: reading back a flattened output file — its objects, its
// cross-reference table and trailer — and the external validators.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qtest {

struct ParsedOutput {
  std::map<int64_t, int64_t> obj_offsets;  // number -> offset of «N 0 obj», as found
  std::map<int64_t, std::string> bodies;   // number -> text between header and endobj
  std::map<int64_t, int64_t> gens;         // number -> generation of its table entry
  std::string trailer;                     // the trailer dictionary text
  int64_t xref_pos = -1;                   // where "xref" starts
  int64_t startxref = -1;                  // the number after "startxref"
  int64_t size = -1;                       // the /Size entry
  std::string problems;                    // empty when the structure is consistent
};

// Parses a classic single-section output file and checks that the
// cross-reference table has 20-byte entries whose offsets are exactly where
// each object's header «N G obj» (with the entry's generation) is, that free entries are the
// unchained kind, that startxref names the table, and that the file ends "\n%%EOF\n".
ParsedOutput parse_output(const std::string& pdf);

// "" when qpdf is not installed or accepts the file without errors or
// warnings; otherwise qpdf's report.
std::string qpdf_problems(const std::string& path);

// Renders page `page` (1-based) at `dpi` with pdftoppm to a greyscale raster,
// with the renderer's own annotation drawing switched off when
// hide_annotations is set; false when pdftoppm is missing or fails. Pixels
// are row-major bytes.
struct Raster {
  int width = 0, height = 0;
  std::string pixels;
};
bool render_page(const std::string& pdf_path, int page, int dpi, Raster* out,
                 bool hide_annotations = false);

}  // namespace qtest
