// What a flattened file looks like, judged by a renderer (pdftoppm).
//
// 1. Documents whose fields and annotations all have appearance streams must
//    look the same before flattening (the renderer draws the annotations
//    itself) and after (the appearances are part of the page content), in
//    every mode, up to anti-aliasing noise.
// 2. Annotations without appearance streams get drawings made from their
//    geometry: each must leave ink inside its own rectangle and nowhere else,
//    and no drawing may change how later drawings look.
//
// The tests skip when pdftoppm is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"
#include "support/whole_run_support.h"

namespace {

using qtest::PdfBuilder;
using qtest::Raster;

// Renders at 100 dpi: a 300-point page is 417 pixels square, enough for a
// misplaced or missing appearance to change thousands of pixels.
constexpr int kDpi = 100;
// A pixel counts as different when its grey level moves by more than a
// quarter of the range: only a real change of coverage does that, not the
// rounding of an anti-aliased edge.
constexpr int kLevels = 64;
// At most 0.02% of a page's pixels (35 at 100 dpi on a 300-point page) may
// differ that much. Both renderings draw the same shapes through the same
// rasteriser; only the matrices are composed differently (the renderer fits
// the annotation itself, the output prints the fit with six decimals), and
// with poppler 22.12 the pages come out identical, pixel for pixel. The
// margin absorbs edge noise of other renderer versions while staying far
// below what a fault changes: moving one appearance of the fixture by half a
// point changes about 140 such pixels, fitting the turned box without its
// matrix about 6600.
constexpr double kMaxShare = 0.0002;

bool have_renderer() { return qtest::have_program("pdftoppm"); }

// Flattens the file `in` with one of the three exports into a new file next
// to it, which must pass qpdf --check; returns its path, or "" with a test
// failure.
std::string flatten_file(const std::string& in, int mode) {
  std::string out = in + ".mode" + std::to_string(mode) + ".pdf";
  int r = mode == 1   ? quorvel_forms(in.c_str(), out.c_str())
          : mode == 2 ? quorvel_annotations(in.c_str(), out.c_str())
                      : quorvel_all(in.c_str(), out.c_str());
  EXPECT_EQ(r, 0) << "mode " << mode << ": " << quorvel_last_error();
  if (r != 0) return "";
  EXPECT_EQ(qtest::qpdf_problems(out), "") << "mode " << mode;
  return out;
}

// ---------------------------------------------------------------------------
// 1. Appearance streams: before and after must match.
// ---------------------------------------------------------------------------

// The appearance streams the fixture's annotations use.
void add_appearances(PdfBuilder& b) {
  // Checkbox: on state (frame and tick), off state (frame only).
  b.stream(50, " /Type /XObject /Subtype /Form /BBox [0 0 40 40]",
           "0 G 2 w 1 1 38 38 re S 0 g 8 8 m 18 4 l 34 32 l 30 36 l 18 14 l 12 20 l h f");
  b.stream(51, " /Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 G 2 w 1 1 38 38 re S");
  // Text field: background and a line of Helvetica; compressed.
  b.stream(52,
           " /Type /XObject /Subtype /Form /BBox [0 0 120 24]"
           " /Resources << /Font << /Helv 14 0 R >> >>",
           "0.9 g 0 0 120 24 re f /Tx BMC q BT /Helv 14 Tf 0 g 3 6 Td (Quorvel 42) Tj ET Q EMC",
           true);
  // A box 60 x 20 turned a quarter to the left by its own matrix: upright it
  // is 20 wide and 60 tall. The black square marks the start of the box.
  b.stream(53, " /Type /XObject /Subtype /Form /BBox [0 0 60 20] /Matrix [0 1 -1 0 20 0]",
           "0 g 0 0 20 20 re f 0.5 g 20 0 40 20 re f 0 g 45 5 10 10 re f");
  // A box that does not start at the origin; the strip at x 0..10 lies
  // outside it and must be clipped away.
  b.stream(54, " /Type /XObject /Subtype /Form /BBox [10 10 110 60]",
           "0 g 10 10 30 50 re f 0.6 g 40 10 70 25 re f 0 g 0 0 10 200 re f");
  b.stream(55, " /Type /XObject /Subtype /Form /BBox [0 0 100 120]",
           "1 0 0 RG 0 0 1 rg 6 w 3 3 94 114 re B");
  b.stream(56, " /Subtype /Form /BBox [0 0 100 80]",
           "0.2 g 50 0 m 77.6 0 100 17.9 100 40 c 100 62.1 77.6 80 50 80 c "
           "22.4 80 0 62.1 0 40 c 0 17.9 22.4 0 50 0 c f");
  b.stream(57, " /Type /XObject /Subtype /Form /BBox [0 0 200 120]",
           "0 0 1 RG 4 w 1 J 10 10 m 60 110 l 110 10 l 190 100 l S", true);
}

// Four pages of 300 x 300 points:
//  1. checkbox on and off, a text field, a widget whose appearance has a
//     rotating /Matrix, a widget whose BBox does not start at 0, a Square
//     annotation with an appearance;
//  2. content that leaves a scaling `cm` (and colours) in effect, a text
//     field and a Circle annotation;
//  3. no /Resources of its own: inherited inline from the page tree root,
//     and used by its content (/Sq);
//  4. no /Resources of its own: inherited through a reference from an
//     intermediate /Pages node.
std::string appearance_fixture() {
  PdfBuilder b;
  const std::string cb_ap = " /AP << /N << /Yes 50 0 R /Off 51 0 R >> >>";
  b.obj(1,
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 21 0 R 22 0 R 23 0 R "
        "24 0 R 26 0 R 28 0 R 30 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 14 0 R >> "
        ">> >> >>")
      .obj(2,
           "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 "
           "/MediaBox [0 0 300 300] /Resources << /XObject << /Sq 8 0 R >> >> >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /Resources << /ProcSet [/PDF] >> /Contents 10 0 R "
           "/Annots [20 0 R 21 0 R 22 0 R 23 0 R 24 0 R 25 0 R] >>")
      .obj(4,
           "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 11 0 R "
           "/Annots [26 0 R 27 0 R] >>")
      .obj(5, "<< /Type /Page /Parent 2 0 R /Contents 12 0 R /Annots [28 0 R 29 0 R] >>")
      .obj(6, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 /Resources 9 0 R >>")
      .obj(7, "<< /Type /Page /Parent 6 0 R /Contents 13 0 R /Annots [30 0 R 31 0 R] >>")
      .stream(8, " /Type /XObject /Subtype /Form /BBox [0 0 50 50]",
              "0 g 0 0 50 50 re f 1 g 10 10 30 30 re f")
      .obj(9, "<< /XObject << /Sq 8 0 R >> >>")
      .stream(10, "", "0.85 g 0 0 300 15 re f")
      .stream(11, "", "2 0 0 2 0 0 cm 0 0 1 rg 5 5 20 20 re f 0.3 g 0.5 0 0 RG 3 w", true)
      .stream(12, "", "q 1 0 0 1 20 20 cm /Sq Do Q")
      .stream(13, "", "q 1 0 0 1 220 220 cm /Sq Do Q")
      .obj(14, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
      .obj(20,
           "<< /Type /Annot /Subtype /Widget /FT /Btn /T (on) /V /Yes /AS /Yes /F 4 "
           "/Rect [20 230 60 270]" +
               cb_ap + " >>")
      .obj(21,
           "<< /Type /Annot /Subtype /Widget /FT /Btn /T (off) /V /Off /AS /Off /F 4 "
           "/Rect [80 230 110 260]" +
               cb_ap + " >>")
      .obj(22,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Quorvel 42) "
           "/DA (/Helv 14 Tf 0 g) /F 4 /Rect [130 240 280 270] /AP << /N 52 0 R >> >>")
      .obj(23,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (turned) /F 4 "
           "/Rect [20 100 50 190] /AP << /N 53 0 R >> >>")
      .obj(24,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (offset) /F 4 "
           "/Rect [80 120 160 160] /AP << /N 54 0 R >> >>")
      .obj(25,
           "<< /Type /Annot /Subtype /Square /F 4 /Rect [180 40 280 160] /C [1 0 0] "
           "/AP << /N 55 0 R >> >>")
      .obj(26,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (scaled) /F 4 "
           "/Rect [100 200 250 240] /AP << /N 52 0 R >> >>")
      .obj(27,
           "<< /Type /Annot /Subtype /Circle /F 4 /Rect [60 60 160 140] "
           "/AP << /N 56 0 R >> >>")
      .obj(28,
           "<< /Type /Annot /Subtype /Widget /FT /Btn /T (on3) /V /Yes /AS /Yes /F 4 "
           "/Rect [150 150 200 200]" +
               cb_ap + " >>")
      .obj(29,
           "<< /Type /Annot /Subtype /Square /F 4 /Rect [200 30 280 100] "
           "/AP << /N 55 0 R >> >>")
      .obj(30,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (offset4) /F 4 "
           "/Rect [30 200 130 250] /AP << /N 54 0 R >> >>")
      .obj(31,
           "<< /Type /Annot /Subtype /Ink /F 4 /Rect [50 30 250 150] "
           "/InkList [[60 40 110 140 160 40 240 130]] /AP << /N 57 0 R >> >>");
  add_appearances(b);
  return b.build("/Root 1 0 R");
}

TEST(Render, AppearanceStreamsLookTheSameAfterFlattening) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  std::string in = qtest::write_temp(appearance_fixture(), "appearances.pdf");
  ASSERT_EQ(qtest::qpdf_problems(in), "") << "the fixture itself must be sound";
  const int pages = 4;
  std::vector<Raster> before(pages);
  for (int p = 1; p <= pages; p++) {
    ASSERT_TRUE(qtest::render_page(in, p, kDpi, &before[p - 1])) << "page " << p;
    // The annotations must matter: without them the page looks clearly
    // different, by far more than the tolerance.
    Raster bare;
    ASSERT_TRUE(qtest::render_page(in, p, kDpi, &bare, true));
    const Raster& r = before[p - 1];
    int64_t changed = qtest::differing_pixels(r, bare, kLevels);
    EXPECT_GT(changed, static_cast<int64_t>(100 * kMaxShare * r.pixels.size())) << "page " << p;
  }
  for (int mode : {1, 2, 3}) {
    std::string out = flatten_file(in, mode);
    if (out.empty()) continue;
    for (int p = 1; p <= pages; p++) {
      Raster after;
      ASSERT_TRUE(qtest::render_page(out, p, kDpi, &after)) << "mode " << mode << " page " << p;
      const Raster& r = before[p - 1];
      int64_t diff = qtest::differing_pixels(r, after, kLevels);
      ASSERT_GE(diff, 0) << "page size changed, mode " << mode << " page " << p;
      EXPECT_LE(diff, static_cast<int64_t>(kMaxShare * r.pixels.size()))
          << "mode " << mode << " page " << p << ": " << diff << " of " << r.pixels.size()
          << " pixels differ";
    }
  }
}

// The flattened page is drawn from its content alone: switching the
// renderer's annotation drawing off changes nothing after mode 3.
TEST(Render, FlattenedPagesNeedNoAnnotations) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  std::string in = qtest::write_temp(appearance_fixture(), "appearances.pdf");
  std::string out = flatten_file(in, 3);
  ASSERT_FALSE(out.empty());
  for (int p = 1; p <= 4; p++) {
    Raster shown, hidden;
    ASSERT_TRUE(qtest::render_page(out, p, kDpi, &shown));
    ASSERT_TRUE(qtest::render_page(out, p, kDpi, &hidden, true));
    EXPECT_EQ(qtest::differing_pixels(shown, hidden, 0), 0) << "page " << p;
  }
}

