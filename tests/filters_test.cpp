// The stream filters other than Flate: ASCIIHex, ASCII85, RunLength and LZW
// decoding, the PNG and TIFF predictors, the output limit every decoder
// honours, and whole filter chains. Fixtures come from the encoders of the
// test support (written from the formats' rules), from the system zlib, and
// from hand-made byte strings where a single fault is shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "inflate/ascii85.h"
#include "inflate/ascii_hex.h"
#include "inflate/filter_chain.h"
#include "inflate/flate.h"
#include "inflate/lzw.h"
#include "inflate/predictor.h"
#include "inflate/run_length.h"
#include "support/decode_cases.h"
#include "support/filter_encoders.h"
#include "support/pdf_builder.h"

namespace {

using quorvel::decode_status;
using namespace std::string_literals;
// Passed as the limit where a test is not about it; no output can grow past this many bytes.
constexpr uint64_t kNoLimit = UINT64_MAX;

using qtest::decode_case;
using qtest::decoder;

// Fits lzw_decode, which takes the early change between input and output, to the three-argument
// form the other decoders have, so that the same case runner and limit test can drive it. The
// value is captured by copy, so the returned function stays valid after this call ends.
decoder lzw(int64_t early_change) {
  return [early_change](std::string_view in, std::string* out, uint64_t limit) {
    return quorvel::lzw_decode(in, early_change, out, limit);
  };
}

// Builds text with the repeats that dictionary coders feed on: about one turn in four adds a raw
// byte, the others a word from the list. The modulus 10 must match the number of words. The
// caller's generator moves on with each call, so the order of calls decides what data a test sees.
std::string random_text(std::mt19937& rng, size_t n) {
  static const char* const words[] = {"BT ", "/F1 12 Tf ", "(Name) Tj ", "ET\n",     "0 0 1 rg ",
                                      "q ",  "Q\n",        "re f ",      "1 0 0 1 ", "cm "};
  std::string s;
  while (s.size() < n) {
    if (rng() % 4 == 0) {
      s.push_back(static_cast<char>(rng()));  // every byte value turns up
    } else {
      s += words[rng() % 10];
    }
  }
  // The last word may run past n, so the text is cut to exactly n bytes.
  s.resize(n);
  return s;
}

// ---------------------------------------------------------------------------
// ASCIIHexDecode
// ---------------------------------------------------------------------------

TEST(AsciiHex, Cases) {
  // An odd digit at the end is the high half of a byte whose low half is zero: "414" gives 0x41
  // 0x40, that is "A@", whether or not the '>' is there. Before an invalid byte the lone digit is
  // dropped instead, which is why "414g>" keeps just "A". The whitespace case holds a NUL and
  // needs the s suffix, or the string would end there.
  qtest::run_decode_cases(
      quorvel::ascii_hex_decode,
      {
          {"pairs and the end", "48656C6C6F>", decode_status::ok, "Hello"},
          {"whitespace and lower case", " 48 65\n6c\t6C\r\f6f\0>"s, decode_status::ok, "Hello"},
          {"odd last digit before the end", "414>", decode_status::ok, "A@"},
          {"nothing after the end is read", "41>4243", decode_status::ok, "A"},
          {"only the end", ">", decode_status::ok, ""},
          {"no end", "4142", decode_status::truncated, "AB"},
          {"no end, odd last digit", "414", decode_status::truncated, "A@"},
          {"empty", "", decode_status::truncated, ""},
          {"invalid byte", "41x42>", decode_status::damaged, "A"},
          {"invalid byte after a lone digit", "414g>", decode_status::damaged, "A"},
      });
}

// ---------------------------------------------------------------------------
// ASCII85Decode
// ---------------------------------------------------------------------------

TEST(Ascii85, Cases) {
  // Five digits make four bytes and a partial group of n digits makes n - 1, so "9jqo" gives "Man"
  // and a single digit can give nothing and counts as damage. "s8W-!" is exactly 2^32 - 1 and the
  // next value, ending in '"', is already too large. Four 'u' digits are over the bound whatever
  // fills the fifth place. Damage inside a group loses that group but not the ones before it.
  qtest::run_decode_cases(
      quorvel::ascii85_decode,
      {
          {"one group", "9jqo^~>", decode_status::ok, "Man "},
          {"prefix", "<~9jqo^~>", decode_status::ok, "Man "},
          {"whitespace, prefix after it", " \n<~9j qo\r\n^~ >", decode_status::ok, "Man "},
          {"z", "9jqo^z~>", decode_status::ok, std::string("Man \0\0\0\0", 8)},
          {"partial last group", "9jqo~>", decode_status::ok, "Man"},
          {"largest group", "s8W-!~>", decode_status::ok, "\xff\xff\xff\xff"},
          {"no end", "9jqo^", decode_status::truncated, "Man "},
          {"no end, partial group", "9jqo", decode_status::truncated, "Man"},
          {"'>' missing", "9jqo^~", decode_status::truncated, "Man "},
          {"empty", "", decode_status::truncated, ""},
          {"'~' followed by another byte", "9jqo^~x", decode_status::damaged, "Man "},
          {"byte outside the alphabet", "9jqo^v~>", decode_status::damaged, "Man "},
          {"z inside a group", "9jqo^9jz~>", decode_status::damaged, "Man "},
          {"group over 2^32 - 1", "9jqo^s8W-\"~>", decode_status::damaged, "Man "},
          {"partial group over 2^32 - 1", "uuuu~>", decode_status::damaged, ""},
          {"one-digit last group", "9jqo^9~>", decode_status::damaged, "Man "},
      });
}

// ---------------------------------------------------------------------------
// RunLengthDecode
// ---------------------------------------------------------------------------

TEST(RunLength, Cases) {
  // A length byte up to 127 is followed by that many bytes plus one, a byte above 128 repeats the
  // next one 257 minus its value times, and 128 ends the data: 0x02 copies 3, 0xfe (254) repeats 3
  // times and 0x81 (129) repeats 128 times. The literals are split because a hex escape takes in
  // every hex digit after it: "\x02abc" would be read as one escape.
  qtest::run_decode_cases(quorvel::run_length_decode,
                          {
                              {"literal and repeat",
                               "\x02"
                               "abc"
                               "\xfe"
                               "x"
                               "\x80",
                               decode_status::ok, "abcxxx"},
                              {"one literal", std::string("\0q\x80", 3), decode_status::ok, "q"},
                              {"longest repeat",
                               "\x81"
                               "y"
                               "\x80",
                               decode_status::ok, std::string(128, 'y')},
                              {"nothing after the end is read",
                               "\x80"
                               "\x02"
                               "abc",
                               decode_status::ok, ""},
                              {"no end",
                               "\x01"
                               "ab",
                               decode_status::truncated, "ab"},
                              {"literal run cut",
                               "\x05"
                               "ab",
                               decode_status::truncated, "ab"},
                              {"repeat without its byte",
                               "\x01"
                               "ab"
                               "\xff",
                               decode_status::truncated, "ab"},
                              {"empty", "", decode_status::truncated, ""},
                          });
}

// ---------------------------------------------------------------------------
// LZWDecode
// ---------------------------------------------------------------------------

// Codes written by hand, most significant bit first.
std::string pack_codes(const std::vector<std::pair<unsigned, int>>& codes) {
  // Low bits of `bits` wait for output, `count` says how many. The nine-bit codes 256 and 45 make
  // the bits 100000000 000101101, which leave as 0x80 and 0x0b with the two bits 01 still waiting.
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const auto& c : codes) {
    // Bits already written are not cleared; they move up and fall off the top, and the cast to
    // char below drops them from each byte. At most 7 bits wait here, so even a 12-bit code makes
    // 19, well within the 32.
    bits = bits << c.second | c.first;
    count += c.second;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(bits >> count));
    }
  }
  // The last bits are moved to the top of a byte and filled up with zeros. Without the test for
  // zero, codes that end on a byte boundary, such as eight of nine bits, would gain an empty byte.
  if (count) out.push_back(static_cast<char>(bits << (8 - count)));
  return out;
}

