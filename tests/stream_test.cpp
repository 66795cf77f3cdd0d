// Stream access: the keyword after a stream dictionary, /Length, and the
// content of a stream entry, inflated or as stored.
#include "syntax/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "doc/stream_content.h"
#include "support/pdf_builder.h"
#include "support/toolkit_support.h"

namespace {

using qtest::ExactText;
using quorvel::obj_entry;
using namespace std::string_literals;

// The position wanted is that of the keyword's first byte, or -1. The dictionary has to be passed
// over as a value first: in the case with (>>) it ends at 21, not at the >> inside the string at
// 6. Only whitespace may follow it, and the keyword must stand alone, so endstream and streamx
// give -1.
TEST(DictStreamKw, Cases) {
  struct Case {
    std::string text;
    int64_t dict_pos, want;
  };
  const Case cases[] = {
      {"<</Length 5>>\r\nstream", 0, 15},
      {"<</Length 5>>stream\n", 0, 13},
      {"<</Length 5>>\f\x00 stream"s, 0, 16},
      {"<</Length 5>> endstream", 0, -1},
      {"<</Length 5>>streamx", 0, -1},
      {"<</A (>>) /Length 5>>stream", 0, 21},
      {"<</A <</B 1>> >>\nstream", 0, 17},
      {"<</Length 5>>", 0, -1},
      {"<</Length 5", 0, -1},
      {"1 0 obj <</L 1>> stream", 8, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ExactText t(c.text);
    EXPECT_EQ(quorvel::dict_stream_kw(t.data(), t.len(), c.dict_pos), c.want);
  }
}

TEST(ParseLength, Cases) {
  // No row has -2 as a real end, so it can stand for the length of the text, filled in by the
  // loop.
  constexpr int64_t kLen = -2;
  struct Case {
    std::string text;
    int64_t start, end;  // kLen: the text's length
    // At most one of the two is set in a row: a plain number goes to direct, the object number of
    // a reference to reference, and -1 means not found.
    int64_t direct, reference;
  };
  const Case cases[] = {
      {"/Length 12", 0, kLen, 12, -1},
      {"/Length 12 0 R", 0, kLen, -1, 12},
      {"/Length 12 0 RG", 0, kLen, 12, -1},
      {"/Length 12R", 0, kLen, 12, -1},
      {"/Length 12 R", 0, kLen, 12, -1},
      {"/Length 12 0R", 0, kLen, -1, 12},  // as in a value pass-over: no blank before R
      {"/Length -3", 0, kLen, -1, -1},
      {"/Length [ 7 8 ]", 0, kLen, 8, -1},
      {"/Length /X /Length 9", 0, kLen, 9, -1},
      {"<</Length 0>>", 0, kLen, 0, -1},  // zero is a valid length
      {"<</Length 12\n0\nR>>", 0, kLen, -1, 12},
      {"<</Length 12 0 R>>", 0, kLen, -1, 12},
      {"<</Length 12 0 R/F 1>>", 0, kLen, -1, 12},
      {"<</Length 12 0>>", 0, kLen, 12, -1},
      {"<</Length 12 x>>", 0, kLen, 12, -1},
      {"<</Length1 5 /Length 7>>", 0, kLen, 7, -1},
      {"/Length -3 /Length 4", 0, kLen, 4, -1},
      {"/Length [ ] /Length 4", 0, kLen, 4, -1},  // an array without a number
      {"/Length [-1 x] /Length 4", 0, kLen, 4, -1},
      {"/Length [3 -1]", 0, kLen, 3, -1},
      {"/Length [5", 0, kLen, 5, -1},
      {"/Length", 0, kLen, -1, -1},
      {"/Length 5", 0, 8, -1, -1},  // the value's position is at end
      {"/Length  ", 0, kLen, -1, -1},
      {"/Length\n\n12", 0, kLen, 12, -1},
      {"/Length12", 0, kLen, -1, -1},     // another name
      {"/Length 12 0 R", 0, 13, 12, -1},  // the R lies past end
      {"/Length 12 0 R", 0, 12, 12, -1},
      {"/Length 12 0 R", 1, kLen, -1, -1},  // the key before start
      {"/Length 99", 0, 9, 9, -1},          // the number is cut by end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " [" + std::to_string(c.start) + ", " +
                 std::to_string(c.end) + ")");
    ExactText t(c.text);
    // No row expects 77, so an output that parse_length leaves unwritten makes the case fail, even
    // where nothing is found.
    int64_t direct = 77, reference = 77;
    int64_t end = c.end == kLen ? t.len() : c.end;
    // Length and end are passed apart. In "/Length 12 0 R" the R is at 13, so an end of 13 shuts
    // it out and 12 reads as a direct length, although the text goes on.
    quorvel::parse_length(t.data(), t.len(), c.start, end, &direct, &reference);
    EXPECT_EQ(direct, c.direct);
    EXPECT_EQ(reference, c.reference);
  }
}

// A document over the bytes of f, without an index: what decoded_stream()
// needs of it for streams whose filters name no other object.
quorvel::doc over(const ExactText& f) {
  // The doc only points at the bytes, so f has to outlive it and every result that is a slice of
  // the file. The cast is needed because the field is not const.
  quorvel::doc d{};
  d.data = const_cast<char*>(f.data());
  d.size = f.len();
  return d;
}

using quorvel::content_status;
using quorvel::stream_content;

// Lowercase letters that repeat only after 169 bytes: i / 13 disturbs the step of 7, so byte 13 is
// 'o' where the step alone would give 'n'. A short piece lost or moved therefore shows in a
// comparison.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// The bytes are read as unsigned char so that those from 0x80 up index the table correctly: 0x9C
// gives "9c". The closing > is the end mark of ASCIIHexDecode data.
std::string hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += kDigits[c >> 4];
    h += kDigits[c & 15];
  }
  return h + ">";
}