// ---------------------------------------------------------------------------
// 2. Synthesised drawings.
// ---------------------------------------------------------------------------

// At 72 dpi one pixel is one point; rows count from the top of the page.
constexpr int kSynthDpi = 72;
constexpr int kPage = 400;
// Ink is anything darker than this; the translucent light-cyan highlight,
// the faintest drawing, renders at about 237.
constexpr int kInk = 250;
// Drawings may reach this many pixels outside their rectangle: half the
// widest stroke (3 points) plus one pixel of anti-aliasing.
constexpr int kMargin = 3;

struct Box {
  double x0, y0, x1, y1;
};

struct SynthCase {
  const char* subtype;
  // Extra dictionary entries for the annotation whose rectangle is r.
  std::function<std::string(const Box& r)> extra;
};

std::string num(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

std::string pts(std::initializer_list<double> v) {
  std::string s;
  for (double d : v) s += (s.empty() ? "" : " ") + num(d);
  return s;
}

// One annotation of each drawn subtype, none with an appearance stream. Each
// rectangle is 60 x 60 in its own 100 x 100 cell of a 4 x 4 grid.
const std::vector<SynthCase>& synth_cases() {
  static const std::vector<SynthCase> cases = {
      {"Text", [](const Box&) { return std::string(" /Contents (note)"); }},
      {"Highlight",
       [](const Box& r) {
         return " /QuadPoints [" +
                pts({r.x0 + 5, r.y1 - 20, r.x1 - 5, r.y1 - 20, r.x0 + 5, r.y0 + 20, r.x1 - 5,
                     r.y0 + 20}) +
                "]";
       }},
      {"Underline",
       [](const Box& r) {
         return " /C [0 0 1] /QuadPoints [" +
                pts({r.x0 + 5, r.y1 - 10, r.x1 - 5, r.y1 - 10, r.x0 + 5, r.y0 + 10, r.x1 - 5,
                     r.y0 + 10}) +
                "]";
       }},
      {"Squiggly",
       [](const Box& r) {
         return " /QuadPoints [" +
                pts({r.x0 + 5, r.y1 - 10, r.x1 - 5, r.y1 - 10, r.x0 + 5, r.y0 + 10, r.x1 - 5,
                     r.y0 + 10, r.x0 + 5, r.y1 - 30, r.x1 - 5, r.y1 - 30, r.x0 + 5, r.y0 + 30,
                     r.x1 - 5, r.y0 + 30}) +
                "]";
       }},
      // No QuadPoints: the mark is made from the rectangle.
      {"StrikeOut", [](const Box&) { return std::string(" /Border [0 0 2]"); }},
      {"FreeText",
       [](const Box&) {
         return std::string(" /DA (/Helv 12 Tf 0 g) /Contents (Hello world, wrapped text)");
       }},
      {"Ink",
       [](const Box& r) {
         return " /C [0 0 1] /Border [0 0 2] /InkList [[" +
                pts({r.x0 + 5, r.y0 + 5, r.x0 + 30, r.y1 - 5, r.x1 - 5, r.y0 + 10}) + "] [" +
                pts({r.x0 + 10, r.y1 - 5, r.x1 - 10, r.y1 - 5}) + "]]";
       }},
      {"Line",
       [](const Box& r) {
         return " /C [1 0 0] /Border [0 0 3] /L [" + pts({r.x0 + 5, r.y0 + 5, r.x1 - 5, r.y1 - 5}) +
                "]";
       }},
      {"Square", [](const Box&) { return std::string(" /C [0 0.5 0] /Border [0 0 3]"); }},
      {"Circle", [](const Box&) { return std::string(" /C [0 0 0]"); }},
      {"Polygon",
       [](const Box& r) {
         return " /IC [1 0 0] /Vertices [" +
                pts({r.x0 + 5, r.y0 + 5, r.x1 - 5, r.y0 + 5, r.x0 + 30, r.y1 - 5}) + "]";
       }},
      {"PolyLine",
       [](const Box& r) {
         return " /Border [0 0 2] /Vertices [" +
                pts({r.x0 + 5, r.y0 + 5, r.x1 - 5, r.y0 + 30, r.x0 + 5, r.y1 - 5}) + "]";
       }},
      {"Caret", [](const Box&) { return std::string(" /C [0 0 0]"); }},
      {"FileAttachment", [](const Box&) { return std::string(" /Name /PushPin"); }},
  };
  return cases;
}

Box cell_rect(size_t i) {
  double ox = 100.0 * static_cast<double>(i % 4), oy = kPage - 100.0 * (1 + i / 4);
  return {ox + 20, oy + 20, ox + 80, oy + 80};
}

std::string rect_text(const Box& r) { return " /Rect [" + pts({r.x0, r.y0, r.x1, r.y1}) + "]"; }

// Page 1: the grid of synthesised annotations over content that leaves a
// translation and a grey fill in effect (and draws nothing itself).
// Page 2: a Highlight, then a Square, then a field whose appearance is an
// opaque black square, all drawn after the translucent highlight.
std::string synth_fixture() {
  PdfBuilder b;
  std::string annots;
  const auto& cases = synth_cases();
  for (size_t i = 0; i < cases.size(); i++) {
    int64_t n = 100 + static_cast<int64_t>(i);
    annots += " " + std::to_string(n) + " 0 R";
  }
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [201 0 R] >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << >> "
           "/Contents 5 0 R /Annots [" +
               annots + " ] >>")
      .obj(4,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 6 0 R "
           "/Annots [200 0 R 202 0 R 201 0 R] >>")
      .stream(5, "", "1 0 0 1 37 -20 cm 0.5 g 0.5 G 7 w")
      .stream(6, "", "");
  for (size_t i = 0; i < cases.size(); i++) {
    Box r = cell_rect(i);
    b.obj(100 + static_cast<int64_t>(i), std::string("<< /Type /Annot /Subtype /") +
                                             cases[i].subtype + " /F 4" + rect_text(r) +
                                             cases[i].extra(r) + " >>");
  }
  b.obj(200,
        "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [20 300 380 380] "
        "/QuadPoints [20 380 380 380 20 300 380 300] >>")
      .obj(202, "<< /Type /Annot /Subtype /Square /F 4 /Rect [40 100 140 200] /Border [0 0 8] >>")
      .obj(201,
           "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /F 4 "
           "/Rect [200 100 300 200] /AP << /N 203 0 R >> >>")
      .stream(203, " /Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f");
  return b.build("/Root 1 0 R");
}

