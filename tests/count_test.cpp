// Reference lists, the form field tree, and the two counting exports.
#include "api/count.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plan/fields.h"
#include "plan/refs.h"
#include "quorvel.h"
#include "support/load_support.h"
#include "support/pdf_builder.h"
#include "syntax/error.h"

namespace {

using qtest::LoadedDoc;
using qtest::PdfBuilder;
using Members = std::vector<std::pair<int64_t, std::string>>;
using Nums = std::vector<int64_t>;

// collect_ref_list on `text` (a dictionary) of document ld.
int64_t refs_in(const LoadedDoc& ld, const std::string& text, const char* key, Nums* out,
                int64_t cap = 512) {
  // The buffer holds exactly `cap` numbers, so `cap` must not be negative, and the copy below
  // relies on the returned count never exceeding it.
  std::vector<int64_t> buf(static_cast<size_t>(cap));
  // The span covers the whole of `text` from offset 0 and points into the caller's string instead
  // of the document's data. References found in it, such as 40 0 R, are still resolved in `ld`.
  quorvel::dict_span s{text.data(), 0, static_cast<int64_t>(text.size())};
  int64_t n = quorvel::collect_ref_list(ld.d, s, key, buf.data(), cap);
  // A result of -1 has to become an empty list here, because adding -1 to begin() would give an
  // invalid iterator range.
  out->assign(buf.begin(), buf.begin() + (n > 0 ? n : 0));
  return n;
}

// ---------------------------------------------------------------------------
// Reference lists
// ---------------------------------------------------------------------------

TEST(RefList, InlineAndHeldArrays) {
  // Objects 12 and 13 are the usual list entries. Objects 40 to 45 are values that /Annots can
  // point to: arrays, a dictionary, a string and whitespace.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>").obj(2, "<< /Type /Pages /Kids [] >>");
  b.obj(12, "<< >>").obj(13, "<< >>");
  b.obj(40, "[12 0 R 13 0 R]").obj(41, "<< /A 1 >>").obj(42, "  ").obj(43, "(x)");
  // Objects 44 and 45 repeat the array and the whitespace case inside an object stream, so that
  // both ways of storing an object must give the same results.
  b.objstm(50, {{44, "[12 0 R 13 0 R]"}, {45, "   "}});
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;

  // A result of -1 means that no list was found under the key, while 0 means that there was a list
  // without usable entries. So "/Annots 41 0 R", a dictionary, gives -1, but "[]" and the
  // whitespace-only object 42 give 0. The scan is lenient inside a list: "[-3 0 R]" yields 3
  // because reading starts at the digit, and "[12 R 13 0 R]" still yields 12 and 13. Object number
  // 0 is dropped, so "[0 0 R 12 0 R]" counts 1.
  struct Case {
    std::string text;
    int64_t result;
    Nums nums;
  } cases[] = {
      {"<< /Annots [12 0 R 13 0 R] >>", 2, {12, 13}},
      {"<< /Annots [12 1 R] >>", 1, {12}},
      {"<< /Annots [12 R 13 0 R] >>", 2, {12, 13}},
      {"<< /Annots 40 0 R >>", 2, {12, 13}},
      {"<< /Annots 44 0 R >>", 2, {12, 13}},  // held in an object stream
      {"<< /Annots 41 0 R >>", -1, {}},       // a dictionary
      {"<< /Annots 43 0 R >>", -1, {}},       // not an array
      {"<< /Annots 42 0 R >>", 0, {}},        // only whitespace
      {"<< /Annots 45 0 R >>", 0, {}},
      {"<< /Annots 99 0 R >>", -1, {}},  // missing object
      {"<< /Annots 0 0 R >>", -1, {}},
      {"<< /Annots [] >>", 0, {}},
      {"<< /Annots [", 0, {}},
      {"<< /Annots", -1, {}},
      {"<< /Annots null >>", -1, {}},
      {"<< /Annots /X >>", -1, {}},
      {"<< /Annots\x01[1 0 R] >>", -1, {}},
      {"<< /Other [1 0 R] >>", -1, {}},
      {"<< /Annotsx [1 0 R] >>", -1, {}},
      {"<< /Annots [0 0 R 12 0 R] >>", 1, {12}},
      {"<< /Annots [-3 0 R] >>", 1, {3}},
      {"<< /Annots [12 0 R 12 0 R] >>", 2, {12, 12}},
      {"<< /Annots [/N1 (2) 5 0 R] >>", 3, {1, 2, 5}},  // a digit always starts an element
      {"<< /Annots [12 0 R 13 0 R", 2, {12, 13}},       // not closed
      {"<< /Annots [12 0", 1, {12}},
      {"<< /Annots [1 0 R] /Annots [2 0 R] >>", 1, {1}},
      // A dictionary or an array inside the list is one value: its numbers
      // are no references of the list.
      {"<< /Annots [<< /Subtype /Link /Rect [12 0 R 13] >> 13 0 R] >>", 1, {13}},
      {"<< /Annots [12 0 R [13 0 R] 13 0 R] >>", 2, {12, 13}},
      {"<< /Annots [12 0 R << /P 13 0 R", 1, {12}},  // an inline dictionary that never closes
      // Only the dictionary's own entry is the list.
      {"<< /X << /Annots [12 0 R] >> /Annots [13 0 R] >>", 1, {13}},
      {"<< /X << /Annots [12 0 R] >> >>", -1, {}},
  };
  // The numbers come back without a check that the objects exist: 3 and 5 are expected in the
  // results although this document defines neither.
  for (const Case& c : cases) {
    Nums got;
    EXPECT_EQ(refs_in(ld, c.text, "Annots", &got), c.result) << c.text;
    // The numbers are compared as well as the count, since a wrong pick such as 12 instead of 13
    // from a nested dictionary would leave the count at 1.
    EXPECT_EQ(got, c.nums) << c.text;
  }
}

TEST(RefList, CapacityKeepsTheFirstReferences) {
  std::string arr = "<< /Annots [";
  // Each number equals its place in the list, so front() == 1 and back() == 512 show that the tail
  // was cut off and not the start.
  for (int i = 1; i <= 600; i++) arr += std::to_string(i) + " 0 R ";
  arr += "] >>";
  LoadedDoc ld(qtest::simple_pdf());
  Nums got;
  // A list that is too long is no error: the result is the number of references stored, 512, and
  // not the 600 present or -1.
  ASSERT_EQ(refs_in(ld, arr, "Annots", &got, 512), 512);
  EXPECT_EQ(got.front(), 1);
  EXPECT_EQ(got.back(), 512);
}

// ---------------------------------------------------------------------------
// The form dictionary
// ---------------------------------------------------------------------------

TEST(AcroForm, IsFoundInlineOrAsAnObject) {
  // `obj` is the object number of a form held as its own object, and -1 for an inline form as well
  // as for no form. Only `result` tells these last two apart.
  struct Case {
    std::string catalog_extra;
    Members more;
    int result;
    int64_t obj;
  } cases[] = {
      {"/AcroForm 5 0 R", {{5, "<< /Fields [] >>"}}, 1, 5},
      {"/AcroForm << /Fields [] >>", {}, 1, -1},
      {"/AcroForm null", {}, 0, -1},
      {"/AcroForm 0 0 R", {}, 0, -1},
      {"/AcroForm 5 0 R", {}, 0, -1},              // missing
      {"/AcroForm 5 0 R", {{5, "[1 2]"}}, 0, -1},  // no dictionary
      {"/AcroForm <", {}, 0, -1},
      {"", {}, 0, -1},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + c.catalog_extra + " >>")
        .obj(2, "<< /Type /Pages /Kids [] >>");
    // For the missing-object case `more` is empty, so the catalog's 5 0 R points at nothing and
    // the form counts as absent without the load failing.
    for (const auto& m : c.more) b.obj(m.first, m.second);
    LoadedDoc ld(b.build("/Root 1 0 R"));
    ASSERT_EQ(ld.rc, 0) << ld.error;
    quorvel::form_loc form;
    int r = quorvel::find_acroform(ld.d, &form);
    const int64_t obj = form.obj, end = form.span.end, start = form.span.start;
    const char* text = form.span.text;
    EXPECT_EQ(r, c.result) << c.catalog_extra;
    EXPECT_EQ(obj, c.obj) << c.catalog_extra;
    // Without a form the span has no expected content, so its offsets must not be used to index
    // the data below.
    if (r != 1) continue;
    // The span refers to the document's own buffer, so `start` and `end` are offsets into
    // ld.d.data and hold only while `ld` lives.
    EXPECT_EQ(text, ld.d.data);
    EXPECT_EQ(ld.d.data[start], '<');
    EXPECT_EQ(ld.d.data[start + 1], '<');
    if (c.obj > 0) {
      EXPECT_EQ(start, ld.find(c.obj)->dict_pos());
    } else {
      // The catalog itself also opens with "<<", so a check of the two brackets alone would not
      // notice a span that starts at the catalog. Twelve characters reach as far as /Fields and
      // settle it.
      EXPECT_EQ(std::string(ld.d.data + start, 12), "<< /Fields [");
      // The span of an inline form runs to the endobj of the catalog, object 1, and so past the
      // form's own closing brackets. Code that reads the span must stop at the end of the
      // dictionary by itself.
      EXPECT_EQ(end, ld.find(1)->endobj_pos());
    }
  }
}