// Writes all codes nine bits wide, which is right for short lists only: once the table has grown
// far enough for the decoder to read ten bits, the two would no longer agree.
std::string nine_bit(const std::vector<unsigned>& codes) {
  std::vector<std::pair<unsigned, int>> c;
  for (unsigned v : codes) c.push_back({v, 9});
  return pack_codes(c);
}

// New entries start at 258, and each code after the first one since a clear makes an entry. In
// "entry being made" 258 becomes "aa" and 259 "aaa", so 1 + 2 + 3 bytes come out. A code may name
// the entry it is itself completing but none beyond: after 256 'a' 'b' that is 259, so 260 is
// damage. Right after a clear there is no earlier string to extend, so no entry code is valid
// there.
TEST(Lzw, Cases) {
  qtest::run_decode_cases(
      lzw(1),
      {
          // The format's own example: the codes 256 45 258 258 65 259
          // 66 257, the first 258 naming the entry being made.
          {"reference example", "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", decode_status::ok,
           "-----A---B"},
          {"entry being made", nine_bit({256, 'a', 258, 259, 257}), decode_status::ok, "aaaaaa"},
          {"entries before a clear are gone", nine_bit({'a', 'b', 258, 256, 'c', 259, 257}),
           decode_status::damaged, "ababc"},
          {"clear resets the table", nine_bit({'a', 'b', 258, 256, 'c', 'd', 258, 257}),
           decode_status::ok, "ababcdcd"},
          {"no clear at the start", nine_bit({'x', 'y', 257}), decode_status::ok, "xy"},
          {"no end code", nine_bit({256, 'a', 'b', 258}), decode_status::truncated, "abab"},
          {"empty", "", decode_status::truncated, ""},
          {"code beyond the next entry", nine_bit({256, 'a', 'b', 260, 257}),
           decode_status::damaged, "ab"},
          {"entry code right after a clear", nine_bit({256, 258, 257}), decode_status::damaged, ""},
          {"entry code at the start", nine_bit({259}), decode_status::damaged, ""},
      });
}