TEST(DecodedStream, StoredStreamIsASliceOfTheFile) {
  std::string file = "%PDF-1.7\n";
  const std::string data = "q 1 0 0 1 0 0 cm Q";
  obj_entry e = qtest::append_stream_object(&file, 4, "<</Length 18>>", data);
  ExactText f(file);
  stream_content sc;
  // The third argument limits the decoded size. Zero does not mean that nothing may be decoded:
  // with it, a test below gets a million bytes.
  quorvel::decoded_stream(over(f), &e, 0, &sc);
  EXPECT_EQ(sc.status, content_status::ok);
  // Comparing addresses instead of text proves that the result points into the file, so it is
  // usable only while f lives.
  EXPECT_EQ(sc.data, f.data() + e.data_pos());
  EXPECT_EQ(sc.len, 18);
  EXPECT_TRUE(sc.decoded.empty());  // nothing copied
}

TEST(DecodedStream, NoContent) {
  std::string file = "%PDF-1.7\n";
  obj_entry plain = qtest::append_object(&file, 1, "<</Type /Catalog>>");
  obj_entry empty = qtest::append_stream_object(&file, 2, "<</Length 0>>", "");
  obj_entry empty_flate =
      qtest::append_stream_object(&file, 3, "<</Filter /FlateDecode /Length 0>>", "");
  obj_entry not_stream = qtest::append_stream_object(&file, 4, "<</Length 3>>", "abc");
  // The entry keeps its span of three bytes; the cleared flag alone has to make it an object
  // without content.
  not_stream.set_stream(false);
  obj_entry backwards = qtest::append_stream_object(&file, 5, "<</Length 3>>", "abc");
  // Saved first, because the next call overwrites it. After the swap the data ends 3 bytes before
  // it starts, which must count as no content and not as a negative length.
  const int64_t data_pos = backwards.data_pos();
  backwards.set_data_pos(backwards.data_end());
  backwards.set_data_end(data_pos);
  ExactText f(file);
  for (const obj_entry* e : {&plain, &empty, &empty_flate, &not_stream, &backwards}) {
    SCOPED_TRACE(e->num());
    stream_content sc;
    quorvel::decoded_stream(over(f), e, 0, &sc);
    EXPECT_EQ(sc.status, content_status::none);
    EXPECT_EQ(sc.data, nullptr);
  }
}

TEST(DecodedStream, EntryWithoutDictionaryGivesTheRawData) {
  std::string file = "%PDF-1.7\n";
  obj_entry e = qtest::append_stream_object(&file, 4, "<</Filter /FlateDecode /Length 3>>", "abc");
  // Without a dictionary position there is no filter to look up, though the file still names one.
  // The bytes "abc" are no zlib stream, so inflating them could not give the result expected here.
  e.set_dict_pos(-1);
  ExactText f(file);
  stream_content sc;
  quorvel::decoded_stream(over(f), &e, 0, &sc);
  EXPECT_EQ(sc.data, f.data() + e.data_pos());
  EXPECT_EQ(sc.len, 3);
}