TEST(AcroForm, InAnObjectStream) {
  PdfBuilder b;
  // The catalog, the form and all of its fields lie in stream 10, so each step of the walk has to
  // read objects from a stream.
  b.objstm(10, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"},
                {2, "<< /Type /Pages /Kids [] >>"},
                {5, "<< /Fields [6 0 R 7 0 R] >>"},
                {6, "<< /T (a) >>"},
                {7, "<< /T (b) /Kids [8 0 R 9 0 R] >>"},
                {8, "<< /Subtype /Widget >>"},
                {9, "<< /Subtype /Widget >>"}});
  LoadedDoc ld(b.build("/Root 1 0 R"));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  // Field 6 has no kids and counts 1; field 7 counts its two widgets 8 and 9 but not itself, which
  // makes 3.
  EXPECT_EQ(quorvel::doc_field_count(&ld.d), 3);
}

// ---------------------------------------------------------------------------
// Leaf counting
// ---------------------------------------------------------------------------

// A document whose form lists `fields` and holds the objects `more`.
std::string form_pdf(const std::string& fields, const Members& more) {
  // The form is inline in the catalog and the page tree is empty, so the field count can come from
  // the form alone. `more` must not use the numbers 1 and 2, which are taken here.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>")
      .obj(2, "<< /Type /Pages /Kids [] >>");
  for (const auto& m : more) b.obj(m.first, m.second);
  return b.build("/Root 1 0 R");
}