// The codes themselves are valid and would give "a", so the status can come only from the
// parameter, and the empty output shows that it is checked before any decoding.
TEST(Lzw, EarlyChangeOutOfRangeIsBadParams) {
  for (int64_t e : {-1, 2, 1000}) {
    std::string out;
    EXPECT_EQ(quorvel::lzw_decode(nine_bit({'a', 257}), e, &out, kNoLimit),
              decode_status::bad_params);
    EXPECT_EQ(out, "");
  }
}

// Round trips long enough to widen the codes to 12 bits and fill the table,
// with either early change, with and without clear codes; data decoded with
// the other early change must come out wrong, or the parameter was ignored.
TEST(Lzw, RoundTrips) {
  // A fixed seed makes every run use the same data. The generator is shared by all the cases, so
  // adding or moving one changes the data of those after it.
  std::mt19937 rng(5);
  struct rt_case {
    const char* what;
    size_t size;
    qtest::lzw_options options;
  };
  // The first option is the early change, which the decoder must be given too. The other
  // differences, whether a full table is cleared and whether a clear code comes first, are visible
  // in the codes alone, and the decoder has to follow them without being told.
  const rt_case cases[] = {
      {"early change 1, short", 300, {1, true, true, true}},
      {"early change 1, several tables", 200000, {1, true, true, true}},
      {"early change 0, several tables", 200000, {0, true, true, true}},
      {"early change 1, full table kept", 100000, {1, false, true, true}},
      {"early change 0, full table kept", 100000, {0, false, true, true}},
      {"no leading clear", 50000, {1, true, false, true}},
  };
  for (const rt_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = random_text(rng, c.size);
    const std::string packed = qtest::lzw_encode(data, c.options);
    std::string out;
    EXPECT_EQ(quorvel::lzw_decode(packed, c.options.early_change, &out, kNoLimit),
              decode_status::ok);
    EXPECT_EQ(out, data);
    // The early change matters only where the code width grows, one code sooner with 1 than with
    // 0, and the short case may end before that. The status of the wrong decoding is not looked
    // at, since misread codes can end it in different ways; only its output must differ.
    if (c.size > 1000) {
      std::string wrong;
      quorvel::lzw_decode(packed, 1 - c.options.early_change, &wrong, kNoLimit);
      EXPECT_NE(wrong, data);
    }
  }
  // A run of one byte makes every code name the entry being made.
  const std::string run(5000, 'r');
  std::string out;
  // Each code for such a run covers one byte more than the one before it: 99 codes cover 99 * 100
  // / 2 = 4950 bytes and one more the remaining 50. The table stays small enough for nine-bit
  // codes throughout, so this shows the entry being made apart from any change of width.
  EXPECT_EQ(quorvel::lzw_decode(qtest::lzw_encode(run), 1, &out, kNoLimit), decode_status::ok);
  EXPECT_EQ(out, run);
}

