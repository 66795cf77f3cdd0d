// Keys are read at the top level of their dictionary: an annotation's,
// field's, appearance dictionary's, page's, form's or catalog's own entry
// answers, never an entry of the same name inside a nested dictionary or an
// action. One fixture per key family shows a value that a search at any
// depth would take instead.
#include "plan/top_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/count.h"
#include "doc/load.h"
#include "plan/geometry.h"
#include "plan/plan.h"
#include "support/load_support.h"
#include "support/members_support.h"
#include "support/pdf_builder.h"
#include "support/run_support.h"
#include "syntax/error.h"

namespace {

using qtest::Members;
using qtest::PlannedRun;

// The entries of the dictionary text t, and the text of a found value.
quorvel::top_keys keys_of(const std::string& t) {
  quorvel::top_keys k;
  quorvel::top_keys_read(t.data(), static_cast<int64_t>(t.size()), 0, &k);
  return k;
}
std::string text_of(const std::string& t, const quorvel::key_value& v) {
  return v.found() ? t.substr(v.pos, v.end - v.pos) : "(none)";
}

TEST(TopKeys, TableAnswersOwnEntriesOnly) {
  const std::string t =
      "<< /AA << /F 139 0 R >> /F 4 /MK << /R 90 >> /Name /F /S (/F 5) /F 6 /Rect [1 2 3 4] >>";
  const quorvel::top_keys k = keys_of(t);
  EXPECT_FALSE(k.flat);
  quorvel::key_value f = quorvel::tk_get(k, "F");
  EXPECT_EQ(text_of(t, f), "4");
  EXPECT_EQ(t[f.key], '/');
  quorvel::key_value f2 = quorvel::tk_next(k, "F", f.pos);
  EXPECT_EQ(text_of(t, f2), "6");  // a key written twice
  EXPECT_FALSE(quorvel::tk_next(k, "F", f2.pos).found());
  EXPECT_FALSE(quorvel::tk_get(k, "R").found());  // only under /MK
  EXPECT_EQ(text_of(t, quorvel::tk_get(k, "Rect")), "[1 2 3 4]");
  EXPECT_EQ(quorvel::tk_positive_int(k, "F"), 4);
}

TEST(TopKeys, MalformedDictionaryFallsBackToTheFlatSearch) {
  // The walk stops at the unclosed string: every key is then searched for
  // anywhere, as before.
  const std::string t = "<< /MK << /R 90 >> /V (unclosed /F 4";
  const quorvel::top_keys k = keys_of(t);
  EXPECT_TRUE(k.flat);
  EXPECT_EQ(text_of(t, quorvel::tk_get(k, "R")), "90");
}

// A one-page document: page 3 lists annotation 10; the form 4 lists field 10.
std::string page_with(const std::string& annot, const Members& more = {},
                      const std::string& form = "<< /Fields [10 0 R] >>") {
  qtest::OnePage page;
  page.catalog_extra = " /AcroForm 4 0 R";
  page.page_extra = " /Annots [10 0 R]";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  b.obj(4, form).obj(10, annot);
  qtest::add_members(&b, more, "/BBox [0 0 10 10]");
  return b.build("/Root 1 0 R");
}

TEST(TopKeys, AnnotationAndFieldKeysPerFamily) {
  const Members streams = {
      {20, "STREAM:0 g"}, {21, "STREAM:1 g"}, {11, "<< /FT /Tx /T (not my parent) >>"}};
  const struct {
    const char* family;
    std::string annot;
    int hidden, is_field, rect_ok, has_v;
    int64_t subtype, ap_obj;
    double w = 10;  // the rectangle's width (0 without one)
  } cases[] = {
      {"/F: a format action's reference is no flag",
       "<< /Type /Annot /Subtype /Square /AA << /F 139 0 R /K 140 0 R >> /F 4 "
       "/Rect [0 0 10 10] >>",
       0, 0, 1, 0, quorvel::kSubSquare, -1},
      {"/F: the flags themselves",
       "<< /Subtype /Square /AA << /F 4 0 R >> /F 6 /Rect [0 0 10 10] >>", 1, 0, 1, 0,
       quorvel::kSubSquare, -1},
      {"/Rect: a nested rectangle does not place the annotation",
       "<< /Subtype /Square /X << /Rect [0 0 1 1] >> /Rect [10 10 50 30] >>", 0, 0, 1, 0,
       quorvel::kSubSquare, -1, 40},
      {"/Rect: an own rectangle that cannot be read is not replaced by a nested one",
       "<< /Subtype /Square /Rect [1 2] /X << /Rect [0 0 1 1] >> >>", 0, 0, 0, 0,
       quorvel::kSubSquare, -1, 0},
      {"/AP: a nested appearance dictionary is not the annotation's",
       "<< /Subtype /FreeText /X << /AP << /N 21 0 R >> >> /AP << /N 20 0 R >> /Rect [0 0 10 10] "
       ">>",
       0, 0, 1, 0, quorvel::kSubFreeText, 20},
      {"/N: the down appearance's /N is not the normal one",
       "<< /Subtype /Stamp /AP << /D << /N 21 0 R >> /N 20 0 R >> /Rect [0 0 10 10] >>", 0, 0, 1, 0,
       quorvel::kSubStamp, 20},
      {"/AS: a nested state is not the annotation's",
       "<< /Subtype /Stamp /X << /AS /On >> /AS /Off /AP << /N << /On 21 0 R /Off 20 0 R >> >> "
       "/Rect [0 0 10 10] >>",
       0, 0, 1, 0, quorvel::kSubStamp, 20},
      {"/Subtype: an action's subtype is not the annotation's",
       "<< /A << /Subtype /Text >> /Subtype /Square /Rect [0 0 10 10] >>", 0, 0, 1, 0,
       quorvel::kSubSquare, -1},
      {"/FT: a field type under /MK makes no field",
       "<< /Subtype /Square /MK << /FT /Tx >> /Rect [0 0 10 10] >>", 0, 0, 1, 0,
       quorvel::kSubSquare, -1},
      {"/Parent: a nested parent makes no field",
       "<< /Subtype /Square /X << /Parent 11 0 R >> /Rect [0 0 10 10] >>", 0, 0, 1, 0,
       quorvel::kSubSquare, -1},
      {"/V: a nested value is not the field's",
       "<< /Subtype /Widget /FT /Tx /A << /V (x) >> /Rect [0 0 10 10] >>", 0, 1, 1, 0,
       quorvel::kSubNone, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    PlannedRun run;
    ASSERT_EQ(qtest::plan_bytes(page_with(c.annot, streams), quorvel::kModeAll, &run), 0)
        << quorvel::g_err;
    ASSERT_EQ(run.st.plan.plan_item_count, 1);
    const quorvel::plan_item& it = run.st.plan.plan_items[0];
    EXPECT_EQ(it.hidden, c.hidden);
    EXPECT_EQ(it.is_field, c.is_field);
    EXPECT_EQ(it.rect_ok, c.rect_ok);
    quorvel::item_geometry g;
    quorvel::read_item_geometry(run.st.d, run.st.plan, it, &g);
    EXPECT_DOUBLE_EQ(g.rect.w, c.w);
    EXPECT_EQ(it.has_v, c.has_v);
    EXPECT_EQ(it.subtype, c.subtype);
    EXPECT_EQ(it.ap_obj, c.ap_obj);
  }
}

TEST(TopKeys, InheritedFieldEntriesComeFromTheFieldsThemselves) {
  // The widget's parent field holds /V only inside its additional actions:
  // the field has no value, and nothing is generated from "nested".
  Members more = {{11, "<< /FT /Tx /AA << /V (nested) >> /Kids [10 0 R] >>"}};
  PlannedRun run;
  ASSERT_EQ(
      qtest::plan_bytes(page_with("<< /Subtype /Widget /Parent 11 0 R /Rect [0 0 50 20] >>", more),
                        quorvel::kModeAll, &run),
      0);
  EXPECT_EQ(run.st.plan.plan_items[0].gen, 0);
}

TEST(TopKeys, FormListsAndCatalogEntries) {
  // The catalog's own /AcroForm is 4 (not the one under /X), whose own
  // /Fields lists 10 (not the nested 12); the page's own /Annots lists 10.
  qtest::OnePage page;
  page.catalog_extra = " /X << /AcroForm 5 0 R >> /AcroForm 4 0 R";
  page.page_extra = " /X << /Annots [12 0 R] >> /Annots [10 0 R]";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  b.obj(4, "<< /X << /Fields [12 0 R] >> /Fields [10 0 R] >>")
      .obj(5, "<< /Fields [12 0 R] >>")
      .obj(10, "<< /Subtype /Widget /FT /Tx /Rect [0 0 10 10] >>")
      .obj(12, "<< /Subtype /Widget /FT /Tx /Rect [0 0 10 10] >>");
  const std::string pdf = b.build("/Root 1 0 R");
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(pdf, quorvel::kModeForms, &run), 0);
  EXPECT_EQ(run.st.plan.form.obj, 4);
  EXPECT_EQ(run.st.plan.plan_item_count, 1);
  EXPECT_EQ(run.st.plan.plan_items[0].annot_obj, 10);
  EXPECT_EQ(run.st.plan.omit[10], 1);
  EXPECT_EQ(run.st.plan.omit[12], 0);  // no field of this form
  EXPECT_EQ(quorvel::doc_field_count(&run.st.d), 1);
  EXPECT_EQ(quorvel::doc_annotation_count(&run.st.d), 1);
}

TEST(TopKeys, FieldKidsAreTheFieldsOwnAndMayBeAnArrayObject) {
  // Field 10's own /Kids is the array object 12 (fields 11 and 14); the
  // /Kids under its /X lists 13, which is no field of the tree.
  qtest::OnePage page;
  page.catalog_extra = " /AcroForm 4 0 R";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  b.obj(4, "<< /Fields [10 0 R] >>")
      .obj(10, "<< /T (a) /X << /Kids [13 0 R] >> /Kids 12 0 R >>")
      .obj(11, "<< /T (b) /FT /Tx >>")
      .obj(12, "[11 0 R 14 0 R]")
      .obj(13, "<< /T (c) /FT /Tx >>")
      .obj(14, "<< /T (d) /FT /Tx >>");
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(b.build("/Root 1 0 R"), quorvel::kModeForms, &run), 0);
  EXPECT_EQ(quorvel::doc_field_count(&run.st.d), 2);
  const uint8_t* omit = run.st.plan.omit;
  EXPECT_EQ(omit[10] + omit[11] + omit[14], 3);
  EXPECT_EQ(omit[13], 0);
}

