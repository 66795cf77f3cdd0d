// Synthesised appearances: the content a page receives for a flattened
// annotation that has no usable appearance stream.
#include "emit/synth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plan/subtypes.h"
#include "quorvel.h"
#include "support/pdf_builder.h"
#include "support/synth_support.h"
#include "syntax/buf.h"

namespace {

using qtest::synth_draw;
using qtest::SynthCase;

// Subtype codes, from the library's subtype table.
constexpr int64_t kText = quorvel::kSubText, kHighlight = quorvel::kSubHighlight,
                  kUnderline = quorvel::kSubUnderline, kSquiggly = quorvel::kSubSquiggly,
                  kStrikeOut = quorvel::kSubStrikeOut, kLink = quorvel::kSubLink,
                  kStamp = quorvel::kSubStamp, kInk = quorvel::kSubInk, kLine = quorvel::kSubLine,
                  kSquare = quorvel::kSubSquare, kCircle = quorvel::kSubCircle,
                  kPolygon = quorvel::kSubPolygon, kPolyLine = quorvel::kSubPolyLine,
                  kCaret = quorvel::kSubCaret, kFileAttachment = quorvel::kSubFileAttachment,
                  k3D = quorvel::kSub3D, kSignature = quorvel::kSubSignature;

// The q/Q pair keeps colour, line width and matrix changes from reaching whatever is drawn next on
// the page.
std::string wrapped(const std::string& body) { return "q\n" + body + "Q\n"; }

// The dictionary gets neither /Subtype nor /Rect from here: the subtype code and the rectangle
// travel beside it in the case. A row can therefore pair any entries with any subtype and box, and
// x, y, w, h are an origin and a size, not two corners.
SynthCase make(const std::string& entries, int64_t subtype, double x, double y, double w,
               double h) {
  SynthCase c;
  c.dict = "<</Type /Annot " + entries + ">>";
  c.subtype = subtype;
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  return c;
}

// One expected drawing. The body is compared as exact text, so number formats, blanks and line
// breaks in it count as much as the operators do.
struct Row {
  const char* name;
  std::string entries;
  int64_t subtype;
  double x, y, w, h;
  std::string body;  // expected lines inside q/Q; "" = nothing appended at all
};

// An empty body is compared with the empty string and not with an empty q/Q pair, so a drawing
// that opens the pair and then has nothing to show fails its row. Each row is drawn into a buffer
// of its own, and the trace names the row that failed.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string got = synth_draw(make(r.entries, r.subtype, r.x, r.y, r.w, r.h));
    EXPECT_EQ(got, r.body.empty() ? std::string() : wrapped(r.body));
  }
}

// A Square stroked in colour `rgb` with width lw: the path is the rectangle
// laid in by half the width, so that the stroke stays inside it.
std::string square(const char* rgb, const char* lw, const char* path) {
  // For the box 10 20 30 40 and width 2 the path is 11 21 28 38: the origin moves in by 1 and each
  // side loses 2. The caller works this out; nothing is computed here.
  return std::string(rgb) + " RG " + lw + " w\n" + path + " re S\n";
}

// Three decimals, as colours read from /C are written. The fallback black of the text markups is
// written "0.0 0.0 0.0" instead, so the two cannot be swapped in an expected text.
const char* kBlack = "0.000 0.000 0.000";

// /C is lenient here: four numbers give their first three, fewer than three give black. The last
// row shows the limit of the inset: half of width 6 would be 3, but the box is only 4 wide, so the
// path moves in by 2, leaving width 0 and height 10 - 4 = 6 instead of a negative side.
TEST(SynthColourAndWidth, SquareTakesCAndBorder) {
  check_rows({
      {"C and Border", "/C [1 0 0] /Border [0 0 2]", kSquare, 10, 20, 30, 40,
       square("1.000 0.000 0.000", "2.000000", "11.000000 21.000000 28.000000 38.000000")},
      {"neither: black, width 1", "", kSquare, 10, 20, 30, 40,
       square(kBlack, "1.000000", "10.500000 20.500000 29.000000 39.000000")},
      {"C with two numbers is black", "/C [1 1]", kSquare, 0, 0, 5, 5,
       square(kBlack, "1.000000", "0.500000 0.500000 4.000000 4.000000")},
      {"C with four numbers gives its first three", "/C [0.25 0.5 0.75 1]", kSquare, 0, 0, 5, 5,
       square("0.250 0.500 0.750", "1.000000", "0.500000 0.500000 4.000000 4.000000")},
      {"C by a reference to no object", "/C 12 0 R", kSquare, 0, 0, 5, 5,
       square(kBlack, "1.000000", "0.500000 0.500000 4.000000 4.000000")},
      {"width below 1 is 1", "/Border [0 0 0.5]", kSquare, 0, 0, 5, 5,
       square(kBlack, "1.000000", "0.500000 0.500000 4.000000 4.000000")},
      {"width is the integer part", "/Border [0 0 2.7]", kSquare, 0, 0, 5, 5,
       square(kBlack, "2.000000", "1.000000 1.000000 3.000000 3.000000")},
      {"a dash array after the width", "/Border [0 0 3 [2 1]]", kSquare, 0, 0, 5, 5,
       square(kBlack, "3.000000", "1.500000 1.500000 2.000000 2.000000")},
      {"Border with two numbers", "/Border [0 0]", kSquare, 0, 0, 5, 5,
       square(kBlack, "1.000000", "0.500000 0.500000 4.000000 4.000000")},
      {"a width wider than the box fills it", "/Border [0 0 6]", kSquare, 0, 0, 4, 10,
       square(kBlack, "6.000000", "2.000000 2.000000 0.000000 6.000000")},
  });
}

// The order of the two keys in the dictionary must not matter, hence the rows with /BS on either
// side of /Border. Only a numeric /W takes over; a style without one, or with a name in its place,
// leaves the decision to /Border. A fraction such as 0.25 is raised to 1 and is not taken as a
// zero width.
TEST(SynthColourAndWidth, BorderStyleWidthWinsOverBorder) {
  check_rows({
      {"BS W", "/BS << /W 3 /S /S >>", kSquare, 0, 0, 10, 10,
       square(kBlack, "3.000000", "1.500000 1.500000 7.000000 7.000000")},
      {"BS W before Border", "/BS << /W 2 >> /Border [0 0 5]", kSquare, 0, 0, 10, 10,
       square(kBlack, "2.000000", "1.000000 1.000000 8.000000 8.000000")},
      {"BS W after Border", "/Border [0 0 5] /BS << /W 2 >>", kSquare, 0, 0, 10, 10,
       square(kBlack, "2.000000", "1.000000 1.000000 8.000000 8.000000")},
      {"BS without W: Border", "/BS << /S /D /D [3] >> /Border [0 0 4]", kSquare, 0, 0, 10, 10,
       square(kBlack, "4.000000", "2.000000 2.000000 6.000000 6.000000")},
      {"BS W of a fraction is 1", "/BS << /W 0.25 >>", kSquare, 0, 0, 10, 10,
       square(kBlack, "1.000000", "0.500000 0.500000 9.000000 9.000000")},
      {"BS W that is no number: Border", "/BS << /W /Thick >> /Border [0 0 2]", kSquare, 0, 0, 10,
       10, square(kBlack, "2.000000", "1.000000 1.000000 8.000000 8.000000")},
  });
}

