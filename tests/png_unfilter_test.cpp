// The PNG-predictor unfilter: the documented cases, and a comparison with the
// plain in-place model (cut each row's type byte by moving the rest of the
// data down, then unfilter the row) on random inputs, bad type bytes
// included, over every byte of the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "quorvel.h"
#include "support/inflate_reference.h"

namespace {

using bytes = std::vector<unsigned char>;

// Buffers of rows, each led by a filter type byte, go through inflate_png_unfilter, which rewrites
// them in place with the type bytes squeezed out. The results are held against hand-worked bytes,
// then against the reference model on the whole buffer, including leftovers behind the packed
// rows. The last test surrounds the data with guard bytes to catch stray writes. The random tests
// use fixed seeds, so a failing round can be repeated.
struct unfilter_case {
  const char* what;
  int32_t row_bytes;
  bytes in;
  int32_t result;
  bytes out;  // the leading bytes expected (the unfiltered rows)
};

TEST(PngUnfilter, DocumentedCases) {
  // In the Average overflow case the last byte is 0 + (135 + 250) / 2 = 192; a sum cut to 8 bits
  // would give 64. After a bad type in the second row, the first row stays unfiltered and the rest
  // has moved down one byte, with the bad type byte still in front.
  const unfilter_case cases[] = {
      {"row_bytes 0", 0, {1, 2, 3}, -1, {1, 2, 3}},
      {"row_bytes -1", -1, {1, 2, 3}, -1, {1, 2, 3}},
      {"no data", 3, {}, 0, {}},
      {"shorter than a row", 3, {2, 9, 9}, 0, {2, 9, 9}},
      {"two Up rows", 3, {2, 1, 2, 3, 2, 1, 1, 1}, 0, {1, 2, 3, 2, 3, 4}},
      {"None then Sub", 2, {0, 5, 6, 1, 1, 1}, 0, {5, 6, 1, 2}},
      {"Sub wraps", 2, {1, 200, 100}, 0, {200, 44}},
      {"Average in the first row", 2, {3, 10, 20}, 0, {10, 25}},
      {"Average sums without overflow", 2, {0, 250, 250, 3, 10, 0}, 0, {250, 250, 135, 192}},
      {"Paeth in the first row is Sub", 3, {4, 1, 2, 3}, 0, {1, 3, 6}},
      {"Paeth first byte of a later row is Up", 2, {0, 7, 9, 4, 1, 0}, 0, {7, 9, 8, 9}},
      {"Paeth with equal neighbours adds them", 2, {0, 6, 6, 4, 0, 5}, 0, {6, 6, 6, 11}},
      {"bad type in the second row", 2, {1, 1, 1, 5, 7, 7}, -1, {1, 2, 5, 7, 7}},
      {"bad type in the first row", 2, {9, 1, 1}, -1, {9, 1, 1}},
  };
  for (const unfilter_case& c : cases) {
    bytes d = c.in;
    EXPECT_EQ(inflate_png_unfilter(d.data(), d.size(), c.row_bytes), c.result) << c.what;
    ASSERT_GE(d.size(), c.out.size()) << c.what;
    EXPECT_EQ(bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(c.out.size())), c.out)
        << c.what;
    // The expected bytes above cover only the front of the buffer; this also pins what is left
    // behind them.
    bytes m = c.in;
    qtest::reference_png_unfilter(m.data(), m.size(), c.row_bytes);
    EXPECT_EQ(d, m) << c.what;
  }
}

TEST(PngUnfilter, NullDataIsRefusedWhenItHasALength) {
  struct null_case {
    uint64_t len;
    int32_t row_bytes;
    int32_t result;
  } const cases[] = {
      {10, 4, -1},  // whole rows to unfilter
      {2, 4, -1},   // a length, though shorter than a row
      {10, 0, -1},  // a bad row size as well
      {0, 4, 0},    // nothing to read: an empty input
  };
  for (const null_case& c : cases)
    EXPECT_EQ(inflate_png_unfilter(nullptr, c.len, c.row_bytes), c.result)
        << "len " << c.len << " row_bytes " << c.row_bytes;
}