TEST(TopKeys, AnnotsWithAnInlineDictionaryCountNothingOfIt) {
  // The annotation written inline in /Annots has numbers that read as
  // «12 0 R» and «13 14»: none of them is a reference of the list.
  qtest::OnePage page;
  page.page_extra = " /Annots [<< /Subtype /Link /Rect [12 0 R 13 14] >> 15 0 R [16 0 R]]";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  for (int i = 12; i <= 16; i++) b.obj(i, "<< /Subtype /Square /Rect [0 0 10 10] >>");
  qtest::LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(quorvel::doc_annotation_count(&ld.d), 1);
}

// The real files: a filled field whose format action is /AA << /F 139 0 R
// >> was dropped as hidden; a page with an annotation written inline in
// /Annots counted one from the numbers of its /Rect.
TEST(TopKeys, CorpusFiles) {
  const std::string dir = qtest::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "corpus not found";
  {
    quorvel::doc d{};
    std::string path = dir + "/itext-java/PdfFormCopyTest/checkPdfFormCopy_Source.pdf";
    ASSERT_EQ(quorvel::doc_load(path.c_str(), &d), 0);
    quorvel::flatten_plan pl{};
    quorvel::plan_options opt;
    ASSERT_EQ(quorvel::plan_prepare(d, opt, &pl), 0);
    ASSERT_EQ(quorvel::fl_plan(d, &pl), 0);
    int found = 0;
    for (int32_t i = 0; i < pl.plan_item_count; i++)
      if (pl.plan_items[i].annot_obj == 102 || pl.plan_items[i].annot_obj == 101) {
        found++;
        EXPECT_EQ(pl.plan_items[i].hidden, 0) << pl.plan_items[i].annot_obj;
      }
    EXPECT_EQ(found, 2);
    quorvel::plan_free(&pl);
    quorvel::doc_free(&d);
  }
  {
    quorvel::doc d{};
    std::string path = dir + "/pdf-lib/with_newline_whitespace_in_indirect_object_numbers.pdf";
    ASSERT_EQ(quorvel::doc_load(path.c_str(), &d), 0);
    EXPECT_EQ(quorvel::doc_annotation_count(&d), 0);
    quorvel::doc_free(&d);
  }
}

}  // namespace