TEST(DecodedStream, DataEndIsBoundedByTheFile) {
  std::string file = "%PDF-1.7\n";
  obj_entry e = qtest::append_stream_object(&file, 4, "<</Length 3>>", "abc");
  e.set_data_end(static_cast<int64_t>(file.size()) + 1000);
  ExactText f(file);
  stream_content sc;
  quorvel::decoded_stream(over(f), &e, 0, &sc);
  EXPECT_EQ(sc.data, f.data() + e.data_pos());
  // The entry's end decides, not the 3 of /Length: the slice runs to the last byte of the file and
  // no further.
  EXPECT_EQ(sc.len, f.len() - e.data_pos());
}

TEST(DecodedStream, EveryFilterOfTheChainIsUndone) {
  const std::string plain = pattern(3000);
  const std::string packed = qtest::zlib_compress(plain);
  // Rows of 10 bytes under the PNG Up predictor (type 2): each row holds the
  // difference to the row above.
  std::string rows, prev(10, '\0');
  // Each row becomes 11 bytes, the tag 2 and ten differences. The first row is taken against zeros
  // and so holds the text itself; the second starts with 's' - 'a' = 18. Negative differences wrap
  // modulo 256, which the addition in decoding undoes.
  for (size_t r = 0; r < 300; r++) {
    rows += '\x02';
    for (size_t i = 0; i < 10; i++) rows += static_cast<char>(plain[r * 10 + i] - prev[i]);
    prev = plain.substr(r * 10, 10);
  }
  struct Case {
    // Left without its closing >>, so that the loop can add a /Length that fits the data of the
    // case.
    const char* dict_head;
    std::string data;
    content_status status;
  };
  const Case cases[] = {
      {"<</Filter /FlateDecode", packed, content_status::ok},
      {"<</Filter /Fl", packed, content_status::ok},
      {"<</Filter [/ASCIIHexDecode /FlateDecode]", hex(packed), content_status::ok},
      {"<</Filter [/AHx /Fl] /DecodeParms [null <</Predictor 12 /Columns 10>>]",
       hex(qtest::zlib_compress(rows)), content_status::ok},
      {"<</DecodeParms <</Predictor 12 /Columns 10>> /Filter /FlateDecode",
       qtest::zlib_compress(rows), content_status::ok},
      // Filters this library does not decode: the stored bytes, marked so.
      {"<</Filter [/FlateDecode /DCTDecode]", packed, content_status::unsupported},
      {"<</Filter /DCTDecode", packed, content_status::unsupported},
      {"<</Filter /FlateDecodeX", packed, content_status::unsupported},
      {"<</Filter (/FlateDecode)", packed, content_status::unsupported},  // no name
      {"<</DecodeParms <</Predictor 99>> /Filter /FlateDecode", packed,
       content_status::unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict_head);
    std::string file = "%PDF-1.7\n";
    obj_entry e = qtest::append_stream_object(
        &file, 7, std::string(c.dict_head) + " /Length " + std::to_string(c.data.size()) + ">>",
        c.data);
    ExactText f(file);
    stream_content sc;
    quorvel::decoded_stream(over(f), &e, 0, &sc);
    EXPECT_EQ(sc.status, c.status);
    // The string built below must not be given a null pointer, so the case stops here if there is
    // no data.
    ASSERT_NE(sc.data, nullptr);
    // A chain with an unknown filter is not undone halfway: with /FlateDecode before /DCTDecode
    // the result is still the compressed bytes, at their place in the file.
    if (c.status == content_status::ok)
      EXPECT_EQ(std::string(sc.data, static_cast<size_t>(sc.len)), plain);
    else
      EXPECT_EQ(sc.data, f.data() + e.data_pos());
  }
}

