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
  constexpr int64_t kLen = -2;
  struct Case {
    std::string text;
    int64_t start, end;  // kLen: the text's length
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
    int64_t direct = 77, reference = 77;
    int64_t end = c.end == kLen ? t.len() : c.end;
    quorvel::parse_length(t.data(), t.len(), c.start, end, &direct, &reference);
    EXPECT_EQ(direct, c.direct);
    EXPECT_EQ(reference, c.reference);
  }
}

// A scratch buffer released at the end of a test.
struct Scratch {
  quorvel::buf b{};
  ~Scratch() { quorvel::buf_free(&b); }
};

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

TEST(DecodedStream, StoredStreamIsASliceOfTheFile) {
  std::string file = "%PDF-1.7\n";
  const std::string data = "q 1 0 0 1 0 0 cm Q";
  obj_entry e = qtest::append_stream_object(&file, 4, "<</Length 18>>", data);
  ExactText f(file);
  Scratch s;
  int64_t n = -5;
  const char* got = quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n);
  EXPECT_EQ(got, f.data() + e.data_pos);
  EXPECT_EQ(n, 18);
  EXPECT_EQ(s.b.data, nullptr);  // nothing reserved
}

TEST(DecodedStream, NoContentGivesNull) {
  std::string file = "%PDF-1.7\n";
  obj_entry plain = qtest::append_object(&file, 1, "<</Type /Catalog>>");
  obj_entry empty = qtest::append_stream_object(&file, 2, "<</Length 0>>", "");
  obj_entry empty_flate =
      qtest::append_stream_object(&file, 3, "<</Filter /FlateDecode /Length 0>>", "");
  obj_entry not_stream = qtest::append_stream_object(&file, 4, "<</Length 3>>", "abc");
  not_stream.is_stream = 0;
  obj_entry backwards = qtest::append_stream_object(&file, 5, "<</Length 3>>", "abc");
  std::swap(backwards.data_pos, backwards.data_end);
  ExactText f(file);
  for (const obj_entry* e : {&plain, &empty, &empty_flate, &not_stream, &backwards}) {
    SCOPED_TRACE(e->num);
    Scratch s;
    int64_t n = -5;
    EXPECT_EQ(quorvel::decoded_stream(e, f.data(), f.len(), &s.b, &n), nullptr);
    EXPECT_EQ(n, -5);  // not written
  }
}

TEST(DecodedStream, EntryWithoutDictionaryGivesTheRawData) {
  std::string file = "%PDF-1.7\n";
  obj_entry e = qtest::append_stream_object(&file, 4, "<</Filter /FlateDecode /Length 3>>", "abc");
  e.dict_pos = -1;
  ExactText f(file);
  Scratch s;
  int64_t n = 0;
  EXPECT_EQ(quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n), f.data() + e.data_pos);
  EXPECT_EQ(n, 3);
}

TEST(DecodedStream, DataEndIsBoundedByTheFile) {
  std::string file = "%PDF-1.7\n";
  obj_entry e = qtest::append_stream_object(&file, 4, "<</Length 3>>", "abc");
  e.data_end = static_cast<int64_t>(file.size()) + 1000;
  ExactText f(file);
  Scratch s;
  int64_t n = 0;
  EXPECT_EQ(quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n), f.data() + e.data_pos);
  EXPECT_EQ(n, f.len() - e.data_pos);
}

TEST(DecodedStream, FilterNamesDecideWhetherToInflate) {
  const std::string plain = pattern(3000);
  const std::string packed = qtest::zlib_compress(plain);
  struct Case {
    const char* dict_head;
    bool inflated;
  };
  const Case cases[] = {
      {"<</Filter /FlateDecode", true},
      {"<</Filter [/FlateDecode /DCTDecode]", true},
      {"<</Filter[/ASCIIHexDecode/FlateDecode]", true},
      {"<</DecodeParms <</Predictor 12>> /Filter /FlateDecode", true},  // not undone
      {"<</Filter /DCTDecode", false},
      {"<</Filter /FlateDecodeX", false},
      {"<</Filter (/FlateDecode)", true},  // only the name's presence counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict_head);
    std::string file = "%PDF-1.7\n";
    obj_entry e = qtest::append_stream_object(
        &file, 7, std::string(c.dict_head) + " /Length " + std::to_string(packed.size()) + ">>",
        packed);
    ExactText f(file);
    Scratch s;
    int64_t n = 0;
    const char* got = quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n);
    ASSERT_NE(got, nullptr);
    if (c.inflated) {
      EXPECT_EQ(std::string(got, static_cast<size_t>(n)), plain);
      EXPECT_EQ(got, s.b.data);
      EXPECT_EQ(s.b.len, plain.size());
      EXPECT_EQ(got[n], '\0');
    } else {
      EXPECT_EQ(got, f.data() + e.data_pos);
      EXPECT_EQ(n, static_cast<int64_t>(packed.size()));
    }
  }
}

TEST(DecodedStream, DictionaryIsSearchedOnlyInItsSpan) {
  // The name in the stream data does not count once the dictionary's end is
  // known; without dict_end the search runs to "endobj" and finds it.
  std::string file = "%PDF-1.7\n";
  const std::string data = "/FlateDecode in the data";
  obj_entry e = qtest::append_stream_object(&file, 2, "<</Length 24>>", data);
  ExactText f(file);
  Scratch s;
  int64_t n = 0;
  EXPECT_EQ(quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n), f.data() + e.data_pos);
  EXPECT_EQ(n, 24);
  e.dict_end = -1;
  EXPECT_EQ(quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n), nullptr);  // not zlib
}

