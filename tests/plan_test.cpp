// The flatten plan, checked on its records: which annotations each mode
// flattens, what stays on the page, which objects leave the output.
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/geometry.h"
#include "support/pdf_builder.h"
#include "support/run_support.h"
#include "syntax/error.h"

namespace {

using qtest::PdfBuilder;
using qtest::PlannedRun;
using quorvel::kModeAll;
using quorvel::kModeAnnotations;
using quorvel::kModeForms;

std::string refs(const std::vector<int64_t>& nums) {
  std::string s = "[";
  for (size_t i = 0; i < nums.size(); i++) s += (i ? " " : "") + std::to_string(nums[i]) + " 0 R";
  return s + "]";
}

// A catalog 1 with a form 4 listing `fields`, pages 2, one page 3 with the
// given /Annots, then the extra objects.
std::string one_page(const std::vector<int64_t>& annots, const std::vector<int64_t>& fields,
                     const std::vector<std::pair<int64_t, std::string>>& objects) {
  qtest::OnePage page;
  page.catalog_extra = " /AcroForm 4 0 R";
  page.page_extra = " /Annots " + refs(annots);
  PdfBuilder b = qtest::one_page_builder(page);
  b.obj(4, "<< /Fields " + refs(fields) + " >>");
  for (const auto& o : objects) {
    if (o.second.rfind("STREAM:", 0) == 0)
      b.stream(o.first, "/BBox [0 0 10 10]", o.second.substr(7));
    else
      b.obj(o.first, o.second);
  }
  return b.build("/Root 1 0 R");
}

std::vector<int64_t> items_of(const quorvel::fl_state& st) {
  std::vector<int64_t> v;
  for (int32_t i = 0; i < st.plan.plan_item_count; i++)
    v.push_back(st.plan.plan_items[i].annot_obj);
  return v;
}

std::vector<int64_t> kept_of(const quorvel::page_plan& pp) {
  return std::vector<int64_t>(pp.kept, pp.kept + pp.kept_count);
}

// The rectangle the writer draws item i with.
quorvel::xywh rect_of(const PlannedRun& run, int32_t i) {
  quorvel::item_geometry g;
  quorvel::read_item_geometry(run.st.d, run.st.plan, run.st.plan.plan_items[i], &g);
  return g.rect;
}

#define EXPECT_RECT(r, ex, ey, ew, eh) \
  do {                                 \
    const quorvel::xywh got = (r);     \
    EXPECT_DOUBLE_EQ(got.x, ex);       \
    EXPECT_DOUBLE_EQ(got.y, ey);       \
    EXPECT_DOUBLE_EQ(got.w, ew);       \
    EXPECT_DOUBLE_EQ(got.h, eh);       \
  } while (0)

// One page with a field widget (10), a link (11), a square (12), a popup
// written without /Type (13) and a dictionary that is no annotation (14).
std::string mixed_page() {
  return one_page({10, 11, 12, 13, 14}, {10},
                  {{10,
                    "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [10 20 110 40] /V (x) "
                    "/AP << /N 20 0 R >> >>"},
                   {11, "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] >>"},
                   {12, "<< /Subtype /Square /Rect [50 50 10 10] >>"},
                   {13, "<< /Subtype /Popup /Parent 12 0 R >>"},
                   {14, "<< /Foo /Bar >>"},
                   {20, "STREAM:0 g"}});
}

TEST(Plan, DecisionTablePerMode) {
  const struct {
    int mode;
    std::vector<int64_t> flattened;
    std::vector<int64_t> kept;
    bool form_omitted;
  } cases[] = {
      {kModeForms, {10}, {11, 12, 13}, true},
      {kModeAnnotations, {11, 12, 13}, {10}, false},
      {kModeAll, {10, 11, 12, 13}, {}, true},
  };
  for (const auto& c : cases) {
    PlannedRun run;
    ASSERT_EQ(qtest::plan_bytes(mixed_page(), c.mode, &run), 0) << quorvel::g_err;
    const quorvel::fl_state& st = run.st;
    EXPECT_EQ(items_of(st), c.flattened) << "mode " << c.mode;
    EXPECT_EQ(kept_of(st.plan.page_plans[0]), c.kept) << "mode " << c.mode;
    EXPECT_EQ(st.plan.page_plans[0].annots_changed, 1);
    EXPECT_EQ(st.plan.page_plans[0].needs_content, 1);
    EXPECT_EQ(st.plan.page_plans[0].item_count, static_cast<int64_t>(c.flattened.size()));
    EXPECT_EQ(st.plan.omit[4] == 1, c.form_omitted);
    for (int64_t a : c.flattened) EXPECT_EQ(st.plan.omit[a], 1) << a;
    for (int64_t a : c.kept) EXPECT_EQ(st.plan.omit[a], 0) << a;
    EXPECT_EQ(st.plan.omit[14], 0);
  }
}

TEST(Plan, ItemRecords) {
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(mixed_page(), kModeAll, &run), 0);
  const quorvel::plan_item* it = run.st.plan.plan_items;
  // The widget: a field with a value and its /N stream.
  EXPECT_EQ(it[0].is_field, 1);
  EXPECT_EQ(it[0].is_annot_type, 1);
  EXPECT_EQ(it[0].subtype, quorvel::kSubNone);
  EXPECT_EQ(it[0].has_v, 1);
  EXPECT_EQ(it[0].ap_obj, 20);
  EXPECT_EQ(it[0].rect_ok, 1);
  EXPECT_EQ(it[0].placed, 1);
  EXPECT_RECT(rect_of(run, 0), 10, 20, 100, 20);
  // The link: subtype 7, no appearance.
  EXPECT_EQ(it[1].subtype, quorvel::kSubLink);
  EXPECT_EQ(it[1].ap_obj, -1);
  EXPECT_EQ(it[1].has_v, 0);
  EXPECT_EQ(it[1].placed, 0);
  // The square has its corners the other way round and is measured all the same.
  EXPECT_EQ(it[2].subtype, quorvel::kSubSquare);
  EXPECT_EQ(it[2].is_annot_type, 0);
  EXPECT_EQ(it[2].rect_ok, 1);
  EXPECT_DOUBLE_EQ(rect_of(run, 2).x, 10);
  EXPECT_DOUBLE_EQ(rect_of(run, 2).w, 40);
  // The popup qualifies by its /Subtype name alone (code 0); it has no
  // rectangle.
  EXPECT_EQ(it[3].subtype, quorvel::kSubNone);
  EXPECT_EQ(it[3].is_field, 0);
  EXPECT_EQ(it[3].rect_ok, 0);
  EXPECT_DOUBLE_EQ(rect_of(run, 3).w, 0);
}

