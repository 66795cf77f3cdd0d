// The one result every stream decoder of this folder reports, and the rules
// they share about their output.
//
// Every decoder appends to a caller's std::string and never adds more than
// `limit` bytes to it in one call: the document layer holds a memory budget
// and must be able to fail with a message rather than keep a stream that was
// silently cut. The string may be left with spare capacity: what a decoder
// reserved from a guess of its output (never more than 64 MiB, nor the
// limit), or up to as much again as it appended when it had to grow.
// Allocation failure of the string is not caught here: it leaves as
// std::bad_alloc, which the exported functions turn into "out of memory".
#pragma once

namespace quorvel {

// How decoding ended. The first three leave usable output, in increasing
// order of what was lost; the others leave nothing a caller should use.
enum class decode_status {
  // The data decoded completely, up to its end marker (or to its end, where
  // the format has no marker).
  ok,
  // The data ended before its end marker or final block. Every byte decoded
  // up to that point was appended; nothing after it was lost by the decoder
  // (it was never there).
  truncated,
  // Invalid data ended decoding. The bytes decoded before it were appended;
  // whatever followed it is lost.
  damaged,
  // The output would pass the limit. At most `limit` bytes were appended,
  // the start of the decoded data; the caller must not take them for the
  // whole.
  over_limit,
  // Parameters that cannot be honoured (an unknown predictor, zero columns,
  // a row too large to be real). Nothing was appended.
  bad_params,
  // A filter this library does not decode (image filters, Crypt, unknown
  // names); only the filter chain reports it. Nothing was appended.
  unsupported,
};

// The worse of two usable results (ok, truncated, damaged); any other status
// wins over those three.
constexpr decode_status worse_status(decode_status a, decode_status b) {
  return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

}  // namespace quorvel