// Zero has to stay distinct from a fraction below 1, which is raised to 1. Without a stroke the
// shape vanishes altogether unless it has a fill: the Polygon with /IC keeps its path but ends in
// f, and sets neither a stroke colour nor a line width.
TEST(SynthColourAndWidth, BorderOfWidthZeroStrokesNothing) {
  check_rows({
      {"Square, Border 0", "/Border [0 0 0]", kSquare, 0, 0, 10, 10, ""},
      {"Square, BS W 0", "/BS << /W 0 >>", kSquare, 0, 0, 10, 10, ""},
      {"Square, BS W 0 wins over Border", "/Border [0 0 3] /BS << /W 0 >>", kSquare, 0, 0, 10, 10,
       ""},
      {"Square, BS W 2 wins over Border 0", "/Border [0 0 0] /BS << /W 2 >>", kSquare, 0, 0, 10, 10,
       square(kBlack, "2.000000", "1.000000 1.000000 8.000000 8.000000")},
      {"Circle", "/Border [0 0 0]", kCircle, 0, 0, 10, 10, ""},
      {"Line", "/Border [0 0 0] /L [0 0 10 10]", kLine, 0, 0, 10, 10, ""},
      {"Ink", "/BS << /W 0 >> /InkList [[0 0 10 10]]", kInk, 0, 0, 10, 10, ""},
      {"PolyLine", "/Border [0 0 0] /Vertices [0 0 10 10]", kPolyLine, 0, 0, 10, 10, ""},
      {"Polygon without IC", "/Border [0 0 0] /Vertices [0 0 10 0 10 10]", kPolygon, 0, 0, 10, 10,
       ""},
      {"Polygon with IC is filled only", "/Border [0 0 0] /IC [0 0 1] /Vertices [0 0 10 0 10 10]",
       kPolygon, 0, 0, 10, 10,
       "0.000 0.000 1.000 rg\n0.000000 0.000000 m\n10.000000 0.000000 l 10.000000 10.000000 l "
       "h f\n"},
      // A text markup's line and an icon are no border: they stay.
      {"Underline keeps its line", "/Border [0 0 0] /QuadPoints [10 30 50 30 10 20 50 20]",
       kUnderline, 0, 0, 1, 1,
       "0.0 0.0 0.0 RG 1.000000 w 10.000000 20.000000 m 50.000000 20.000000 l S\n"},
      {"FileAttachment keeps its icon", "/Border [0 0 0]", kFileAttachment, 0, 0, 10, 10,
       "0.30 0.30 0.30 RG 1.000000 w\n0.000000 0.000000 10.000000 10.000000 re S\n"
       "3.000000 10.000000 m 7.000000 5.000000 l S\n"},
  });
}

// /IC is stricter than /C: only three numbers make a fill, so the four-number row stays unfilled.
// The operator follows from what is present: B for fill and stroke, f for fill alone, S for stroke
// alone. The inset belongs to the stroke, so a filled square without a border covers the whole
// rectangle from 0 to 10.
TEST(SynthShapes, SquareAndCircleFilledWithIC) {
  // The ellipse of the box (0.5, 0.5, 5, 9): radii 2.5 and 4.5 about (3, 5).
  const std::string circle_path =
      "5.500000 5.000000 m\n"
      "5.500000 7.485350 4.380750 9.500000 3.000000 9.500000 c\n"
      "1.619250 9.500000 0.500000 7.485350 0.500000 5.000000 c\n"
      "0.500000 2.514650 1.619250 0.500000 3.000000 0.500000 c\n"
      "4.380750 0.500000 5.500000 2.514650 5.500000 5.000000 c ";
  check_rows({
      {"Square: filled and stroked", "/C [1 0 0] /IC [0 0 1]", kSquare, 0, 0, 10, 10,
       "0.000 0.000 1.000 rg\n1.000 0.000 0.000 RG 1.000000 w\n"
       "0.500000 0.500000 9.000000 9.000000 re B\n"},
      {"Square with Border 0: filled only, the whole rectangle", "/IC [0 1 0] /Border [0 0 0]",
       kSquare, 0, 0, 10, 10, "0.000 1.000 0.000 rg\n0.000000 0.000000 10.000000 10.000000 re f\n"},
      {"IC of four numbers is no RGB fill", "/IC [0 0 0 1]", kSquare, 0, 0, 10, 10,
       square(kBlack, "1.000000", "0.500000 0.500000 9.000000 9.000000")},
      {"IC of two numbers is no fill", "/IC [0 1]", kSquare, 0, 0, 10, 10,
       square(kBlack, "1.000000", "0.500000 0.500000 9.000000 9.000000")},
      {"Circle: filled and stroked", "/IC [0 0 1]", kCircle, 0, 0, 6, 10,
       "0.000 0.000 1.000 rg\n0.000 0.000 0.000 RG 1.000000 w\n" + circle_path + "B\n"},
  });
}

// The centre is (50, 25) with radii 49.5 and 24.5. Control points lie 0.5523 of a radius from the
// axis: 24.5 * 0.5523 = 13.53135 gives the 38.531350 of the first curve, and 49.5 * 0.5523 =
// 27.33885 gives its 77.338850.
TEST(SynthShapes, CircleIsFourCurvesFromTheRightmostPoint) {
  // Laid in by half the stroke: the ellipse of the box (0.5, 0.5, 99, 49).
  check_rows({{"circle", "", kCircle, 0, 0, 100, 50,
               "0.000 0.000 0.000 RG 1.000000 w\n"
               "99.500000 25.000000 m\n"
               "99.500000 38.531350 77.338850 49.500000 50.000000 49.500000 c\n"
               "22.661150 49.500000 0.500000 38.531350 0.500000 25.000000 c\n"
               "0.500000 11.468650 22.661150 0.500000 50.000000 0.500000 c\n"
               "77.338850 0.500000 99.500000 11.468650 99.500000 25.000000 c S\n"}});
}

// Width and height are judged separately, and a side out of range becomes 12. Width 25 turns into
// 12 while height 5 is kept; width 0 also turns into 12. Height 19.5 is kept but 20 is not, which
// pins the upper limit from both sides.
TEST(SynthShapes, CaretSizeLimits) {
  check_rows({
      {"width 25, height 5", "/C [0 0 1]", kCaret, 10, 20, 25, 5,
       "0.000 0.000 1.000 rg 10.000000 20.000000 m 22.000000 20.000000 l 10.000000 25.000000 l "
       "h f\n"},
      {"width 0, height 19.5", "", kCaret, 0, 0, 0, 19.5,
       "0.000 0.000 0.000 rg 0.000000 0.000000 m 12.000000 0.000000 l 0.000000 19.500000 l h f\n"},
      {"width 20, height 20", "", kCaret, 0, 0, 20, 20,
       "0.000 0.000 0.000 rg 0.000000 0.000000 m 12.000000 0.000000 l 0.000000 12.000000 l h f\n"},
  });
}