// ---------------------------------------------------------------------------
// Predictors
// ---------------------------------------------------------------------------

using quorvel::predictor_params;

// Gives the decoder the shape the encoder used; if the two differed, rows would be split in the
// wrong places. The default 12 can stand for any PNG predictor, because the type byte of each row
// decides how it is undone.
predictor_params png_params(const qtest::predictor_shape& s, int predictor = 12) {
  return {predictor, s.colors, s.bits_per_component, s.columns};
}

// Undoing a row needs the byte one pixel to the left and the row above. The shapes therefore vary
// the distance to the left from 1 to 6 bytes, with pixels smaller than a byte counting as 1, and
// include rows whose bits do not fill their last byte.
TEST(Predictor, PngRoundTripsEveryTypeAndShape) {
  std::mt19937 rng(9);
  const qtest::predictor_shape shapes[] = {
      {1, 8, 7},   // one byte per pixel
      {3, 8, 5},   // RGB: 3 bytes per pixel
      {4, 8, 3},   // 4 per pixel
      {1, 16, 6},  // 2 bytes per pixel
      {3, 16, 2},  // 6 bytes per pixel
      {1, 1, 13},  // bits: 2 bytes per row, 1 per pixel
      {2, 4, 5},   // 1 byte per pixel, 5 bytes per row
      {1, 2, 9},   // 3 bytes per row
  };
  // The two mixed lists start with types 0 and 4. A Paeth type on the first row matters because
  // nothing lies above it and zeros must be taken there instead.
  const std::vector<int> types[] = {{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}, {4, 2, 3, 1, 0}};
  for (const auto& s : shapes) {
    for (const auto& t : types) {
      SCOPED_TRACE(testing::Message()
                   << s.colors << " colours, " << s.bits_per_component << " bits, " << s.columns
                   << " columns, first type " << t[0] << " of " << t.size());
      std::string data;
      for (size_t i = 0; i < s.row_bytes() * 9; i++) data.push_back(static_cast<char>(rng()));
      // Every PNG predictor value means the same: the rows carry the type.
      for (int predictor = 10; predictor <= 15; predictor += 5) {
        // The two values tried, 10 and 15, are the ends of the PNG range. The last argument of
        // undo_predictor, 3, is where the filtered data starts: "pre" stands for bytes already in
        // the output and must neither change nor be read as a row. The work is done in place and
        // drops the type byte of each of the nine rows.
        std::string work = "pre" + qtest::png_predict(data, s, t);
        EXPECT_EQ(quorvel::undo_predictor(png_params(s, predictor), &work, 3), decode_status::ok);
        EXPECT_EQ(work, "pre" + data);
      }
    }
  }
}

TEST(Predictor, PngDamagedAndShortRows) {
  // With its type byte a filtered row takes 7 bytes, so the second row starts at offset 7 and the
  // third at 14. The cases below cut or change the data at these places.
  const qtest::predictor_shape s{3, 8, 2};        // 6 bytes per row
  const std::string data = "abcdefghijklmnopqr";  // three rows
  const std::string filtered = qtest::png_predict(data, s, {4, 2, 1});
  struct short_case {
    const char* what;
    std::string in;
    decode_status status;
    std::string out;
  };
  // The partial row keeps 4 filtered bytes, a type and 3 of data, so 12 + 3 = 15 bytes come out. A
  // type byte alone adds nothing but still means truncated. The bad type sits at offset 7, so the
  // first row survives and neither the second nor the intact third does. No data at all is zero
  // whole rows and therefore ok.
  const short_case cases[] = {
      {"partial last row", filtered.substr(0, 7 * 2 + 4), decode_status::truncated,
       data.substr(0, 6 * 2 + 3)},
      {"lone type byte at the end", filtered.substr(0, 7 * 2 + 1), decode_status::truncated,
       data.substr(0, 12)},
      {"type byte above 4", filtered.substr(0, 7) + "\x05" + filtered.substr(8),
       decode_status::damaged, data.substr(0, 6)},
      {"no data", "", decode_status::ok, ""},
  };
  for (const short_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string work = c.in;
    EXPECT_EQ(quorvel::undo_predictor(png_params(s), &work), c.status);
    EXPECT_EQ(work, c.out);
  }
}