int pixel(const Raster& r, int col, int row) {
  return static_cast<unsigned char>(r.pixels[static_cast<size_t>(row) * r.width + col]);
}

TEST(Render, SynthesisedDrawingsStayInsideTheirRectangles) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  std::string in = qtest::write_temp(synth_fixture(), "synth.pdf");
  ASSERT_EQ(qtest::qpdf_problems(in), "");
  std::string out = flatten_file(in, 3);
  ASSERT_FALSE(out.empty());
  Raster r;
  ASSERT_TRUE(qtest::render_page(out, 1, kSynthDpi, &r));
  ASSERT_EQ(r.width, kPage);
  ASSERT_EQ(r.height, kPage);

  const auto& cases = synth_cases();
  // Which rectangle (with its margin) each pixel belongs to, -1 for none.
  std::vector<int> owner(static_cast<size_t>(kPage) * kPage, -1);
  std::vector<int> ink(cases.size(), 0);
  for (size_t i = 0; i < cases.size(); i++) {
    Box b = cell_rect(i);
    for (int row = kPage - static_cast<int>(b.y1) - kMargin;
         row < kPage - static_cast<int>(b.y0) + kMargin; row++)
      for (int col = static_cast<int>(b.x0) - kMargin; col < static_cast<int>(b.x1) + kMargin;
           col++)
        owner[static_cast<size_t>(row) * kPage + col] = static_cast<int>(i);
  }
  int stray = 0, first_stray = -1;
  for (int row = 0; row < kPage; row++)
    for (int col = 0; col < kPage; col++) {
      if (pixel(r, col, row) >= kInk) continue;
      int o = owner[static_cast<size_t>(row) * kPage + col];
      if (o >= 0) {
        ink[o]++;
      } else {
        if (first_stray < 0) first_stray = row * kPage + col;
        stray++;
      }
    }
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_GE(ink[i], 20) << cases[i].subtype << " left (almost) no ink in its rectangle";
  EXPECT_EQ(stray, 0) << "ink outside every rectangle, first at column " << first_stray % kPage
                      << ", row " << first_stray / kPage;
}