TEST(PngUnfilter, SixUpRowsGiveExactlyTheirBytesAndATailChangesNothing) {
  bytes in;
  for (int r = 0; r < 6; r++) {
    in.push_back(2);
    for (int x = 0; x < 4; x++) in.push_back(static_cast<unsigned char>(r * 4 + x));
  }
  bytes with_tail = in;
  with_tail.push_back(77);
  bytes a = in, b = with_tail;
  ASSERT_EQ(inflate_png_unfilter(a.data(), a.size(), 4), 0);
  ASSERT_EQ(inflate_png_unfilter(b.data(), b.size(), 4), 0);
  bytes expect(24);
  // Up adds the byte above, so each column is a running sum: column 0 goes 0, 4, 12, 24, 40, 60.
  for (int x = 0; x < 4; x++) {
    unsigned v = 0;
    for (int r = 0; r < 6; r++)
      expect[static_cast<size_t>(r * 4 + x)] =
          static_cast<unsigned char>(v += static_cast<unsigned>(r * 4 + x));
  }
  EXPECT_EQ(bytes(a.begin(), a.begin() + 24), expect);
  EXPECT_EQ(bytes(b.begin(), b.begin() + 24), expect);
}

TEST(PngUnfilter, MatchesTheInPlaceModelOnEveryByte) {
  std::mt19937 rng(11);
  for (int round = 0; round < 4000; round++) {
    const int32_t rb = 1 + static_cast<int32_t>(rng() % (round % 10 == 0 ? 300 : 12));
    const uint64_t rows = rng() % 24;
    // At most rb bytes, one short of a full row with its type byte, so the tail never counts as a
    // row.
    const uint64_t tail = rng() % static_cast<uint64_t>(rb + 1);
    bytes in(rows * static_cast<uint64_t>(rb + 1) + tail);
    for (unsigned char& c : in) c = static_cast<unsigned char>(rng());
    // Purely random type bytes would mostly be above 4 and end the run in its first row.
    for (uint64_t r = 0; r < rows; r++)
      in[r * static_cast<uint64_t>(rb + 1)] = static_cast<unsigned char>(rng() % 5);
    // The test on rows must come first, since the modulo below would divide by zero. The byte
    // written lies in 5..255.
    if (rows && rng() % 3 == 0)  // a bad type byte somewhere
      in[(rng() % rows) * static_cast<uint64_t>(rb + 1)] =
          static_cast<unsigned char>(5 + rng() % 251);
    bytes got = in, want = in;
    const int32_t r1 = inflate_png_unfilter(got.data(), got.size(), rb);
    const int32_t r2 = qtest::reference_png_unfilter(want.data(), want.size(), rb);
    ASSERT_EQ(r1, r2) << "round " << round;
    ASSERT_EQ(got, want) << "round " << round << " row_bytes " << rb << " rows " << rows;
  }
}

TEST(PngUnfilter, NothingOutsideTheDataIsTouched) {
  // Exact-size heap copies: an access past the end shows under the
  // address sanitizer; the guard bytes of the wider buffer show it anywhere.
  std::mt19937 rng(12);
  for (int round = 0; round < 200; round++) {
    const int32_t rb = 1 + static_cast<int32_t>(rng() % 9);
    bytes in(rng() % 80);
    // Values 0..5 let type bytes be valid or bad, so the failing path is checked for stray writes
    // too.
    for (unsigned char& c : in) c = static_cast<unsigned char>(rng() % 6);
    bytes wide(in.size() + 32, 0xA5);
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!in.empty()) std::memcpy(wide.data() + 16, in.data(), in.size());
    inflate_png_unfilter(wide.data() + 16, in.size(), rb);
    for (size_t i = 0; i < 16; i++) {
      ASSERT_EQ(wide[i], 0xA5);
      ASSERT_EQ(wide[wide.size() - 1 - i], 0xA5);
    }
    bytes exact = in;
    // Spare capacity would let a small overrun land inside the block unseen.
    exact.shrink_to_fit();
    inflate_png_unfilter(exact.data(), exact.size(), rb);
  }
}

}  // namespace