TEST(Predictor, TiffRoundTrips) {
  // TIFF rows carry no type byte, so undoing the predictor leaves the length as it is. The shapes
  // include samples of 1, 2 and 4 bits, where a sample is added to the one a pixel before it
  // inside packed bytes.
  std::mt19937 rng(11);
  const qtest::predictor_shape shapes[] = {
      {1, 8, 10}, {3, 8, 7},  {1, 16, 5}, {3, 16, 3}, {1, 1, 21},
      {3, 1, 5},  {1, 2, 11}, {2, 2, 7},  {1, 4, 9},  {3, 4, 3},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.colors << " colours, " << s.bits_per_component << " bits, "
                                    << s.columns << " columns");
    std::string data;
    for (size_t i = 0; i < s.row_bytes() * 6; i++) data.push_back(static_cast<char>(rng()));
    std::string work = qtest::tiff_predict(data, s);
    // The encoder must have changed something, or a decoder that did nothing would pass the
    // comparison below.
    EXPECT_NE(work, data);
    EXPECT_EQ(quorvel::undo_predictor({2, s.colors, s.bits_per_component, s.columns}, &work),
              decode_status::ok);
    EXPECT_EQ(work, data);  // the padding bits of each row stay as they were
    // A partial last row is undone as far as it goes.
    std::string part = qtest::tiff_predict(data.substr(0, data.size() - 1), s);
    // Every shape here has rows of at least two bytes, so taking one byte away leaves a partial
    // row and never a whole number of rows.
    EXPECT_EQ(quorvel::undo_predictor({2, s.colors, s.bits_per_component, s.columns}, &part),
              decode_status::truncated);
    EXPECT_EQ(part, data.substr(0, data.size() - 1));
  }
}

TEST(Predictor, TiffEightBitsByHand) {
  // Two rows of two RGB pixels: each byte gets the one three before added.
  std::string work(
      "\x01\x02\x03\x10\x20\x30"
      "\x05\x05\x05\xff\x01\x00",
      12);
  // Sums wrap at 256: 0xff + 0x05 gives 0x04. The second row starts afresh with its own 05 05 05
  // and takes nothing from the first. The length 12 is given because the data ends in a zero byte.
  EXPECT_EQ(quorvel::undo_predictor({2, 3, 8, 2}, &work), decode_status::ok);
  EXPECT_EQ(work, std::string("\x01\x02\x03\x11\x22\x33"
                              "\x05\x05\x05\x04\x06\x05",
                              12));
}

TEST(Predictor, InvalidParametersChangeNothing) {
  // Usable are predictors 1, 2 and 10 to 15, up to 256 colours, sample sizes of 1, 2, 4, 8 and 16
  // bits, and at least one column. The huge column counts check that the row size is bounded
  // without overflow: INT64_MAX columns of 512 bytes each do not fit 64 bits.
  const predictor_params bad[] = {
      {0, 1, 8, 1},
      {3, 1, 8, 1},
      {9, 1, 8, 1},
      {16, 1, 8, 1},
      {-12, 1, 8, 1},
      {12, 0, 8, 1},
      {12, -3, 8, 1},
      {12, 257, 8, 1},
      {12, 1, 3, 1},
      {12, 1, 0, 1},
      {12, 1, 32, 1},
      {12, 1, 8, 0},
      {2, 1, 8, -5},
      {12, 1, 8, int64_t{1} << 31 << 1},
      {12, 256, 16, 1 << 20},           // a row of 512 MiB is within the bound...
      {12, 256, 16, int64_t{1} << 22},  // ...one of 2 GiB is not
      {2, 1, 8, INT64_MAX},
      {12, 256, 16, INT64_MAX},
  };
  for (const predictor_params& p : bad) {
    SCOPED_TRACE(testing::Message() << p.predictor << " " << p.colors << " " << p.bits_per_component
                                    << " " << p.columns);
    std::string work = "\x02\x01\x01\x01\x01";
    const decode_status r = quorvel::undo_predictor(p, &work);
    // The one valid entry of the list: 256 colours of 16 bits are 512 bytes a pixel, and 2^20 of
    // them make the 512 MiB row. Five bytes of data are far short of it, so the answer is
    // truncated and the output is not compared.
    if (p.predictor == 12 && p.columns == 1 << 20) {
      EXPECT_EQ(r, decode_status::truncated);  // valid, the data is just short
      continue;
    }
    EXPECT_EQ(r, decode_status::bad_params);
    EXPECT_EQ(work, "\x02\x01\x01\x01\x01");
  }
  // Predictor 1 (none) reads no other entry.
  std::string work = "\x02\x01";
  // Zero colours, 3 bits and -1 columns would each be refused with any other usable predictor, so
  // the ok shows that they are not looked at.
  EXPECT_EQ(quorvel::undo_predictor({1, 0, 3, -1}, &work), decode_status::ok);
  EXPECT_EQ(work, "\x02\x01");
}

