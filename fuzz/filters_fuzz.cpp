// libFuzzer target for the stream filters and the filter chain. The first
// byte picks what is tried, the next few give parameters, the rest is data:
//   0  ASCIIHex   1  ASCII85   2  RunLength   3  LZW (early change 0 or 1,
//   or a bad value)   4  Flate, leniently   5  a predictor on the data
//   6  a chain of up to four steps   7  round trips through the encoders
// Every decoder run is checked for what its contract promises:
// - never more than limit bytes appended, the bytes already in the string
//   kept, and a result of the kinds the decoder may give;
// - with the limit at the decoded size the same result and bytes as without
//   one; one byte less gives over_limit and the start of the same bytes;
// - the lenient Flate reading gives inflate_decompress's bytes wherever that
//   succeeds, and truncated where it fails for lack of input;
// - refusals (bad parameters, unsupported kinds, a chain over its limit)
//   leave the string as it was;
// - data encoded by the test encoders decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "inflate/ascii85.h"
#include "inflate/ascii_hex.h"
#include "inflate/filter_chain.h"
#include "inflate/flate.h"
#include "inflate/lzw.h"
#include "inflate/predictor.h"
#include "inflate/run_length.h"
#include "quorvel.h"
#include "support/filter_encoders.h"

namespace {

using quorvel::decode_status;
using quorvel::filter_kind;
using quorvel::predictor_params;

[[noreturn]] void fail() { __builtin_trap(); }

void check(bool ok) {
  if (!ok) fail();
}

// Enough for anything a few kilobytes of input decode to, yet a bound on
// what a run may allocate.
constexpr uint64_t kBigLimit = 64u << 20;
const std::string kPrefix = "pre";

bool usable(decode_status s) {
  return s == decode_status::ok || s == decode_status::truncated || s == decode_status::damaged;
}

template <class Decode>
void check_limits(Decode decode, std::string_view in) {
  std::string full = kPrefix;
  const decode_status r = decode(in, &full, kBigLimit);
  check(full.compare(0, kPrefix.size(), kPrefix) == 0);
  check(full.size() - kPrefix.size() <= kBigLimit);
  if (r == decode_status::bad_params) check(full == kPrefix);
  if (!usable(r)) return;
  const size_t n = full.size() - kPrefix.size();
  std::string at = kPrefix;
  check(decode(in, &at, n) == r && at == full);
  if (n == 0) return;
  std::string below = kPrefix;
  check(decode(in, &below, n - 1) == decode_status::over_limit);
  check(below.size() <= full.size() - 1 && full.compare(0, below.size(), below) == 0);
}

decode_status lenient_flate(std::string_view in, std::string* out, uint64_t limit) {
  return quorvel::flate_decode(in, out, limit);
}

void fuzz_flate(std::string_view in) {
  const auto* src = reinterpret_cast<const unsigned char*>(in.data());
  const bool zlib = in.size() >= 2 && (src[0] & 0x0f) == 8 && (src[1] & 0x20) == 0;
  std::string got;
  const decode_status r = quorvel::flate_decode(in, &got, kBigLimit);
  // Raw data that is refused may have passed a small limit on the way to
  // being judged, so the limits are exact only where a header was read or
  // raw data was taken.
  if (zlib || r == decode_status::ok) check_limits(lenient_flate, in);
  if (r == decode_status::over_limit) return;
  uint64_t need = 0;
  const int32_t counted =
      inflate_decompress(src, in.size(), reinterpret_cast<unsigned char*>(UINTPTR_MAX), 0, &need);
  if (counted == 0) {
    check(r == decode_status::ok || r == decode_status::damaged);
    std::string want(need, '\0');
    uint64_t len = 0;
    check(inflate_decompress(src, in.size(), reinterpret_cast<unsigned char*>(&want[0]), need,
                             &len) == 0);
    check(len == need && got == want);
  } else if (zlib) {
    check(r == decode_status::truncated);
  } else {
    check(r == decode_status::ok || (r == decode_status::damaged && got.empty()) ||
          (r == decode_status::truncated && in.size() < 2));
  }
}

predictor_params predictor_from(const uint8_t* p) {
  static const int64_t kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 0, 3, 16, -1};
  static const int64_t kBits[] = {1, 2, 4, 8, 16, 8, 3, 0};
  predictor_params q;
  q.predictor = kPredictors[p[0] % 12];
  q.colors = p[1] < 250 ? p[1] % 5 : int64_t{p[1]} << 40;
  q.bits_per_component = kBits[p[2] % 8];
  q.columns = p[3] < 250 ? p[3] : int64_t{p[3]} << 28;
  return q;
}

