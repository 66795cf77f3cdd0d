// Dictionary access: flat name searches, dictionary extents, the two string
// edits and the value readers.
#include "syntax/dict.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/toolkit_support.h"

namespace {

using qtest::ExactText;
using namespace std::string_literals;

constexpr int64_t kLen = -2;  // stands for "the text's length" in the tables

struct HeapText {
  char* p;
  explicit HeapText(const std::string& s) : p(static_cast<char*>(std::malloc(s.size() + 1))) {
    std::memcpy(p, s.c_str(), s.size() + 1);
  }
  ~HeapText() { std::free(p); }
};

TEST(FindName, Cases) {
  struct Case {
    std::string text;
    const char* key;
    int64_t start, end, want;
  };
  const Case cases[] = {
      {"<</Length1 5/Length 7>>", "Length", 0, kLen, 12},
      {"<</Lengthx 5>>", "Length", 0, kLen, -1},
      {"x /Length", "Length", 0, kLen, 2},    // ends the range
      {"<</Length 5>>", "Length", 0, 9, 2},   // the range ends right after the key
      {"<</Length 5>>", "Length", 0, 8, -1},  // the key does not fit
      {"<</Length 5>>", "Length", 0, 99, 2},  // end beyond the text: the text's length
      {"<</Type /Annot>>", "Annot", 0, kLen, 8},
      {"/Subtype/Link", "Subtype", 0, kLen, 0},
      {"/Subtype(x)", "Subtype", 0, kLen, 0},
      {"/Subtypes /Link", "Subtype", 0, kLen, -1},
      {"/Length#20", "Length", 0, kLen, 0},  // '#' ends a name
      {"/Length.5", "Length", 0, kLen, 0},
      {"/Length+", "Length", 0, kLen, -1},  // '+', '-', '_' continue it
      {"/Length_", "Length", 0, kLen, -1},
      {"/A 1 /A 2", "A", 1, kLen, 5},
      {"/A 1 /A 2", "A", 5, kLen, 5},
      {"/A 1 /A 2", "A", 6, kLen, -1},
      {"//A", "A", 0, kLen, 1},
      {"(/A)", "A", 0, kLen, 1},  // inside a string, as anywhere
      {"/a", "A", 0, kLen, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.key);
    ExactText t(c.text);
    int64_t end = c.end == kLen ? t.len() : c.end;
    EXPECT_EQ(quorvel::find_name(t.data(), t.len(), c.start, end, c.key), c.want);
  }
}

TEST(DictTextAt, Cases) {
  struct Case {
    std::string text;
    int64_t pos;
    const char* want;  // null: no copy
  };
  const Case cases[] = {
      {"<</A (>>) /B <</C 1>> >> trailing", 0, "<</A (>>) /B <</C 1>> >>"},
      {"1 0 obj <</A 1>>endobj", 8, "<</A 1>>"},
      {"<<>>", 0, "<<>>"},
      {"<</S (a\\)>>)>>", 0, "<</S (a\\)>>)>>"},
      {"<</A 1", 0, nullptr},
      {"<</A 1>", 0, nullptr},
      {"<A>", 0, nullptr},
      {"x<<>>", 0, nullptr},  // must start exactly at pos
      {"<<", 1, nullptr},
      {"<<>>", -1, nullptr},
      // NUL bytes (UTF-16 text) never cut the copy short: escaped inside a
      // literal string, a blank elsewhere.
      {std::string("<</T (\xFE\xFF\0A\0B) /N 1>>", 20), 0, "<</T (\xFE\xFF\\000A\\000B) /N 1>>"},
      {std::string("<</T (a\\\0b (\0)) /Z\0/Q>>", 23), 0, "<</T (a\\000b (\\000)) /Z /Q>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExactText t(c.text);
    char* got = quorvel::dict_text_at(t.data(), t.len(), c.pos);
    if (!c.want) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    }
    std::free(got);
  }
}

TEST(FindDictClose, Cases) {
  struct Case {
    std::string text;
    int64_t pos, end, want;
  };
  const Case cases[] = {
      {"<</A <</B 1>> >>", 0, kLen, 14},
      {"<</A <</B 1>> >>", 3, kLen, 11},  // the first << at or after pos
      {"xx <</A 1>>", 0, kLen, 9},
      {"<</A (>>) >>", 0, kLen, 10},
      {"<</A <1> /B 2>>", 0, kLen, 13},  // single < and > pass alone
      {">> <</A 1>>", 0, kLen, -1},      // a >> before any << is not a close
      {"<</A (x>>", 0, kLen, -1},        // a string reaching end
      {"<</A (x) >>", 0, 8, -1},         // a string must end strictly before end
      {"<</A 1>>", 0, 7, -1},            // a > as the last byte before end
      {"<</A 1>", 0, kLen, -1},
      {"<</A 1", 0, kLen, -1},
      {"<</A 1>>", 0, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.pos) + " to " + std::to_string(c.end));
    ExactText t(c.text);
    int64_t end = c.end == kLen ? t.len() : c.end;
    EXPECT_EQ(quorvel::find_dict_close(t.data(), c.pos, end), c.want);
  }
}