// ---------------------------------------------------------------------------
// The limit, for every decoder
// ---------------------------------------------------------------------------

struct limit_case {
  const char* what;
  decoder decode;
  std::string in;
  bool exact;  // whether exactly `limit` bytes are kept when it is passed
};

TEST(Limit, EveryDecoderStopsAtItsLimit) {
  std::mt19937 rng(3);
  // The zeros at the end become 'z' groups, repeats and long matches, so that a limit can fall
  // inside something that expands to many bytes as well as inside plain text.
  const std::string data = random_text(rng, 5000) + std::string(3000, '\0');
  const limit_case cases[] = {
      {"ASCIIHex", quorvel::ascii_hex_decode, qtest::ascii_hex_encode(data), true},
      {"ASCII85", quorvel::ascii85_decode, qtest::ascii85_encode(data), true},
      {"RunLength", quorvel::run_length_decode, qtest::run_length_encode(data), true},
      {"LZW", lzw(1), qtest::lzw_encode(data), false},
      {"Flate", quorvel::flate_decode, qtest::zlib_compress(data), false},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "x";
    // The limit counts the bytes a decoder adds, not the "x" already there, and a limit equal to
    // the size of the data is still enough.
    ASSERT_EQ(c.decode(c.in, &out, data.size()), decode_status::ok);
    EXPECT_EQ(out, "x" + data);
    // 4001 lies in the text, one byte into a group of four for ASCII85. The last limit, 7999, lies
    // in the zeros and is passed by the very last byte.
    for (uint64_t limit : {uint64_t{0}, uint64_t{1}, uint64_t{4001}, data.size() - 1}) {
      SCOPED_TRACE(limit);
      out = "x";
      EXPECT_EQ(c.decode(c.in, &out, limit), decode_status::over_limit);
      ASSERT_LE(out.size(), limit + 1);
      // LZW and Flate may stop with fewer bytes than the limit allows. Whatever they keep must
      // still be the start of the data, which the comparison below checks for all five.
      if (c.exact) {
        EXPECT_EQ(out.size(), limit + 1);
      }
      EXPECT_EQ(out, "x" + data.substr(0, out.size() - 1));
    }
  }
}

// ---------------------------------------------------------------------------
// Filter chains
// ---------------------------------------------------------------------------

using quorvel::filter_kind;
using quorvel::filter_step;

// Without further arguments a step has no predictor and the early change 1, the format's own
// default, like a filter without decode parameters.
filter_step step(filter_kind kind, predictor_params p = {}, int64_t early_change = 1) {
  return {kind, {p, early_change}};
}

// For an empty list of steps the pointer handed on may be null; the count of 0 is what tells the
// chain to pass the input through.
decode_status chain(const std::string& in, const std::vector<filter_step>& steps, std::string* out,
                    uint64_t limit = kNoLimit) {
  return quorvel::decode_filter_chain(in, steps.data(), steps.size(), out, limit);
}

TEST(FilterChain, NamesAndAbbreviations) {
  // Names come without their slash, so "/FlateDecode" is unknown like any other text that does not
  // match exactly. The last three kinds before the unknown names have no abbreviation.
  const std::pair<filter_kind, std::vector<const char*>> kinds[] = {
      {filter_kind::ascii_hex, {"ASCIIHexDecode", "AHx"}},
      {filter_kind::ascii85, {"ASCII85Decode", "A85"}},
      {filter_kind::lzw, {"LZWDecode", "LZW"}},
      {filter_kind::flate, {"FlateDecode", "Fl"}},
      {filter_kind::run_length, {"RunLengthDecode", "RL"}},
      {filter_kind::ccitt_fax, {"CCITTFaxDecode", "CCF"}},
      {filter_kind::dct, {"DCTDecode", "DCT"}},
      {filter_kind::jpx, {"JPXDecode"}},
      {filter_kind::jbig2, {"JBIG2Decode"}},
      {filter_kind::crypt, {"Crypt"}},
      // Names are case sensitive and never shortened otherwise.
      {filter_kind::unknown, {"flatedecode", "Flate", "AHX", "/FlateDecode", ""}},
  };
  for (const auto& k : kinds) {
    for (const char* name : k.second)
      EXPECT_EQ(quorvel::filter_kind_from_name(name), k.first) << name;
  }
}

