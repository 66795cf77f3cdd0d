// Appearance streams written as Form XObjects, and the placement line that
// fits each one onto its annotation's rectangle.
#include "emit/xobject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/pdf_builder.h"
#include "support/res_support.h"
#include "syntax/buf.h"

using namespace quorvel;
using qtest::RunState;

namespace {

constexpr const char* kPrefix = "%PDF-1.4\n";

struct Written {
  std::string text;  // what was appended after the prefix
  int64_t offset;    // offsets[obj] afterwards
};

// An item as the plan records it, and the rectangle it is drawn in (the
// cases give it apart from the annotation's own /Rect).
struct test_item {
  plan_item it;
  xywh rect;
};

// The geometry the writer reads for the item, in the case's rectangle.
item_geometry geometry_of(const doc& d, const test_item& t) {
  item_geometry g;
  read_item_geometry(d, flatten_plan{}, t.it, &g);
  g.rect = t.rect;
  return g;
}

Written write_xobj(const writer& w, const xobj_rec& r) {
  buf out{};
  buf_str(&out, kPrefix);
  std::vector<int64_t> offsets(static_cast<size_t>(r.obj) + 1, -1);
  write_form_xobject(*w.d, r, &out, offsets.data());
  Written wr{std::string(out.data + 9, out.len - 9), offsets[static_cast<size_t>(r.obj)]};
  buf_free(&out);
  return wr;
}

// The placement line the writer draws for the item on page `page`: with the
// first record of that page drawing the annotation; "" when there is none.
std::string draw(const writer& w, int64_t page, const test_item& t) {
  int32_t r = page_xobjs(w, page).find(t.it.annot_obj);
  if (r < 0) return "";
  buf b{};
  draw_ctx ctx{&b};
  draw_placed_item(&ctx, t.it, geometry_of(*w.d, t), w.xobjs[r].obj);
  std::string s = b.data ? std::string(b.data, b.len) : "";
  buf_free(&b);
  return s;
}

test_item item(int64_t annot, int64_t ap, double x, double y, double w, double h) {
  test_item t{};
  t.it.annot_obj = static_cast<int32_t>(annot);
  t.it.ap_obj = ap;
  t.it.rect_ok = 1;
  t.it.placed = 1;
  t.rect = xywh{x, y, w, h};
  return t;
}

void add_record(writer& w, int64_t obj, int64_t page, int64_t ap, int64_t annot) {
  xobj_rec r{};
  r.obj = obj;
  r.ap_obj = ap;
  r.page = static_cast<int32_t>(page);
  r.annot_obj = static_cast<int32_t>(annot);
  r.item = -1;
  r.kind = 2;
  ASSERT_TRUE(writer_add_xobj(&w, r));
}

std::string clip(const char* nums) { return std::string("q ") + nums + " re W n\n"; }

// The object text the writer must produce for an XObject with the entries
// `extra` after /BBox, box numbers `box` and stream content `data`.
// (For boxes at the origin, where the corners and the clip print alike.)
std::string expected_xobject(int64_t obj, const char* box, const std::string& extra,
                             const std::string& data) {
  std::string c = clip(box);
  return std::to_string(obj) + " 0 obj\n<< /Type /XObject /Subtype /Form /BBox [" + box + "]" +
         extra + " /Length " + std::to_string(c.size() + data.size() + 2) + " >>\nstream\n" + c +
         data + "\nQ\nendstream\nendobj\n";
}

// Annotation 5 with `annot_extra`, appearance stream 6 with dictionary
// entries `ap_dict` and content `ap_data`.
void widget_doc(RunState& rs, const std::string& ap_dict, const std::string& ap_data,
                const std::string& annot_extra = "", bool flate = false) {
  qtest::OnePage page;
  page.page_extra = " /Annots [5 0 R]";
  page.media_box = "";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  b.obj(5, "<< /Type /Annot /Subtype /Widget /Rect [100 700 200 725] /AP << /N 6 0 R >>" +
               annot_extra + " >>");
  b.stream(6, ap_dict, ap_data, flate);
  b.obj(12, "<< /Font << /Helv 13 0 R >> >>");
  qtest::doc_from_bytes(b.build("/Root 1 0 R"), &rs.d);
}

const char* kData = "0 0 1 rg 0 0 200 50 re f";

TEST(FormXObject, BoxIsPrintedAndDrawingFitsTheRectangle) {
  RunState rs;
  widget_doc(rs, " /Type /XObject /Subtype /Form /BBox [0 0 200 50]", kData);
  add_record(rs.w, 40, 0, 6, 5);
  Written w = write_xobj(rs.w, rs.w.xobjs[0]);
  EXPECT_EQ(w.offset, 9);
  std::string c = clip("0.000000 0.000000 200.000000 50.000000");
  EXPECT_EQ(w.text,
            "40 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0.000000 0.000000 "
            "200.000000 50.000000] /Length " +
                std::to_string(c.size() + 24 + 2) + " >>\nstream\n" + c + kData +
                "\nQ\nendstream\nendobj\n");
  EXPECT_EQ(draw(rs.w, 0, item(5, 6, 100, 700, 100, 25)),
            "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n");
}

TEST(FormXObject, PlacementOfTheBoxCases) {
  struct Case {
    const char* bbox;
    double x, y, w, h;
    const char* written_box;  // as the XObject's /BBox prints it
    const char* written_clip;
    const char* line;
  };
  const Case cases[] = {
      {" /BBox [10 10 110 60]", 0, 0, 200, 100, "10.000000 10.000000 110.000000 60.000000",
       "10.000000 10.000000 100.000000 50.000000",
       "q 2.000000 0 0 2.000000 -20.000000 -20.000000 cm /Fl40 Do Q\n"},
      // Opposite corners in the other order name the same box.
      {" /BBox [100 100 0 0]", 50, 60, 200, 100, "0.000000 0.000000 100.000000 100.000000",
       "0.000000 0.000000 100.000000 100.000000",
       "q 2.000000 0 0 1.000000 50.000000 60.000000 cm /Fl40 Do Q\n"},
      // No usable box: 100 x 100 in the XObject, drawn unscaled at the corner.
      {"", 50, 60, 200, 100, "0.000000 0.000000 100.000000 100.000000",
       "0.000000 0.000000 100.000000 100.000000",
       "q 1.000000 0 0 1.000000 50.000000 60.000000 cm /Fl40 Do Q\n"},
      {" /BBox [0 0 0 50]", 50, 60, 200, 100, "0.000000 0.000000 100.000000 100.000000",
       "0.000000 0.000000 100.000000 100.000000",
       "q 1.000000 0 0 1.000000 50.000000 60.000000 cm /Fl40 Do Q\n"},
      {" /BBox 9 0 R", 50, 60, 200, 100, "0.000000 0.000000 100.000000 100.000000",
       "0.000000 0.000000 100.000000 100.000000",
       "q 1.000000 0 0 1.000000 50.000000 60.000000 cm /Fl40 Do Q\n"},
  };
  for (const Case& c : cases) {
    RunState rs;
    widget_doc(rs, std::string(" /Subtype /Form") + c.bbox, kData);
    add_record(rs.w, 40, 0, 6, 5);
    std::string text = write_xobj(rs.w, rs.w.xobjs[0]).text;
    EXPECT_NE(text.find(std::string("/BBox [") + c.written_box + "]"), std::string::npos)
        << c.bbox << "\n"
        << text;
    EXPECT_NE(text.find("stream\n" + clip(c.written_clip) + kData), std::string::npos) << c.bbox;
    EXPECT_EQ(draw(rs.w, 0, item(5, 6, c.x, c.y, c.w, c.h)), c.line) << c.bbox;
  }
}

TEST(FormXObject, AppearanceMatrixIsFittedAsTransformed) {
  struct Case {
    const char* matrix;
    double x, y, w, h;
    const char* line;
  };
  const Case cases[] = {
      // A quarter turn: the 200 x 50 box stands upright as 50 x 200 at x -50.
      {" /Matrix [0 1 -1 0 0 0]", 100, 700, 25, 100,
       "q 0.500000 0 0 0.500000 125.000000 700.000000 cm /Fl40 Do Q\n"},
      {" /Matrix [0 -1 1 0 0 0]", 100, 700, 25, 100,
       "q 0.500000 0 0 0.500000 100.000000 800.000000 cm /Fl40 Do Q\n"},
      {" /Matrix [1 0 0 1 5 5]", 100, 700, 100, 25,
       "q 0.500000 0 0 0.500000 97.500000 697.500000 cm /Fl40 Do Q\n"},
      {" /Matrix [-1 0 0 1 0 0]", 100, 700, 100, 25,
       "q 0.500000 0 0 0.500000 200.000000 700.000000 cm /Fl40 Do Q\n"},
      {" /Matrix [2 0 0 2 0 0]", 100, 700, 100, 25,
       "q 0.250000 0 0 0.250000 100.000000 700.000000 cm /Fl40 Do Q\n"},
      // A turn by 45 degrees: the box's upright bounds are fitted.
      {" /Matrix [0.70710678 0.70710678 -0.70710678 0.70710678 0 0]", 0, 0, 100, 100,
       "q 0.565685 0 0 0.565685 20.000000 0.000000 cm /Fl40 Do Q\n"},
      // The identity, no matrix, a matrix that collapses the box, one held
      // elsewhere, and one with too few numbers: the box as it stands.
      {" /Matrix [1 0 0 1 0 0]", 100, 700, 100, 25,
       "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
      {"", 100, 700, 100, 25, "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
      {" /Matrix [0 0 0 0 0 0]", 100, 700, 100, 25,
       "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
      {" /Matrix 9 0 R", 100, 700, 100, 25,
       "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
      {" /Matrix [0 1 -1 0]", 100, 700, 100, 25,
       "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
      // A matrix inside the resources (a shading pattern's) is not the
      // appearance's own.
      {" /Resources << /Pattern << /P0 << /PatternType 2 /Matrix [0 1 -1 0 0 0] >> >> >>", 100, 700,
       100, 25, "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
  };
  for (const Case& c : cases) {
    RunState rs;
    widget_doc(rs, std::string(" /Subtype /Form /BBox [0 0 200 50]") + c.matrix, kData);
    add_record(rs.w, 40, 0, 6, 5);
    EXPECT_EQ(draw(rs.w, 0, item(5, 6, c.x, c.y, c.w, c.h)), c.line) << c.matrix;
  }
}

// The appearance's /BBox and /Matrix and the annotation's /Matrix may stand
// in array objects of their own; only the dictionaries' own top-level
// entries count.
TEST(FormXObject, BoxAndMatricesHeldAsArrayObjects) {
  struct Case {
    const char* name;
    std::string ap_dict;
    std::string annot_extra;
    double w, h;  // of the rectangle at (100, 700)
    const char* line;
  };
  const Case cases[] = {
      {"BBox by reference", " /Subtype /Form /BBox 9 0 R", "", 100, 25,
       "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
      {"appearance Matrix by reference", " /Subtype /Form /BBox [0 0 200 50] /Matrix 10 0 R", "",
       25, 100, "q 0.500000 0 0 0.500000 125.000000 700.000000 cm /Fl40 Do Q\n"},
      {"annotation Matrix by reference", " /Subtype /Form /BBox [0 0 200 50]", " /Matrix 11 0 R",
       100, 25, "q 1.000000 0.000000 0.000000 1.000000 30.500000 -4.000000 cm /Fl40 Do Q\n"},
      // A pattern's box in the resources, written before the appearance's
      // own, is not the appearance's box.
      {"a nested BBox first",
       " /Subtype /Form /Resources << /Pattern << /P0 << /PatternType 1 /BBox [0 0 10 10] >> >> >>"
       " /BBox [0 0 200 50]",
       "", 100, 25, "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
      {"a nested annotation Matrix", " /Subtype /Form /BBox [0 0 200 50]",
       " /MK << /Matrix [1 0 0 1 30.5 -4] >>", 100, 25,
       "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState rs;
    qtest::PdfBuilder b;
    b.obj(5, "<< /Type /Annot /Subtype /Widget /Rect [100 700 200 725] /AP << /N 6 0 R >>" +
                 c.annot_extra + " >>");
    b.stream(6, c.ap_dict, kData);
    b.obj(9, "[0 0 200 50]");
    b.obj(10, "[0 1 -1 0 0 0]");
    b.obj(11, "[1 0 0 1 30.5 -4]");
    qtest::doc_from_bytes(b.build(""), &rs.d);
    add_record(rs.w, 40, 0, 6, 5);
    EXPECT_EQ(draw(rs.w, 0, item(5, 6, 100, 700, c.w, c.h)), c.line);
    if (std::string(c.name) == "BBox by reference") {
      // The box the XObject is written with, and clipped to, is the one read.
      std::string text = write_xobj(rs.w, rs.w.xobjs[0]).text;
      EXPECT_NE(text.find("/BBox [0.000000 0.000000 200.000000 50.000000]"), std::string::npos)
          << text;
    }
  }
}

// A NoRotate item on a turned page: the placement is turned back about the
// upper-left corner (100, 725) of the rectangle, inside a q/Q pair of its own.
TEST(FormXObject, NoRotateItemIsTurnedBackAboutItsUpperLeftCorner) {
  RunState rs;
  widget_doc(rs, " /Subtype /Form /BBox [0 0 200 50]", kData);
  add_record(rs.w, 40, 0, 6, 5);
  const std::string place = "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n";
  const struct {
    int32_t rotate;
    bool flag;
    std::string want;
  } cases[] = {
      {90, true,
       "q 0.000000 1.000000 -1.000000 0.000000 825.000000 625.000000 cm\n" + place + "Q\n"},
      {180, true,
       "q -1.000000 0.000000 0.000000 -1.000000 200.000000 1450.000000 cm\n" + place + "Q\n"},
      {270, true,
       "q 0.000000 -1.000000 1.000000 0.000000 -625.000000 825.000000 cm\n" + place + "Q\n"},
      {0, true, place},
      {90, false, place},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotate);
    test_item t = item(5, 6, 100, 700, 100, 25);
    t.it.page_rotate = static_cast<int16_t>(c.rotate);
    t.it.no_rotate = c.flag;
    int32_t r = page_xobjs(rs.w, 0).find(5);
    ASSERT_GE(r, 0);
    buf b{};
    draw_ctx ctx{&b};
    draw_placed_item(&ctx, t.it, geometry_of(*rs.w.d, t), rs.w.xobjs[r].obj);
    EXPECT_EQ(std::string(b.data, b.len), c.want);
    buf_free(&b);
  }
}

TEST(FormXObject, AnnotationMatrixOfSixNumbersIsUsedAsItStands) {
  RunState rs;
  widget_doc(rs, " /Subtype /Form /BBox [0 0 200 50] /Matrix [0 1 -1 0 0 0]", kData,
             " /Matrix [1 0 0 1 30.5 -4]");
  add_record(rs.w, 40, 0, 6, 5);
  EXPECT_EQ(draw(rs.w, 0, item(5, 6, 100, 700, 100, 25)),
            "q 1.000000 0.000000 0.000000 1.000000 30.500000 -4.000000 cm /Fl40 Do Q\n");

  // An annotation held in an object stream is read the same way.
  qtest::add_member(&rs.d, 5, "<< /Subtype /Widget /Matrix [2 0 0 2 1 1] >>");
  EXPECT_EQ(draw(rs.w, 0, item(5, 6, 100, 700, 100, 25)),
            "q 2.000000 0.000000 0.000000 2.000000 1.000000 1.000000 cm /Fl40 Do Q\n");

  // Five numbers are not a matrix: the rectangle decides.
  RunState rs2;
  widget_doc(rs2, " /Subtype /Form /BBox [0 0 200 50]", kData, " /Matrix [1 0 0 1 30.5]");
  add_record(rs2.w, 40, 0, 6, 5);
  EXPECT_EQ(draw(rs2.w, 0, item(5, 6, 100, 700, 100, 25)),
            "q 0.500000 0 0 0.500000 100.000000 700.000000 cm /Fl40 Do Q\n");
}

TEST(FormXObject, OnlyMatrixAndResourcesAreCarriedOver) {
  RunState rs;
  widget_doc(rs,
             " /Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 200 50] /Matrix [1 0 0 1 0 0]"
             " /Resources 12 0 R /Group << /S /Transparency >>",
             kData, "", /*flate=*/true);
  add_record(rs.w, 40, 0, 6, 5);
  std::string text = write_xobj(rs.w, rs.w.xobjs[0]).text;
  EXPECT_EQ(text, expected_xobject(40, "0.000000 0.000000 200.000000 50.000000",
                                   " /Matrix [1 0 0 1 0 0] /Resources 12 0 R", kData));
  EXPECT_EQ(text.find("Filter"), std::string::npos);
  EXPECT_EQ(text.find("Group"), std::string::npos);

  // Inline resources are copied whole; a matrix nested in them is not the
  // appearance's own and is not carried as one.
  RunState rs2;
  widget_doc(rs2,
             " /Subtype /Form /BBox [0 0 200 50] /Resources << /Pattern << /P0 << /PatternType 2"
             " /Matrix [2 0 0 2 0 0] >> >> /Font << /F1 (a>>b) >> >>",
             kData);
  add_record(rs2.w, 40, 0, 6, 5);
  EXPECT_EQ(write_xobj(rs2.w, rs2.w.xobjs[0]).text,
            expected_xobject(40, "0.000000 0.000000 200.000000 50.000000",
                             " /Resources << /Pattern << /P0 << /PatternType 2 /Matrix [2 0 0 2 0 "
                             "0] >> >> /Font << /F1 (a>>b) >> >>",
                             kData));
}

TEST(FormXObject, FlateAppearanceIsWrittenInflated) {
  std::string data;
  while (data.size() < 300) data += "0 0 m 10 10 l S\n";
  data.resize(300);
  RunState rs;
  widget_doc(rs, " /Subtype /Form /BBox [0 0 200 50]", data, "", /*flate=*/true);
  add_record(rs.w, 40, 0, 6, 5);
  std::string c = clip("0.000000 0.000000 200.000000 50.000000");
  std::string text = write_xobj(rs.w, rs.w.xobjs[0]).text;
  EXPECT_NE(text.find("/Length " + std::to_string(300 + c.size() + 2) + " >>"), std::string::npos);
  EXPECT_NE(text.find("stream\n" + c + data + "\nQ\nendstream"), std::string::npos);
}

TEST(FormXObject, AppearanceWithoutDeliverableData) {
  // Not a stream, and a stream whose compressed data is broken: only the
  // clip and the closing Q, with the matching length.
  RunState rs;
  qtest::PdfBuilder b;
  b.obj(5, "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>");
  b.obj(6, "<< /BBox [0 0 10 10] >>");
  b.obj(7, "<< /BBox [0 0 10 10] /Filter /FlateDecode /Length 5 >>\nstream\nxxxxx\nendstream");
  qtest::doc_from_bytes(b.build(""), &rs.d);
  for (int64_t ap : {6, 7}) {
    add_record(rs.w, 40, 0, ap, 5);
    EXPECT_EQ(write_xobj(rs.w, rs.w.xobjs[rs.w.xobj_count - 1]).text,
              expected_xobject(40, "0.000000 0.000000 10.000000 10.000000", "", ""))
        << ap;
  }
}

TEST(FormXObject, MissingAppearanceWritesNothingButStillDraws) {
  RunState rs;
  widget_doc(rs, " /Subtype /Form /BBox [0 0 200 50]", kData);
  add_record(rs.w, 40, 0, 77, 5);
  Written w = write_xobj(rs.w, rs.w.xobjs[0]);
  EXPECT_EQ(w.text, "");
  EXPECT_EQ(w.offset, -1);
  EXPECT_EQ(draw(rs.w, 0, item(5, 77, 100, 700, 100, 25)),
            "q 1.000000 0 0 1.000000 100.000000 700.000000 cm /Fl40 Do Q\n");
}

TEST(FormXObject, TwoWidgetsSharingAnAppearanceGetAnXObjectEach) {
  RunState rs;
  qtest::PdfBuilder b;
  b.obj(5, "<< /Type /Annot /Subtype /Widget /Rect [0 0 200 50] /AP << /N 6 0 R >> >>");
  b.obj(7, "<< /Type /Annot /Subtype /Widget /Rect [0 100 400 200] /AP << /N 6 0 R >> >>");
  b.stream(6, " /Subtype /Form /BBox [0 0 200 50]", kData, true);
  qtest::doc_from_bytes(b.build(""), &rs.d);
  add_record(rs.w, 40, 0, 6, 5);
  add_record(rs.w, 41, 0, 6, 7);
  const char* box = "0.000000 0.000000 200.000000 50.000000";
  EXPECT_EQ(write_xobj(rs.w, rs.w.xobjs[0]).text, expected_xobject(40, box, "", kData));
  EXPECT_EQ(write_xobj(rs.w, rs.w.xobjs[1]).text, expected_xobject(41, box, "", kData));
  EXPECT_EQ(draw(rs.w, 0, item(5, 6, 0, 0, 200, 50)),
            "q 1.000000 0 0 1.000000 0.000000 0.000000 cm /Fl40 Do Q\n");
  EXPECT_EQ(draw(rs.w, 0, item(7, 6, 0, 100, 400, 100)),
            "q 2.000000 0 0 2.000000 0.000000 100.000000 cm /Fl41 Do Q\n");
}

TEST(FormXObject, RecordIsFoundWithinItsPage) {
  // 50 pages with 3 records each; annotation 5 appears on every page (one
  // annotation shared by several pages) besides page-specific ones.
  RunState rs;
  widget_doc(rs, " /Subtype /Form /BBox [0 0 200 50]", kData);
  int64_t obj = 100;
  for (int64_t p = 0; p < 50; p++) {
    add_record(rs.w, obj++, p, 6, 1000 + p);
    add_record(rs.w, obj++, p, 6, 5);
    add_record(rs.w, obj++, p, 6, 5);  // the first one wins
  }
  for (int64_t p = 0; p < 50; p++) {
    EXPECT_EQ(draw(rs.w, p, item(5, 6, 0, 0, 200, 50)),
              "q 1.000000 0 0 1.000000 0.000000 0.000000 cm /Fl" + std::to_string(101 + 3 * p) +
                  " Do Q\n");
    EXPECT_EQ(draw(rs.w, p, item(1000 + p, 6, 0, 0, 200, 50)),
              "q 1.000000 0 0 1.000000 0.000000 0.000000 cm /Fl" + std::to_string(100 + 3 * p) +
                  " Do Q\n");
  }
  // No record for the annotation on that page, or none of kind 2: nothing.
  EXPECT_EQ(draw(rs.w, 3, item(1004, 6, 0, 0, 200, 50)), "");
  EXPECT_EQ(draw(rs.w, 50, item(5, 6, 0, 0, 200, 50)), "");
  rs.w.xobjs[0].kind = 1;
  EXPECT_EQ(draw(rs.w, 0, item(1000, 6, 0, 0, 200, 50)), "");
}

TEST(FormXObject, HugeNumbersGiveCompleteLines) {
  RunState rs;
  widget_doc(rs, " /Subtype /Form /BBox [0 0 100000000000000000000 100000000000000000000]", kData);
  add_record(rs.w, 40, 0, 6, 5);
  const char* box = "0.000000 0.000000 100000000000000000000.000000 100000000000000000000.000000";
  EXPECT_EQ(write_xobj(rs.w, rs.w.xobjs[0]).text, expected_xobject(40, box, "", kData));
  std::string line = draw(rs.w, 0, item(5, 6, 0, 0, 1e22, 1e22));
  EXPECT_EQ(line, "q 100.000000 0 0 100.000000 0.000000 0.000000 cm /Fl40 Do Q\n");
}

TEST(FormXObject, WrittenObjectsPassAValidator) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf not installed";
  // A page that draws two XObjects made from a Flate appearance with a
  // rotating matrix and from one with referenced resources.
  RunState rs;
  qtest::PdfBuilder b;
  b.obj(5, "<< /Type /Annot /Subtype /Widget /Rect [100 700 125 800] >>");
  b.obj(7, "<< /Type /Annot /Subtype /Widget /Rect [100 500 300 550] >>");
  b.stream(6, " /Subtype /Form /BBox [0 0 200 50] /Matrix [0 1 -1 0 0 0]", kData, true);
  b.stream(8, " /Subtype /Form /BBox [0 0 200 50] /Resources 12 0 R",
           "BT /Helv 12 Tf 5 5 Td (Hi) Tj ET");
  b.obj(12, "<< /Font << /Helv 13 0 R >> >>");
  b.obj(13, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  qtest::doc_from_bytes(b.build(""), &rs.d);
  add_record(rs.w, 20, 0, 6, 5);
  add_record(rs.w, 21, 0, 8, 7);

  buf out{};
  buf_str(&out, "%PDF-1.4\n");
  std::vector<int64_t> offsets(24, -1);
  auto raw = [&](int64_t num, const std::string& body) {
    offsets[static_cast<size_t>(num)] = static_cast<int64_t>(out.len);
    buf_str(&out, (std::to_string(num) + " 0 obj\n" + body + "\nendobj\n").c_str());
  };
  raw(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw(3,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
      "/XObject << /Fl20 20 0 R /Fl21 21 0 R >> >> >>");
  std::string lines =
      draw(rs.w, 0, item(5, 6, 100, 600, 25, 100)) + draw(rs.w, 0, item(7, 8, 100, 500, 200, 50));
  raw(4, "<< /Length " + std::to_string(lines.size()) + " >>\nstream\n" + lines + "\nendstream");
  raw(12, "<< /Font << /Helv 13 0 R >> >>");
  raw(13, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int r = 0; r < 2; r++) write_form_xobject(rs.d, rs.w.xobjs[r], &out, offsets.data());
  std::string file(out.data, out.len);
  buf_free(&out);
  int64_t xref = static_cast<int64_t>(file.size());
  file += "xref\n0 22\n0000000000 65535 f \n";
  for (size_t i = 1; i < 22; i++) {
    char e[32];
    if (offsets[i] >= 0)
      std::snprintf(e, sizeof e, "%010lld 00000 n \n", static_cast<long long>(offsets[i]));
    else
      std::snprintf(e, sizeof e, "%010d 65535 f \n", 0);
    file += e;
  }
  file += "trailer\n<< /Size 22 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::string path = qtest::write_temp(file, "xobjects.pdf");
  std::string report;
  EXPECT_EQ(qtest::run_command("qpdf --check '" + path + "'", &report), 0) << report;
  EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;

  // The quarter-turned blue box must cover exactly its rectangle (100, 600)
  // to (125, 700): at 72 dpi one pixel per unit, rows counted from the top.
  if (!qtest::have_program("pdftoppm")) return;
  std::string base = qtest::temp_dir() + "/xobjects-render";
  ASSERT_EQ(qtest::run_command("pdftoppm -r 72 -singlefile '" + path + "' '" + base + "'"), 0);
  std::string ppm = qtest::read_file(base + ".ppm");
  int width = 0, height = 0, maxval = 0, used = 0;
  ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used), 3);
  ASSERT_EQ(width, 612);
  ASSERT_EQ(height, 792);
  size_t pixels = static_cast<size_t>(used) + 1;
  auto blue = [&](int x, int y) {
    size_t i = pixels + (static_cast<size_t>(792 - y) * 612 + static_cast<size_t>(x)) * 3;
    return static_cast<unsigned char>(ppm[i]) < 60 && static_cast<unsigned char>(ppm[i + 2]) > 200;
  };
  EXPECT_TRUE(blue(103, 603));
  EXPECT_TRUE(blue(122, 697));
  EXPECT_TRUE(blue(112, 650));
  EXPECT_FALSE(blue(96, 650));
  EXPECT_FALSE(blue(129, 650));
  EXPECT_FALSE(blue(112, 596));
  EXPECT_FALSE(blue(112, 704));
}

}  // namespace
