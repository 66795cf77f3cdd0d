// Numbers in the output do not depend on the host program's locale: a
// program that switched to a locale with a decimal comma gets the same bytes
// as one that kept the "C" locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "quorvel.h"
#include "support/pdf_builder.h"

namespace {

// Sets LC_ALL for the scope of a test and restores "C" after it.
struct LocaleScope {
  bool ok;
  explicit LocaleScope(const char* name) : ok(std::setlocale(LC_ALL, name) != nullptr) {}
  ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
};

// A page whose drawings need fractions: a placed appearance scaled into a
// rectangle, a circle, a FreeText line and a translucent highlight.
std::string fixture() {
  qtest::OnePage page;
  page.page_extra = " /Annots [5 0 R 6 0 R 7 0 R 8 0 R]";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  b.obj(5,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [10.5 20.25 110.75 45.5] "
        "/AP << /N 9 0 R >> >>");
  b.obj(6, "<< /Type /Annot /Subtype /Circle /C [0.2 0.4 0.6] /Rect [100.1 100.2 150.3 133.3] >>");
  b.obj(7, "<< /Type /Annot /Subtype /FreeText /Rect [200 200 300.5 260.25] /Contents (A note) >>");
  b.obj(8, "<< /Type /Annot /Subtype /Highlight /Rect [10 300 80.5 312.5] >>");
  b.stream(9, "/Type /XObject /Subtype /Form /BBox [0 0 33.3 12.1]", "0.5 g 0 0 33.3 12.1 re f");
  return b.build("/Root 1 0 R");
}

std::string flatten_in_locale(const std::string& in, const char* name) {
  std::string out = in + "." + name + ".pdf";
  EXPECT_EQ(quorvel_all(in.c_str(), out.c_str()), 0) << quorvel_last_error();
  return qtest::read_file(out);
}

TEST(Locale, CommaLocaleGivesTheSameBytes) {
  std::string in = qtest::write_temp(fixture(), "locale.pdf");
  std::string c_bytes = flatten_in_locale(in, "C");
  ASSERT_NE(c_bytes.find("0.500000"), std::string::npos);

  LocaleScope de("de_DE.UTF-8");
  if (!de.ok) GTEST_SKIP() << "no de_DE.UTF-8 locale (Debian: locales-all)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale does not use a decimal comma";
  EXPECT_EQ(flatten_in_locale(in, "de"), c_bytes);
}

}  // namespace
