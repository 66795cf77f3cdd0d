// PDFDocEncoding, WinAnsiEncoding, text strings (UTF-16, UTF-8, PDFDoc) and
// caller UTF-8: every special byte of the tables, surrogates, damaged
// sequences and the snprintf-like output convention.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/encoding.h"

namespace {

using quorvel::kTxtReplacement;
using cps = std::vector<uint32_t>;
constexpr uint32_t R = kTxtReplacement;

using Decoder = size_t (*)(const char*, size_t, uint32_t*, size_t);

// Runs a decoder with its (bytes, length, output, capacity) signature and returns just the code
// points it reports. Taking a std::string rather than a C string lets inputs contain NUL bytes,
// since the length is passed explicitly.
cps decode(Decoder f, const std::string& s) {
  // The extra entry gives even an empty input real storage. 0xDEAD lies in the surrogate range, so
  // an entry that was counted but never written can't pass for a decoded character.
  cps out(s.size() + 1, 0xDEAD);
  size_t n = f(s.data(), s.size(), out.data(), out.size());
  // No form yields more code points than input bytes: one per byte is the worst case, as with
  // PDFDoc text or a run of damaged UTF-8.
  EXPECT_LE(n, s.size());
  out.resize(n);
  return out;
}

// A byte and its code point, read from left to right by the decoding test and from right to left
// by the WinAnsi encoding test.
struct ByteCase {
  unsigned char byte;
  uint32_t cp;
};

// Every byte where PDFDocEncoding is not Latin-1, and a few where it is.
TEST(PdfDocEncoding, DecodesTheSpecialBytes) {
  const ByteCase cases[] = {
      {0x18, 0x02D8},
      {0x19, 0x02C7},
      {0x1A, 0x02C6},
      {0x1B, 0x02D9},
      {0x1C, 0x02DD},
      {0x1D, 0x02DB},
      {0x1E, 0x02DA},
      {0x1F, 0x02DC},
      {0x80, 0x2022},
      {0x81, 0x2020},
      {0x82, 0x2021},
      {0x83, 0x2026},
      {0x84, 0x2014},
      {0x85, 0x2013},
      {0x86, 0x0192},
      {0x87, 0x2044},
      {0x88, 0x2039},
      {0x89, 0x203A},
      {0x8A, 0x2212},
      {0x8B, 0x2030},
      {0x8C, 0x201E},
      {0x8D, 0x201C},
      {0x8E, 0x201D},
      {0x8F, 0x2018},
      {0x90, 0x2019},
      {0x91, 0x201A},
      {0x92, 0x2122},
      {0x93, 0xFB01},
      {0x94, 0xFB02},
      {0x95, 0x0141},
      {0x96, 0x0152},
      {0x97, 0x0160},
      {0x98, 0x0178},
      {0x99, 0x017D},
      {0x9A, 0x0131},
      {0x9B, 0x0142},
      {0x9C, 0x0153},
      {0x9D, 0x0161},
      {0x9E, 0x017E},
      {0x9F, R},
      {0xA0, 0x20AC},
      // undefined
      {0x7F, R},
      {0xAD, R},
      // the same as Latin-1 (and, below 0x18, the control characters)
      {0x00, 0x00},
      {0x09, 0x09},
      {0x0A, 0x0A},
      {0x0D, 0x0D},
      {0x17, 0x17},
      {0x20, 0x20},
      {0x41, 0x41},
      {0x7E, 0x7E},
      {0xA1, 0xA1},
      {0xAC, 0xAC},
      {0xAE, 0xAE},
      {0xE9, 0xE9},
      {0xFF, 0xFF},
  };
  for (const ByteCase& c : cases) {
    // The cast to int makes the stream print a number; an unsigned char would be printed as a
    // character.
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte));
    EXPECT_EQ(quorvel::txt_pdfdoc_decode(c.byte), c.cp);
  }
}

TEST(PdfDocEncoding, EncodeIsTheInverseOfDecode) {
  // Maps a code point to the byte that produced it, with -1 for none yet, so two bytes sharing one
  // character are noticed.
  std::vector<int> byte_of(0x10000, -1);
  for (int b = 0; b < 256; b++) {
    uint32_t cp = quorvel::txt_pdfdoc_decode(static_cast<unsigned char>(b));
    // The undefined bytes all decode to the replacement character, so they have no inverse and
    // would otherwise be reported as duplicates.
    if (cp == R) {
      continue;
    }
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    // Must stop the test on failure, because cp indexes byte_of on the next lines.
    ASSERT_LT(cp, 0x10000u);
    EXPECT_EQ(byte_of[cp], -1) << "two bytes decode to U+" << std::hex << cp;
    byte_of[cp] = b;
    EXPECT_EQ(quorvel::txt_pdfdoc_encode(cp), b);
  }
  // Characters without a byte, among them the Latin-1 ones the encoding
  // moved (U+0080..U+009F) or left out (the soft hyphen).
  for (uint32_t cp : {0x80u, 0x9Fu, 0xADu, 0x100u, 0x2212u + 1, 0xFFFDu, 0x1F600u, 0x110000u}) {
    // U+2213 is the neighbour of the minus sign U+2212, which does have a byte (0x8A). U+FFFD must
    // give -1 too, rather than one of the undefined bytes that decode to it.
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << cp);
    EXPECT_EQ(quorvel::txt_pdfdoc_encode(cp), -1);
  }
}