TEST(Plan, AppearanceStateFromAsThenV) {
  std::string pdf =
      one_page({10, 11, 12}, {10, 11, 12},
               {{10,
                 "<< /FT /Btn /AS /Yes /Rect [0 0 10 10] "
                 "/AP << /D << /Off 20 0 R /Yes 21 0 R >> /N << /Off 22 0 R /Yes 23 0 R >> >> >>"},
                {11, "<< /FT /Btn /V /Off /Rect [0 0 10 10] /AP << /N << /Yes 23 0 R >> >> >>"},
                {12, "<< /FT /Btn /Rect [0 0 10 10] /AP 24 0 R >>"},
                {20, "STREAM:a"},
                {21, "STREAM:b"},
                {22, "STREAM:c"},
                {23, "STREAM:d"},
                {24, "<< /N << /Off 22 0 R /On 23 0 R >> >>"}});
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(pdf, kModeForms, &run), 0);
  ASSERT_EQ(run.st.plan.plan_item_count, 3);
  EXPECT_EQ(run.st.plan.plan_items[0].ap_obj, 23);  // /N's Yes, not /D's
  EXPECT_EQ(run.st.plan.plan_items[1].ap_obj, -1);  // Off is not in /N: nothing drawn
  EXPECT_EQ(run.st.plan.plan_items[2].ap_obj, 22);  // /AP as an object, no state: first /N entry
}

