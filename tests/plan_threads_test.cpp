// The plan read on several threads is the plan read on one: every page plan,
// item, omit flag, generated appearance, font and warning the same, in the
// same order, on a many-page form whose annotations are shared between
// pages, listed twice, hidden, without appearances, and whose field list
// passes the walk's limit.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "doc/load.h"
#include "plan/plan.h"
#include "support/pdf_builder.h"
#include "syntax/error.h"
#include "syntax/warn.h"

namespace {

using quorvel::flatten_plan;
using quorvel::plan_item;
using quorvel::plan_options;

constexpr int kPages = 150;
constexpr int64_t kSharedSquare = 6;  // listed on every page
constexpr int64_t kParentFirst = 50;  // one text field per ten pages, its widgets the kids
constexpr int64_t kPadFirst = 5000;   // fields that only fill /Fields past its limit
constexpr int kPadFields = 1000;

int64_t page_base(int p) { return 100 + int64_t{p} * 20; }

std::string ref(int64_t n) { return std::to_string(n) + " 0 R"; }

std::string rect(int p, int k) {
  const int x = 20 + 30 * k, y = 40 + p % 7 * 50;
  return " /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 25) +
         " " + std::to_string(y + 12) + "]";
}

// Page p lists: a text widget to be generated, a check box to be generated,
// the shared square, its own square (hidden on odd pages, upright on turned
// ones) twice, a circle drawn from its dictionary, a link, a popup without
// /Type, a dictionary that is no annotation, a missing object, the next
// page's circle, and a text widget with a stored appearance.
std::string many_page_form() {
  qtest::PdfBuilder b;
  std::string fields = "[";
  for (int k = 0; k < kPages / 10; k++) fields += ref(kParentFirst + k) + " ";
  for (int i = 0; i < kPadFields; i++) fields += ref(kPadFirst + i) + " ";
  for (int p = 0; p < kPages; p++) fields += ref(page_base(p) + 2) + " ";
  fields += "]";
  std::string kids = "[";
  for (int p = 0; p < kPages; p++) kids += ref(page_base(p)) + " ";
  kids += "]";

  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids " + kids + " /Count " + std::to_string(kPages) + " >>");
  b.obj(3, "<< /Fields " + fields +
               " /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R /Cour 8 0 R >> >> >>");
  b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(kSharedSquare,
        "<< /Type /Annot /Subtype /Square /Rect [5 5 30 30] /AP << /N 7 0 R >> /C [0 0 1] >>");
  b.stream(7, "/BBox [0 0 25 25]", "0 0 1 rg 0 0 25 25 re f");
  b.obj(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  for (int k = 0; k < kPages / 10; k++) {
    std::string pk = "[";
    for (int p = 10 * k; p < 10 * k + 10; p++)
      pk += ref(page_base(p) + 1) + " " + ref(page_base(p) + 9) + " ";
    b.obj(kParentFirst + k, "<< /FT /Tx /T (P" + std::to_string(k) + ") /Kids " + pk + "] /DA (" +
                                (k % 2 ? "/Cour 9 Tf 1 0 0 rg" : "/Helv 0 Tf 0 g") + ") >>");
  }
  for (int i = 0; i < kPadFields; i++)
    b.obj(kPadFirst + i, "<< /FT /Tx /T (pad" + std::to_string(i) + ") >>");

  for (int p = 0; p < kPages; p++) {
    const int64_t o = page_base(p);
    const int64_t next_circle = page_base((p + 1) % kPages) + 5;
    std::string annots = "[" + ref(o + 1) + " " + ref(o + 2) + " " + ref(kSharedSquare) + " " +
                         ref(o + 3) + " " + ref(o + 5) + " " + ref(o + 6) + " " + ref(o + 7) + " " +
                         ref(o + 8) + " 99999 0 R " + ref(o + 3) + " " + ref(next_circle) + " " +
                         ref(o + 9) + "]";
    const char* rotate = p % 4 == 1 ? " /Rotate 90" : p % 4 == 2 ? " /Rotate 180" : "";
    b.obj(o, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + std::string(rotate) +
                 " /Annots " + annots + " >>");
    b.obj(o + 1, "<< /Type /Annot /Subtype /Widget /Parent " + ref(kParentFirst + p / 10) +
                     rect(p, 0) + " /V (Page " + std::to_string(p) + ") /MK << /BC [0 0 1] >> >>");
    b.obj(o + 2, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (c" + std::to_string(p) + ")" +
                     rect(p, 1) + " /V /Yes /AS /Yes" + (p % 2 ? " /MK << /CA (8) /R 90 >>" : "") +
                     " >>");
    b.obj(o + 3, "<< /Type /Annot /Subtype /Square" + rect(p, 2) + " /F " + (p % 2 ? "2" : "20") +
                     " /AP << /N " + ref(o + 4) + " >> >>");
    b.stream(o + 4, p % 3 ? "/BBox [0 0 25 12]" : "/BBox [0 0 25 12] /Matrix [0 1 -1 0 12 0]",
             "0 g 0 0 25 12 re f");
    b.obj(o + 5, "<< /Type /Annot /Subtype /Circle" + rect(p, 3) +
                     " /C [1 0 0] /IC [0 1 0] /BS << /W " + std::to_string(1 + p % 3) + " >> >>");
    b.obj(o + 6, "<< /Type /Annot /Subtype /Link" + rect(p, 4) + " >>");
    b.obj(o + 7, "<< /Subtype /Popup /Parent " + ref(o + 3) + rect(p, 5) + " >>");
    b.obj(o + 8, "<< /Foo " + std::to_string(p) + " >>");
    b.obj(o + 9, "<< /Type /Annot /Subtype /Widget /Parent " + ref(kParentFirst + p / 10) +
                     rect(p, 6) + " /AP << /N " + ref(o + 10) + " >> >>");
    b.stream(o + 10, "/BBox [0 0 25 12]", "0 0 1 rg 0 0 25 12 re f");
  }
  return b.build("/Root 1 0 R");
}

struct LoadedDoc {
  quorvel::doc d{};
  ~LoadedDoc() { quorvel::doc_free(&d); }
};

// The plan of the document with these options, and the warnings it gave.
struct Planned {
  flatten_plan pl{};
  std::string warnings;
  ~Planned() { quorvel::plan_free(&pl); }
};

void plan_with(const quorvel::doc& d, plan_options opt, int32_t threads, Planned* out) {
  opt.threads = threads;
  quorvel::clear_warnings();
  ASSERT_EQ(quorvel::plan_prepare(d, opt, &out->pl), 0) << quorvel::g_err;
  ASSERT_EQ(quorvel::fl_plan(d, &out->pl), 0) << quorvel::g_err;
  out->warnings = quorvel::warnings_text();
}

void expect_same_item(const plan_item& a, const plan_item& b, int32_t i) {
#define SAME(field) EXPECT_EQ(a.field, b.field) << #field " of item " << i
  SAME(ap_obj);
  SAME(annot_obj);
  SAME(gen);
  SAME(page_rotate);
  SAME(subtype);
  SAME(is_field);
  SAME(is_annot_type);
  SAME(rect_ok);
  SAME(has_v);
  SAME(hidden);
  SAME(no_rotate);
  SAME(placed);
#undef SAME
}

void expect_same_gen(const quorvel::gen_ap& a, const quorvel::gen_ap& b, size_t i) {
#define SAME(field) EXPECT_EQ(a.field, b.field) << #field " of generated appearance " << i
  SAME(kind);
  SAME(font);
  SAME(font_name);
  SAME(font_size);
  SAME(color_n);
  SAME(flags);
  SAME(quadding);
  SAME(max_len);
  SAME(value);
  SAME(options);
  SAME(selected);
  SAME(top_index);
  SAME(bg_n);
  SAME(bc_n);
  SAME(border_width);
  SAME(border_style);
  SAME(dash);
  SAME(rotation);
  SAME(w);
  SAME(h);
#undef SAME
  EXPECT_EQ(std::memcmp(a.color, b.color, sizeof a.color), 0) << i;
  EXPECT_EQ(std::memcmp(a.bg, b.bg, sizeof a.bg), 0) << i;
  EXPECT_EQ(std::memcmp(a.bc, b.bc, sizeof a.bc), 0) << i;
}

void expect_same_plan(const quorvel::doc& d, const Planned& x, const Planned& y) {
  const flatten_plan& a = x.pl;
  const flatten_plan& b = y.pl;
  EXPECT_EQ(x.warnings, y.warnings);
  EXPECT_EQ(a.remove_form, b.remove_form);
  EXPECT_EQ(a.form.obj, b.form.obj);
  ASSERT_EQ(a.page_plan_count, b.page_plan_count);
  for (int64_t p = 0; p < a.page_plan_count; p++) {
    const quorvel::page_plan& u = a.page_plans[p];
    const quorvel::page_plan& v = b.page_plans[p];
    EXPECT_EQ(u.page_obj, v.page_obj) << "page " << p;
    EXPECT_EQ(u.item_count, v.item_count) << "page " << p;
    EXPECT_EQ(u.first_item, v.first_item) << "page " << p;
    EXPECT_EQ(u.annots_changed, v.annots_changed) << "page " << p;
    EXPECT_EQ(u.needs_content, v.needs_content) << "page " << p;
    EXPECT_EQ(u.rotate, v.rotate) << "page " << p;
    EXPECT_EQ(std::vector<int64_t>(u.kept, u.kept + u.kept_count),
              std::vector<int64_t>(v.kept, v.kept + v.kept_count))
        << "page " << p;
  }
  ASSERT_EQ(a.plan_item_count, b.plan_item_count);
  for (int32_t i = 0; i < a.plan_item_count; i++)
    expect_same_item(a.plan_items[i], b.plan_items[i], i);
  EXPECT_EQ(std::memcmp(a.omit, b.omit, static_cast<size_t>(d.max_obj) + 1), 0);
  ASSERT_EQ(a.gen_aps.size(), b.gen_aps.size());
  for (size_t i = 0; i < a.gen_aps.size(); i++) expect_same_gen(a.gen_aps[i], b.gen_aps[i], i);
  ASSERT_EQ(a.gen_fonts.size(), b.gen_fonts.size());
  for (size_t i = 0; i < a.gen_fonts.size(); i++) {
    EXPECT_EQ(a.gen_fonts[i].obj, b.gen_fonts[i].obj) << "font " << i;
    EXPECT_EQ(a.gen_fonts[i].std_font, b.gen_fonts[i].std_font) << "font " << i;
    EXPECT_EQ(a.gen_fonts[i].codes, b.gen_fonts[i].codes) << "font " << i;
  }
}

void load(const std::string& pdf, LoadedDoc* doc) {
  char* data = static_cast<char*>(std::malloc(pdf.size()));
  ASSERT_NE(data, nullptr);
  std::memcpy(data, pdf.data(), pdf.size());
  ASSERT_EQ(quorvel::doc_load_bytes(&doc->d, data, static_cast<int64_t>(pdf.size()), "form.pdf"), 0)
      << quorvel::g_err;
}

TEST(PlanThreads, SamePlanOnEveryNumberOfThreads) {
  LoadedDoc doc;
  load(many_page_form(), &doc);
  ASSERT_EQ(doc.d.pages.count, static_cast<uint32_t>(kPages));

  plan_options forms, annotations, links, some_pages, stored_only;
  forms.mode = quorvel::kModeForms;
  annotations.mode = quorvel::kModeAnnotations;
  links.keep_links = true;
  // The pages left out keep widgets: the form stays, and the annotations
  // they share with flattened pages are held for them.
  some_pages.pages = {{3, 40}, {90, 141}, {400, 410}};
  stored_only.generate = false;
  const struct {
    const char* name;
    plan_options opt;
  } cases[] = {{"all", plan_options{}}, {"forms", forms},           {"annotations", annotations},
               {"keep links", links},   {"some pages", some_pages}, {"stored only", stored_only}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Planned one;
    plan_with(doc.d, c.opt, 1, &one);
    if (c.opt.mode != quorvel::kModeForms) {
      // The fixture does what it is for: the shared square is planned on
      // every flattened page, and hidden squares are among the items.
      int shared = 0, hidden = 0;
      for (int32_t i = 0; i < one.pl.plan_item_count; i++) {
        shared += one.pl.plan_items[i].annot_obj == kSharedSquare;
        hidden += one.pl.plan_items[i].hidden;
      }
      EXPECT_GT(shared, 50);
      EXPECT_GT(hidden, 20);
    }
    if (c.opt.mode != quorvel::kModeAnnotations && c.opt.generate) {
      EXPECT_GT(one.pl.gen_aps.size(), 100u);
    }
    for (int32_t threads : {2, 4, 7, 0}) {
      SCOPED_TRACE(threads);
      Planned many;
      plan_with(doc.d, c.opt, threads, &many);
      expect_same_plan(doc.d, one, many);
    }
  }
}

// More threads than pages: the threads without a page finish at once.
TEST(PlanThreads, FewerPagesThanThreads) {
  const struct {
    const char* name;
    std::string kids;
    int32_t items;
  } cases[] = {{"one page", "[3 0 R]", 3}, {"one page thrice", "[3 0 R 3 0 R 3 0 R]", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids " + c.kids + " /Count 3 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 4 0 R] >>");
    b.obj(4, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /C [1 0 0] >>");
    b.obj(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
    LoadedDoc doc;
    load(b.build("/Root 1 0 R"), &doc);
    Planned one, many;
    plan_with(doc.d, plan_options{}, 1, &one);
    plan_with(doc.d, plan_options{}, 4, &many);
    EXPECT_EQ(one.pl.plan_item_count, c.items);
    expect_same_plan(doc.d, one, many);
  }
}

}  // namespace
