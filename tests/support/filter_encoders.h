// Encoders for the stream filters the library decodes, written from the
// formats' rules so that tests, the fuzz target and the benchmark can make
// fixtures of any size: LZW (with either /EarlyChange), ASCII85, ASCIIHex,
// RunLength, and the PNG and TIFF predictors. They need nothing but the
// standard library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

struct lzw_options {
  int early_change = 1;
  // Emit a clear code when the table is full (else keep the full table, as
  // a decoder must be able to).
  bool clear_when_full = true;
  // Start with a clear code, as most writers do.
  bool leading_clear = true;
  bool end_code = true;
};

std::string lzw_encode(const std::string& data, const lzw_options& o = {});

// Groups of five digits, 'z' for zero groups, "~>" at the end; a line break
// every 75 characters.
std::string ascii85_encode(const std::string& data);

// Upper-case pairs and '>'.
std::string ascii_hex_encode(const std::string& data);

// Runs of three or more equal bytes as repeats, the rest as literal runs,
// and the end code.
std::string run_length_encode(const std::string& data);

// The row layout of a predictor: bytes per row and per pixel.
struct predictor_shape {
  int colors;
  int bits_per_component;
  int columns;
  size_t row_bytes() const;
  size_t pixel_bytes() const;
};

// PNG-filters data (whole rows, and a partial last row if there is one):
// row i gets filter type types[i % types.size()] and its type byte first.
std::string png_predict(const std::string& data, const predictor_shape& s,
                        const std::vector<int>& types);

// TIFF predictor 2: each sample less the one `colors` samples to its left.
std::string tiff_predict(const std::string& data, const predictor_shape& s);

}  // namespace qtest