TEST(DecodedStream, DictionaryIsSearchedOnlyInItsSpan) {
  // The name in the stream data does not count: the dictionary ends at the
  // keyword "stream".
  std::string file = "%PDF-1.7\n";
  const std::string data = "/Filter /FlateDecode in the data";
  obj_entry e = qtest::append_stream_object(&file, 2, "<</Length 32>>", data);
  ExactText f(file);
  stream_content sc;
  quorvel::decoded_stream(over(f), &e, 0, &sc);
  // The data is plain text, so taking up the filter it names could not end in ok with the bytes
  // unchanged.
  EXPECT_EQ(sc.status, content_status::ok);
  EXPECT_EQ(sc.data, f.data() + e.data_pos());
  EXPECT_EQ(sc.len, 32);
}

TEST(DecodedStream, DamagedAndCutData) {
  const std::string text = pattern(4000);
  const std::string good = qtest::zlib_compress(text);
  struct Case {
    const char* what;
    std::string data;
    content_status status;
  };
  // The header 78 BB is well formed, as 0x78BB is 31 times 997, but its flag bit asks for a preset
  // dictionary, so that case differs from plain junk.
  const Case cases[] = {
      {"not zlib", "this is no zlib stream", content_status::none},
      {"preset dictionary", std::string("\x78\xBB", 2) + good.substr(2), content_status::none},
      {"one byte", "x", content_status::none},
      // Cut short: everything decoded before the cut is kept.
      {"cut", good.substr(0, good.size() / 2), content_status::partial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = "%PDF-1.7\n";
    // The dictionary has no /Length; the span stored in the entry is enough to find the data.
    obj_entry e = qtest::append_stream_object(&file, 3, "<</Filter /FlateDecode>>", c.data);
    ExactText f(file);
    stream_content sc;
    quorvel::decoded_stream(over(f), &e, 0, &sc);
    EXPECT_EQ(sc.status, c.status);
    if (c.status == content_status::partial) {
      ASSERT_GT(sc.len, 0);
      // How much comes out of half the data is not fixed, so the test asks for a prefix: the end
      // may be missing, but no byte may be wrong or added.
      EXPECT_EQ(std::string(sc.data, static_cast<size_t>(sc.len)), text.substr(0, sc.len));
    }
  }
}

TEST(DecodedStream, HighlyCompressedContentArrivesWhole) {
  std::string ops;
  while (ops.size() < 600000) ops += "0 0 m 10 10 l S\n";
  // Deflate shrinks data by about 1000 to 1 at best, and the million zeros come close to that, so
  // the stored size says little about the room the output needs.
  for (const std::string& plain : {std::string(1000000, '\0'), ops, std::string(6000, 'z')}) {
    SCOPED_TRACE(plain.size());
    std::string file = "%PDF-1.7\n";
    obj_entry e = qtest::append_stream_object(&file, 9, "<</Filter /FlateDecode>>",
                                              qtest::zlib_compress(plain, 9));
    ExactText f(file);
    stream_content sc;
    quorvel::decoded_stream(over(f), &e, 0, &sc);
    EXPECT_EQ(sc.status, content_status::ok);
    ASSERT_EQ(sc.len, static_cast<int64_t>(plain.size()));
    // EXPECT_TRUE keeps a failure from printing both strings, which hold up to a million bytes
    // each.
    EXPECT_TRUE(std::string(sc.data, static_cast<size_t>(sc.len)) == plain);
  }
}

TEST(DecodedStream, TheLimitIsNeverPassed) {
  // A stream that decodes to more than the limit gives nothing, marked so;
  // one at the limit arrives whole. Content far beyond the old 256 MiB
  // request limit is no special case: only the limit decides.
  const std::string plain = pattern(1 << 20);
  std::string file = "%PDF-1.7\n";
  obj_entry e = qtest::append_stream_object(&file, 6, "<</Filter /FlateDecode>>",
                                            qtest::zlib_compress(plain));
  ExactText f(file);
  stream_content sc;
  // One byte less than the content needs. Unlike cut data, this leaves no partial result.
  quorvel::decoded_stream(over(f), &e, plain.size() - 1, &sc);
  EXPECT_EQ(sc.status, content_status::over_budget);
  EXPECT_EQ(sc.data, nullptr);
  // The same sc is passed again, so the call has to replace the status and the null data left by
  // the refusal.
  quorvel::decoded_stream(over(f), &e, plain.size(), &sc);
  EXPECT_EQ(sc.status, content_status::ok);
  EXPECT_EQ(sc.len, static_cast<int64_t>(plain.size()));
}

}  // namespace