TEST(FilterChain, DecodesInOrder) {
  std::mt19937 rng(21);
  const std::string text = random_text(rng, 20000);
  const qtest::predictor_shape rgb{3, 8, 40};  // 120 bytes per row
  std::string image;
  // The values repeat every 251 bytes, which does not fit the row of 120: each byte differs from
  // the one above it by 87 modulo 251, so no row equals the one before and the Up and Paeth types
  // have real differences to undo.
  for (size_t i = 0; i < rgb.row_bytes() * 50; i++) image.push_back(static_cast<char>(i * 7 % 251));
  const predictor_params png = png_params(rgb);
  struct chain_case {
    const char* what;
    std::string in;
    std::vector<filter_step> steps;
    std::string out;
  };
  // Steps are listed in the order of decoding, so the encoder calls nest the other way round: the
  // outermost call belongs to the first step.
  const chain_case cases[] = {
      {"no steps", "as is", {}, "as is"},
      {"ASCIIHex then Flate",
       qtest::ascii_hex_encode(qtest::zlib_compress(text)),
       {step(filter_kind::ascii_hex), step(filter_kind::flate)},
       text},
      {"ASCII85, ASCIIHex, Flate",
       qtest::ascii85_encode(qtest::ascii_hex_encode(qtest::zlib_compress(text))),
       {step(filter_kind::ascii85), step(filter_kind::ascii_hex), step(filter_kind::flate)},
       text},
      {"Flate, PNG Up",
       qtest::zlib_compress(qtest::png_predict(image, rgb, {2})),
       {step(filter_kind::flate, png)},
       image},
      {"Flate, PNG Paeth",
       qtest::zlib_compress(qtest::png_predict(image, rgb, {4})),
       {step(filter_kind::flate, png)},
       image},
      {"Flate, PNG mixed",
       qtest::zlib_compress(qtest::png_predict(image, rgb, {0, 2, 4, 1, 3})),
       {step(filter_kind::flate, {15, 3, 8, 40})},
       image},
      {"Flate, TIFF",
       qtest::zlib_compress(qtest::tiff_predict(image, rgb)),
       {step(filter_kind::flate, {2, 3, 8, 40})},
       image},
      {"LZW early change 1",
       qtest::lzw_encode(text, {1, true, true, true}),
       {step(filter_kind::lzw, {}, 1)},
       text},
      {"LZW early change 0",
       qtest::lzw_encode(text, {0, true, true, true}),
       {step(filter_kind::lzw, {}, 0)},
       text},
      {"LZW, PNG Paeth",
       qtest::lzw_encode(qtest::png_predict(image, rgb, {4})),
       {step(filter_kind::lzw, png)},
       image},
      {"RunLength then ASCII85 (the predictor of other filters is not read)",
       qtest::run_length_encode(qtest::ascii85_encode(text)),
       {step(filter_kind::run_length, png), step(filter_kind::ascii85, png)},
       text},
  };
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A chain adds to what the output already holds, and the intermediate results must not show up
    // there.
    std::string out = "kept";
    EXPECT_EQ(chain(c.in, c.steps, &out), decode_status::ok);
    EXPECT_EQ(out, "kept" + c.out);
  }
}