TEST(Plan, WidgetTestFollowsParentsUpTo31Ancestors) {
  // 10 is a widget whose /FT sits on its parent 11 (after a /Parent key that
  // is no reference); 12 is a widget whose chain of 40 ancestors ends in /FT.
  std::vector<std::pair<int64_t, std::string>> objs = {
      {10, "<< /Subtype /Widget /Parent (none) /Parent 11 0 R /Rect [0 0 1 1] >>"},
      {11, "<< /FT /Tx /T (a) >>"},
      {12, "<< /Subtype /Widget /Parent 100 0 R /Rect [0 0 1 1] >>"}};
  for (int64_t i = 100; i < 140; i++)
    objs.push_back({i, i < 139 ? "<< /Parent " + std::to_string(i + 1) + " 0 R >>"
                               : std::string("<< /FT /Tx >>")});
  // 13: /FT on the 31st ancestor is still seen; 14: on the 32nd it is not.
  objs.push_back({13, "<< /Subtype /Widget /Parent 109 0 R /Rect [0 0 1 1] >>"});
  objs.push_back({14, "<< /Subtype /Widget /Parent 108 0 R /Rect [0 0 1 1] >>"});
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(one_page({10, 12, 13, 14}, {}, objs), kModeAll, &run), 0);
  ASSERT_EQ(run.st.plan.plan_item_count, 4);
  EXPECT_EQ(run.st.plan.plan_items[0].is_field, 1);
  EXPECT_EQ(run.st.plan.plan_items[1].is_field, 0);
  EXPECT_EQ(run.st.plan.plan_items[2].is_field, 1);
  EXPECT_EQ(run.st.plan.plan_items[3].is_field, 0);
}

TEST(Plan, LongAnnotsListsKeepEveryEntry) {
  // 600 entries: one widget first, then links. In mode 1 the widget is
  // flattened and the 599 links all stay listed, in order, including the 88
  // past the first 512 entries.
  std::vector<int64_t> annots;
  std::vector<std::pair<int64_t, std::string>> objs;
  annots.push_back(10);
  objs.push_back({10, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 1 1] >>"});
  for (int64_t i = 0; i < 599; i++) {
    annots.push_back(1000 + i);
    objs.push_back({1000 + i, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"});
  }
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(one_page(annots, {10}, objs), kModeForms, &run), 0);
  EXPECT_EQ(items_of(run.st), std::vector<int64_t>{10});
  std::vector<int64_t> want(annots.begin() + 1, annots.end());
  EXPECT_EQ(kept_of(run.st.plan.page_plans[0]), want);

  // Mode 2 flattens every link, past the first 512 entries too; the widget
  // stays.
  PlannedRun run2;
  ASSERT_EQ(qtest::plan_bytes(one_page(annots, {10}, objs), kModeAnnotations, &run2), 0);
  EXPECT_EQ(run2.st.plan.plan_item_count, 599);
  EXPECT_EQ(kept_of(run2.st.plan.page_plans[0]), std::vector<int64_t>{10});
}

TEST(Plan, DuplicateAnnotsEntries) {
  std::string pdf = one_page({10, 10, 11, 11}, {},
                             {{10, "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>"},
                              {11, "<< /Type /Annot /Subtype /Widget /FT /Tx >>"}});
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(pdf, kModeAnnotations, &run), 0);
  EXPECT_EQ(items_of(run.st), (std::vector<int64_t>{10, 10}));
  EXPECT_EQ(kept_of(run.st.plan.page_plans[0]), (std::vector<int64_t>{11, 11}));
}

TEST(Plan, FieldTreeMarkingLimits) {
  // Field 10 lists 200 kids (11..210): the stack holds 120, so kids past the
  // 120th are neither marked nor walked. Field 300 has a /Kids cycle and is
  // listed twice; 250 is listed but missing.
  std::vector<int64_t> kids;
  std::vector<std::pair<int64_t, std::string>> objs;
  for (int64_t k = 11; k <= 210; k++) {
    kids.push_back(k);
    objs.push_back({k, "<< /T (k) >>"});
  }
  objs.push_back({10, "<< /T (top) /Kids " + refs(kids) + " >>"});
  objs.push_back({300, "<< /T (c) /Kids [301 0 R] >>"});
  objs.push_back({301, "<< /T (d) /Kids [300 0 R 302 0 R] >>"});
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(one_page({}, {10, 300, 300, 250}, objs), kModeForms, &run), 0);
  const uint8_t* omit = run.st.plan.omit;
  EXPECT_EQ(omit[4], 1);  // the form dictionary
  EXPECT_EQ(omit[10], 1);
  int marked = 0;
  for (int64_t k = 11; k <= 210; k++) marked += omit[k];
  EXPECT_EQ(marked, 120);
  EXPECT_EQ(omit[11] + omit[130], 2);
  EXPECT_EQ(omit[131] + omit[210], 0);
  EXPECT_EQ(omit[300] + omit[301], 2);
  EXPECT_EQ(omit[250], 1);           // missing from the index, marked all the same
  EXPECT_EQ(run.st.d.max_obj, 301);  // 302 lies beyond: there is no flag to set

  // Mode 2 marks nothing of the form.
  PlannedRun run2;
  ASSERT_EQ(qtest::plan_bytes(one_page({}, {10}, objs), kModeAnnotations, &run2), 0);
  EXPECT_EQ(run2.st.plan.omit[4] + run2.st.plan.omit[10] + run2.st.plan.omit[11], 0);
}