// A side out of range becomes 14, each on its own: width 10 survives beside a height of 30. The
// inner line runs from 0.3 of the width at the top edge to 0.7 of it at half height, so a 14 by 14
// icon at (100, 200) has it from (104.2, 214) to (109.8, 207).
TEST(SynthShapes, FileAttachmentSizeLimits) {
  check_rows({
      {"width 0: defaults", "", kFileAttachment, 100, 200, 0, 0,
       "0.30 0.30 0.30 RG 1.000000 w\n100.000000 200.000000 14.000000 14.000000 re S\n"
       "104.200000 214.000000 m 109.800000 207.000000 l S\n"},
      {"width 10 kept, height 30 too tall", "/Border [0 0 2]", kFileAttachment, 0, 0, 10, 30,
       "0.30 0.30 0.30 RG 2.000000 w\n0.000000 0.000000 10.000000 14.000000 re S\n"
       "3.000000 14.000000 m 7.000000 7.000000 l S\n"},
  });
}

// The box stands at the origin with sides of 1, so each expected coordinate can be read directly
// as a fraction of the box. That size is also the smallest one shown to draw; 0.5 in either
// direction leaves nothing.
TEST(SynthShapes, TextNoteIconAndItsSizeLimits) {
  const std::string icon =
      "0.95 0.85 0.10 rg 0.30 0.30 0.10 RG 1.000000 w\n"
      "0.000000 0.000000 1.000000 1.000000 re f\n"
      "0.75 0.65 0.05 rg\n"
      "1.000000 0.350000 m 0.650000 1.000000 l 1.000000 1.000000 l h f\n"
      "0.35 0.35 0.30 RG 1 w 0.120000 0.180000 m 0.880000 0.180000 l S\n"
      "0.35 0.35 0.30 RG 1 w 0.120000 0.340000 m 0.880000 0.340000 l S\n"
      "0.35 0.35 0.30 RG 1 w 0.120000 0.500000 m 0.880000 0.500000 l S\n";
  check_rows({
      {"1 by 1: all five lines", "", kText, 0, 0, 1, 1, icon},
      {"width 0.5: nothing", "", kText, 0, 0, 0.5, 10, ""},
      {"height 0.5: nothing", "", kText, 0, 0, 10, 0.5, ""},
  });
}

// /LE and /LL stand before /L on purpose: a lookup that matched only the start of a key would stop
// at one of them and miss the four numbers. Neither changes the drawing. Fewer than four numbers
// give no line at all, not a partial one.
TEST(SynthShapes, LineFromL) {
  check_rows({
      {"four numbers", "/C [0 1 0] /Border [0 0 3] /LE [/None /None] /LL 5 /L [1 2 3 4]", kLine, 0,
       0, 10, 10, "0.000 1.000 0.000 RG 3.000000 w 1.000000 2.000000 m 3.000000 4.000000 l S\n"},
      {"three numbers: nothing", "/L [1 2 3]", kLine, 0, 0, 10, 10, ""},
      {"no L: nothing", "/Rect [0 0 10 10]", kLine, 0, 0, 10, 10, ""},
  });
}

// Coordinates are used in pairs and an odd last number is dropped, so five numbers give a move and
// one line. One pair is enough to open the path, which is why three numbers still yield "m" and "h
// S", while a single number yields nothing. Only the Polygon closes its path with h and takes a
// fill.
TEST(SynthShapes, PolygonAndPolyLine) {
  check_rows({
      {"Polygon with five numbers: two pairs, stroked", "/Vertices [10 20 30 40 50]", kPolygon, 0,
       0, 60, 60,
       "0.000 0.000 0.000 RG 1.000000 w 10.000000 20.000000 m\n30.000000 40.000000 l h S\n"},
      {"Polygon with IC: filled with IC and stroked",
       "/C [1 0 0] /IC [0 0 1] /Vertices [0 0 10 0 10 10]", kPolygon, 0, 0, 10, 10,
       "0.000 0.000 1.000 rg\n1.000 0.000 0.000 RG 1.000000 w 0.000000 0.000000 m\n"
       "10.000000 0.000000 l 10.000000 10.000000 l h B\n"},
      {"IC of four numbers is no RGB fill", "/IC [0 0 0 1] /Vertices [0 0 10 0 10 10]", kPolygon, 0,
       0, 10, 10,
       "0.000 0.000 0.000 RG 1.000000 w 0.000000 0.000000 m\n"
       "10.000000 0.000000 l 10.000000 10.000000 l h S\n"},
      {"IC of one number is no RGB fill", "/IC [0.5] /Vertices [0 0 10 0]", kPolygon, 0, 0, 10, 10,
       "0.000 0.000 0.000 RG 1.000000 w 0.000000 0.000000 m\n10.000000 0.000000 l h S\n"},
      {"Polygon with three numbers: only the move", "/Vertices [1 2 3]", kPolygon, 0, 0, 5, 5,
       "0.000 0.000 0.000 RG 1.000000 w 1.000000 2.000000 m\nh S\n"},
      {"Polygon with one number: nothing", "/Vertices [1]", kPolygon, 0, 0, 5, 5, ""},
      {"PolyLine is stroked open, IC ignored", "/IC [0 0 1] /Vertices [10 20 30 40 50]", kPolyLine,
       0, 0, 60, 60,
       "0.000 0.000 0.000 RG 1.000000 w 10.000000 20.000000 m\n30.000000 40.000000 l S\n"},
      {"PolyLine without Vertices: nothing", "", kPolyLine, 0, 0, 60, 60, ""},
  });
}

// The numbers 0 to 299 serve as their own positions: with 256 kept, the last pair is 254 255 and
// 256 must not appear anywhere. Counting " l " alone would not show which numbers were dropped.
TEST(SynthShapes, VerticesCapAt256Numbers) {
  std::string v = "/Vertices [";
  for (int i = 0; i < 300; i++) v += std::to_string(i) + " ";
  v += "]";
  std::string got = synth_draw(make(v, kPolyLine, 0, 0, 10, 10));
  EXPECT_EQ(qtest::count_of(got, " l "), 127);  // 128 pairs: one move, 127 lines
  EXPECT_NE(got.find("254.000000 255.000000 l S\n"), std::string::npos);
  EXPECT_EQ(got.find("256.000000"), std::string::npos);
}

