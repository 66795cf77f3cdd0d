// Generated appearances: when a widget gets one, what the plan records for
// it, and the content laid out from the record, checked on a table of
// fields (alignment, auto size, multiline wrapping, comb, password, combo
// and list boxes, check boxes and radio buttons, rotation, border and
// background, fonts, encodings, inherited entries).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/flatten_run.h"
#include "emit/gen_content.h"
#include "plan/gen_font.h"
#include "plan/geometry.h"
#include "plan/plan.h"
#include "plan/widget.h"
#include "quorvel.h"
#include "support/members_support.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"
#include "support/run_support.h"
#include "syntax/error.h"

namespace {

using qtest::Members;

// A one-page document: form 4 lists widget 10 (a /Widget annotation with
// the given entries) on page 3; the form's defaults are Helvetica (font 5)
// at auto size, plus form_extra; `more` objects follow.
std::string form_pdf(const std::string& widget, const std::string& form_extra = "",
                     const Members& more = {}) {
  qtest::OnePage page;
  page.catalog_extra = " /AcroForm 4 0 R";
  page.page_extra = " /Annots [10 0 R]";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  // A form_extra that brings its own /DR replaces the default one, since two /DR keys in one
  // dictionary would leave it open which of them counts. Object 5 is written in either case, so a
  // custom /DR can still point at it.
  const bool own_dr = form_extra.find("/DR") != std::string::npos;
  // form_extra is pasted in as it stands, so callers start it with a space. The same goes for the
  // widget entries, which must not repeat /Type or /Subtype.
  b.obj(4, "<< /Fields [10 0 R]" + std::string(own_dr ? "" : " /DR << /Font << /Helv 5 0 R >> >>") +
               " /DA (/Helv 0 Tf 0 g)" + form_extra + " >>");
  b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.obj(10, "<< /Type /Annot /Subtype /Widget " + widget + " >>");
  // Objects 4, 5 and 10 are taken here, so extra members need other numbers; the tests use 6 to 9,
  // 11, 12 and 20 to 22.
  qtest::add_members(&b, more);
  return b.build("/Root 1 0 R");
}

// A planned document and its first item's generated appearance.
struct Planned : qtest::PlannedRun {
  // Valid only after plan() has succeeded, which asserts that the plan holds at least one item.
  const quorvel::plan_item& item() const { return st.plan.plan_items[0]; }
  // An item's gen is a one-based index into gen_aps, with 0 for no generated appearance. Callers
  // must check gen > 0 first, because 0 would index element -1 here.
  const quorvel::gen_ap& ap() const { return st.plan.gen_aps[item().gen - 1]; }
  // Unlike gen, the font index of an appearance counts from zero. It goes through ap(), so the
  // same gen > 0 condition applies.
  const quorvel::gen_font& font() const { return st.plan.gen_fonts[ap().font]; }
  // The geometry the writer reads for the item.
  quorvel::item_geometry geometry() const {
    quorvel::item_geometry g;
    quorvel::read_item_geometry(st.d, st.plan, item(), &g);
    return g;
  }
  std::string content() const {
    // An item without a generated appearance yields an empty string, which keeps ap() from being
    // reached with index -1.
    if (item().gen <= 0) return "";
    quorvel::scoped_buf out;
    quorvel::gen_content(ap(), font(), &out.b);
    // The bytes are copied into a string before the buffer goes out of scope. A buffer that was
    // never written to may hold a null pointer, which must not reach the string constructor.
    return out.b.data ? std::string(out.b.data, out.b.len) : "";
  }
};

// Loads the bytes and plans them into p. It returns void and fills an argument because the ASSERT
// macros need a void function. A failed assertion ends this function and not the test that called
// it, so the test goes on with whatever p holds.
void plan(const std::string& pdf, Planned* p, bool generate = true) {
  // The loader takes a pointer to modifiable bytes, so it gets a heap copy rather than the
  // string's own storage. The copy is handed over and not freed here.
  char* data = static_cast<char*>(std::malloc(pdf.size()));
  std::memcpy(data, pdf.data(), pdf.size());
  ASSERT_EQ(quorvel::doc_load_bytes(&p->st.d, data, static_cast<int64_t>(pdf.size()), "t.pdf"), 0);
  quorvel::plan_options opt;
  opt.generate = generate;
  // The plan refers back to the document: geometry() later passes both st.d and st.plan, so the
  // two have to stay together in the same Planned.
  ASSERT_EQ(quorvel::plan_run(p->st.d, opt, &p->st.plan), 0) << quorvel::g_err;
  ASSERT_GE(p->st.plan.plan_item_count, 1);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Laid-out content
// ---------------------------------------------------------------------------

struct LayoutCase {
  const char* what;
  // The field kind within /FT is picked by bits of /Ff: 4096 is multiline, 8192 password, 32768
  // radio button, 131072 combo box, 2097152 multiple selection and 16777216 comb.
  std::string widget;
  // Pieces are searched for one by one, so their order in the content is not checked. Where two
  // operators must follow each other, such as a Tm and its Tj, they are written as one piece with
  // the line break between them.
  std::vector<std::string> present;  // pieces the content must hold
  std::vector<std::string> absent;   // ...and must not
};

// Horizontal numbers, for "abc" at size 10: the width is (556 + 556 + 500) / 1000 * 10 = 16.12.
// Centred in 100 this starts at (100 - 16.12) / 2 = 41.94, and right-aligned at 100 - 2 - 16.12 =
// 81.88. With a border the two points of padding start inside it, so a border of 2 moves the text
// to x = 4. For the auto-sized "WWWW" that leaves 40 - 2 * 3 = 34 points, and 34 / 3.776 gives
// size 9.
TEST(GeneratedContent, TableOfFields) {
  // Helvetica widths: a b 556, c 500, W 944, space 278, digits 556.
  const std::string tx = "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (abc)";
  // More numbers behind the table. Wrapping: "aaa bbb ccc" is 53.92 wide at size 10 and fits the
  // 56 available, while adding " ddd" makes 73.38. Comb: five cells of 20 points, so a digit 5.56
  // wide starts 7.22 into its cell, and right alignment puts two digits in the cells at 60 and 80.
  // List box: rows are 11 high from 2 below the top, so with /TI 1 the second visible row spans 36
  // to 47 and its baseline is at 38.
  const LayoutCase cases[] = {
      {"left: two points in, centred vertically (0.5 h - 0.4 size)",
       tx,
       {"/Tx BMC\n", "/Helv 10.000000 Tf\n", "1 0 0 1 2.000000 6.000000 Tm\n(abc) Tj\n",
        "0.000000 0.000000 100.000000 20.000000 re W n\n"},
       {"re f"}},
      {"centre", tx + " /Q 1", {"1 0 0 1 41.940000 6.000000 Tm\n"}, {}},
      {"right", tx + " /Q 2", {"1 0 0 1 81.880000 6.000000 Tm\n"}, {}},
      {"auto size fits the height",
       "/FT /Tx /Rect [0 0 200 30] /V (abc)",
       {"/Helv 30.000000 Tf\n", "1 0 0 1 2.000000 3.000000 Tm\n"},
       {}},
      {"auto size fits the width, inside a border",
       "/FT /Tx /Rect [0 0 40 30] /V (WWWW) /MK << /BC [0] >>",
       {"/Helv 9.000000 Tf\n", "1 0 0 1 3.000000 11.400000 Tm\n",
        "1.000000 1.000000 38.000000 28.000000 re W n\n"},
       {}},
      {"the /DA colour",
       "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 1 0 0.5 rg) /V (abc)",
       {"BT\n/Helv 10.000000 Tf\n1.000 0.000 0.500 rg\n"},
       {}},
      {"multiline wraps at the box width, from the top",
       "/FT /Tx /Ff 4096 /Rect [0 0 60 100] /DA (/Helv 10 Tf 0 g) /V (aaa bbb ccc ddd)",
       {"1 0 0 1 2.000000 87.000000 Tm\n(aaa bbb ccc) Tj\n",
        "1 0 0 1 2.000000 77.000000 Tm\n(ddd) Tj\n"},
       {}},
      {"multiline auto size: the largest size whose lines fit",
       "/FT /Tx /Ff 4096 /Rect [0 0 60 30] /V (aaa bbb ccc ddd)",
       {"/Helv 11.000000 Tf\n", "(aaa bbb) Tj\n", "(ccc ddd) Tj\n"},
       {}},
      {"multiline with a line break in the value",
       "/FT /Tx /Ff 4096 /Rect [0 0 100 100] /DA (/Helv 10 Tf 0 g) /V (one\\rtwo)",
       {"(one) Tj\n", "1 0 0 1 2.000000 77.000000 Tm\n(two) Tj\n"},
       {}},
      {"a single line shows line breaks as spaces",
       "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (one\\ntwo)",
       {"(one two) Tj\n"},
       {}},
      {"comb: one character centred in each cell",
       "/FT /Tx /Ff 16777216 /MaxLen 5 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (12)",
       {"1 0 0 1 7.220000 6.000000 Tm\n(1) Tj\n", "1 0 0 1 27.220000 6.000000 Tm\n(2) Tj\n"},
       {}},
      {"comb, right-aligned: the last cells",
       "/FT /Tx /Ff 16777216 /MaxLen 5 /Q 2 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (12)",
       {"1 0 0 1 67.220000 6.000000 Tm\n(1) Tj\n", "1 0 0 1 87.220000 6.000000 Tm\n(2) Tj\n"},
       {}},
      {"password: no text",
       "/FT /Tx /Ff 8192 /Rect [0 0 100 20] /V (secret) /MK << /BG [1] >>",
       {"1.000 g\n0 0 100.000000 20.000000 re f\n"},
       {"Tj", "secret"}},
      {"combo box: the text shown for the export value",
       "/FT /Ch /Ff 131072 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (e1) "
       "/Opt [[(e1) (Shown one)] (two)]",
       {"(Shown one) Tj\n"},
       {"(e1)"}},
      {"combo box with a value no option has",
       "/FT /Ch /Ff 131072 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (free) /Opt [(two)]",
       {"(free) Tj\n"},
       {}},
      {"list box: options from /TI down, the selected one highlighted",
       "/FT /Ch /Rect [0 0 50 60] /DA (/Helv 10 Tf 0 g) /V (c) /TI 1 /Opt [(a) (b) (c) (d)]",
       {"1 0 0 1 2.000000 49.000000 Tm\n(b) Tj\n",
        "0.600 0.757 0.855 rg\n0.000000 36.000000 50.000000 11.000000 re f\n",
        "1 0 0 1 2.000000 38.000000 Tm\n(c) Tj\n", "1 0 0 1 2.000000 27.000000 Tm\n(d) Tj\n"},
       {"(a) Tj"}},
      {"list box: selection by /I, several options",
       "/FT /Ch /Ff 2097152 /Rect [0 0 50 60] /DA (/Helv 10 Tf 0 g) /V [(a) (c)] /I [0 2] "
       "/Opt [(a) (b) (c)]",
       {"0.000000 47.000000 50.000000 11.000000 re f\n",
        "0.000000 25.000000 50.000000 11.000000 re f\n"},
       {"36.000000 50.000000 11.000000 re f"}},
      {"check box without an appearance: a check mark, centred and sized to the box",
       "/FT /Btn /V /Yes /AS /Yes /Rect [0 0 20 20] /DA (/ZaDb 0 Tf 0 g)",
       {"/ZaDb 18.000000 Tf\n", "1 0 0 1 2.386000 2.800000 Tm\n(4) Tj\n"},
       {"/Tx BMC"}},
      {"check box with its own /MK /CA character",
       "/FT /Btn /V /Yes /Rect [0 0 20 20] /MK << /CA (8) >>",
       {"(8) Tj\n"},
       {}},
      {"radio button without an appearance: a bullet",
       "/FT /Btn /Ff 32768 /V /1 /AS /1 /Rect [0 0 20 20]",
       {"(l) Tj\n"},
       {}},
      {"border and background: /BS width and dashes, /MK colours",
       tx + " /MK << /BG [1 0 0] /BC [0 0 1] >> /BS << /W 2 /S /D /D [4 2] >>",
       {"1.000 0.000 0.000 rg\n0 0 100.000000 20.000000 re f\n",
        "0.000 0.000 1.000 RG\n2.000000 w\n[4.000000 2.000000] 0 d\n"
        "1.000000 1.000000 98.000000 18.000000 re S\n",
        "1 0 0 1 4.000000 6.000000 Tm\n"},
       {}},
      {"underline border",
       tx + " /MK << /BC [0] >> /BS << /S /U >>",
       {"0 0.500000 m 100.000000 0.500000 l S\n"},
       {"re S"}},
      {"a border of width 0 is not drawn",
       tx + " /MK << /BC [0] >> /Border [0 0 0]",
       {},
       {"re S", " w\n"}},
      {"grey and CMYK colours",
       tx + " /MK << /BG [0.5] /BC [0 0 0 1] >>",
       {"0.500 g\n", "0.000 0.000 0.000 1.000 K\n"},
       {}},
      {"UTF-16 value: WinAnsi bytes, '?' for what the font cannot show",
       "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V <FEFF00E90041263A0028>",
       {"(\\351A?\\() Tj\n"},
       {}},
      {"PDFDocEncoding value with a bullet (0x80 there, 0x95 in WinAnsi)",
       "/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /V (\\200x)",
       {"(\\225x) Tj\n"},
       {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    Planned p;
    plan(form_pdf(c.widget), &p);
    // A fatal check inside the loop: a case without a generated appearance ends the whole test,
    // and the cases after it do not run.
    ASSERT_GT(p.item().gen, 0);
    std::string content = p.content();
    for (const std::string& part : c.present)
      EXPECT_TRUE(has(content, part)) << part << "\n" << content;
    // A case may leave either list empty. The border of width 0 has no required pieces and is
    // decided by the absent ones alone.
    for (const std::string& part : c.absent)
      EXPECT_FALSE(has(content, part)) << part << "\n" << content;
  }
}

// ---------------------------------------------------------------------------
// When a widget gets a generated appearance
// ---------------------------------------------------------------------------

TEST(GeneratedAppearance, WhenAWidgetGetsOne) {
  // Objects 20 and 21 serve as stored appearances, told apart by their number in the expected
  // ap_obj. Object 22 is an /AP dictionary reached by reference that holds just a /D entry.
  const Members streams = {{20, "STREAM:0 g"}, {21, "STREAM:1 g"}, {22, "<< /D 20 0 R >>"}};
  // The rows pair up to isolate one condition. An /AP with nothing but /D is passed over when
  // there is a value to draw, but object 20 is used from it when there is none. For buttons the
  // state decides: /Yes with only /Off stored is generated, while a radio button whose value is /B
  // but which stores /A and /Off falls back to /Off, object 21.
  const struct {
    const char* what;
    std::string widget;
    std::string form_extra;
    bool generated;
    // A row that expects a generated appearance has -1 here, as the two exclude each other. A row
    // with generated false and -1 is a widget that ends up with no appearance at all.
    int64_t ap_obj;  // the stored appearance otherwise
  } cases[] = {
      {"a value and no /AP", "/FT /Tx /Rect [0 0 50 20] /V (x)", "", true, -1},
      {"a value and an /AP without /N", "/FT /Tx /Rect [0 0 50 20] /V (x) /AP << /D 20 0 R >>", "",
       true, -1},
      {"a value and an /AP object without /N", "/FT /Tx /Rect [0 0 50 20] /V (x) /AP 22 0 R", "",
       true, -1},
      {"no value and an /AP without /N: the looser reading as before",
       "/FT /Tx /Rect [0 0 50 20] /AP << /D 20 0 R >>", "", false, 20},
      {"a value and a stored /N", "/FT /Tx /Rect [0 0 50 20] /V (x) /AP << /N 20 0 R >>", "", false,
       20},
      {"a value and /N naming a missing object",
       "/FT /Tx /Rect [0 0 50 20] /V (x) /AP << /N 77 0 R >>", "", true, -1},
      {"an empty value", "/FT /Tx /Rect [0 0 50 20] /V ()", "", false, -1},
      {"no value", "/FT /Tx /Rect [0 0 50 20]", "", false, -1},
      {"/NeedAppearances redraws a stored text field",
       "/FT /Tx /Rect [0 0 50 20] /V (x) /AP << /N 20 0 R >>", " /NeedAppearances true", true, -1},
      {"/NeedAppearances redraws an empty one too (its border and background)",
       "/FT /Tx /Rect [0 0 50 20] /AP << /N 20 0 R >>", " /NeedAppearances true", true, -1},
      {"/NeedAppearances false", "/FT /Tx /Rect [0 0 50 20] /V (x) /AP << /N 20 0 R >>",
       " /NeedAppearances false", false, 20},
      {"/NeedAppearances keeps stored check boxes",
       "/FT /Btn /V /Yes /AS /Yes /Rect [0 0 20 20] /AP << /N << /Yes 20 0 R /Off 21 0 R >> >>",
       " /NeedAppearances true", false, 20},
      {"a check box whose state has no stored appearance",
       "/FT /Btn /V /Yes /AS /Yes /Rect [0 0 20 20] /AP << /N << /Off 21 0 R >> >>", "", true, -1},
      {"a check box that is off", "/FT /Btn /V /Off /AS /Off /Rect [0 0 20 20]", "", false, -1},
      {"a check box whose /AS differs from the value", "/FT /Btn /V /1 /AS /OFF /Rect [0 0 20 20]",
       "", false, -1},
      {"a check box without /AS takes the value as its state",
       "/FT /Btn /V /Yes /Rect [0 0 20 20] /AP << /N << /Yes 20 0 R /Off 21 0 R >> >>", "", false,
       20},
      {"a radio button whose value names another button's state",
       "/FT /Btn /Ff 32768 /V /B /Rect [0 0 20 20] /AP << /N << /A 20 0 R /Off 21 0 R >> >>", "",
       false, 21},
      {"a push button", "/FT /Btn /Ff 65536 /V /Yes /AS /Yes /Rect [0 0 20 20]", "", false, -1},
      {"a signature field", "/FT /Sig /V (x) /Rect [0 0 20 20]", "", false, -1},
      {"a hidden widget", "/FT /Tx /F 2 /Rect [0 0 50 20] /V (x)", "", false, -1},
      {"a widget without area", "/FT /Tx /Rect [0 0 50 0] /V (x)", "", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Planned p;
    plan(form_pdf(c.widget, c.form_extra, streams), &p);
    // Both outcomes are compared in every row, so a widget that was generated but also kept its
    // stored object would fail.
    EXPECT_EQ(p.item().gen > 0, c.generated);
    EXPECT_EQ(p.item().ap_obj, c.ap_obj);
    if (c.generated) {
      EXPECT_TRUE(quorvel::is_placed(p.item()));
    }
  }
}

// The option wins over the form: /NeedAppearances true asks for a redraw, yet nothing is
// generated. As the widget has no /AP to fall back on, it is not placed either.
TEST(GeneratedAppearance, SwitchedOffGivesStoredAppearancesOnly) {
  Planned p;
  plan(form_pdf("/FT /Tx /Rect [0 0 50 20] /V (x)", " /NeedAppearances true"), &p, false);
  EXPECT_EQ(p.item().gen, 0);
  EXPECT_TRUE(p.st.plan.gen_aps.empty());
  EXPECT_FALSE(quorvel::is_placed(p.item()));
}

// The chain is widget 10, field 11, then 12, so the flags and /DA are found two levels above the
// widget.
TEST(GeneratedAppearance, FieldEntriesAreInheritedThroughParents) {
  // The widget 10 holds only its rectangle; the field 11 above it its type,
  // value and alignment, and 12 (the field's parent) the flags and /DA.
  Members more = {
      {11, "<< /Parent 12 0 R /FT /Tx /V (inherited) /Q 1 /Kids [10 0 R] >>"},
      {12, "<< /Ff 4096 /DA (/Helv 9 Tf 0 0 1 rg) /Kids [11 0 R] >>"},
  };
  Planned p;
  plan(form_pdf("/Parent 11 0 R /Rect [0 0 100 40]", "", more), &p);
  ASSERT_GT(p.item().gen, 0);
  const quorvel::gen_ap& g = p.ap();
  EXPECT_EQ(g.kind, quorvel::kGenText);
  EXPECT_EQ(g.flags, 4096);
  EXPECT_EQ(g.quadding, 1);
  // Size 9 and the three colour components come from the /DA of object 12. The form's own default,
  // "/Helv 0 Tf 0 g", would have given auto size and a single component, so this also shows that
  // the field chain goes before the form.
  EXPECT_DOUBLE_EQ(g.font_size, 9);
  EXPECT_EQ(g.color_n, 3);
  EXPECT_TRUE(has(p.content(), "(inherited) Tj"));
}

// Objects 11 and 12 name each other as parent and neither holds /V. Looking for the value
// therefore finds nothing on the way round, and a walk without a limit would never return.
TEST(GeneratedAppearance, ParentCyclesEnd) {
  Members more = {{11, "<< /Parent 12 0 R >>"}, {12, "<< /Parent 11 0 R /FT /Tx >>"}};
  Planned p;
  plan(form_pdf("/Parent 11 0 R /Rect [0 0 100 40]", "", more), &p);
  EXPECT_EQ(p.item().gen, 0);  // a field without a value
}

// /V is a reference to a stream here instead of a string, and the stream's data is taken as the
// text.
TEST(GeneratedAppearance, ValueHeldInATextStream) {
  Planned p;
  plan(form_pdf("/FT /Tx /Rect [0 0 100 20] /V 12 0 R", "", {{12, "STREAM:streamed"}}), &p);
  EXPECT_TRUE(has(p.content(), "(streamed) Tj"));
}

TEST(GeneratedAppearance, RotationTurnsTheBox) {
  // The rectangle is 20 wide and 100 high, so a quarter turn lays the text out in a box of 100 by
  // 20. The matrix then maps that box back onto 20 by 100. For 90 degrees, x' = 20 - y and y' = x:
  // corner (0, 0) goes to (20, 0) and (100, 20) to (0, 100). The offsets keep the turned box in
  // the positive quadrant; -90 must give the same result as 270.
  const struct {
    int r;
    double w, h;
    double m[6];
  } cases[] = {
      {0, 20, 100, {1, 0, 0, 1, 0, 0}},
      {90, 100, 20, {0, 1, -1, 0, 20, 0}},
      {180, 20, 100, {-1, 0, 0, -1, 20, 100}},
      {270, 100, 20, {0, -1, 1, 0, 0, 100}},
      {-90, 100, 20, {0, -1, 1, 0, 0, 100}},
      {45, 20, 100, {1, 0, 0, 1, 0, 0}},  // no quarter turn: upright
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r);
    Planned p;
    plan(form_pdf("/FT /Tx /Rect [10 10 30 110] /V (x) /MK << /R " + std::to_string(c.r) + " >>"),
         &p);
    const quorvel::plan_item& it = p.item();
    ASSERT_GT(it.gen, 0);
    EXPECT_TRUE(quorvel::is_placed(it));
    EXPECT_DOUBLE_EQ(p.ap().w, c.w);
    EXPECT_DOUBLE_EQ(p.ap().h, c.h);
    // The size is checked twice, in the recorded appearance and in the geometry read from the
    // plan. The content is laid out from the first and placed by the second, so a difference would
    // stretch or shift the text.
    const quorvel::item_geometry g = p.geometry();
    EXPECT_EQ(g.box_ok, 1);
    EXPECT_DOUBLE_EQ(g.box.w, c.w);
    EXPECT_DOUBLE_EQ(g.box.h, c.h);
    // The rectangle is the widget's own, whatever the turn.
    EXPECT_DOUBLE_EQ(g.rect.x, 10);
    EXPECT_DOUBLE_EQ(g.rect.y, 10);
    EXPECT_DOUBLE_EQ(g.rect.w, 20);
    EXPECT_DOUBLE_EQ(g.rect.h, 100);
    // An upright box has no matrix recorded rather than an identity. In the table the first
    // element is 1 just for the upright rows; it is 0 or -1 for the turned ones.
    EXPECT_EQ(g.ap_has_matrix, c.m[0] != 1 ? 1 : 0);
    if (g.ap_has_matrix) {
      for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(g.ap_matrix[i], c.m[i]) << i;
    }
  }
}

// A generated appearance is placed by the widget's rotation alone: neither
// the widget's own /Matrix nor its NoRotate flag takes part, while the same
// widget planned without generated appearances keeps its flag.
TEST(GeneratedAppearance, PlacedWithoutTheWidgetsMatrixOrNoRotate) {
  // /F 16 is the NoRotate flag. The /Matrix scales by two and shifts by five, so it would show in
  // the placement if it were applied.
  const std::string widget =
      "/FT /Tx /V (x) /Rect [10 10 30 110] /F 16 /Matrix [2 0 0 2 5 5] /MK << /R 90 >>";
  Planned gen;
  plan(form_pdf(widget), &gen);
  ASSERT_GT(gen.item().gen, 0);
  EXPECT_EQ(gen.item().no_rotate, 0);
  EXPECT_EQ(gen.geometry().has_matrix, 0);

  // The same bytes planned with generation off. The flag is kept this time, which shows that its
  // absence above comes from generating and not from a failure to read /F.
  Planned stored;
  plan(form_pdf(widget), &stored, false);
  ASSERT_EQ(stored.item().gen, 0);
  EXPECT_EQ(stored.item().no_rotate, 1);
}

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

TEST(GeneratedAppearance, FontsFromTheResourcesOrStandard) {
  // Object 7 swaps two letters: /Differences gives code 65 the glyph B and code 66 the glyph A.
  // With /FirstChar 65 the widths [100 200] belong to codes 65 and 66, so A is 200 wide. The value
  // "AB" must therefore be written as the bytes "BA".
  const Members fonts = {
      {6, "<< /Type /Font /Subtype /Type0 /BaseFont /Composite /Encoding /Identity-H >>"},
      {7,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Custom /FirstChar 65 /Widths 8 0 R "
       "/Encoding << /Differences [65 /B /A] >> >>"},
      {8, "[100 200]"},
      {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>"},
  };
  // Containing /DR, this string makes form_pdf leave out its default resources. /Nope and /TiRo
  // are missing on purpose, to reach the two fallbacks for unknown names.
  const std::string dr =
      " /DR << /Font << /Helv 5 0 R /Comp 6 0 R /Cust 7 0 R /TB 9 0 R "
      "/Inl << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >> >>";
  const struct {
    const char* what;
    std::string da;
    // 0 together with inline_dict false means that neither the object nor the dictionary of a
    // resource font is used, leaving the standard font named by id.
    int64_t obj;              // the font object used, 0 for none
    bool inline_dict;         // the resources' inline dictionary
    quorvel::txt_font_id id;  // the metrics (and the standard font when obj is 0)
    std::string shown;        // what the content shows for the value "AB"
  } cases[] = {
      {"the form's font", "/Helv 10 Tf", 5, false, quorvel::txt_font_id::helvetica, "(AB) Tj"},
      {"a name the resources lack: Helvetica", "/Nope 10 Tf", 0, false,
       quorvel::txt_font_id::helvetica, "(AB) Tj"},
      {"a standard abbreviation the resources lack", "/TiRo 10 Tf", 0, false,
       quorvel::txt_font_id::times_roman, "(AB) Tj"},
      {"a composite font: Helvetica instead", "/Comp 10 Tf", 0, false,
       quorvel::txt_font_id::helvetica, "(AB) Tj"},
      {"its own encoding and widths", "/Cust 10 Tf", 7, false, quorvel::txt_font_id::helvetica,
       "(BA) Tj"},
      {"a standard font object without widths", "/TB 10 Tf", 9, false,
       quorvel::txt_font_id::times_bold, "(AB) Tj"},
      {"an inline font dictionary", "/Inl 10 Tf", 0, true, quorvel::txt_font_id::courier,
       "(AB) Tj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Planned p;
    plan(form_pdf("/FT /Tx /Rect [0 0 100 20] /V (AB) /DA (" + c.da + ")", dr, fonts), &p);
    ASSERT_GT(p.item().gen, 0);
    const quorvel::gen_font& f = p.font();
    EXPECT_EQ(f.obj, c.obj);
    EXPECT_EQ(!f.inline_dict.empty(), c.inline_dict);
    EXPECT_EQ(f.std_font, static_cast<int32_t>(c.id));
    EXPECT_TRUE(has(p.content(), c.shown)) << p.content();
  }
  // The custom font's widths: A is drawn with code 66, 200 units wide.
  Planned p;
  // Right alignment makes the start depend on the glyph width: 200 units at size 10 are 2 points,
  // so the text begins at 100 - 2 - 2 = 96. Helvetica's own width for A would give another
  // position.
  plan(form_pdf("/FT /Tx /Rect [0 0 100 20] /V (A) /Q 2 /DA (/Cust 10 Tf)", dr, fonts), &p);
  EXPECT_DOUBLE_EQ(p.font().widths[66], 200);
  EXPECT_TRUE(has(p.content(), "1 0 0 1 96.000000 6.000000 Tm\n(B) Tj")) << p.content();
}

// The document is built by hand because form_pdf has room for one widget. Three widgets name the
// same font at the same size; each needs its own appearance, but a single font record has to serve
// them.
TEST(GeneratedAppearance, WidgetsShareTheirFonts) {
  qtest::OnePage page;
  page.catalog_extra = " /AcroForm 4 0 R";
  page.page_extra = " /Annots [10 0 R 11 0 R 12 0 R]";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  b.obj(4, "<< /Fields [10 0 R 11 0 R 12 0 R] /DR << /Font << /Helv 5 0 R >> >> >>");
  b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 10; i <= 12; i++)
    b.obj(i, "<< /Subtype /Widget /FT /Tx /Rect [0 0 50 20] /V (v) /DA (/Helv 9 Tf) >>");
  Planned p;
  plan(b.build("/Root 1 0 R"), &p);
  ASSERT_EQ(p.st.plan.gen_aps.size(), 3u);
  EXPECT_EQ(p.st.plan.gen_fonts.size(), 1u);
}

TEST(DefaultAppearance, Parsing) {
  // The operator sets the component count: 1 for g, 3 for rg, 4 for k. With two Tf operators the
  // later one counts, hence B at 7. A Tf without a name in front is ignored as a whole, so in "12
  // Tf" the 12 is not taken as a size either.
  const struct {
    const char* da;
    const char* name;
    double size;
    int color_n;
    double c0;
  } cases[] = {
      {"/Helv 12 Tf 0 g", "Helv", 12, 1, 0},
      {"0.5 0.2 0.1 rg /F1 0 Tf", "F1", 0, 3, 0.5},
      {"/A 5 Tf /B 7 Tf 0 0 0 1 k", "B", 7, 4, 0},
      {"/Helv -3 Tf 2 g", "Helv", 0, 1, 1},  // clamped colour, no negative size
      {"12 Tf", "none", 0, 0, 0},            // no name: none taken
      {"(x) Tj /Cour 9.5 Tf", "Cour", 9.5, 0, 0},
      {"", "none", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from "none" rather than an empty string shows whether parse_da left the name
    // untouched, which is what the rows without a usable Tf expect.
    std::string name = "none";
    double size = 0, color[4] = {0, 0, 0, 0};
    int32_t n = 0;
    quorvel::parse_da(c.da, &name, &size, &n, color);
    EXPECT_EQ(name, c.name) << c.da;
    EXPECT_DOUBLE_EQ(size, c.size) << c.da;
    EXPECT_EQ(n, c.color_n) << c.da;
    // Only the first component is compared; the count checked before it tells the colour spaces
    // apart.
    EXPECT_DOUBLE_EQ(color[0], c.c0) << c.da;
  }
}

}  // namespace

namespace {

// The generated Form XObject in a whole run: its /Length (written before the
// content is laid out) counts exactly the stream's bytes, its resources name
// the font the content uses, and standard fonts the writer adds are objects
// of their own.
TEST(GeneratedXObject, WrittenWithItsLengthAndFont) {
  // The form's resources hold just /Helv, so /TiRo has to be supplied as a standard font, which
  // the last check of this test relies on.
  const std::string pdf = form_pdf("/FT /Tx /Rect [0 0 100 20] /V (written) /DA (/TiRo 10 Tf 0 g)");
  void* out = nullptr;
  size_t len = 0;
  ASSERT_EQ(quorvel_flatten_mem(pdf.data(), pdf.size(), &out, &len, nullptr), 0)
      << quorvel_last_error();
  // The result is copied by length, since PDF data may contain zero bytes, and then given back
  // through quorvel_free. The checks below work on the copy.
  const std::string text(static_cast<const char*>(out), len);
  quorvel_free(out);
  EXPECT_EQ(qtest::parse_output(text).problems, "");
  size_t at = text.find("/Subtype /Form");
  ASSERT_NE(at, std::string::npos);
  // The search starts at the form's /Subtype, so it needs /Length to come after it in the
  // dictionary. The trailing space keeps longer keys such as /Length1 from matching.
  size_t length_at = text.find("/Length ", at);
  // The 7 skips "stream" and its line break, to stand on the first byte of data.
  size_t data = text.find("stream\n", length_at) + 7;
  size_t end = text.find("\nendstream", data);
  // The 8 skips "/Length " and stoul stops at the first character that is no digit. The line break
  // before endstream is not part of the data, so end points at it and end - data is the exact
  // count.
  EXPECT_EQ(std::stoul(text.substr(length_at + 8)), end - data);
  const std::string form = text.substr(at, end - at);
  EXPECT_TRUE(has(form, "/Resources << /Font << /TiRo ")) << form;
  EXPECT_TRUE(has(form, "(written) Tj"));
  // The input contains no Times-Roman font object, so this text can only come from one added to
  // the output.
  EXPECT_TRUE(has(text, "/BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"));
}

}  // namespace