TEST(FilterChain, WorstUsableStepDecides) {
  const std::string z = qtest::zlib_compress("content");
  std::string hex = qtest::ascii_hex_encode(z);
  hex.pop_back();  // no '>'
  std::string out;
  // Flate gets all of its data and ends well, but the missing '>' of the step before it still
  // makes the whole chain truncated.
  EXPECT_EQ(chain(hex, {step(filter_kind::ascii_hex), step(filter_kind::flate)}, &out),
            decode_status::truncated);
  EXPECT_EQ(out, "content");
  // A damaged first step hands on what it decoded.
  out.clear();
  // The '#' comes after two pairs of digits, so Flate receives just the two-byte zlib header and
  // runs short itself. The result is damaged rather than truncated, as the worse of the two
  // counts.
  EXPECT_EQ(chain(qtest::ascii_hex_encode(z).insert(4, "#"),
                  {step(filter_kind::ascii_hex), step(filter_kind::flate)}, &out),
            decode_status::damaged);
  // A predictor that finds a bad row type damages a whole Flate stream.
  out.clear();
  // The row type 9 stands at the very start, so no row can be undone and the output stays empty,
  // although the Flate data around it is whole.
  EXPECT_EQ(chain(qtest::zlib_compress(std::string("\x09"
                                                   "abc",
                                                   4)),
                  {step(filter_kind::flate, {12, 1, 8, 3})}, &out),
            decode_status::damaged);
  EXPECT_EQ(out, "");
}

TEST(FilterChain, RefusalsLeaveTheOutputAlone) {
  const std::string z = qtest::zlib_compress(std::string(10000, 'a'));
  struct refusal {
    const char* what;
    std::string in;
    std::vector<filter_step> steps;
    uint64_t limit;
    decode_status status;
  };
  // Refusal does not depend on where the step stands: the image filter and the bad early change
  // come second, after a Flate step that could be decoded. In the middle case the limit is one
  // byte less than the ASCIIHex step makes, and with no steps the plain copy is held to the limit
  // as well.
  const refusal cases[] = {
      {"image filter after Flate",
       z,
       {step(filter_kind::flate), step(filter_kind::dct)},
       kNoLimit,
       decode_status::unsupported},
      {"unknown name", z, {step(filter_kind::unknown)}, kNoLimit, decode_status::unsupported},
      {"Crypt",
       z,
       {step(filter_kind::crypt), step(filter_kind::flate)},
       kNoLimit,
       decode_status::unsupported},
      {"JBIG2, JPX, CCITT",
       z,
       {step(filter_kind::jbig2), step(filter_kind::jpx), step(filter_kind::ccitt_fax)},
       kNoLimit,
       decode_status::unsupported},
      {"bad predictor",
       z,
       {step(filter_kind::flate, {7, 1, 8, 1})},
       kNoLimit,
       decode_status::bad_params},
      {"zero columns on LZW",
       z,
       {step(filter_kind::lzw, {12, 1, 8, 0})},
       kNoLimit,
       decode_status::bad_params},
      {"bad early change",
       z,
       {step(filter_kind::flate), step(filter_kind::lzw, {}, 3)},
       kNoLimit,
       decode_status::bad_params},
      {"last step over the limit", z, {step(filter_kind::flate)}, 9999, decode_status::over_limit},
      {"middle step over the limit",
       qtest::ascii_hex_encode(z),
       {step(filter_kind::ascii_hex), step(filter_kind::flate)},
       z.size() - 1,
       decode_status::over_limit},
      {"no steps over the limit", z, {}, z.size() - 1, decode_status::over_limit},
      // The hex text (20000 bytes and more) is held while the 10000 bytes
      // it stands for are made: each fits 29999 bytes, the two together do
      // not.
      {"an intermediate and the step reading it over the limit together",
       qtest::zlib_compress(qtest::ascii_hex_encode(std::string(10000, 'a'))),
       {step(filter_kind::flate), step(filter_kind::ascii_hex)},
       29999,
       decode_status::over_limit},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "kept";
    EXPECT_EQ(chain(c.in, c.steps, &out, c.limit), c.status);
    // A single decoder that passes its limit leaves the bytes made so far; a chain leaves none.
    // Truncated and damaged chains differ from these refusals in that they do hand over what was
    // decoded.
    EXPECT_EQ(out, "kept");
  }
  // With room for both, the same chain decodes.
  std::string out;
  // The hex text and the 10000 bytes made from it come to a little over 30000, which 32000 covers.
  EXPECT_EQ(chain(qtest::zlib_compress(qtest::ascii_hex_encode(std::string(10000, 'a'))),
                  {step(filter_kind::flate), step(filter_kind::ascii_hex)}, &out, 32000),
            decode_status::ok);
  EXPECT_TRUE(out == std::string(10000, 'a'));
}

}  // namespace
