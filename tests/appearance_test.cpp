// Appearance stream choice: /N decides whenever it is present.
#include "plan/appearance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "doc/load.h"
#include "support/pdf_builder.h"

namespace {

using quorvel::ap_state_ref;
using quorvel::pick_ap_from_dict;

int64_t pick(const std::string& ap, const char* state, const quorvel::doc* d = nullptr) {
  static const quorvel::doc empty{};
  return pick_ap_from_dict(
      d ? *d : empty, quorvel::dict_span{ap.data(), 0, static_cast<int64_t>(ap.size())}, state);
}

struct PickCase {
  const char* ap;
  const char* state;
  int64_t want;
};

TEST(PickAppearance, InlineAndDirectCases) {
  const PickCase cases[] = {
      // A single appearance stream: the state does not matter.
      {"<< /N 12 0 R >>", "Yes", 12},
      {"<< /N 12 >>", nullptr, 12},  // no generation number and no R
      // A state dictionary under /N.
      {"<< /N << /Off 7 0 R /Yes 8 0 R >> >>", "Yes", 8},
      {"<< /N << /Off 7 0 R /Yes 8 0 R >> >>", "Off", 7},
      {"<< /N << /Off 7 0 R /Yes 8 0 R >> >>", nullptr, 7},
      {"<< /N << /Off 7 0 R /Yes 8 0 R >> >>", "", 7},  // empty state = no state
      // The down appearance written first does not win over /N.
      {"<< /D << /Off 5 0 R /Yes 6 0 R >> /N << /Off 7 0 R /Yes 8 0 R >> >>", "Yes", 8},
      // A state /N lacks: nothing is drawn rather than some other look.
      {"<< /N << /Yes 8 0 R >> >>", "Off", -1},
      {"<< /N << /Off 7 0 R /Yes 8 0 R >> >>", "Maybe", -1},
      // Malformed and zero references.
      {"<< /N << /Yes 8 0 Rx /Off 7 0 R >> >>", "Yes", -1},
      {"<< /N << /Yes 0 0 R >> >>", "Yes", 0},
      // Without /N: the state anywhere, else the first key-valued reference.
      {"<< /D 9 0 R >>", nullptr, 9},
      {"<< /D << /Off 5 0 R /Yes 6 0 R >> >>", "Yes", 6},
      {"<< /D << /Off 5 0 R /Yes 6 0 R >> >>", "No", 5},
      {"<< /R (x) >>", "Yes", -1},
      // An undelimited inline /N.
      {"<< /N << /Yes 8 0 R ", "Yes", -1},
  };
  for (const PickCase& c : cases)
    EXPECT_EQ(pick(c.ap, c.state), c.want) << c.ap << " state " << (c.state ? c.state : "(none)");
}

TEST(PickAppearance, StateRefReading) {
  const struct {
    const char* text;
    int64_t want;
  } cases[] = {
      {"/Yes 8 0 R", 8},    {"/Yes 8 R", 8},        {"/Yes 8 0 R/Off", 8}, {"/Yes 8 0 Rx", -1},
      {"/Yes 8 0 R1", -1},  {"/Yes (8 0 R)", -1},   {"/Yes 8 0", -1},      {"/Yess 8 0 R", -1},
      {"/Yes\n8\r0\tR", 8}, {"/Yes 8 0 \x01R", -1},
  };
  for (const auto& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(ap_state_ref(t.data(), static_cast<int64_t>(t.size()), 0, "Yes"), c.want) << c.text;
  }
}

// /N given as a reference: to a stream it is the appearance; to a plain
// dictionary object it is a state dictionary.
TEST(PickAppearance, NAsReference) {
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>")
      .obj(4, "<< /Off 5 0 R /Yes 6 0 R >>")
      .stream(5, "/BBox [0 0 10 10]", "0 g")
      .stream(6, "/BBox [0 0 10 10]", "1 g");
  std::string pdf = b.build("/Root 1 0 R");
  quorvel::doc d{};
  char* data = static_cast<char*>(std::malloc(pdf.size()));
  std::memcpy(data, pdf.data(), pdf.size());
  ASSERT_EQ(quorvel::doc_load_bytes(&d, data, static_cast<int64_t>(pdf.size()), "t.pdf"), 0);
  EXPECT_EQ(pick("<< /N 4 0 R >>", "Yes", &d), 6);
  EXPECT_EQ(pick("<< /N 4 0 R >>", "Off", &d), 5);
  EXPECT_EQ(pick("<< /N 4 0 R >>", nullptr, &d), 5);
  EXPECT_EQ(pick("<< /N 4 0 R >>", "Maybe", &d), -1);
  EXPECT_EQ(pick("<< /N 6 0 R >>", "Off", &d), 6);
  EXPECT_EQ(pick("<< /N 77 0 R >>", "Off", &d), 77);  // missing: as named
  quorvel::doc_free(&d);
}

}  // namespace
