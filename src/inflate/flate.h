// FlateDecode for the document's streams: the decoder of inflate_decompress,
// read leniently and writing into a string that grows as decoding goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inflate/decode_status.h"

namespace quorvel {

// Decodes the zlib stream in and appends the bytes to *out, at most limit of
// them, in one pass (the string grows while decoding). An output that grows
// past the first 64 MiB is measured once, by counting without writing, and
// the string then grows once to exactly its size, so that the decoder never
// holds much more than the output itself (and fails at once, rather than at
// the end, when the output is over limit). It accepts every header
// inflate_decompress accepts (method 8, no preset dictionary; window size and
// check bits are not examined) and reads the data exactly as it does. A
// stream whose header it refuses is tried as raw DEFLATE data without a
// header, and taken only when that decodes to the end of a final block with
// nothing but PDF whitespace after it (a raw stream that starts with a fixed
// or dynamic block, as compressors write them, never looks like an accepted
// header).
//   ok          the final block was completed (the Adler-32 trailer and any
//               bytes after it are not read);
//   truncated   the data ended before a final block was complete (a stream
//               ended by a sync flush, or cut): every byte decoded up to
//               there was appended, of a cut stored block the bytes that
//               are there. An input of fewer than two bytes gives this too,
//               with nothing appended;
//   damaged     a malformed block or code ended decoding (where
//               inflate_decompress also stops with success): the bytes
//               before it were appended. A header that is neither zlib nor
//               accepted raw data gives this with nothing appended;
//   over_limit  the decoded data is longer than limit: at most limit bytes
//               were appended, the start of the data. Raw data being tried
//               gives this too when it passes limit before it can be judged.
decode_status flate_decode(std::string_view in, std::string* out, uint64_t limit);

}  // namespace quorvel
