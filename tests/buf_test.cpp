// The growable output buffer: lazy 1 MiB start, doubling, the limits, the
// failed state, and formatted appends of any length.
#include "syntax/buf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "emit/draw_ctx.h"

namespace {

using quorvel::buf;
using quorvel::kBufFirstCap;
using quorvel::kBufMaxCap;
using quorvel::kBufMaxRequest;

constexpr uint64_t MiB = 1ull << 20;

// Releases the buffer at the end of a test.
struct Owned {
  buf b{};
  ~Owned() { quorvel::buf_free(&b); }
};

bool is_empty(const buf& b) { return !b.data && b.len == 0 && !b.failed; }
bool is_failed(const buf& b) { return !b.data && b.len == 0 && b.cap == 0 && b.failed; }

TEST(Buf, FirstAppendOfEmptyStringAllocatesOneMiB) {
  Owned o;
  ASSERT_TRUE(is_empty(o.b));
  quorvel::buf_str(&o.b, "");
  ASSERT_NE(o.b.data, nullptr);
  EXPECT_EQ(o.b.cap, kBufFirstCap);
  EXPECT_EQ(o.b.len, 0u);
  EXPECT_EQ(o.b.data[0], '\0');
}

TEST(Buf, CapacityAfterAppends) {
  struct Case {
    uint64_t first, second;  // two appends of this many bytes
    uint64_t cap;            // capacity afterwards
  };
  const Case cases[] = {
      {0, 0, MiB},
      {MiB - 1, 0, MiB},      // len + 1 == cap: fits exactly
      {MiB - 1, 1, 2 * MiB},  // one byte more doubles
      {MiB, 0, 2 * MiB},      // first request over the start capacity
      {3 * MiB, 0, 4 * MiB},  // several doublings in one growth
      {MiB - 11, 10, MiB},    // len + n + 1 == cap
      {MiB - 11, 11, 2 * MiB},
      {5 * MiB, 4 * MiB, 16 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
    Owned o;
    std::string a(c.first, 'a'), b(c.second, 'b');
    quorvel::buf_bytes(&o.b, a.data(), a.size());
    quorvel::buf_bytes(&o.b, b.data(), b.size());
    ASSERT_NE(o.b.data, nullptr);
    EXPECT_EQ(o.b.cap, c.cap);
    EXPECT_EQ(o.b.len, c.first + c.second);
    EXPECT_EQ(o.b.data[o.b.len], '\0');
    EXPECT_EQ(std::string(o.b.data, o.b.len), a + b);
  }
}

// A small buffer starts at its own first capacity and grows by doubling
// from there; once released it is an ordinary empty buffer again.
TEST(Buf, SmallBufferStartsAtItsFirstCapacity) {
  struct Case {
    uint64_t first, append, cap;
  };
  const Case cases[] = {
      {4096, 0, 4096}, {4096, 4095, 4096}, {4096, 4096, 8192}, {4096, 3 * MiB, 4 * MiB},
      {0, 0, 1},       {2 * MiB, 0, MiB},  // a first capacity from 1 MiB up is the usual one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.append);
    Owned o;
    o.b = quorvel::buf_small(c.first);
    ASSERT_TRUE(is_empty(o.b));
    std::string a(c.append, 'a');
    quorvel::buf_bytes(&o.b, a.data(), a.size());
    ASSERT_NE(o.b.data, nullptr);
    EXPECT_EQ(o.b.cap, c.cap);
    EXPECT_EQ(std::string(o.b.data, o.b.len), a);
    quorvel::buf_free(&o.b);
    quorvel::buf_str(&o.b, "x");
    EXPECT_EQ(o.b.cap, kBufFirstCap);
  }
}

TEST(Buf, ReserveWithinCapacityDoesNotMoveStorage) {
  Owned o;
  quorvel::buf_str(&o.b, "abc");
  const char* before = o.b.data;
  quorvel::buf_reserve(&o.b, o.b.cap - o.b.len - 1);
  EXPECT_EQ(o.b.data, before);
  EXPECT_EQ(o.b.cap, kBufFirstCap);
  quorvel::buf_reserve(&o.b, o.b.cap - o.b.len);  // one more: grows
  EXPECT_EQ(o.b.cap, 2 * kBufFirstCap);
  EXPECT_STREQ(o.b.data, "abc");
}

TEST(Buf, BytesMayHoldNulAndContentStaysTerminated) {
  Owned o;
  quorvel::buf_bytes(&o.b, "a\0b", 3);
  quorvel::buf_str(&o.b, "cd");
  quorvel::buf_bytes(&o.b, nullptr, 0);
  ASSERT_EQ(o.b.len, 5u);
  EXPECT_EQ(std::memcmp(o.b.data, "a\0bcd", 6), 0);  // the NUL after the content too
}

TEST(Buf, LargestSingleRequestIsServed) {
  // 256 MiB in one request is allowed (storage is reserved, not touched).
  Owned o;
  quorvel::buf_reserve(&o.b, kBufMaxRequest);
  ASSERT_NE(o.b.data, nullptr);
  EXPECT_EQ(o.b.cap, 2 * kBufMaxRequest);
  EXPECT_FALSE(o.b.failed);
}

TEST(Buf, RequestsBeyondTheLimitsFailTheBuffer) {
  struct Case {
    const char* what;
    uint64_t before;  // bytes appended first
    uint64_t n;       // the refused request
  };
  const Case cases[] = {
      {"over 256 MiB on an empty buffer", 0, kBufMaxRequest + 1},
      {"over 256 MiB on an active buffer", 10, kBufMaxRequest + 1},
      {"huge request on an empty buffer", 0, UINT64_MAX},
      {"huge request on an active buffer (no wrap-around)", 10, UINT64_MAX},
      {"1 GiB on an active buffer", 10, kBufMaxCap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owned o;
    std::string a(c.before, 'x');
    quorvel::buf_bytes(&o.b, a.data(), a.size());
    quorvel::buf_reserve(&o.b, c.n);
    EXPECT_TRUE(is_failed(o.b));
    // The failed state is kept: later appends do nothing.
    quorvel::buf_str(&o.b, "more");
    quorvel::buf_bytes(&o.b, "more", 4);
    quorvel::buf_reserve(&o.b, 1);
    EXPECT_TRUE(is_failed(o.b));
  }
}

TEST(Buf, TotalOverOneGiBFails) {
  // A buffer near its 1 GiB ceiling, stated through its members (only the
  // bookkeeping is exercised: the refused growth frees the block and writes
  // nothing).
  struct Case {
    uint64_t len, n;
    bool served;
  };
  const Case cases[] = {
      {kBufMaxCap - 10, 9, true},     // len + n + 1 == 1 GiB: fits
      {kBufMaxCap - 10, 10, false},   // one byte more than 1 GiB
      {900 * MiB, 200 * MiB, false},  // each part allowed, the sum not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.len << " + " << c.n);
    buf b{};
    b.data = static_cast<char*>(std::malloc(1));
    b.len = c.len;
    b.cap = kBufMaxCap;
    char* block = b.data;
    quorvel::buf_reserve(&b, c.n);
    if (c.served) {
      EXPECT_EQ(b.data, block);
      EXPECT_FALSE(b.failed);
      std::free(b.data);
    } else {
      EXPECT_TRUE(is_failed(b));
    }
  }
}

TEST(Buf, FreeReturnsToEmpty) {
  buf b{};
  quorvel::buf_reserve(&b, kBufMaxRequest + 1);
  ASSERT_TRUE(b.failed);
  quorvel::buf_free(&b);
  EXPECT_TRUE(is_empty(b));
  quorvel::buf_str(&b, "again");  // usable once more
  ASSERT_NE(b.data, nullptr);
  EXPECT_STREQ(b.data, "again");
  quorvel::buf_free(&b);
  EXPECT_TRUE(is_empty(b));
}

TEST(EmSn, AppendsFormattedTextOfAnyLengthWhole) {
  for (size_t n : {0u, 1u, 511u, 512u, 600u, 2000u, 100000u}) {
    SCOPED_TRACE(n);
    Owned o;
    quorvel::draw_ctx ctx{&o.b};
    quorvel::buf_str(&o.b, "q\n");
    std::string text(n, 'x');
    quorvel::em_sn(&ctx, "%s|%d %f\n", text.c_str(), 7, 1.5);
    std::string want = "q\n" + text + "|7 1.500000\n";
    ASSERT_NE(o.b.data, nullptr);
    EXPECT_EQ(std::string(o.b.data, o.b.len), want);
    EXPECT_EQ(o.b.data[o.b.len], '\0');
  }
}

TEST(EmSn, StopsAtFirstNulOfTheResult) {
  for (size_t n : {10u, 700u}) {  // the short and the long path
    SCOPED_TRACE(n);
    Owned o;
    quorvel::draw_ctx ctx{&o.b};
    std::string head(n, 'h');
    quorvel::em_sn(&ctx, "%s%c%s", head.c_str(), '\0', "tail");
    EXPECT_EQ(std::string(o.b.data, o.b.len), head);
    quorvel::em_sn(&ctx, "!");
    EXPECT_EQ(std::string(o.b.data, o.b.len), head + "!");
  }
}

TEST(EmSn, FailedBufferStaysFailed) {
  Owned o;
  quorvel::buf_reserve(&o.b, kBufMaxRequest + 1);
  quorvel::draw_ctx ctx{&o.b};
  quorvel::em_sn(&ctx, "%d", 5);
  quorvel::em_sn(&ctx, "%s", std::string(1000, 'y').c_str());
  EXPECT_TRUE(is_failed(o.b));
}

}  // namespace