// A chain of `n` field nodes 10, 11, ...: each the single kid of the one before.
Members chain(int n) {
  // Node i is object 10 + i and its kid is object 11 + i; the last node gets no /Kids and is the
  // leaf. For n = 3 this gives 10, 11 and 12, with 12 as the leaf.
  Members m;
  for (int i = 0; i < n; i++) {
    std::string kids = i + 1 < n ? " /Kids [" + std::to_string(11 + i) + " 0 R]" : "";
    m.push_back({10 + i, "<< /T (n)" + kids + " >>"});
  }
  return m;
}

TEST(FieldCount, TreeShapes) {
  // `count` is the number of leaves reached, and a node with kids adds nothing for itself. The
  // node that lists itself gives 1 because that kid is skipped: following it down to the depth
  // limit would count leaf 11 again on each level. Leaves are not made unique, so a field listed
  // twice gives 2. In chain(10) the leaf lies on the tenth level and is not counted, and its
  // ancestors do not count in its place.
  struct Case {
    const char* what;
    std::string fields;
    Members more;
    int64_t count;
  } cases[] = {
      {"three plain fields",
       "10 0 R 11 0 R 12 0 R",
       {{10, "<< /T (a) >>"}, {11, "<< /T (b) >>"}, {12, "<< /T (c) >>"}},
       3},
      {"two widgets",
       "10 0 R",
       {{10, "<< /T (a) /Kids [11 0 R 12 0 R] >>"}, {11, "<< >>"}, {12, "<< >>"}},
       2},
      {"nested kids",
       "10 0 R",
       {{10, "<< /Kids [11 0 R 12 0 R] >>"},
        {11, "<< /Kids [13 0 R] >>"},
        {12, "<< >>"},
        {13, "<< >>"}},
       2},
      {"a node listing itself", "10 0 R", {{10, "<< /Kids [10 0 R 11 0 R] >>"}, {11, "<< >>"}}, 1},
      {"empty kids count as a leaf", "10 0 R", {{10, "<< /Kids [] >>"}}, 1},
      {"missing field", "10 0 R 99 0 R", {{10, "<< >>"}}, 1},
      {"field without dictionary", "10 0 R", {{10, "[1 2]"}}, 0},
      {"missing kid", "10 0 R", {{10, "<< /Kids [99 0 R 11 0 R] >>"}, {11, "<< >>"}}, 1},
      {"nine levels count", "10 0 R", chain(9), 1},
      {"ten levels count nothing", "10 0 R", chain(10), 0},
      {"a cycle is cut by the depth",
       "10 0 R",
       {{10, "<< /Kids [11 0 R] >>"}, {11, "<< /Kids [10 0 R] >>"}},
       0},
      {"no fields", "", {}, 0},
      {"the same field twice", "10 0 R 10 0 R", {{10, "<< >>"}}, 2},
  };
  for (const Case& c : cases) {
    LoadedDoc ld(form_pdf(c.fields, c.more));
    ASSERT_EQ(ld.rc, 0) << c.what << ": " << ld.error;
    EXPECT_EQ(quorvel::doc_field_count(&ld.d), c.count) << c.what;
  }
}

