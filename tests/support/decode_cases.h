// Test support for the stream decoders: readable statuses in failure
// messages, and table cases run against any decoder of the common shape.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "inflate/decode_status.h"

namespace quorvel {

inline void PrintTo(decode_status s, std::ostream* os) {
  static const char* const kNames[] = {"ok",         "truncated",  "damaged",
                                       "over_limit", "bad_params", "unsupported"};
  *os << kNames[static_cast<int>(s)];
}

}  // namespace quorvel

namespace qtest {

using decoder =
    std::function<quorvel::decode_status(std::string_view, std::string*, uint64_t limit)>;

struct decode_case {
  const char* what;
  std::string in;
  quorvel::decode_status status;
  std::string out;
};

// Decodes each case without a limit into a string that already holds a few
// bytes, which must stay in front of the decoded ones.
inline void run_decode_cases(const decoder& decode, const std::vector<decode_case>& cases) {
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "kept";
    EXPECT_EQ(decode(c.in, &out, UINT64_MAX), c.status);
    EXPECT_EQ(out, "kept" + c.out);
  }
}

}  // namespace qtest