TEST(SynthShapes, VeryLargeNumbersAreWrittenWhole) {
  // Two numbers of 301 digits make a line beyond the 512-byte scratch line.
  std::string big = "1" + std::string(300, '0');
  // Each coordinate takes 301 digits plus ".000000", so the pair fills more than 600 characters.
  // The value is within the range of a double but not exactly representable, so its printed digits
  // are not a one and zeros; the checks therefore look at the start, the length and the tail.
  std::string got =
      synth_draw(make("/Vertices [" + big + " " + big + " 5 5]", kPolyLine, 0, 0, 10, 10));
  ASSERT_EQ(got.rfind("q\n0.000 0.000 0.000 RG 1.000000 w ", 0), 0u);
  size_t m = got.find(" m\n");
  // Must hold before substr(), which throws when given npos.
  ASSERT_NE(m, std::string::npos);
  EXPECT_GT(m, 512u);
  // The tail shows that nothing was lost behind the long line: the next point, the stroke operator
  // and the closing Q all follow.
  EXPECT_EQ(got.substr(m), " m\n5.000000 5.000000 l S\nQ\n");
}

TEST(SynthInk, EachStrokeIsItsOwnPolyline) {
  // Each stroke has its own move and its own S, while colour and width are set once in front. The
  // references 5 and 6 name no object in this case, so they give no stroke; ArraysHeldAsObjects
  // covers references that lead to an array.
  check_rows({
      {"two strokes", "/C [0 0 1] /InkList [[1 2 3 4 5 6] [7 8 9 10]]", kInk, 0, 0, 10, 10,
       "0.000 0.000 1.000 RG 1.000000 w\n"
       "1.000000 2.000000 m 3.000000 4.000000 l 5.000000 6.000000 l S\n"
       "7.000000 8.000000 m 9.000000 10.000000 l S\n"},
      {"a stroke of one number is skipped", "/InkList [[1] [2 3 4 5]]", kInk, 0, 0, 10, 10,
       "0.000 0.000 0.000 RG 1.000000 w\n2.000000 3.000000 m 4.000000 5.000000 l S\n"},
      {"odd count: last number ignored", "/InkList [[1 2 3]]", kInk, 0, 0, 10, 10,
       "0.000 0.000 0.000 RG 1.000000 w\n1.000000 2.000000 m S\n"},
      {"empty InkList: nothing", "/InkList []", kInk, 0, 0, 10, 10, ""},
      {"strokes by reference are not followed", "/InkList [5 0 R 6 0 R]", kInk, 0, 0, 10, 10, ""},
      {"only single numbers: nothing", "/InkList [[1] [2]]", kInk, 0, 0, 10, 10, ""},
      {"no InkList: nothing", "/Rect [0 0 10 10]", kInk, 0, 0, 10, 10, ""},
  });
}

TEST(SynthInk, AtMost512NumbersInAll) {
  // The cap counts numbers across all strokes. The first takes 300, which leaves 212 for the
  // second, and the third finds none left. Each stroke repeats one value of its own, so a stray 3
  // would betray a stroke past the cap.
  std::string ink = "/InkList [[";
  for (int i = 0; i < 300; i++) ink += "1 ";
  ink += "] [";
  for (int i = 0; i < 300; i++) ink += "2 ";
  ink += "] [3 3 3 3]]";
  std::string got = synth_draw(make(ink, kInk, 0, 0, 10, 10));
  EXPECT_EQ(qtest::count_of(got, " m "), 2);  // the third stroke is past the cap
  EXPECT_EQ(qtest::count_of(got, "S\n"), 2);
  // 150 pairs in the first stroke, 106 in the second: 149 + 105 line segments.
  EXPECT_EQ(qtest::count_of(got, " l "), 254);
  EXPECT_EQ(got.find("3.000000"), std::string::npos);
}

// QuadPoints in viewer order: top left, top right, bottom left, bottom right.
const std::string kQuad = "/QuadPoints [10 30 50 30 10 20 50 20]";
// The line joins the last two points of kQuad, the bottom edge.
const std::string kUnderlineLine =
    "0.0 0.0 0.0 RG 1.000000 w 10.000000 20.000000 m 50.000000 20.000000 l S\n";
// Each end lies halfway between top and bottom: (30 + 20) / 2 = 25.
const std::string kStrikeLine =
    "0.0 0.0 0.0 RG 1.000000 w 10.000000 25.000000 m 50.000000 25.000000 l S\n";
// The corners are visited as top left, top right, bottom right, bottom left. The last two swap
// places against kQuad; in the stored order the outline would cross itself. The gs operator comes
// before the fill, since a graphics state affects only what is painted after it.
const std::string kHighlightLines =
    "/GSa gs 0.4 1.0 1.0 rg\n10.000000 30.000000 m 50.000000 30.000000 l 50.000000 20.000000 l "
    "10.000000 20.000000 l h f\n";
// The 40 units of the bottom edge are cut into eight steps of 5, and the points swing 0.8 below
// and above y = 20 in turn, starting below.
const std::string kSquigglyLines =
    "0.0 0.0 0.0 RG 1.000000 w 10.000000 20.000000 m\n"
    "15.000000 19.200000 l 20.000000 20.800000 l 25.000000 19.200000 l 30.000000 20.800000 l "
    "35.000000 19.200000 l 40.000000 20.800000 l 45.000000 19.200000 l 50.000000 20.800000 l S\n";

// The rectangle is only 0 0 1 1, so a mark placed from it instead of from the quadrilateral would
// show at once in the coordinates.
TEST(SynthMarkup, OneQuadrilateralEach) {
  check_rows({
      {"Underline along the bottom edge", kQuad, kUnderline, 0, 0, 1, 1, kUnderlineLine},
      {"StrikeOut through the middle", kQuad, kStrikeOut, 0, 0, 1, 1, kStrikeLine},
      {"Highlight around the quadrilateral", kQuad, kHighlight, 0, 0, 1, 1, kHighlightLines},
      {"Squiggly along the bottom edge", kQuad, kSquiggly, 0, 0, 1, 1, kSquigglyLines},
  });
}

// Covers the ways of having no quadrilateral to use: no entry, two numbers, an empty array, and a
// reference that leads to no object. All must give the same text as the explicit points do, which
// is why the shared constants are expected here too.
TEST(SynthMarkup, WithoutQuadPointsTheRectangleIsTheQuadrilateral) {
  // The rectangle (10, 20, 40, 10) is the quadrilateral of kQuad.
  for (const char* entries : {"", "/QuadPoints [1 2]", "/QuadPoints []", "/QuadPoints 9 0 R"}) {
    SCOPED_TRACE(entries);
    check_rows({
        {"Underline", entries, kUnderline, 10, 20, 40, 10, kUnderlineLine},
        {"StrikeOut", entries, kStrikeOut, 10, 20, 40, 10, kStrikeLine},
        {"Highlight", entries, kHighlight, 10, 20, 40, 10, kHighlightLines},
        {"Squiggly", entries, kSquiggly, 10, 20, 40, 10, kSquigglyLines},
    });
  }
}

