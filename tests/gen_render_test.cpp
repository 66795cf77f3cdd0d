// Generated appearances judged by a renderer: a page of fields without
// stored appearances (and the same page on a form that asks viewers to
// redraw its fields), flattened, must show each value where poppler shows
// it when it renders the unflattened input with its own field drawing, and
// the value must be in the text of the flattened page.
//
// The comparison is per field, on the pixels of its rectangle: both
// renderings lay out the same text in the same font at the same place, and
// with poppler 22.12 every field agrees to the pixel but the dashed comb
// border (one pixel). The stated tolerance, for other renderer versions: at
// 100 dpi at most 1% of a field's pixels may differ by more than a quarter
// of the grey range, and at least 0.5% must differ from the blank page
// (so that a value drawn nowhere, or somewhere else, fails). Moving a value
// by 2 points changes 10% to 40% of a field's pixels.
//
// The tests skip when pdftoppm or pdftotext is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"
#include "support/whole_run_support.h"

namespace {

constexpr int kDpi = 100;
constexpr int kLevels = 64;
constexpr double kMaxFieldShare = 0.01;
constexpr double kMinInkShare = 0.005;
constexpr double kPageH = 500;

struct Field {
  const char* name;
  double x1, y1, x2, y2;
  std::string entries;  // everything but /Rect and /T
  const char* text;     // what pdftotext must find ("" for none)
  bool same_pixels = true;
};

const std::vector<Field>& fields() {
  static const std::vector<Field> f = {
      {"left", 20, 440, 200, 470,
       "/FT /Tx /DA (/Helv 12 Tf 0 g) /MK << /BC [0] /BG [0.9] >> /BS << /W 1 >> /V (Left aligned)",
       "Left aligned"},
      {"centre", 220, 440, 380, 470, "/FT /Tx /Q 1 /DA (/Helv 0 Tf 0 0 1 rg) /V (Centred)",
       "Centred"},
      {"right", 20, 400, 200, 430, "/FT /Tx /Q 2 /DA (/Helv 10 Tf 0 g) /V (Right 42)", "Right 42"},
      {"multiline", 220, 360, 380, 430,
       "/FT /Tx /Ff 4096 /DA (/Helv 10 Tf 0 g) /V (A longer value that wraps onto several lines "
       "of the box)",
       "several lines"},
      {"comb", 20, 360, 200, 390,
       "/FT /Tx /Ff 16777216 /MaxLen 6 /DA (/Helv 14 Tf 0 g) /MK << /BC [0] >> /BS << /W 2 /S /D "
       ">> "
       "/V (123456)",
       ""},
      {"utf16", 20, 320, 200, 350, "/FT /Tx /DA (/Helv 12 Tf 0 g) /V <FEFF00430061006600E9>",
       "Caf\xC3\xA9"},
      {"combo", 220, 320, 380, 350,
       "/FT /Ch /Ff 131072 /DA (/Helv 12 Tf 0 g) /Opt [(one) (two)] /V (two)", "two"},
      // The selected option's highlight differs on purpose: poppler draws it
      // black with white text, this library in the light blue that form
      // editors write, with the text in its own colour.
      {"list", 20, 220, 200, 310,
       "/FT /Ch /DA (/Helv 12 Tf 0 g) /Opt [(alpha) (beta) (gamma)] /V (beta)", "gamma", false},
      {"check", 220, 280, 250, 310,
       "/FT /Btn /V /Yes /AS /Yes /DA (/ZaDb 0 Tf 0 g) /MK << /BC [0] /CA (4) >> /BS << /W 1 >>",
       ""},
      {"radio", 270, 280, 300, 310,
       "/FT /Btn /Ff 32768 /V /R /AS /R /DA (/ZaDb 0 Tf 0 g) /MK << /CA (l) >>", ""},
      {"turned", 320, 220, 350, 310, "/FT /Tx /DA (/Helv 10 Tf 0 g) /MK << /R 90 >> /V (Turned)",
       "Turned"},
  };
  return f;
}

// The fields on one page, without any stored appearance.
std::string fields_pdf(const std::string& form_extra) {
  qtest::PdfBuilder b;
  std::string refs;
  for (size_t i = 0; i < fields().size(); i++) refs += std::to_string(20 + i) + " 0 R ";
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Contents 7 0 R /Annots [" +
                  refs + "] >>")
      .obj(4, "<< /Fields [" + refs +
                  "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R /ZaDb 6 0 R >> >>" +
                  form_extra + " >>")
      .obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
      .obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>")
      .stream(7, "", "0.5 g 0 0 400 10 re f");
  for (size_t i = 0; i < fields().size(); i++) {
    const Field& f = fields()[i];
    b.obj(static_cast<int64_t>(20 + i),
          "<< /Type /Annot /Subtype /Widget /F 4 /P 3 0 R /T (" + std::string(f.name) +
              ") /Rect [" + std::to_string(f.x1) + " " + std::to_string(f.y1) + " " +
              std::to_string(f.x2) + " " + std::to_string(f.y2) + "] " + f.entries + " >>");
  }
  return b.build("/Root 1 0 R");
}

struct Region {
  int64_t differing = 0, ink = 0, pixels = 0;
};

// The pixels of a field's rectangle: how many differ between a and b, and
// how many of a differ from the blank page.
Region compare_field(const qtest::Raster& a, const qtest::Raster& b, const qtest::Raster& blank,
                     const Field& f) {
  const double s = kDpi / 72.0;
  int x0 = static_cast<int>(f.x1 * s), x1 = static_cast<int>(f.x2 * s);
  int y0 = static_cast<int>((kPageH - f.y2) * s), y1 = static_cast<int>((kPageH - f.y1) * s);
  Region r;
  for (int y = std::max(0, y0); y < std::min(a.height, y1); y++)
    for (int x = std::max(0, x0); x < std::min(a.width, x1); x++) {
      size_t i = static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x);
      int pa = static_cast<unsigned char>(a.pixels[i]);
      int pb = static_cast<unsigned char>(b.pixels[i]);
      int pw = static_cast<unsigned char>(blank.pixels[i]);
      r.pixels++;
      if (std::abs(pa - pb) > kLevels) r.differing++;
      if (std::abs(pa - pw) > kLevels) r.ink++;
    }
  return r;
}