TEST(Render, DrawingsAfterAHighlightAreOpaque) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  std::string in = qtest::write_temp(synth_fixture(), "synth.pdf");
  std::string out = flatten_file(in, 3);
  ASSERT_FALSE(out.empty());
  Raster r;
  ASSERT_TRUE(qtest::render_page(out, 2, kSynthDpi, &r));
  ASSERT_EQ(r.width, kPage);
  // The highlight itself is translucent: light, but not white.
  int hl = pixel(r, 200, kPage - 340);
  EXPECT_LT(hl, kInk);
  EXPECT_GT(hl, 150);
  // The Square's 8-point stroke (left edge at x 40) and the field's black
  // square are fully dark; at 40% opacity they would be about 153.
  EXPECT_LT(pixel(r, 40, kPage - 150), 40) << "square stroke drawn translucent";
  EXPECT_LT(pixel(r, 250, kPage - 150), 40) << "field drawn translucent";
  // The square's inside stays unpainted (nothing filled it).
  EXPECT_GT(pixel(r, 90, kPage - 150), 250);
}

// The names the drawings use for their graphics state and font (/GSa, /FlF)
// may already mean something else on the page. The page below uses them for
// its own opaque graphics state and Courier font; flattened, it must look
// exactly like the same page whose resources have other names: its own
// content drawn with its own resources, the translucent highlight and the
// FreeText text with the library's. (The output must also not hold a
// dictionary with a key twice, which the qpdf check catches.)
std::string own_names_pdf(const std::string& gs, const std::string& font) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /ExtGState "
           "<< /" +
               gs + " 5 0 R >> /Font << /" + font +
               " 6 0 R >> >> /Contents 4 0 R "
               "/Annots [7 0 R 8 0 R] >>")
      .stream(
          4, "",
          "/" + gs + " gs 0 0 1 rg 10 10 80 80 re f BT /" + font + " 20 Tf 10 150 Td (Own) Tj ET")
      .obj(5, "<< /Type /ExtGState /ca 1 /CA 1 >>")
      .obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")
      .obj(7,
           "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [110 10 190 40] "
           "/QuadPoints [110 40 190 40 110 10 190 10] >>")
      .obj(8,
           "<< /Type /Annot /Subtype /FreeText /F 4 /Rect [110 50 190 100] "
           "/Contents (Note) >>");
  return b.build("/Root 1 0 R");
}