// Three or six numbers draw nothing, although the row has a rectangle that could stand in; that
// fallback is for the cases in the test above. From eight numbers on, complete groups of eight
// count: 16 give two marks, 12 give one and the remaining four are ignored.
TEST(SynthMarkup, CountsOfQuadPoints) {
  check_rows({
      {"three numbers: nothing", "/QuadPoints [1 2 3]", kUnderline, 10, 20, 40, 10, ""},
      {"an incomplete quadrilateral: nothing", "/QuadPoints [10 30 50 30 10 20]", kHighlight, 10,
       20, 40, 10, ""},
      {"two quadrilaterals: two marks", "/QuadPoints [10 30 50 30 10 20 50 20 0 10 20 10 0 0 20 0]",
       kUnderline, 0, 0, 1, 1,
       kUnderlineLine + "0.0 0.0 0.0 RG 1.000000 w 0.000000 0.000000 m 20.000000 0.000000 l S\n"},
      {"one and a half: one mark", "/QuadPoints [10 30 50 30 10 20 50 20 0 10 20 10]", kStrikeOut,
       0, 0, 1, 1, kStrikeLine},
  });
}

// Width 2 must reach the w operator, although the line keeps its place: a markup line is not moved
// in by half its width as a square is.
TEST(SynthMarkup, UsesTheBorderWidth) {
  check_rows({{"width 2", "/Border [0 0 2] " + kQuad, kUnderline, 0, 0, 1, 1,
               "0.0 0.0 0.0 RG 2.000000 w 10.000000 20.000000 m 50.000000 20.000000 l S\n"}});
}

// Edges are taken from the order of the points, not from the smallest or largest coordinates. A
// version that worked from a bounding box would underline along y = 0 instead of x = 20.
TEST(SynthMarkup, RotatedQuadrilateral) {
  // A quadrilateral turned by 90 degrees: its top edge runs upwards at
  // x = 30, its bottom edge at x = 20.
  check_rows({
      {"Underline", "/QuadPoints [30 0 30 40 20 0 20 40]", kUnderline, 0, 0, 1, 1,
       "0.0 0.0 0.0 RG 1.000000 w 20.000000 0.000000 m 20.000000 40.000000 l S\n"},
      {"Highlight stays simple", "/QuadPoints [30 0 30 40 20 0 20 40]", kHighlight, 0, 0, 1, 1,
       "/GSa gs 0.4 1.0 1.0 rg\n30.000000 0.000000 m 30.000000 40.000000 l 20.000000 40.000000 "
       "l 20.000000 0.000000 l h f\n"},
  });
}

// Markups take /C only with exactly three numbers, unlike the square, which uses the first three
// of four. Every other count falls back to the subtype's own colour: light cyan for Highlight,
// black for the line marks. Both colours differ from their fallbacks in format as well, with three
// decimals against one.
TEST(SynthMarkup, TheAnnotationsColourWhenItHasThreeNumbers) {
  const std::string hl_path =
      "10.000000 30.000000 m 50.000000 30.000000 l 50.000000 20.000000 l 10.000000 20.000000 l h "
      "f\n";
  check_rows({
      {"Highlight filled with C", "/C [1 1 0] " + kQuad, kHighlight, 0, 0, 1, 1,
       "/GSa gs 1.000 1.000 0.000 rg\n" + hl_path},
      {"Highlight with four numbers (CMYK): light cyan", "/C [0 0 1 0] " + kQuad, kHighlight, 0, 0,
       1, 1, kHighlightLines},
      {"Highlight with an empty C: light cyan", "/C [] " + kQuad, kHighlight, 0, 0, 1, 1,
       kHighlightLines},
      {"Underline in C", "/C [0 0 1] " + kQuad, kUnderline, 0, 0, 1, 1,
       "0.000 0.000 1.000 RG 1.000000 w 10.000000 20.000000 m 50.000000 20.000000 l S\n"},
      {"StrikeOut in C", "/C [1 0 0] " + kQuad, kStrikeOut, 0, 0, 1, 1,
       "1.000 0.000 0.000 RG 1.000000 w 10.000000 25.000000 m 50.000000 25.000000 l S\n"},
      {"Squiggly in C", "/C [0 0.5 0] " + kQuad, kSquiggly, 0, 0, 1, 1,
       "0.000 0.500 0.000 RG" + kSquigglyLines.substr(std::string("0.0 0.0 0.0 RG").size())},
      {"Underline with four numbers: black", "/C [0 0 1 0] " + kQuad, kUnderline, 0, 0, 1, 1,
       kUnderlineLine},
  });
}

// Called directly, the function adds no q/Q pair, so the expected text is the bare mark. The
// rectangle is all zero to make sure that the eight numbers place the line, and width 2 with blue
// shows that both arguments arrive in the output.
TEST(SynthMarkup, DrawQuadMarkWithAColour) {
  quorvel::buf out{};
  quorvel::draw_ctx ctx{&out};
  const double q[8] = {10, 30, 50, 30, 10, 20, 50, 20};
  const double blue[3] = {0, 0, 1};
  quorvel::draw_quad_mark(&ctx, q, 8, kUnderline, {0, 0, 0, 0}, 2, blue);
  // Stops the test before a string is built from a null pointer.
  ASSERT_NE(out.data, nullptr);
  EXPECT_EQ(std::string(out.data, out.len),
            "0.000 0.000 1.000 RG 2.000000 w 10.000000 20.000000 m 50.000000 20.000000 l S\n");
  quorvel::buf_free(&out);
}