TEST(Plan, FieldListNamingANonDictionaryLeavesItInPlace) {
  // /Fields names 20, which is no field but the indirect /Length of stream 21.
  std::string pdf =
      one_page({}, {10, 20}, {{10, "<< /T (a) /FT /Tx >>"}, {20, "3"}, {21, "STREAM:abc"}});
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(pdf, kModeForms, &run), 0);
  EXPECT_EQ(run.st.plan.omit[10], 1);
  EXPECT_EQ(run.st.plan.omit[20], 0);
}

TEST(Plan, HiddenFlagIsRecorded) {
  std::string pdf = one_page({10, 11, 12}, {},
                             {{10, "<< /Type /Annot /Subtype /Square /F 2 /Rect [0 0 1 1] >>"},
                              {11, "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 1 1] >>"},
                              {12, "<< /Type /Annot /Subtype /Square /F 6 >>"}});
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(pdf, kModeAll, &run), 0);
  ASSERT_EQ(run.st.plan.plan_item_count, 3);
  EXPECT_EQ(run.st.plan.plan_items[0].hidden, 1);
  EXPECT_EQ(run.st.plan.plan_items[1].hidden, 0);
  EXPECT_EQ(run.st.plan.plan_items[2].hidden, 1);
}

TEST(Plan, RectangleHeldInAnArrayObject) {
  std::string pdf = one_page(
      {10, 11, 12, 13}, {},
      {{10, "<< /Type /Annot /Subtype /Square /Rect 35 0 R >>"},
       {35, "[50 60 10 20]"},
       // A /Rect of a nested dictionary is not the annotation's.
       {11, "<< /Type /Annot /Subtype /Square /MK << /Rect [0 0 5 5] >> >>"},
       {12, "<< /Type /Annot /Subtype /Square /MK << /Rect [0 0 5 5] >> /Rect [1 2 3 4] >>"},
       {13, "<< /Type /Annot /Subtype /Square /Rect 36 0 R >>"},
       {36, "(not an array)"}});
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(pdf, kModeAll, &run), 0);
  ASSERT_EQ(run.st.plan.plan_item_count, 4);
  const quorvel::plan_item* it = run.st.plan.plan_items;
  EXPECT_EQ(it[0].rect_ok, 1);
  EXPECT_RECT(rect_of(run, 0), 10, 20, 40, 40);
  EXPECT_EQ(it[1].rect_ok, 0);
  EXPECT_RECT(rect_of(run, 1), 0, 0, 0, 0);
  EXPECT_EQ(it[2].rect_ok, 1);
  EXPECT_RECT(rect_of(run, 2), 1, 2, 2, 2);
  EXPECT_EQ(it[3].rect_ok, 0);
  EXPECT_RECT(rect_of(run, 3), 0, 0, 0, 0);
}