TEST(Render, PageContentKeepsItsOwnResourceNames) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  std::string out = flatten_file(qtest::write_temp(own_names_pdf("GSa", "FlF"), "own.pdf"), 3);
  std::string ref = flatten_file(qtest::write_temp(own_names_pdf("G0", "F0"), "ref.pdf"), 3);
  ASSERT_FALSE(out.empty());
  ASSERT_FALSE(ref.empty());
  Raster a, b;
  ASSERT_TRUE(qtest::render_page(out, 1, kSynthDpi, &a));
  ASSERT_TRUE(qtest::render_page(ref, 1, kSynthDpi, &b));
  ASSERT_EQ(a.width, 200);
  EXPECT_EQ(qtest::differing_pixels(a, b, kLevels), 0)
      << "own square " << pixel(a, 50, 150) << " (should be " << pixel(b, 50, 150)
      << "), highlight " << pixel(a, 150, 175) << " (should be " << pixel(b, 150, 175) << ")";
}

// ---------------------------------------------------------------------------
// 3. Arrays held as objects of their own, and annotations that keep upright
//    on turned pages: the renderer draws the input's appearances itself, so
//    before and after must match as in section 1.
// ---------------------------------------------------------------------------

// Flattens `pdf` in mode 3 and compares each of its pages with the input as
// the renderer draws it.
void expect_pages_look_the_same(const std::string& pdf, const char* name, int pages) {
  std::string in = qtest::write_temp(pdf, name);
  ASSERT_EQ(qtest::qpdf_problems(in), "") << "the fixture itself must be sound";
  std::string out = flatten_file(in, 3);
  ASSERT_FALSE(out.empty());
  for (int p = 1; p <= pages; p++) {
    Raster before, after, bare;
    ASSERT_TRUE(qtest::render_page(in, p, kDpi, &before)) << "page " << p;
    ASSERT_TRUE(qtest::render_page(in, p, kDpi, &bare, true)) << "page " << p;
    ASSERT_TRUE(qtest::render_page(out, p, kDpi, &after)) << "page " << p;
    // The annotations must matter on the page.
    EXPECT_GT(qtest::differing_pixels(before, bare, kLevels),
              static_cast<int64_t>(100 * kMaxShare * before.pixels.size()))
        << "page " << p;
    int64_t diff = qtest::differing_pixels(before, after, kLevels);
    ASSERT_GE(diff, 0) << "page size changed, page " << p;
    EXPECT_LE(diff, static_cast<int64_t>(kMaxShare * before.pixels.size()))
        << "page " << p << ": " << diff << " of " << before.pixels.size() << " pixels differ";
  }
}