TEST(FieldCount, EarlyStopAndBudget) {
  // Node 10 has 4096 kids, all node 11; node 11 has 4096 kids, all leaf 12.
  std::string k11, k12;
  // Without limits, this tree would have 4096 * 4096 = 16777216 leaves below a single entry,
  // although it has just three distinct nodes.
  for (int i = 0; i < 4096; i++) {
    k11 += "11 0 R ";
    k12 += "12 0 R ";
  }
  Members more = {
      {10, "<< /Kids [" + k11 + "] >>"}, {11, "<< /Kids [" + k12 + "] >>"}, {12, "<< >>"}};
  // One entry: node 10 stops adding kids once its sum passes 100000, after
  // 25 subtrees of 4096 leaves.
  LoadedDoc one(form_pdf("10 0 R", more));
  ASSERT_EQ(one.rc, 0) << one.error;
  // After 24 subtrees the sum is 98304, still not above 100000; the 25th brings it to 102400 and
  // ends the loop. The sum is tested between kids, so the result may pass the limit by up to one
  // subtree.
  EXPECT_EQ(quorvel::doc_field_count(&one.d), 25 * 4096);

  // Three entries: the first uses 1 + 25 * 4097 = 102426 visits; the second
  // gets the remaining 97574: 23 full subtrees (94231 visits), then node 11
  // and 3341 leaves; the third entry finds the budget spent.
  LoadedDoc three(form_pdf("10 0 R 10 0 R 10 0 R", more));
  ASSERT_EQ(three.rc, 0) << three.error;
  // This is 199949. Together with the 51 visits to nodes 10 and 11, which count no leaf, it makes
  // up the budget of 200000 visits. The second entry ends at 97549 leaves, below 100000, so the
  // budget stops it and not the early stop.
  const int64_t expected = 25 * 4096 + 23 * 4096 + 3341;
  EXPECT_EQ(quorvel::doc_field_count(&three.d), expected);
  // The budget belongs to each count: a second count gives the same.
  EXPECT_EQ(quorvel::doc_field_count(&three.d), expected);

  // Two nodes that list each other 4096 times: the walk runs into the
  // depth limit everywhere and counts nothing, within the budget.
  std::string k10, k11b;
  // The early stop cannot help here, because the sum stays 0. Depth alone would still allow 4096
  // times more visits on each level, so the visit budget is what keeps this walk short.
  for (int i = 0; i < 4096; i++) {
    k10 += "11 0 R ";
    k11b += "10 0 R ";
  }
  LoadedDoc cycle(form_pdf(
      "10 0 R 11 0 R", {{10, "<< /Kids [" + k10 + "] >>"}, {11, "<< /Kids [" + k11b + "] >>"}}));
  ASSERT_EQ(cycle.rc, 0) << cycle.error;
  EXPECT_EQ(quorvel::doc_field_count(&cycle.d), 0);
}