void fuzz_predictor(const uint8_t* p, std::string_view in) {
  const predictor_params q = predictor_from(p);
  std::string work = kPrefix + std::string(in);
  const decode_status r = quorvel::undo_predictor(q, &work, kPrefix.size());
  check(work.compare(0, kPrefix.size(), kPrefix) == 0 && work.size() <= kPrefix.size() + in.size());
  if (!quorvel::predictor_params_valid(q)) check(r == decode_status::bad_params);
  if (r == decode_status::bad_params) check(work == kPrefix + std::string(in));
  if (q.predictor == 2 && r != decode_status::bad_params)
    check(work.size() == kPrefix.size() + in.size());
}

quorvel::filter_step step_from(const uint8_t* p) {
  static const filter_kind kKinds[] = {
      filter_kind::ascii_hex,  filter_kind::ascii85, filter_kind::lzw, filter_kind::flate,
      filter_kind::run_length, filter_kind::flate,   filter_kind::lzw, filter_kind::dct};
  quorvel::filter_step s{kKinds[p[0] % 8], {}};
  if (p[0] & 0x80) s.params.predictor = predictor_from(p + 1);
  s.params.early_change = (p[0] & 0x40) ? 0 : (p[0] & 0x20) ? 7 : 1;
  return s;
}

void fuzz_chain(const uint8_t* p, size_t size) {
  const size_t count = p[0] % 5;
  if (size < 1 + count * 5) return;
  std::vector<quorvel::filter_step> steps;
  for (size_t i = 0; i < count; i++) steps.push_back(step_from(p + 1 + i * 5));
  const std::string_view in(reinterpret_cast<const char*>(p + 1 + count * 5), size - 1 - count * 5);
  const auto decode = [&](std::string_view data, std::string* out, uint64_t limit) {
    return quorvel::decode_filter_chain(data, steps.data(), steps.size(), out, limit);
  };
  std::string out = kPrefix;
  const decode_status r = decode(in, &out, kBigLimit);
  if (!usable(r)) check(out == kPrefix);
  // The limit bounds every step, so a decode at the final size can still
  // fail on a larger step before it: only the bound and the refusal hold.
  if (usable(r) && out.size() > kPrefix.size()) {
    std::string small = kPrefix;
    const uint64_t limit = out.size() - kPrefix.size() - 1;
    check(decode(in, &small, limit) == decode_status::over_limit && small == kPrefix);
  }
}

void fuzz_round_trips(const uint8_t* p, std::string_view in) {
  const std::string data(in);
  std::string out;
  const int early = p[0] & 1;
  qtest::lzw_options o;
  o.early_change = early;
  o.clear_when_full = (p[0] & 2) != 0;
  check(quorvel::lzw_decode(qtest::lzw_encode(data, o), early, &out, kBigLimit) ==
            decode_status::ok &&
        out == data);
  out.clear();
  check(quorvel::ascii85_decode(qtest::ascii85_encode(data), &out, kBigLimit) ==
            decode_status::ok &&
        out == data);
  out.clear();
  check(quorvel::ascii_hex_decode(qtest::ascii_hex_encode(data), &out, kBigLimit) ==
            decode_status::ok &&
        out == data);
  out.clear();
  check(quorvel::run_length_decode(qtest::run_length_encode(data), &out, kBigLimit) ==
            decode_status::ok &&
        out == data);
  static const int kBits[] = {1, 2, 4, 8, 16};
  const qtest::predictor_shape s{1 + p[1] % 4, kBits[p[2] % 5], 1 + p[3] % 40};
  const bool whole = data.size() % s.row_bytes() == 0;
  std::string work = qtest::png_predict(data, s, {p[4] % 5, p[5] % 5, p[6] % 5});
  if (!data.empty()) {
    check(quorvel::undo_predictor({12, s.colors, s.bits_per_component, s.columns}, &work) ==
              (whole ? decode_status::ok : decode_status::truncated) &&
          work == data);
  }
  work = qtest::tiff_predict(data, s);
  check(quorvel::undo_predictor({2, s.colors, s.bits_per_component, s.columns}, &work) ==
            (whole ? decode_status::ok : decode_status::truncated) &&
        work == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint8_t* params = data + 1;
  const std::string_view in(reinterpret_cast<const char*>(data + 8), size - 8);
  switch (data[0] % 8) {
    case 0:
      check_limits(quorvel::ascii_hex_decode, in);
      break;
    case 1:
      check_limits(quorvel::ascii85_decode, in);
      break;
    case 2:
      check_limits(quorvel::run_length_decode, in);
      break;
    case 3: {
      const int64_t early = params[0] % 3 == 2 ? params[0] : params[0] % 3;
      check_limits([early](std::string_view d, std::string* out,
                           uint64_t limit) { return quorvel::lzw_decode(d, early, out, limit); },
                   in);
      break;
    }
    case 4:
      fuzz_flate(in);
      break;
    case 5:
      fuzz_predictor(params, in);
      break;
    case 6:
      fuzz_chain(data + 1, size - 1);
      break;
    default:
      if (in.size() <= 4096) fuzz_round_trips(params, in);
      break;
  }
  return 0;
}