// The 27 characters of WinAnsiEncoding's 0x80..0x9F, the bytes where it
// differs from Latin-1.
TEST(WinAnsiEncoding, EncodesEveryCharacterOf0x80To0x9F) {
  // The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D are absent because no character encodes to them.
  const ByteCase cases[] = {
      {0x80, 0x20AC},  // €
      {0x82, 0x201A},  // ‚
      {0x83, 0x0192},  // ƒ
      {0x84, 0x201E},  // „
      {0x85, 0x2026},  // …
      {0x86, 0x2020},  // †
      {0x87, 0x2021},  // ‡
      {0x88, 0x02C6},  // ˆ
      {0x89, 0x2030},  // ‰
      {0x8A, 0x0160},  // Š
      {0x8B, 0x2039},  // ‹
      {0x8C, 0x0152},  // Œ
      {0x8E, 0x017D},  // Ž
      {0x91, 0x2018},  // ‘
      {0x92, 0x2019},  // ’
      {0x93, 0x201C},  // “
      {0x94, 0x201D},  // ”
      {0x95, 0x2022},  // •
      {0x96, 0x2013},  // –
      {0x97, 0x2014},  // —
      {0x98, 0x02DC},  // ˜
      {0x99, 0x2122},  // ™
      {0x9A, 0x0161},  // š
      {0x9B, 0x203A},  // ›
      {0x9C, 0x0153},  // œ
      {0x9E, 0x017E},  // ž
      {0x9F, 0x0178},  // Ÿ
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.cp);
    EXPECT_EQ(quorvel::txt_winansi_encode(c.cp), c.byte);
  }
}

TEST(WinAnsiEncoding, OtherCharacters) {
  // The expected byte is an int here, unlike in ByteCase, so that it can hold -1 for a character
  // without a byte.
  struct Case {
    uint32_t cp;
    int byte;
  };
  // The argument is a code point, not a byte: U+0080 gives -1, while byte 0x80 is reached from
  // U+20AC.
  const Case cases[] = {
      {0x20, 0x20},
      {'A', 'A'},
      {'~', '~'},
      {0xA0, 0xA0},
      {0xAD, 0xAD},
      {0xDF, 0xDF},
      {0xE9, 0xE9},
      {0xFC, 0xFC},
      {0xFF, 0xFF},
      // no glyph: controls, the C1 range as code points, characters outside
      {0x00, -1},
      {0x09, -1},
      {0x0A, -1},
      {0x1F, -1},
      {0x7F, -1},
      {0x80, -1},
      {0x81, -1},
      {0x9F, -1},
      {0x100, -1},
      {0x2212, -1},
      {0xFB01, -1},
      {0xFFFD, -1},
      {0x1F600, -1},
      {0x110000, -1},
      {0xFFFFFFFF, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.cp);
    EXPECT_EQ(quorvel::txt_winansi_encode(c.cp), c.byte);
  }
}

// Windows-1252 as the C library knows it: each printable byte's character
// must encode back to that byte.
TEST(WinAnsiEncoding, AgreesWithTheSystemCodePage1252) {
  // Naming the byte order keeps iconv from putting a byte order mark in front, which would fill
  // the four-byte output before the character itself.
  iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no WINDOWS-1252 converter";
  int checked = 0;
  // Control characters are left out, here and for 0x7F below, because the encoder answers -1 for
  // them although the code page has them.
  for (int b = 0x20; b < 256; b++) {
    if (b == 0x7F) continue;
    char in[1] = {static_cast<char>(b)};
    unsigned char out[4] = {};
    // iconv advances both pointers and lowers both counts, so each byte needs a fresh set.
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    // A call without input or output puts the converter back in its initial state, so a byte that
    // failed can't affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) continue;  // unused byte
    // Assembles the little-endian unit: byte 0x80 arrives as AC 20 00 00 and becomes 0x20AC. The
    // top byte is widened to unsigned first, since shifting it as an int could reach the sign bit.
    uint32_t cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    EXPECT_EQ(quorvel::txt_winansi_encode(cp), b);
    checked++;
  }
  iconv_close(cd);
  // 95 bytes from 0x20 to 0x7E, 27 from 0x80 to 0x9F and 96 from 0xA0 to 0xFF. Without the count,
  // a converter that rejected everything would let the test pass.
  EXPECT_EQ(checked, 95 + 27 + 96);  // the five unused bytes have no character
}

