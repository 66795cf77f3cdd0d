// The drawing geometry on its way through a whole run: the plan keeps none
// of it, the writer reads each item's rectangle, box and matrices from the
// document when it draws the item. These cases are the ones where what the
// writer reads must still be what the plan decided with: one appearance
// shown in two rectangles (shared by one Form XObject in compact output), an
// appearance with a /Matrix of its own, a NoRotate annotation on a turned
// page, and a generated appearance on a turned widget that carries a
// /Matrix and the NoRotate flag it must not use.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/pdf_builder.h"

namespace {

using qtest::PdfBuilder;

// Page 3 shows appearance 20 (box 40 x 20, turned upright by its /Matrix to
// 20 x 40) in stamps 11 and 12 of different sizes. Page 4, turned by 90
// degrees, holds NoRotate stamp 13 and text field 14, whose appearance is
// generated in its turn /MK /R 90.
std::string document() {
  PdfBuilder b;
  b.obj(1,
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [14 0 R] /DR << /Font << /Helv 30 0 "
        "R >> >> /DA (/Helv 0 Tf 0 g) >> >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [11 0 R 12 0 R] >>")
      .obj(4,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Rotate 90 "
           "/Annots [13 0 R 14 0 R] >>")
      .obj(11, "<< /Type /Annot /Subtype /Stamp /Rect [10 10 30 50] /AP << /N 20 0 R >> >>")
      .obj(12, "<< /Type /Annot /Subtype /Stamp /Rect [140 130 100 50] /AP << /N 20 0 R >> >>")
      .obj(13,
           "<< /Type /Annot /Subtype /Stamp /F 16 /Rect [50 100 150 125] /AP << /N 21 0 R >> >>")
      .obj(14,
           "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (x) /F 16 /Matrix [2 0 0 2 5 5] "
           "/Rect [60 20 80 120] /MK << /R 90 >> /DA (/Helv 12 Tf 0 g) >>")
      .stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 40 20] /Matrix [0 1 -1 0 20 0]",
              "0 0 1 rg 0 0 40 20 re f")
      .stream(21, "/Type /XObject /Subtype /Form /BBox [0 0 200 50]", "1 0 0 RG 2 2 196 46 re S")
      .obj(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return b.build("/Root 1 0 R");
}

// The output file's bytes followed by the inflated data of every stream
// that inflates, so that compressed page content can be searched too.
std::string searchable(const std::string& pdf) {
  std::string all = pdf;
  for (size_t p = pdf.find("stream\n"); p != std::string::npos; p = pdf.find("stream\n", p + 1)) {
    const size_t from = p + 7;
    const size_t to = pdf.find("\nendstream", from);
    if (to == std::string::npos) break;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) continue;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + from));
    z.avail_in = static_cast<uInt>(to - from);
    std::vector<char> out(1 << 16);
    std::string text;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      text.append(out.data(), out.size() - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (rc == Z_STREAM_END) all += "\n" + text;
  }
  return all;
}

std::string flatten(const std::string& pdf, bool compress) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.compress = compress ? 1 : 0;
  void* out = nullptr;
  size_t len = 0;
  EXPECT_EQ(quorvel_flatten_mem(pdf.data(), pdf.size(), &out, &len, &opt), 0)
      << quorvel_last_error();
  std::string bytes(static_cast<const char*>(out), len);
  quorvel_free(out);
  return bytes;
}

// The Form XObject name a placement line draws, "" when the line is missing.
std::string drawn_name(const std::string& text, const std::string& placement) {
  std::smatch m;
  const std::string pattern =
      std::regex_replace(placement, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      " /(Fl[0-9]+) Do Q\n";
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

TEST(DrawingGeometry, ReadByTheWriterInEveryMode) {
  const std::string pdf = document();
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compact" : "exact");
    const std::string text = searchable(flatten(pdf, compress));

    // The box as the appearance's matrix turns it (20 x 40) fitted to each
    // rectangle: the stamps share the stream, each keeps its own placement.
    const std::string small = drawn_name(text, "q 1.000000 0 0 1.000000 10.000000 10.000000 cm");
    const std::string large = drawn_name(text, "q 2.000000 0 0 2.000000 100.000000 50.000000 cm");
    ASSERT_NE(small, "");
    ASSERT_NE(large, "");
    // Compact output writes the shared appearance once.
    EXPECT_EQ(small == large, compress);

    // The NoRotate stamp is turned back about its upper-left corner (50, 125).
    EXPECT_NE(text.find("q 0.000000 1.000000 -1.000000 0.000000 175.000000 75.000000 cm\n"
                        "q 0.500000 0 0 0.500000 50.000000 100.000000 cm /Fl"),
              std::string::npos);

    // The generated appearance: its box [0 0 100 20] turned by the widget's
    // rotation onto the 20 x 100 rectangle at (60, 20), placed without a
    // turn back about (60, 120) and without the widget's /Matrix.
    EXPECT_NE(drawn_name(text, "\nq 1.000000 0 0 1.000000 60.000000 20.000000 cm"), "");
    EXPECT_EQ(text.find("180.000000 60.000000 cm"), std::string::npos);
    EXPECT_EQ(text.find("5.000000 5.000000 cm"), std::string::npos);
    EXPECT_NE(text.find(compress ? "/BBox [0 0 100 20] /Matrix [0 1 -1 0 20 0]"
                                 : "/BBox [0.000000 0.000000 100.000000 20.000000] /Matrix "
                                   "[0.000000 1.000000 -1.000000 0.000000 20.000000 0.000000]"),
              std::string::npos);
  }
}

}  // namespace