// Entries whose arrays (or the border style) stand in objects of their own:
// one reference is followed, in the file or in an object stream.
TEST(SynthReferences, ArraysHeldAsObjects) {
  // Like Row, but with the other objects of the file; the box is the same for all rows and is
  // given in the loop.
  struct RefRow {
    const char* name;
    std::string entries;
    int64_t subtype;
    std::vector<std::pair<int64_t, std::string>> objects;
    std::string body;
  };
  // Each row holds a value already drawn directly in an earlier test or a close relative of it,
  // now behind object 12. For /InkList a reference may stand for the whole list or for single
  // strokes, mixed with direct ones, and the strokes keep their order. "L naming a reference" sets
  // the limit: 12 leads to another reference, and the second step is not taken.
  const std::vector<RefRow> rows = {
      {"C",
       "/C 12 0 R",
       kSquare,
       {{12, "[0 1 0]"}},
       square("0.000 1.000 0.000", "1.000000", "0.500000 0.500000 9.000000 9.000000")},
      {"Border",
       "/Border 12 0 R",
       kSquare,
       {{12, "[0 0 3]"}},
       square(kBlack, "3.000000", "1.500000 1.500000 7.000000 7.000000")},
      {"BS",
       "/BS 12 0 R",
       kSquare,
       {{12, "<< /Type /Border /W 2 >>"}},
       square(kBlack, "2.000000", "1.000000 1.000000 8.000000 8.000000")},
      {"IC",
       "/IC 12 0 R",
       kSquare,
       {{12, "[0 0 1]"}},
       "0.000 0.000 1.000 rg\n0.000 0.000 0.000 RG 1.000000 w\n"
       "0.500000 0.500000 9.000000 9.000000 re B\n"},
      {"QuadPoints",
       "/QuadPoints 12 0 R",
       kUnderline,
       {{12, "[10 30 50 30 10 20 50 20]"}},
       kUnderlineLine},
      {"Vertices",
       "/Vertices 12 0 R",
       kPolyLine,
       {{12, "[1 2 3 4]"}},
       "0.000 0.000 0.000 RG 1.000000 w 1.000000 2.000000 m\n3.000000 4.000000 l S\n"},
      {"L",
       "/L 12 0 R",
       kLine,
       {{12, "[1 2 3 4]"}},
       "0.000 0.000 0.000 RG 1.000000 w 1.000000 2.000000 m 3.000000 4.000000 l S\n"},
      {"InkList",
       "/InkList 12 0 R",
       kInk,
       {{12, "[[1 2 3 4] [5 6 7 8]]"}},
       "0.000 0.000 0.000 RG 1.000000 w\n1.000000 2.000000 m 3.000000 4.000000 l S\n"
       "5.000000 6.000000 m 7.000000 8.000000 l S\n"},
      {"InkList strokes",
       "/InkList [12 0 R [5 6 7 8] 13 0 R]",
       kInk,
       {{12, "[1 2 3 4]"}, {13, "[9 10 11 12]"}},
       "0.000 0.000 0.000 RG 1.000000 w\n1.000000 2.000000 m 3.000000 4.000000 l S\n"
       "5.000000 6.000000 m 7.000000 8.000000 l S\n9.000000 10.000000 m 11.000000 12.000000 l S\n"},
      // What a reference names must be an array: else the entry is as absent.
      {"C naming a number",
       "/C 12 0 R",
       kSquare,
       {{12, "1"}},
       square(kBlack, "1.000000", "0.500000 0.500000 9.000000 9.000000")},
      {"L naming a reference", "/L 12 0 R", kLine, {{12, "13 0 R"}, {13, "[1 2 3 4]"}}, ""},
      {"a stroke naming a dictionary", "/InkList [12 0 R]", kInk, {{12, "<< /A [1 2 3 4] >>"}}, ""},
  };
  // Every row runs twice with the same expected text: once with the objects written behind the
  // annotation in the file bytes, once with each as an object-stream text that has no file
  // position.
  for (bool members : {false, true}) {
    for (const RefRow& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (members ? " (object stream)" : ""));
      SynthCase c = make(r.entries, r.subtype, 0, 0, 10, 10);
      c.objects = r.objects;
      c.objects_are_members = members;
      EXPECT_EQ(synth_draw(c), r.body.empty() ? std::string() : wrapped(r.body));
    }
  }
}

// The entries are the annotation's own: the same keys in a nested
// dictionary (the widget characteristics /MK, the border style, an action)
// do not answer for it.
TEST(SynthReferences, KeysOfNestedDictionariesAreNotTheAnnotations) {
  // Each nested value would visibly change the drawing if it were picked up: red for black, width
  // 5 for 1, width 4 for 2. In the /MK and /C row the nested key comes first, so taking the first
  // match would give red instead of blue. A nested /QuadPoints leaves the annotation without one,
  // and the rectangle is underlined.
  check_rows({
      {"C inside MK", "/MK << /C [1 0 0] /BG [0 1 0] >>", kSquare, 0, 0, 10, 10,
       square(kBlack, "1.000000", "0.500000 0.500000 9.000000 9.000000")},
      {"IC and Border nested", "/X << /IC [0 0 1] /Border [0 0 5] >>", kSquare, 0, 0, 10, 10,
       square(kBlack, "1.000000", "0.500000 0.500000 9.000000 9.000000")},
      {"W outside BS", "/BS << /S /D >> /A << /W 4 >> /Border [0 0 2]", kSquare, 0, 0, 10, 10,
       square(kBlack, "2.000000", "1.000000 1.000000 8.000000 8.000000")},
      {"nested C before the own one", "/MK << /C [1 0 0] >> /C [0 0 1] " + kQuad, kHighlight, 0, 0,
       1, 1,
       "/GSa gs 0.000 0.000 1.000 rg\n10.000000 30.000000 m 50.000000 30.000000 l 50.000000 "
       "20.000000 l 10.000000 20.000000 l h f\n"},
      {"QuadPoints nested", "/RD << /QuadPoints [1 2 3 4 5 6 7 8] >>", kUnderline, 10, 20, 40, 10,
       kUnderlineLine},
      {"L nested", "/A << /L [1 2 3 4] >>", kLine, 0, 0, 10, 10, ""},
  });
}

// A NoRotate annotation on a turned page is turned back about the upper-left
// corner (10, 40) of its rectangle (10, 20, 30, 20) inside its q/Q pair.
TEST(SynthNoRotate, TurnedBackAboutTheUpperLeftCorner) {
  // The shape itself is the same in all rows; only the matrix line in front of it varies.
  const std::string body = square(kBlack, "1.000000", "10.500000 20.500000 29.000000 19.000000");
  struct TurnRow {
    int32_t rotate;
    bool flag;
    std::string cm;  // "" for none
  };
  // Every matrix must leave the corner (10, 40) where it is. For 90 the point maps to x = -40 + 50
  // = 10 and y = 10 + 30 = 40; for 180 to -10 + 20 and -40 + 80; for 270 to 40 - 30 and -10 + 50.
  // An unturned page, or a missing flag, must leave out the cm line altogether, not write an
  // identity matrix.
  const std::vector<TurnRow> rows = {
      {90, true, "0.000000 1.000000 -1.000000 0.000000 50.000000 30.000000 cm\n"},
      {180, true, "-1.000000 0.000000 0.000000 -1.000000 20.000000 80.000000 cm\n"},
      {270, true, "0.000000 -1.000000 1.000000 0.000000 -30.000000 50.000000 cm\n"},
      {0, true, ""},
      {90, false, ""},
  };
  for (const TurnRow& r : rows) {
    SCOPED_TRACE(r.rotate);
    SynthCase c = make("", kSquare, 10, 20, 30, 20);
    c.no_rotate = r.flag;
    c.page_rotate = r.rotate;
    EXPECT_EQ(synth_draw(c), wrapped(r.cm + body));
  }
  // Nothing drawn: no trace of the turn either.
  SynthCase none = make("/Border [0 0 0]", kSquare, 10, 20, 30, 20);
  // With flag and rotation both set, a matrix would be due if anything were drawn.
  none.no_rotate = true;
  none.page_rotate = 90;
  EXPECT_EQ(synth_draw(none), "");
}