TEST(FieldCount, FieldsCapAt1024Entries) {
  std::string fields;
  // All entries name the same leaf, so each one read adds exactly 1 and the total shows how many
  // entries were read: 1024 of 1100. The visits stay far below the budget.
  for (int i = 0; i < 1100; i++) fields += "10 0 R ";
  LoadedDoc ld(form_pdf(fields, {{10, "<< >>"}}));
  ASSERT_EQ(ld.rc, 0) << ld.error;
  EXPECT_EQ(quorvel::doc_field_count(&ld.d), 1024);
}

// ---------------------------------------------------------------------------
// The exports
// ---------------------------------------------------------------------------

TEST(CountExports, FilesThatLoad) {
  // The 600 entries exceed the 512 references that are read for a page. They all name object 10,
  // which is defined, so the cap is the sole reason for a lower count.
  std::string annots;
  for (int i = 0; i < 600; i++) annots += "10 0 R ";
  // `fields` and `annots` are the results of the two exports on the same file. Unlike the plain
  // reference list, the annotation count leaves out undefined objects: of "10 0 R 11 0 R 10 0 R"
  // the two references to 10 remain.
  struct Case {
    const char* what;
    std::string file;
    int32_t fields, annots;
  } cases[] = {
      {"no form, no annotations", qtest::simple_pdf(), 0, 0},
      {"600 references count 512", qtest::simple_pdf(" /Annots [" + annots + "]", {{10, "<< >>"}}),
       0, 512},
      {"a reference to an undefined object",
       qtest::simple_pdf(" /Annots [10 0 R 11 0 R 10 0 R]", {{10, "<< /Subtype /Link >>"}}), 0, 2},
      {"an /Annots array object",
       qtest::simple_pdf(" /Annots 20 0 R",
                         {{10, "<< >>"}, {11, "<< >>"}, {20, "[10 0 R 11 0 R]"}}),
       0, 2},
      {"a form",
       form_pdf("10 0 R 11 0 R",
                {{10, "<< >>"}, {11, "<< /Kids [12 0 R 13 0 R] >>"}, {12, "<< >>"}, {13, "<< >>"}}),
       3, 0},
  };
  for (const Case& c : cases) {
    std::string path = qtest::write_temp(c.file);
    // A message is planted before the call, so an empty one afterwards proves that the export
    // cleared it and not just that nothing had failed yet.
    quorvel::set_error("left from before");
    EXPECT_EQ(quorvel_field_count(path.c_str()), c.fields) << c.what;
    EXPECT_STREQ(quorvel_last_error(), "") << c.what;
    // The first export has already cleared the message, so it is planted again to test the second
    // one on its own.
    quorvel::set_error("left from before");
    EXPECT_EQ(quorvel_annotation_count(path.c_str()), c.annots) << c.what;
    EXPECT_STREQ(quorvel_last_error(), "") << c.what;
  }
}

TEST(CountExports, PagesAcrossTheTree) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] >>")
      .obj(3, "<< /Type /Page /Annots [10 0 R 11 0 R] >>")
      .obj(4, "<< /Type /Page /Annots [12 0 R] >>")
      .obj(10, "<< >>")
      .obj(11, "<< >>")
      .obj(12, "<< >>");
  // The pages add 2 + 1 + 2 = 5 annotations.
  std::string path = qtest::write_temp(b.build("/Root 1 0 R"));
  // Page 3 is listed twice and counts twice.
  EXPECT_EQ(quorvel_annotation_count(path.c_str()), 5);

  // No pages at all.
  PdfBuilder e;
  // A catalog without /Pages still loads and gives 0. The -1 is kept for files that cannot be
  // loaded, such as the one without a catalog in the next test.
  e.obj(1, "<< /Type /Catalog >>").obj(10, "<< >>");
  std::string none = qtest::write_temp(e.build("/Root 1 0 R"));
  EXPECT_EQ(quorvel_annotation_count(none.c_str()), 0);
}