// Catalog 1, pages 2 and one page 3 of the given size with `page_extra`,
// whose content 4 is `content`.
PdfBuilder single_page(const char* media_box, const std::string& page_extra,
                       const std::string& content) {
  qtest::OnePage page;
  page.media_box = media_box;
  page.page_extra = " /Contents 4 0 R" + page_extra;
  PdfBuilder b = qtest::one_page_builder(page);
  b.stream(4, "", content);
  return b;
}

TEST(Render, RectangleBoxAndMatrixHeldAsArrayObjects) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  PdfBuilder b = single_page("[0 0 300 300]", " /Annots [5 0 R 6 0 R]", "0.85 g 0 0 300 15 re f");
  // A stamp whose rectangle and appearance box are array objects: the
  // 60 x 20 box is fitted to the 120 x 40 rectangle.
  b.obj(5, "<< /Type /Annot /Subtype /Stamp /F 4 /Rect 10 0 R /AP << /N 20 0 R >> >>")
      .obj(10, "[30 200 150 240]")
      .stream(20, " /Type /XObject /Subtype /Form /BBox 11 0 R",
              "0 g 0 0 60 20 re f 1 g 5 5 10 10 re f")
      .obj(11, "[0 0 60 20]")
      // The turned box of section 1, its matrix an array object.
      .obj(6, "<< /Type /Annot /Subtype /Stamp /F 4 /Rect [200 40 230 130] /AP << /N 21 0 R >> >>")
      .stream(21, " /Type /XObject /Subtype /Form /BBox [0 0 60 20] /Matrix 12 0 R",
              "0 g 0 0 20 20 re f 0.5 g 20 0 40 20 re f 0 g 45 5 10 10 re f")
      .obj(12, "[0 1 -1 0 20 0]");
  expect_pages_look_the_same(b.build("/Root 1 0 R"), "array_objects.pdf", 1);
}