// Bytes from hexadecimal digits; spaces only group them.
std::string hx(const char* digits) {
  std::string out;
  // Holds the first digit of a pair; -1 means none is pending, as 0 is a valid digit.
  int high = -1;
  for (const char* p = digits; *p; p++) {
    if (*p == ' ') continue;
    // Digits must be upper case: 'F' gives 70 - 65 + 10 = 15, but 'f' would give 47. Nothing
    // checks this.
    int v = *p <= '9' ? *p - '0' : *p - 'A' + 10;
    if (high < 0) {
      high = v;
    } else {
      // "FE" becomes 15 << 4 | 14 = 0xFE. A last digit without a partner is dropped silently.
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

struct TextCase {
  const char* what;
  std::string bytes;
  cps want;
};

TEST(TextString, Decodes) {
  // Octal escapes appear where a letter that is also a hex digit follows, since \xDF before an "e"
  // would read as one longer escape. Inputs with NUL bytes go through hx, because a plain literal
  // would end at the first NUL. The pair D83D DE00 works out as 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. An escape is removed only when a second ESC closes a tag; otherwise its units stay as
  // text.
  const TextCase cases[] = {
      {"empty", "", {}},
      {"PDFDoc", "Gr\374\337e", {'G', 'r', 0xFC, 0xDF, 'e'}},
      {"PDFDoc specials", "\x80\x93\xA0\x18", {0x2022, 0xFB01, 0x20AC, 0x02D8}},
      {"PDFDoc NUL kept", hx("610062"), {'a', 0, 'b'}},
      {"lone FE is PDFDoc", "\xFE", {0xFE}},
      {"FE FE is PDFDoc", "\xFE\xFE", {0xFE, 0xFE}},
      {"BOM only", "\xFE\xFF", {}},
      {"UTF-16BE", hx("FEFF 0047 0072 00FC 20AC"), {'G', 'r', 0xFC, 0x20AC}},
      {"UTF-16BE NUL unit", hx("FEFF 0000 0041"), {0, 'A'}},
      {"surrogate pair", hx("FEFF D83D DE00"), {0x1F600}},
      {"highest pair", hx("FEFF DBFF DFFF"), {0x10FFFF}},
      {"lone high at end", hx("FEFF D83D"), {R}},
      {"high then letter", hx("FEFF D83D 0041"), {R, 'A'}},
      {"lone low", hx("FEFF DE00 0041"), {R, 'A'}},
      {"two highs then low", hx("FEFF D83D D83D DE00"), {R, 0x1F600}},
      {"high then half a unit", hx("FEFF D83D DE"), {R, R}},
      {"odd final byte", hx("FEFF 0041 00"), {'A', R}},
      {"UTF-16LE", hx("FFFE 4100 3DD8 00DE"), {'A', 0x1F600}},
      {"language escape", hx("FEFF 001B 656E 001B 0048"), {'H'}},
      {"language and country", hx("FEFF 0041 001B 656E 5553 001B 0042"), {'A', 'B'}},
      {"ESC without tag", hx("FEFF 001B 0041"), {0x1B, 'A'}},
      {"ESC with unclosed tag", hx("FEFF 001B 656E"), {0x1B, 0x656E}},
      {"ESC ESC", hx("FEFF 001B 001B"), {0x1B, 0x1B}},
      {"UTF-8", "\357\273\277caf\303\251 \342\202\254", {'c', 'a', 'f', 0xE9, ' ', 0x20AC}},
      {"UTF-8 BOM only", "\xEF\xBB\xBF", {}},
      {"UTF-8 truncated", "\357\273\277a\303", {'a', R}},
      {"UTF-8 language escape", "\357\273\277\033de-DE\033x", {'x'}},
      {"UTF-8 lone ESC", "\357\273\277\033x", {0x1B, 'x'}},
      {"part of a UTF-8 BOM is PDFDoc", "\357\273a", {0xEF, 0xBB, 'a'}},
      {"PDFDoc has no escapes", "\033en\033x", {0x02D9, 'e', 'n', 0x02D9, 'x'}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(quorvel::txt_text_decode, c.bytes), c.want);
  }
}

// Unicode's example of replacement by maximal parts, and the edges of every
// form: overlong, surrogates, past U+10FFFF, truncated.
TEST(Utf8, Decodes) {
  // The number of replacements depends on how far a sequence could still have been valid. E2 82 is
  // the start of a real character and gives one; in E0 80 AF the 80 can't follow E0, so each of
  // the three bytes gives its own. Unicode's example splits as 61, F1 80 80, E1 80, C2, 62, 80,
  // 63, 80, BF, 64.
  const TextCase cases[] = {
      {"empty", "", {}},
      {"ASCII", "abc", {'a', 'b', 'c'}},
      {"edges of each length",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}},
      {"last before and first after the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
      {"stray continuation", "a\200b", {'a', R, 'b'}},
      {"overlong two-byte", "\xC0\xAF", {R, R}},
      {"overlong C1", "\xC1\xBF", {R, R}},
      {"overlong three-byte", "\xE0\x80\xAF", {R, R, R}},
      {"overlong four-byte", "\xF0\x80\x80\xAF", {R, R, R, R}},
      {"surrogate", "\xED\xA0\x80", {R, R, R}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"F5 and FF", "\xF5\xFF", {R, R}},
      {"truncated three-byte", "\xE2\x82", {R}},
      {"truncated before a letter", "\342\202A", {R, 'A'}},
      {"truncated four-byte", "\xF0\x9F\x98", {R}},
      {"new start inside a sequence", "\xE2\xC3\xA9", {R, 0xE9}},
      {"Unicode's example",
       "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       {0x61, R, R, R, 0x62, R, 0x63, R, R, 0x64}},
      {"NUL inside", std::string("a\0b", 3), {'a', 0, 'b'}},
      {"escapes are text here", "\033en\033", {0x1B, 'e', 'n', 0x1B}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(quorvel::txt_utf8_decode, c.bytes), c.want);
  }
}

// The variant that finds the length itself: a null pointer counts as an empty string, and damaged
// bytes are replaced just as in the counted form.
TEST(Utf8, DecodesNulTerminatedCallerStrings) {
  uint32_t out[8] = {};
  EXPECT_EQ(quorvel::txt_utf8_decode_cstr(nullptr, out, 8), 0u);
  EXPECT_EQ(quorvel::txt_utf8_decode_cstr("", out, 8), 0u);
  // Seven bytes make five characters: C3 A4 is one, and the stray FF becomes a replacement.
  ASSERT_EQ(quorvel::txt_utf8_decode_cstr("p\xC3\xA4ss\xFF", out, 8), 5u);
  EXPECT_EQ(cps(out, out + 5), (cps{'p', 0xE4, 's', 's', R}));
}

// Every scalar value survives encoding and decoding; what is none encodes as
// U+FFFD.
TEST(Utf8, EncodeRoundTripsEveryScalarValue) {
  // Four bytes is the longest UTF-8 form; the encoder returns the length and the test relies on no
  // terminator.
  char buf[4];
  uint32_t back[4];
  // Assertions that stop the test are used inside this loop so that a fault shows once, not for
  // over a million values.
  for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
    size_t len = quorvel::txt_utf8_encode(cp, buf);
    ASSERT_EQ(quorvel::txt_utf8_decode(buf, len, back, 4), 1u) << std::hex << cp;
    // Surrogates are code points but not scalar values, so they come back as the replacement,
    // whose own encoding takes three bytes.
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    ASSERT_EQ(back[0], surrogate ? R : cp) << std::hex << cp;
    ASSERT_EQ(len, surrogate ? 3u : cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u);
  }
  for (uint32_t cp : {0x110000u, 0xFFFFFFFFu}) {
    ASSERT_EQ(quorvel::txt_utf8_encode(cp, buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "\xEF\xBF\xBD");
  }
}

// The output convention: the whole count is returned, at most cap entries
// are written, cap 0 with a null array measures.
TEST(TextString, CapLimitsWhatIsStoredNotWhatIsCounted) {
  // The literal is split after each \x00 because a following "a", "b" or "c" would be taken as
  // another hex digit. The length 8, two for the mark and six for the letters, is needed because
  // the text contains NULs.
  const std::string utf16(
      "\xFE\xFF\x00"
      "a\x00"
      "b\x00"
      "c",
      8);
  const std::string utf8(
      "\xEF\xBB\xBF"
      "abc");
  const std::string doc("abc");
  // The same three letters in each form, so one set of expectations covers every branch of the
  // decoder.
  for (const std::string* s : {&utf16, &utf8, &doc}) {
    EXPECT_EQ(quorvel::txt_text_decode(s->data(), s->size(), nullptr, 0), 3u);
    // The array is larger than the capacity passed, so the untouched 9s show that nothing was
    // written past the second entry.
    uint32_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(quorvel::txt_text_decode(s->data(), s->size(), out, 2), 3u);
    EXPECT_EQ(cps(out, out + 4), (cps{'a', 'b', 9, 9}));
  }
  EXPECT_EQ(quorvel::txt_utf8_decode("abc", 3, nullptr, 0), 3u);
  // A null input counts as empty even when its length is not zero.
  EXPECT_EQ(quorvel::txt_text_decode(nullptr, 5, nullptr, 0), 0u);
}

}  // namespace