TEST(DictAppendBeforeClose, Cases) {
  struct Case {
    const char* text;
    const char* addition;
    const char* want;
    bool same;  // the argument itself comes back
  };
  const Case cases[] = {
      {"<</A 1>>", " /B 2", "<</A 1 /B 2>>", false},
      {"<<>>", "/X [1 2]", "<</X [1 2]>>", false},
      {"<</A 1>>", "", "<</A 1>>", false},
      {"<</A 1", " /B 2", "<</A 1", true},
      {"<</A 1>> ", " /B 2", "<</A 1>> ", true},
      {">", " /B 2", ">", true},
      {"", " /B 2", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char* text = strdup(c.text);
    char* got = quorvel::dict_append_before_close(text, c.addition);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.want);
    EXPECT_EQ(got == text, c.same);
    std::free(got);  // the argument was released when a new text came back
  }
}

TEST(StripDictEntry, Cases) {
  const std::string page = "<</Type /Page /Annots [4 0 R 5 0 R] /Contents 6 0 R>>";
  struct Case {
    std::string text;
    const char* key;
    std::string want;
  };
  const Case cases[] = {
      {page, "Annots", "<</Type /Page /Contents 6 0 R>>"},
      {page, "Contents", "<</Type /Page /Annots [4 0 R 5 0 R]>>"},
      {page, "Parent", page},
      {page, "Annot", page},           // a prefix is not the key
      {"<</A 1 /A 2>>", "A", "<<>>"},  // a key held twice: both go
      {"<</AB 1 /A 2>>", "A", "<</AB 1>>"},
      {"<</B 1\t/A 2>>", "A", "<</B 1>>"},   // a tab before goes too
      {"<</B 1  /A 2>>", "A", "<</B 1 >>"},  // one blank only
      {"<</B 1\n/A 2>>", "A", "<</B 1\n>>"},
      {"<</A\r\n(x)/B 1>>", "A", "<</B 1>>"},
      {"<</A\t5 0 R /B 1>>", "A", "<< /B 1>>"},  // a reference goes whole
      {"<</Key/Name/Other 1>>", "Key", "<</Other 1>>"},
      {"<</A <</B 1>> /C 2>>", "A", "<< /C 2>>"},
      {"/A 1", "A", ""},
      // Not removable: FF is not passed over here, the key ends the text,
      // the value does not end.
      {"<</A\f1>>", "A", "<</A\f1>>"},
      {"<</A\f1 /A 2>>", "A", "<</A\f1>>"},  // the next occurrence goes
      {"<</X 1 /A", "A", "<</X 1 /A"},
      {"<</X 1 /A ", "A", "<</X 1 /A "},
      {"<</A (open>>", "A", "<</A (open>>"},
      {"<</A ]>>", "A", "<</A ]>>"},
      // Only the dictionary's own entries: a nested dictionary's key, a name
      // value and the bytes of a string are copied as they stand.
      {"<</PieceInfo <</X <</Contents (abc)>>>> /Contents 6 0 R>>", "Contents",
       "<</PieceInfo <</X <</Contents (abc)>>>>>>"},
      {"<</PieceInfo <</X <</Contents (abc)>>>>>>", "Contents",
       "<</PieceInfo <</X <</Contents (abc)>>>>>>"},
      {"<</S /Contents /Contents [1 0 R]>>", "Contents", "<</S /Contents>>"},
      {"<</T (/Contents 1) /Contents 2 0 R>>", "Contents", "<</T (/Contents 1)>>"},
      {"<</K [/Contents 1] /Contents 2 0 R>>", "Contents", "<</K [/Contents 1]>>"},
      {"<</A <</B 1>> /B 2>>", "B", "<</A <</B 1>>>>"},
      {"<</A 1 /B 2 /A 3 /C 4>>", "A", "<< /B 2 /C 4>>"},
      // A text that cannot be walked to the key: the first /key anywhere,
      // as far as it can be removed; one walked to it keeps its nested keys.
      {"<</A <</X 1>> /X 2 /B (open", "X", "<</A <</X 1>> /B (open"},
      {"<</A ) /X 2>>", "X", "<</A )>>"},
      {"<</A <</X 1>> ) /X 2>>", "X", "<</A <<>> ) /X 2>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " " + c.key);
    HeapText h(c.text);
    quorvel::strip_dict_entry(h.p, c.key);
    EXPECT_EQ(std::string(h.p), c.want);
  }
}

TEST(DictNameValue, Cases) {
  struct Case {
    std::string text;
    int64_t start;
    const char* key;
    const char* want;  // null: none
  };
  const Case cases[] = {
      {"<</FT/Btn /V /Off>>", 0, "FT", "Btn"},
      {"<</FT/Btn /V /Off>>", 0, "V", "Off"},
      {"<</V (text) /Kids [1 0 R]>>", 0, "V", nullptr},
      {"<</V (x) /V /Y>>", 0, "V", "Y"},  // the first with a name value
      {"<</V /A /V /B>>", 3, "V", "B"},   // the search starts at start
      {"/N /A#20B.c%d\x80"
       "e>>",
       0, "N",
       "A#20B.c%d\x80"
       "e"},  // wider than name chars
      {"/N /a\x7f"
       "b ",
       0, "N",
       "a\x7f"
       "b"},
      {"/N /A+B_C-D", 0, "N", "A+B_C-D"},
      {"/N\n\f/Name\x01z", 0, "N", "Name"},  // ends at a control byte
      {"/N /A[", 0, "N", "A"},
      {"/N /A(", 0, "N", "A"},
      {"/N /A<", 0, "N", "A"},
      {"/N /A]", 0, "N", "A"},
      {"/N /A/B", 0, "N", "A"},
      {"/N /", 0, "N", ""},  // the '/' is the last byte
      {"/N //", 0, "N", ""},
      {"/N", 0, "N", nullptr},
      {"/N   ", 0, "N", nullptr},
      {"/Ns /X", 0, "N", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " " + c.key);
    ExactText t(c.text);
    char* got = quorvel::dict_name_value(t.data(), t.len(), c.start, c.key);
    if (!c.want) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    }
    std::free(got);
  }
}