TEST(DecodedStream, AppendsAfterExistingScratchContent) {
  const std::string one = pattern(500), two = "BT /F1 12 Tf (hello) Tj ET";
  std::string file = "%PDF-1.7\n";
  obj_entry a =
      qtest::append_stream_object(&file, 1, "<</Filter /FlateDecode>>", qtest::zlib_compress(one));
  obj_entry b =
      qtest::append_stream_object(&file, 2, "<</Filter /FlateDecode>>", qtest::zlib_compress(two));
  ExactText f(file);
  Scratch s;
  quorvel::buf_str(&s.b, "head");
  int64_t n1 = 0, n2 = 0;
  ASSERT_NE(quorvel::decoded_stream(&a, f.data(), f.len(), &s.b, &n1), nullptr);
  ASSERT_NE(quorvel::decoded_stream(&b, f.data(), f.len(), &s.b, &n2), nullptr);
  EXPECT_EQ(n1, 500);
  EXPECT_EQ(n2, static_cast<int64_t>(two.size()));
  EXPECT_EQ(std::string(s.b.data, s.b.len), "head" + one + two);
}

TEST(DecodedStream, BadDataGivesNullAndLeavesScratchAlone) {
  const std::string good = qtest::zlib_compress(pattern(4000));
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"not zlib", "this is no zlib stream"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"preset dictionary", std::string("\x78\xBB", 2) + good.substr(2)},
      {"one byte", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = "%PDF-1.7\n";
    obj_entry e = qtest::append_stream_object(&file, 3, "<</Filter /FlateDecode>>", c.data);
    ExactText f(file);
    Scratch s;
    quorvel::buf_str(&s.b, "keep");
    int64_t n = -5;
    EXPECT_EQ(quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n), nullptr);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(std::string(s.b.data, s.b.len), "keep");
  }
}

TEST(DecodedStream, HighlyCompressedContentArrivesWhole) {
  // Content far beyond 20 times its stored size plus 4 KiB (a page of
  // repeated drawing operators, say) is measured and decoded again into the
  // room it needs, rather than dropped.
  struct Case {
    std::string plain;
  };
  std::string ops;
  while (ops.size() < 600000) ops += "0 0 m 10 10 l S\n";
  const Case cases[] = {{std::string(1000000, '\0')}, {ops}, {std::string(6000, 'z')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain.size());
    const std::string packed = qtest::zlib_compress(c.plain, 9);
    ASSERT_GT(c.plain.size(), packed.size() * 20 + 4096);
    std::string file = "%PDF-1.7\n";
    obj_entry e = qtest::append_stream_object(&file, 9, "<</Filter /FlateDecode>>", packed);
    ExactText f(file);
    Scratch s;
    quorvel::buf_str(&s.b, "x");
    int64_t n = 0;
    const char* got = quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(n, static_cast<int64_t>(c.plain.size()));
    EXPECT_EQ(std::string(got, static_cast<size_t>(n)), c.plain);
    EXPECT_EQ(got, s.b.data + 1);
    EXPECT_EQ(s.b.len, c.plain.size() + 1);
    EXPECT_EQ(got[n], '\0');
  }
}

TEST(DecodedStream, RawSizeOfAHundredBytes) {
  // 100 stored bytes (the zlib stream, then padding the decoder ignores) give
  // room for 20 * 100 + 4096 = 6096 bytes in the first pass; larger content
  // takes the second, measured pass and still arrives whole.
  for (size_t size : {6000u, 6096u, 6097u, 7000u}) {
    SCOPED_TRACE(size);
    const std::string plain(size, 'z');
    std::string raw = qtest::zlib_compress(plain, 9);
    ASSERT_LT(raw.size(), 100u);
    raw.resize(100, ' ');
    std::string file = "%PDF-1.7\n";
    obj_entry e =
        qtest::append_stream_object(&file, 5, "<</Filter /FlateDecode /Length 100>>", raw);
    ASSERT_EQ(e.data_end - e.data_pos, 100);
    ExactText f(file);
    Scratch s;
    int64_t n = 0;
    const char* got = quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, static_cast<size_t>(n)), plain);
  }
}

TEST(DecodedStream, LargeStreamBeyondTheFirstEstimate) {
  // Over 13 MiB stored: 20 times that is more than one reservation may ask
  // for, so the content is measured first and decoded into the room it needs.
  const std::string plain = pattern(14u << 20);
  const std::string packed = qtest::zlib_compress(plain, 0);  // stored blocks
  std::string file = "%PDF-1.7\n";
  obj_entry e = qtest::append_stream_object(&file, 6, "<</Filter /FlateDecode>>", packed);
  ExactText f(file);
  Scratch s;
  int64_t n = 0;
  const char* got = quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(n, static_cast<int64_t>(plain.size()));
  EXPECT_TRUE(std::string(got, static_cast<size_t>(n)) == plain);
  EXPECT_EQ(s.b.cap, 16u << 20);
}

TEST(DecodedStream, FailedScratchGivesNull) {
  std::string file = "%PDF-1.7\n";
  obj_entry e = qtest::append_stream_object(&file, 3, "<</Filter /FlateDecode>>",
                                            qtest::zlib_compress(std::string(100000, 'a')));
  ExactText f(file);
  Scratch s;
  quorvel::buf_reserve(&s.b, quorvel::kBufMaxRequest + 1);
  ASSERT_TRUE(s.b.failed);
  int64_t n = -5;
  EXPECT_EQ(quorvel::decoded_stream(&e, f.data(), f.len(), &s.b, &n), nullptr);
  EXPECT_EQ(n, -5);
  EXPECT_TRUE(s.b.failed);
}

}  // namespace
