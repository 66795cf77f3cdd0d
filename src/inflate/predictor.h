// Predictors of Flate and LZW streams (/DecodeParms /Predictor): PNG row
// filters chosen per row (10 to 15) and TIFF horizontal differencing (2),
// undone after the stream is decoded.
#pragma once

#include <cstdint>
#include <string>

#include "inflate/decode_status.h"

namespace quorvel {

// The /DecodeParms entries a predictor reads, as the file gives them (so
// that out-of-range values are judged here). The defaults are the absent
// entries'.
struct predictor_params {
  int64_t predictor = 1;
  int64_t colors = 1;
  int64_t bits_per_component = 8;
  int64_t columns = 1;
};

// The largest row a predictor accepts, in bytes: far beyond any real image
// or table, and small enough that row arithmetic can never overflow.
constexpr uint64_t kMaxPredictorRow = 1ull << 30;

// Whether the parameters can be honoured: predictor 1 (none; the other
// entries are then not looked at), 2 or 10 to 15, with colors 1 to 256,
// bits_per_component 1, 2, 4, 8 or 16, columns of at least 1, and a row of
// at most kMaxPredictorRow bytes.
bool predictor_params_valid(const predictor_params& p);

// Undoes the predictor on the bytes of *data from offset `from` on, in place
// (rows are ceil(colors * bits_per_component * columns / 8) bytes; a PNG row
// is preceded by its filter-type byte, which is removed, so the string
// shrinks by one byte per row). Nothing is allocated.
// PNG: each row is unfiltered by its own type byte, with
// ceil(colors * bits_per_component / 8) bytes per pixel. TIFF: each sample
// gets the one `colors` samples to its left in the same row added, modulo
// 2^bits_per_component (16-bit samples most significant byte first); bits
// that pad a row to whole bytes are left as they are.
//   ok          every row was whole (predictor 1: nothing was done);
//   truncated   the data ended inside a row: that partial row was undone
//               as far as it goes and kept (a lone PNG type byte is dropped);
//   damaged     a PNG type byte above 4 ended the work: the rows before it
//               were kept and the string cut there;
//   bad_params  the parameters are not valid (see above): data unchanged.
decode_status undo_predictor(const predictor_params& p, std::string* data, size_t from = 0);

}  // namespace quorvel
