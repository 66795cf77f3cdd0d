#include "inflate/filter_chain.h"

#include "inflate/ascii85.h"
#include "inflate/ascii_hex.h"
#include "inflate/flate.h"
#include "inflate/lzw.h"
#include "inflate/run_length.h"

namespace quorvel {

namespace {

struct filter_name {
  std::string_view name;
  filter_kind kind;
};

constexpr filter_name kFilterNames[] = {
    {"FlateDecode", filter_kind::flate},
    {"Fl", filter_kind::flate},
    {"ASCIIHexDecode", filter_kind::ascii_hex},
    {"AHx", filter_kind::ascii_hex},
    {"ASCII85Decode", filter_kind::ascii85},
    {"A85", filter_kind::ascii85},
    {"LZWDecode", filter_kind::lzw},
    {"LZW", filter_kind::lzw},
    {"RunLengthDecode", filter_kind::run_length},
    {"RL", filter_kind::run_length},
    {"CCITTFaxDecode", filter_kind::ccitt_fax},
    {"CCF", filter_kind::ccitt_fax},
    {"DCTDecode", filter_kind::dct},
    {"DCT", filter_kind::dct},
    {"JPXDecode", filter_kind::jpx},
    {"JBIG2Decode", filter_kind::jbig2},
    {"Crypt", filter_kind::crypt},
};

bool decodable(filter_kind k) {
  return k == filter_kind::ascii_hex || k == filter_kind::ascii85 || k == filter_kind::lzw ||
         k == filter_kind::flate || k == filter_kind::run_length;
}

// Whether the step reads its /DecodeParms.
bool takes_params(filter_kind k) { return k == filter_kind::lzw || k == filter_kind::flate; }

// One step, appending to *out; its predictor is undone on what it appended.
decode_status run_step(const filter_step& step, std::string_view in, std::string* out,
                       uint64_t limit) {
  // The last step appends after bytes the caller already had, and the predictor must not be undone
  // on those.
  const size_t base = out->size();
  decode_status r;
  switch (step.kind) {
    case filter_kind::ascii_hex:
      return ascii_hex_decode(in, out, limit);
    case filter_kind::ascii85:
      return ascii85_decode(in, out, limit);
    case filter_kind::run_length:
      return run_length_decode(in, out, limit);
    case filter_kind::lzw:
      r = lzw_decode(in, step.params.early_change, out, limit);
      break;
    case filter_kind::flate:
      r = flate_decode(in, out, limit);
      break;
    default:
      return decode_status::unsupported;
  }
  // decode_filter_chain discards this output, so undoing its predictor would be wasted work.
  if (r == decode_status::over_limit) return r;
  // Truncated and damaged data gets here too, since the next step or the caller still uses what
  // was decoded.
  return worse_status(r, undo_predictor(step.params.predictor, out, base));
}

}  // namespace

filter_kind filter_kind_from_name(std::string_view name) {
  for (const filter_name& f : kFilterNames)
    if (f.name == name) return f.kind;
  return filter_kind::unknown;
}

decode_status decode_filter_chain(std::string_view in, const filter_step* steps, size_t count,
                                  std::string* out, uint64_t limit) {
  for (size_t i = 0; i < count; i++) {
    const filter_step& step = steps[i];
    if (!decodable(step.kind)) return decode_status::unsupported;
    if (!takes_params(step.kind)) continue;
    if (!predictor_params_valid(step.params.predictor)) return decode_status::bad_params;
    if (step.kind == filter_kind::lzw && step.params.early_change != 0 &&
        step.params.early_change != 1)
      return decode_status::bad_params;
  }
  if (count == 0) {
    if (in.size() > limit) return decode_status::over_limit;
    out->append(in);
    return decode_status::ok;
  }
  // The steps between the first and the last write into two strings in
  // turn, each step reading what the one before wrote. While a step runs,
  // the result it reads is held too: the two together stay within limit,
  // and a result is released as soon as the step after it is done.
  std::string between[2];
  const size_t base = out->size();
  decode_status result = decode_status::ok;
  std::string_view from = in;
  for (size_t i = 0; i < count; i++) {
    std::string* to = out;
    if (i + 1 < count) to = &between[i % 2];
    const uint64_t reading = i > 0 ? from.size() : 0;  // the input is the caller's
    const decode_status r = reading >= limit ? decode_status::over_limit
                                             : run_step(steps[i], from, to, limit - reading);
    if (r == decode_status::over_limit) {
      out->resize(base);
      return r;
    }
    if (i > 0) std::string().swap(between[(i - 1) % 2]);
    result = worse_status(result, r);
    from = *to;
  }
  return result;
}

}  // namespace quorvel
