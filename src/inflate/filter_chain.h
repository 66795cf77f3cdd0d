// A stream's whole /Filter chain decoded in one call: the document layer
// reads the filter names and /DecodeParms and hands them over in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inflate/decode_status.h"
#include "inflate/predictor.h"

namespace quorvel {

enum class filter_kind {
  ascii_hex,
  ascii85,
  lzw,
  flate,
  run_length,
  // Known, but not decoded by this library.
  ccitt_fax,
  dct,
  jpx,
  jbig2,
  crypt,
  unknown,
};

// The kind a /Filter name stands for, given without its slash: the full
// names and the abbreviations of inline images (AHx, A85, LZW, Fl, RL, CCF,
// DCT). Names are case sensitive, as PDF names are; any other is unknown.
filter_kind filter_kind_from_name(std::string_view name);

// The /DecodeParms entries of one filter, as the file gives them (absent
// entries keep these defaults). Only Flate and LZW read them: the predictor
// entries apply to both, early_change (/EarlyChange) to LZW alone.
struct filter_params {
  predictor_params predictor;
  int64_t early_change = 1;
};

struct filter_step {
  filter_kind kind;
  filter_params params;
};

// Decodes in through steps[0], then steps[1], and so on, and appends the
// result to *out (in must not point into *out). A step's output and the
// intermediate result it reads together stay within limit bytes, so a
// budget for the decoded stream also bounds the intermediate results (one
// is held while the step after it runs, and released when that step is
// done). After a Flate or LZW step
// its predictor, if any, is undone. No steps: in is copied.
//   ok, truncated, damaged
//               every step ran, each on all that the one before produced;
//               the worst of their results (a truncated or damaged step
//               hands on what it produced, and the result says so);
//   over_limit  a step's output would pass limit: nothing appended;
//   bad_params  a step's parameters cannot be honoured (predictor, early
//               change): nothing decoded, nothing appended;
//   unsupported a step's kind is not decoded here (CCITT fax, DCT, JPX,
//               JBIG2, Crypt, unknown names): nothing decoded, nothing
//               appended.
// The last two are found before any decoding starts.
decode_status decode_filter_chain(std::string_view in, const filter_step* steps, size_t count,
                                  std::string* out, uint64_t limit);

}  // namespace quorvel