// Pages turned by 90 (their own /Rotate), 180 (inherited from the page tree
// node) and 270 degrees, each with an appearance marked in its upper-left
// corner twice: with the NoRotate flag (kept upright about the corner) and
// without (turned with the page). Every edge lies on a multiple of 18 points,
// 25 pixels: the renderer draws its own NoRotate appearances without the
// edge rounding it gives page content, which an edge inside a pixel would
// show as a difference of one row.
TEST(Render, NoRotateAnnotationsStayUprightOnTurnedPages) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 7 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 200] >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 4 0 R /Annots [10 0 R 11 0 R] >>")
      .stream(4, "", "0.85 g 0 0 300 15 re f")
      .obj(7, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 /Rotate 180 >>")
      .obj(6, "<< /Type /Page /Parent 7 0 R /Contents 4 0 R /Annots [12 0 R 13 0 R] >>")
      .obj(5, "<< /Type /Page /Parent 2 0 R /Rotate 270 /Contents 4 0 R /Annots [14 0 R 15 0 R] >>")
      .stream(20, " /Type /XObject /Subtype /Form /BBox [0 0 72 36]",
              "0 g 0 0 72 36 re f 1 g 0 18 18 18 re f");
  for (int64_t n = 10; n <= 15; n++) {
    const bool upright = n % 2 == 0;
    const std::string rect = upright ? "[108 72 180 108]" : "[180 126 252 162]";
    b.obj(n, "<< /Type /Annot /Subtype /Stamp /F " + std::string(upright ? "20" : "4") + " /Rect " +
                 rect + " /AP << /N 20 0 R >> >>");
  }
  expect_pages_look_the_same(b.build("/Root 1 0 R"), "norotate.pdf", 3);
}

// The bounding box (in pixel columns and rows) of the ink in a raster.
struct InkBox {
  int col0 = -1, row0 = -1, col1 = -1, row1 = -1;  // inclusive; -1 when no ink
};

InkBox ink_box(const Raster& r) {
  InkBox b;
  for (int row = 0; row < r.height; row++)
    for (int col = 0; col < r.width; col++) {
      if (pixel(r, col, row) >= kInk) continue;
      if (b.col0 < 0 || col < b.col0) b.col0 = col;
      if (b.col1 < 0 || col > b.col1) b.col1 = col;
      if (b.row0 < 0 || row < b.row0) b.row0 = row;
      if (b.row1 < 0 || row > b.row1) b.row1 = row;
    }
  return b;
}

// A synthesised Square filled with its interior colour (no border) on a
// page turned by 90 degrees: upright, its rectangle's upper-left corner
// (150, 100) shown at the top left of where it lands (column 100, row 150).
TEST(Render, SynthesisedNoRotateDrawingStaysUpright) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  PdfBuilder b = single_page("[0 0 300 200]", " /Rotate 90 /Annots [5 0 R]", "");
  b.obj(5,
        "<< /Type /Annot /Subtype /Square /F 20 /Rect [150 60 210 100] /IC [0 0 0] "
        "/Border [0 0 0] >>");
  std::string out =
      flatten_file(qtest::write_temp(b.build("/Root 1 0 R"), "norotate_synth.pdf"), 3);
  ASSERT_FALSE(out.empty());
  Raster r;
  ASSERT_TRUE(qtest::render_page(out, 1, kSynthDpi, &r));
  ASSERT_EQ(r.width, 200);
  ASSERT_EQ(r.height, 300);
  InkBox k = ink_box(r);
  // 60 wide and 40 high as the reader sees it (turned with the page it
  // would stand 40 wide and 60 high at columns 60..100).
  EXPECT_EQ(k.col0, 100);
  EXPECT_EQ(k.col1, 159);
  EXPECT_EQ(k.row0, 150);
  EXPECT_EQ(k.row1, 189);
}