// Three calls append to one buffer, so the expected text also fixes their order. The second passes
// no points and a count of 0, which makes the rectangle the quadrilateral. The third has valid
// points but a code that is no markup, and must add nothing. Without a colour argument the marks
// use their fallback black.
TEST(SynthMarkup, DrawQuadMarkDirectly) {
  quorvel::buf out{};
  quorvel::draw_ctx ctx{&out};
  const double q[8] = {10, 30, 50, 30, 10, 20, 50, 20};
  quorvel::draw_quad_mark(&ctx, q, 8, kUnderline, {0, 0, 0, 0}, 1);
  quorvel::draw_quad_mark(&ctx, nullptr, 0, kStrikeOut, {10, 20, 40, 10}, 1);
  quorvel::draw_quad_mark(&ctx, q, 8, kSquare, {0, 0, 0, 0}, 1);  // not a markup code
  ASSERT_NE(out.data, nullptr);
  EXPECT_EQ(std::string(out.data, out.len), kUnderlineLine + kStrikeLine);
  quorvel::buf_free(&out);
}

// The dictionary holds entries that other subtypes would draw from, so only the code can be the
// reason for drawing nothing. The earlier content must come back byte for byte, without even an
// empty q/Q pair behind it.
TEST(SynthDispatch, SubtypesWithoutADrawingLeaveNoTrace) {
  for (int64_t code : {int64_t{0}, kLink, kStamp, k3D, kSignature, int64_t{99}}) {
    SCOPED_TRACE(code);
    SynthCase c =
        make("/C [1 0 0] /QuadPoints [1 2 3 4 5 6 7 8] /Vertices [1 2 3 4]", code, 0, 0, 10, 10);
    c.before = "0 0 m\n";
    EXPECT_EQ(synth_draw(c), "0 0 m\n");
  }
}

// The pair opens after the content already in the buffer, so that content is neither enclosed nor
// affected by the new graphics state.
TEST(SynthDispatch, EachDrawingIsWrappedAndLeavesEarlierContentAlone) {
  SynthCase c = make(kQuad, kHighlight, 0, 0, 1, 1);
  c.before = "/Fl9 Do\n";
  EXPECT_EQ(synth_draw(c), "/Fl9 Do\nq\n" + kHighlightLines + "Q\n");
}

// Same entries and box as the first row of SquareTakesCAndBorder, so the same text is expected
// when the dictionary is read from a member text instead of from file positions.
TEST(SynthDispatch, MemberOfAnObjectStream) {
  SynthCase c = make("/C [1 0 0] /Border [0 0 2]", kSquare, 10, 20, 30, 40);
  c.member = true;
  EXPECT_EQ(synth_draw(c), wrapped(square("1.000 0.000 0.000", "2.000000",
                                          "11.000000 21.000000 28.000000 38.000000")));
}

// Hidden is tested first with a square that would otherwise draw. The second half builds the
// pieces by hand, because synth_draw() puts a dictionary position on every annotation it places in
// the file.
TEST(SynthDispatch, NoDictionaryOrHiddenDrawsNothing) {
  SynthCase hidden = make("", kSquare, 10, 20, 30, 40);
  hidden.hidden = true;
  EXPECT_EQ(synth_draw(hidden), "");

  // An entry without a dictionary span.
  std::string bytes = "7 0 obj\n42\nendobj\n";
  quorvel::doc d{};
  d.data = bytes.data();
  d.size = static_cast<int64_t>(bytes.size());
  quorvel::obj_entry e{};
  e.set_num(7);
  e.set_header(0);
  // "7 0 obj" and its line end take 8 bytes, "42" and its line end 3 more, so "endobj" starts at
  // 11.
  e.set_endobj(11);
  quorvel::plan_item it{};
  it.annot_obj = 7;
  it.subtype = kSquare;
  // A valid rectangle and a width of 1 leave the absent dictionary as the only reason not to draw.
  it.rect_ok = 1;
  it.ap_obj = -1;
  quorvel::item_geometry g{};
  g.rect = quorvel::xywh{0, 0, 10, 10};
  g.line_width = 1;
  quorvel::buf out{};
  quorvel::draw_ctx ctx{&out};
  // First an entry whose object is a plain number, then no entry at all; the buffer must stay
  // empty after both.
  quorvel::draw_synth_item(&ctx, d, it, g, &e);
  quorvel::draw_synth_item(&ctx, d, it, g, nullptr);
  EXPECT_EQ(out.len, 0u);
  quorvel::buf_free(&out);
}

TEST(SynthDispatch, KeysAreReadWithinTheAnnotationOnly) {
  // The object after the annotation holds keys that must not be picked up.
  SynthCase c = make("", kSquare, 1, 2, 3, 4);
  // synth_draw() adds the closing "endobj" itself, which here ends object 8. The annotation ends
  // at the first "endobj" found. Were the search for keys to run past it, the square would turn
  // white with a width of 9.
  c.dict += "\nendobj\n8 0 obj\n<</C [1 1 1] /Border [0 0 9]>>";
  EXPECT_EQ(synth_draw(c),
            wrapped(square(kBlack, "1.000000", "1.500000 2.500000 2.000000 3.000000")));
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole files: a page holding one annotation of each kind without appearance
// streams, flattened, rendered and checked pixel by pixel.
// ---------------------------------------------------------------------------

namespace {

// Corners in user space with y upwards, unlike SynthCase, which takes an origin and a size.
struct Box {
  const char* name;
  double x1, y1, x2, y2;
  bool inked;  // the drawing leaves ink inside
};

// An 8-bit grey image read from a binary PGM file.
struct Grey {
  int w = 0, h = 0;
  std::string px;
  // Rows run from the top of the page down, so y here is an image row. There is no range check:
  // callers keep x below w and y below h. The cast keeps levels above 127 from turning negative
  // where char is signed.
  int at(int x, int y) const { return static_cast<unsigned char>(px[size_t(y) * w + x]); }
};

bool read_pgm(const std::string& bytes, Grey* g) {
  int maxv = 0, off = 0;
  // %n stores the characters read but does not add to the result, so three conversions mean
  // success. A maximum of 255 is required because it means one byte per pixel. For "P5", "612 792"
  // and "255" on lines of their own, off becomes 14 and the pixels start at 15.
  if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &g->w, &g->h, &maxv, &off) != 3 || maxv != 255)
    return false;
  off++;  // the single whitespace after the header
  // A file cut short is refused here, so that at() can rely on w * h bytes.
  if (bytes.size() < size_t(off) + size_t(g->w) * g->h) return false;
  g->px = bytes.substr(off, size_t(g->w) * g->h);
  return true;
}