TEST(TextHasSubtype, Cases) {
  struct Case {
    std::string text;
    int64_t start;
    const char* value;
    int want;
  };
  const Case cases[] = {
      {"/Subtype/Widget", 0, "Widget", 1},
      {"/Subtype  /Widget", 0, "Widget", 1},
      {"/Subtype\n/Widget>>", 0, "Widget", 1},
      {"/Subtype /Widget_x", 0, "Widget", 1},
      {"/Subtype /Widget#20", 0, "Widget", 1},
      {"/Subtype /WidgetX", 0, "Widget", 0},
      {"/Subtype /Widget1", 0, "Widget", 0},
      {"/Subtype /Link", 0, "Link", 1},
      {"/Subtype /Linked", 0, "Link", 0},
      {"/Subtype /Wid", 0, "Widget", 0},  // does not fit
      {"/Subtype /Text /Subtype /Widget", 0, "Widget", 1},
      {"/Subtype /Widget /Subtype /Link", 1, "Widget", 0},
      {"/Subtypes /Widget", 0, "Widget", 0},
      {"/Subtype Widget", 0, "Widget", 0},
      {"/Subtype (/Widget)", 0, "Widget", 0},
      {"/Subtype /", 0, "Widget", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " " + c.value);
    ExactText t(c.text);
    EXPECT_EQ(quorvel::text_has_subtype(t.data(), t.len(), c.start, c.value), c.want);
  }
}

TEST(FirstRefIn, Cases) {
  struct Case {
    std::string text;
    int64_t start, want;
  };
  const std::string two = "<</Off 9 0 R /On 10 0 R>>";
  const Case cases[] = {
      {two, 0, 9},
      {two, static_cast<int64_t>(two.find("/On")), 10},
      {"<</D [1 0 R]>>", 0, -1},  // a bracket between name and number
      {"<</A 5R>>", 0, 5},        // the generation is optional
      {"<</A 5 R>>", 0, 5},
      {"/A 5 0 RG", 0, -1},
      {"/A 5 0 R", 0, 5},  // R as the last byte
      {"/A 5 0R", 0, 5},
      {"/ 7 0 R", 0, 7},  // a name of no characters
      {"/A\f7\n0\rR", 0, 7},
      {"/A/B 3 0 R", 0, 3},
      {"/A 5 0 obj /B 6 0 R", 0, 6},
      {"/A 5 0", 0, -1},
      {"/A 5 0 ", 0, -1},
      {"/A 5 0 R", 1, -1},  // the '/' must be at or after start
      {"5 0 R", 0, -1},
      {"/A (5 0 R)", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " from " + std::to_string(c.start));
    ExactText t(c.text);
    EXPECT_EQ(quorvel::first_ref_in(t.data(), t.len(), c.start), c.want);
  }
}

}  // namespace