// The page's /Rotate, its own or inherited from the page tree, and the
// NoRotate flag of each item (/F bit 5, the annotation's own /F).
TEST(Plan, PageRotationAndTheNoRotateFlag) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2,
           "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] /Count 8 "
           "/Rotate 270 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /Annots [20 0 R 21 0 R 22 0 R 23 0 R] >>")
      .obj(4, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Annots [20 0 R] >>")
      .obj(5, "<< /Type /Page /Parent 2 0 R /Rotate -90 /Annots [20 0 R] >>")
      .obj(6, "<< /Type /Page /Parent 2 0 R /Rotate 450 /Annots [20 0 R] >>")
      .obj(7, "<< /Type /Page /Parent 2 0 R /Rotate 45 /Annots [20 0 R] >>")
      // A /Rotate of a nested dictionary is not the page's; its own 0 is.
      .obj(8, "<< /Type /Page /Parent 2 0 R /X << /Rotate 90 >> /Rotate 0 /Annots [20 0 R] >>")
      // Parents two levels up, and parents in a cycle that hands down nothing.
      .obj(9, "<< /Type /Page /Parent 40 0 R /Annots [20 0 R] >>")
      .obj(40, "<< /Parent 41 0 R >>")
      .obj(41, "<< /Parent 2 0 R >>")
      .obj(10, "<< /Type /Page /Parent 42 0 R /Annots [20 0 R] >>")
      .obj(42, "<< /Parent 43 0 R >>")
      .obj(43, "<< /Parent 42 0 R >>")
      .obj(20, "<< /Type /Annot /Subtype /Square /F 20 /Rect [0 0 10 10] >>")
      .obj(21, "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 10 10] >>")
      .obj(22, "<< /Type /Annot /Subtype /Square /AA << /F 16 >> /Rect [0 0 10 10] >>")
      .obj(23, "<< /Type /Annot /Subtype /Square /F 30 0 R /Rect [0 0 10 10] >>")
      .obj(30, "16");
  PlannedRun run;
  ASSERT_EQ(qtest::plan_bytes(b.build("/Root 1 0 R"), kModeAll, &run), 0);
  const quorvel::flatten_plan& pl = run.st.plan;
  ASSERT_EQ(pl.page_plan_count, 8);
  const int32_t want[8] = {270, 90, 270, 90, 0, 0, 270, 0};
  for (int p = 0; p < 8; p++) {
    SCOPED_TRACE(p);
    EXPECT_EQ(pl.page_plans[p].rotate, want[p]);
    const quorvel::page_plan& pp = pl.page_plans[p];
    ASSERT_GE(pp.item_count, 1);
    // Annotation 20 is on every page: each copy carries its own page's turn.
    EXPECT_EQ(pl.plan_items[pp.first_item].page_rotate, want[p]);
    EXPECT_EQ(pl.plan_items[pp.first_item].no_rotate, 1);
  }
  const quorvel::page_plan& first = pl.page_plans[0];
  ASSERT_EQ(first.item_count, 4);
  EXPECT_EQ(pl.plan_items[first.first_item + 1].no_rotate, 0);
  EXPECT_EQ(pl.plan_items[first.first_item + 2].no_rotate, 0);
  EXPECT_EQ(pl.plan_items[first.first_item + 3].no_rotate, 1);
}

TEST(Plan, MissingPageObjectFailsThePlan) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R >>")
      .obj(5, "[1 2 3]");
  PlannedRun run;
  int r = qtest::plan_bytes(b.build("/Root 1 0 R"), kModeAll, &run);
  if (run.st.d.pages.count == 2) {  // the loader lists the broken page
    EXPECT_EQ(r, -1);
    EXPECT_STREQ(quorvel::g_err, "flatten plan failed: ");
  }
}

}  // namespace