// Synthesised shapes as their dictionaries describe them: thick borders
// inside the rectangle, the interior colour, a border of width 0, and the
// Highlight's own colour, which leaves what it covers dark.
TEST(Render, SynthesisedShapesFollowTheirDictionaries) {
  if (!have_renderer()) GTEST_SKIP() << "pdftoppm not installed";
  struct Shape {
    const char* entries;
    Box r;
  };
  const std::vector<Shape> shapes = {
      {"/Subtype /Square /C [0 0 0] /Border [0 0 10]", {20, 20, 100, 100}},
      {"/Subtype /Circle /C [0 0 0] /BS << /W 10 >>", {120, 20, 200, 100}},
      {"/Subtype /FreeText /BS << /W 6 >> /Contents (Hi)", {220, 20, 290, 100}},
      {"/Subtype /Square /C [1 0 0] /IC [0 0 1] /Border [0 0 0]", {20, 120, 100, 200}},
      {"/Subtype /Highlight /C [1 0 0] /QuadPoints [120 200 200 200 120 120 200 120]",
       {120, 120, 200, 200}},
      {"/Subtype /Square /C [0 0 0] /Border [0 0 0]", {220, 120, 290, 200}},
  };
  std::string annots;
  for (size_t i = 0; i < shapes.size(); i++) annots += " " + std::to_string(10 + i) + " 0 R";
  // The page's own content: a black square under the highlight.
  PdfBuilder b =
      single_page("[0 0 300 300]", " /Annots [" + annots + " ]", "0 g 125 125 10 10 re f");
  for (size_t i = 0; i < shapes.size(); i++)
    b.obj(10 + static_cast<int64_t>(i), std::string("<< /Type /Annot /F 4 ") + shapes[i].entries +
                                            rect_text(shapes[i].r) + " >>");
  std::string out = flatten_file(qtest::write_temp(b.build("/Root 1 0 R"), "shapes.pdf"), 3);
  ASSERT_FALSE(out.empty());
  Raster r;
  ASSERT_TRUE(qtest::render_page(out, 1, kSynthDpi, &r));
  ASSERT_EQ(r.width, 300);
  auto row = [](double y) { return 300 - static_cast<int>(y) - 1; };
  // No ink outside the rectangles, but for one pixel of anti-aliasing.
  int stray = 0;
  for (int rw = 0; rw < 300; rw++)
    for (int col = 0; col < 300; col++) {
      if (pixel(r, col, rw) >= kInk) continue;
      bool inside = false;
      for (const Shape& s : shapes)
        inside = inside || (col >= s.r.x0 - 1 && col < s.r.x1 + 1 && rw >= 300 - s.r.y1 - 1 &&
                            rw < 300 - s.r.y0 + 1);
      if (!inside) stray++;
    }
  EXPECT_EQ(stray, 0) << "ink outside the rectangles";
  // The thick borders reach their rectangles' edges from the inside.
  EXPECT_LT(pixel(r, 21, row(60)), 40) << "square border";
  EXPECT_LT(pixel(r, 121, row(60)), 40) << "circle border";
  EXPECT_LT(pixel(r, 221, row(60)), 40) << "free text frame";
  // Filled with blue (grey about 29), no red border around it.
  EXPECT_LT(pixel(r, 60, row(160)), 60) << "square interior";
  EXPECT_LT(pixel(r, 20, row(160)), 60) << "square interior up to the edge";
  // The translucent highlight in red is far darker than light cyan (about
  // 237).
  int hl = pixel(r, 160, row(160));
  EXPECT_GT(hl, 150);
  EXPECT_LT(hl, 215) << "highlight not in its own colour";
  // What it covers stays black: the colour is multiplied onto the page
  // (painted over it at 40% the red would lighten it to about 30).
  EXPECT_LT(pixel(r, 130, row(130)), 10) << "content under the highlight lightened";
  // A border of width 0 and no interior: nothing at all.
  for (int col = 218; col < 292; col++)
    for (int rw = row(202); rw <= row(118); rw++)
      ASSERT_GE(pixel(r, col, rw), kInk) << col << "," << rw;
}

}  // namespace