TEST(SynthRender, EachDrawingStaysInsideItsRectangle) {
  // Without the external programs the test is reported as skipped, not as passed.
  if (!qtest::have_program("pdftoppm") || !qtest::have_program("qpdf"))
    GTEST_SKIP() << "pdftoppm and qpdf are needed";

  // Neighbouring boxes are at least 15 units apart even after both are widened by the tolerance,
  // so a pixel of ink counts for one box at most. The second Highlight stands directly before the
  // Widget: a graphics state left over from it would show in the Widget's black area.
  const std::vector<Box> boxes = {
      {"Text", 20, 700, 60, 740, true},        {"Highlight", 80, 700, 160, 740, true},
      {"Underline", 180, 700, 260, 740, true}, {"Squiggly", 280, 700, 360, 740, true},
      {"StrikeOut", 380, 700, 460, 740, true}, {"FreeText", 20, 600, 160, 660, true},
      {"Link", 180, 600, 260, 660, false},     {"Stamp", 280, 600, 360, 660, false},
      {"Ink", 380, 600, 460, 660, true},       {"Line", 20, 500, 100, 560, true},
      {"Square", 120, 500, 200, 560, true},    {"Circle", 220, 500, 300, 560, true},
      {"Polygon", 320, 500, 400, 560, true},   {"PolyLine", 420, 500, 500, 560, true},
      {"Caret", 20, 400, 35, 415, true},       {"FileAttachment", 120, 400, 140, 420, true},
      {"Highlight", 300, 300, 400, 340, true}, {"Widget", 420, 300, 500, 340, true},
  };
  auto quad = [](const Box& b) {
    char q[160];
    // The corners are moved in by 5 and written in viewer order. The first Highlight, 80 700 160
    // 740, gets 85 735 155 735 85 705 155 705.
    std::snprintf(q, sizeof q, " /QuadPoints [%g %g %g %g %g %g %g %g]", b.x1 + 5, b.y2 - 5,
                  b.x2 - 5, b.y2 - 5, b.x1 + 5, b.y1 + 5, b.x2 - 5, b.y1 + 5);
    return std::string(q);
  };
  std::vector<std::pair<int64_t, std::string>> objs;
  std::string annots;
  // The 18 boxes take the numbers 10 to 27, clear of the page objects 1 to 3 and of the form 40.
  int64_t num = 10;
  for (const Box& b : boxes) {
    char rect[96];
    std::snprintf(rect, sizeof rect, "/Rect [%g %g %g %g]", b.x1, b.y1, b.x2, b.y2);
    std::string name = b.name, extra;
    if (name == "Highlight" || name == "Underline" || name == "Squiggly" || name == "StrikeOut")
      extra = quad(b);
    if (name == "FreeText") extra = " /DA (/Helv 12 Tf 0 g) /Contents (Hello world, twice over)";
    if (name == "Ink") extra = " /InkList [[390 610 450 650] [390 650 450 610]] /C [0 0 1]";
    if (name == "Line") extra = " /L [30 510 90 550] /Border [0 0 2]";
    if (name == "Polygon") extra = " /Vertices [330 510 390 510 360 550] /IC [1 0 0]";
    if (name == "PolyLine") extra = " /Vertices [430 510 490 510 460 550]";
    // The one annotation with an appearance stream; its form has a box of 80 by 40, the size of
    // this rectangle, so it is placed without scaling.
    if (name == "Widget") extra = " /FT /Tx /T (f) /AP << /N 40 0 R >>";
    objs.push_back({num, "<< /Type /Annot /Subtype /" + name + " " + rect + extra + " >>"});
    // The order of this array is the order of the boxes, which the Highlight and Widget pair at
    // the end depends on.
    annots += std::to_string(num) + " 0 R ";
    num++;
  }
  qtest::OnePage page;
  page.page_extra = " /Annots [" + annots + "]";
  qtest::PdfBuilder pb = qtest::one_page_builder(page);
  for (const auto& o : objs) pb.obj(o.first, o.second);
  pb.stream(40, "/Type /XObject /Subtype /Form /BBox [0 0 80 40]", "0 g 0 0 80 40 re f\n");
  std::string in = qtest::write_temp(pb.build("/Root 1 0 R"), "synth_in.pdf");
  std::string out = qtest::temp_dir() + "/synth_out.pdf";
  // All later checks read the output file, so a failed run ends the test here and shows the
  // library's own message.
  ASSERT_EQ(quorvel_all(in.c_str(), out.c_str()), 0) << quorvel_last_error();

  std::string log;
  // A complaint from qpdf is recorded but the test goes on, since the page may still render and
  // the pixel checks then tell more. A failed rendering does end it, as there is no image to look
  // at.
  EXPECT_EQ(qtest::run_command("qpdf --check '" + out + "'", &log), 0) << log;
  std::string base = qtest::temp_dir() + "/synth_page";
  // At 72 dots per inch one pixel is one unit of user space, so the 612 by 792 page gives an image
  // of just that size and boxes compare with pixels directly.
  ASSERT_EQ(qtest::run_command("pdftoppm -r 72 -gray '" + out + "' '" + base + "'", &log), 0)
      << log;
  std::string pgm = qtest::read_file(base + "-1.pgm");
  Grey g;
  ASSERT_TRUE(read_pgm(pgm, &g));
  ASSERT_EQ(g.w, 612);
  ASSERT_EQ(g.h, 792);

  // Pixel (px, py) covers user space x in [px, px + 1), y in [792 - py - 1, 792 - py).
  const int tol = 2;  // half a stroke width and anti-aliasing
  auto inside = [&](const Box& b, int px, int py, int t) {
    // The whole pixel must lie in the box grown by t. For the Square, 120 500 200 560, and t = 2
    // that allows columns 118 to 201 and rows 230 to 293.
    return px >= b.x1 - t && px + 1 <= b.x2 + t && 791 - py >= b.y1 - t && 792 - py <= b.y2 + t;
  };
  std::vector<int> ink(boxes.size(), 0);
  int stray = 0;
  for (int py = 0; py < g.h; py++)
    for (int px = 0; px < g.w; px++) {
      // Levels of 250 and above pass for blank paper. The limit has to stay above the level of the
      // Highlight, or its pixels would not be counted as ink.
      if (g.at(px, py) >= 250) continue;
      bool in_some = false;
      for (size_t i = 0; i < boxes.size(); i++)
        if (inside(boxes[i], px, py, tol)) {
          in_some = true;
          ink[i]++;
        }
      // Ink that belongs to no box is only counted, so the failure shows how much there is in one
      // number.
      if (!in_some) stray++;
    }
  EXPECT_EQ(stray, 0) << "ink outside every annotation rectangle";
  for (size_t i = 0; i < boxes.size(); i++) {
    SCOPED_TRACE(boxes[i].name);
    if (boxes[i].inked)
      EXPECT_GT(ink[i], 0);
    else
      EXPECT_EQ(ink[i], 0);
  }
  // The field drawn after the Highlight is opaque black, not 0.4 opaque.
  EXPECT_LT(g.at(460, 792 - 320), 30);
  // The Highlight itself is translucent.
  int hl = g.at(350, 792 - 320);
  // The sample is the middle of the second Highlight, (350, 320), in image row 472. It must be
  // dark enough to count as ink, below 250, yet stay lighter than 200.
  EXPECT_GT(hl, 200);
  EXPECT_LT(hl, 250);
}

}  // namespace