void check_page(const std::string& name, const std::string& pdf) {
  if (!qtest::have_program("pdftoppm") || !qtest::have_program("pdftotext"))
    GTEST_SKIP() << "pdftoppm or pdftotext not installed";
  std::string in = qtest::write_temp(pdf, name + ".pdf");
  std::string out = in + ".flat.pdf";
  ASSERT_EQ(quorvel_all(in.c_str(), out.c_str()), 0) << quorvel_last_error();
  EXPECT_EQ(qtest::qpdf_problems(out), "");

  qtest::Raster shown, flat, blank, flat_bare;
  ASSERT_TRUE(qtest::render_page(in, 1, kDpi, &shown));
  ASSERT_TRUE(qtest::render_page(in, 1, kDpi, &blank, true));
  ASSERT_TRUE(qtest::render_page(out, 1, kDpi, &flat));
  ASSERT_TRUE(qtest::render_page(out, 1, kDpi, &flat_bare, true));
  ASSERT_EQ(shown.pixels.size(), flat.pixels.size());
  // Nothing interactive is left: the page shows the same without
  // annotation drawing.
  EXPECT_EQ(qtest::differing_pixels(flat, flat_bare, 0), 0);

  for (const Field& f : fields()) {
    SCOPED_TRACE(f.name);
    Region r = compare_field(shown, flat, blank, f);
    Region ours = compare_field(flat, shown, blank, f);
    EXPECT_GT(static_cast<double>(r.ink), kMinInkShare * static_cast<double>(r.pixels))
        << "poppler draws the field itself";
    EXPECT_GT(static_cast<double>(ours.ink), kMinInkShare * static_cast<double>(r.pixels));
    if (f.same_pixels) {
      EXPECT_LE(static_cast<double>(r.differing), kMaxFieldShare * static_cast<double>(r.pixels))
          << r.differing << " of " << r.pixels << " pixels differ";
    }
  }

  std::string text;
  ASSERT_EQ(qtest::run_command("pdftotext -raw '" + out + "' -", &text), 0);
  for (const Field& f : fields())
    if (f.text[0]) {
      EXPECT_NE(text.find(f.text), std::string::npos) << f.name << "\n" << text;
    }
}

TEST(GeneratedRender, FieldsWithoutAppearancesShowTheirValues) {
  check_page("no-appearances", fields_pdf(""));
}

TEST(GeneratedRender, FieldsOfAFormThatAsksForRedrawing) {
  check_page("need-appearances", fields_pdf(" /NeedAppearances true"));
}

}  // namespace