TEST(CountExports, LoadFailuresGiveMinusOneAndTheMessage) {
  // Nothing is written under this name, so opening it fails and the message ends with the system's
  // own text for a missing file.
  std::string missing = qtest::temp_dir() + "/missing.pdf";
  EXPECT_EQ(quorvel_field_count(missing.c_str()), -1);
  EXPECT_EQ(std::string(quorvel_last_error()),
            "cannot open " + missing + ": No such file or directory");
  EXPECT_EQ(quorvel_annotation_count(missing.c_str()), -1);
  EXPECT_EQ(std::string(quorvel_last_error()),
            "cannot open " + missing + ": No such file or directory");

  // The message of the failed open is still set at this point, so the comparison also shows that a
  // new failure replaces it.
  EXPECT_EQ(quorvel_field_count(nullptr), -1);
  EXPECT_STREQ(quorvel_last_error(), "NULL path argument");
  EXPECT_EQ(quorvel_annotation_count(nullptr), -1);
  EXPECT_STREQ(quorvel_last_error(), "NULL path argument");

  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>").obj(2, "<< /Type /Pages /Kids [] >>");
  // The dictionary names the Standard handler but has none of the entries that describe the
  // encryption, and the load is refused with a message that ends in the path.
  b.obj(3, "<< /Filter /Standard >>");
  std::string enc = qtest::write_temp(b.build("/Root 1 0 R /Encrypt 3 0 R"), "enc.pdf");
  EXPECT_EQ(quorvel_field_count(enc.c_str()), -1);
  const std::string unsupported = "encrypted PDFs with this security handler are not supported: ";
  EXPECT_EQ(std::string(quorvel_last_error()), unsupported + enc);
  EXPECT_EQ(quorvel_annotation_count(enc.c_str()), -1);
  EXPECT_EQ(std::string(quorvel_last_error()), unsupported + enc);

  // Object 2 is its own only kid, so the tree never reaches a page. That is an error and not a
  // count of 0, unlike the empty /Kids arrays above. The text has no cross-reference table or
  // trailer, yet the message names obj 2, so the objects were found without them.
  std::string broken = qtest::write_temp(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n"
      "<< /Type /Pages /Kids [2 0 R] >>\nendobj\n");
  EXPECT_EQ(quorvel_annotation_count(broken.c_str()), -1);
  EXPECT_STREQ(quorvel_last_error(),
               "could not resolve the page tree (obj 2 is not a /Pages or /Page object, or tree "
               "is broken)");

  // A file without a catalog cannot be counted either.
  std::string no_catalog = qtest::write_temp(
      "%PDF-1.4\n1 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n2 0 obj\n"
      "<< /Type /Page /Parent 1 0 R /Annots [3 0 R] >>\nendobj\n3 0 obj\n<< >>\nendobj\n",
      "no-catalog.pdf");
  // The page and its annotation are intact and would count 1, but the load fails as a whole, so
  // both exports return -1 instead of a partial count.
  EXPECT_EQ(quorvel_annotation_count(no_catalog.c_str()), -1);
  EXPECT_EQ(std::string(quorvel_last_error()), "the document catalog is missing: " + no_catalog);
  EXPECT_EQ(quorvel_field_count(no_catalog.c_str()), -1);
  EXPECT_EQ(std::string(quorvel_last_error()), "the document catalog is missing: " + no_catalog);

  // A successful count after all this leaves no message.
  std::string ok = qtest::write_temp(qtest::simple_pdf());
  EXPECT_EQ(quorvel_field_count(ok.c_str()), 0);
  EXPECT_STREQ(quorvel_last_error(), "");
}

}  // namespace
