// Page resource merging: where the new resource names of a rewritten page go
// (inline, referenced, per-category objects, shared and inherited resources,
// object-stream members) and the override list that carries changed objects.
#include "emit/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "doc/load.h"
#include "quorvel.h"
#include "support/pdf_builder.h"
#include "support/res_support.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/scan.h"

using namespace quorvel;
using qtest::override_of;
using qtest::RunState;

namespace {

// Two parallel arrays: cats[i] is the resource category and ents[i] the complete "/Name value"
// entry that goes into it. Both must have the same length, as list() indexes ents by the size of
// cats.
struct Pairs {
  std::vector<const char*> cats;
  std::vector<const char*> ents;
  // The pairs hold the same char pointers as the two arrays and copy no text, so whatever strings
  // the entries point at must outlive the returned list.
  std::vector<res_pair> list() const {
    std::vector<res_pair> v;
    for (size_t i = 0; i < cats.size(); i++) v.push_back(res_pair{cats[i], ents[i]});
    return v;
  }
};

// What the writer hands over for a page with two placed appearances and new
// content: two XObjects, the graphics state and the font.
Pairs page_pairs(const char* fl_a = "/Fl12 12 0 R", const char* fl_b = "/Fl13 13 0 R") {
  // The order matters to the exact strings expected below: categories a dictionary lacks are
  // appended in the order they first occur here, XObject, ExtGState, Font. The graphics state and
  // font entries are the same on every call, as they are shared between pages; the two XObject
  // entries can be set for each page.
  return Pairs{{"XObject", "XObject", "ExtGState", "Font"},
               {fl_a, fl_b, "/GSa 7 0 R", "/FlF 6 0 R"}};
}

// Runs the page's resource merge as the writer does: the page text is a copy
// of the page's input dictionary; the result is the text to write.
std::string merge_page(writer& w, int64_t page, const Pairs& p) {
  // The lookup goes by object number, so the page may be an object of the file or a member of an
  // object stream; the rest of the helper treats both alike.
  const obj_entry* e = obj_lookup(&w.d->obj_index, page);
  EXPECT_NE(e, nullptr);
  if (!e) return "";
  dict_span s;
  EXPECT_TRUE(entry_span(w.d->data, w.d->size, e, &s));
  // The span may start with whitespace, so the copy begins at the dictionary itself. The copy is
  // what gets edited, while s keeps describing the unchanged input.
  char* t = dict_text_at(s.text, s.end, skip_ws(s.text, s.start, s.end));
  EXPECT_NE(t, nullptr);
  if (!t) return "";
  std::vector<res_pair> pairs = p.list();
  // The merge may hand back a different buffer when the text grows, so t has to be overwritten
  // with the result; that result is what is freed below.
  t = page_add_resources(&w, t, s, pairs.data(), static_cast<int>(pairs.size()));
  std::string r = t ? t : "<null>";
  std::free(t);
  return r;
}

// Counts matches by position: the search resumes one character after the last hit, so overlapping
// matches count too. Callers put a delimiter or a whole entry in the needle, since a bare "/Fl1"
// would match inside "/Fl10" as well.
size_t occurrences(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}

// Catalog 1, page tree node 2 (extra entries `node_extra`), page 3 (extra
// entries `page_extra`), then `more`.
std::string one_page(const std::string& page_extra,
                     const std::vector<std::pair<int64_t, std::string>>& more = {},
                     const std::string& node_extra = "") {
  qtest::OnePage page;
  page.node_extra = node_extra;
  page.page_extra = page_extra;
  // Without a media box, page 3 reads "<< /Type /Page /Parent 2 0 R", then page_extra, then " >>".
  // The expected strings below depend on exactly that text.
  page.media_box = "";
  qtest::PdfBuilder b = qtest::one_page_builder(page);
  for (const auto& m : more) b.obj(m.first, m.second);
  return b.build("/Root 1 0 R");
}

// Two kinds of insertion in one text: /Font exists and takes its entry before its own closing >>,
// while the missing /XObject and /ExtGState are appended before the >> of the resource dictionary.
TEST(PageAddResources, InlineResourcesGainEveryCategory) {
  RunState rs;
  qtest::doc_from_bytes(one_page(" /Resources << /Font << /F1 5 0 R >> >>"), &rs.d);
  std::string out = merge_page(rs.w, 3, page_pairs());
  // The spacing is part of the result. An entry goes in as blank, entry, blank, next to the blank
  // already before >>, hence the two blanks ahead of /FlF. A new category brings a blank in front
  // but none behind, hence the >>>> at the end.
  EXPECT_EQ(out,
            "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R  /FlF 6 0 R >>  "
            "/XObject << /Fl12 12 0 R  /Fl13 13 0 R >> /ExtGState << /GSa 7 0 R >>>> >>");
  // The change sits in the page's own text, so no other object needs an override.
  EXPECT_EQ(rs.w.ov_count, 0);
}

// Both entries land in one dictionary in list order, after the existing /Im1. No second /XObject
// key appears.
TEST(PageAddResources, EntriesGoInsideAnExistingCategoryDictionary) {
  RunState rs;
  qtest::doc_from_bytes(one_page(" /Resources << /XObject << /Im1 9 0 R >> >>"), &rs.d);
  Pairs p{{"XObject", "XObject"}, {"/Fl12 12 0 R", "/Fl13 13 0 R"}};
  EXPECT_EQ(merge_page(rs.w, 3, p),
            "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 9 0 R  /Fl12 12 0 R  "
            "/Fl13 13 0 R >> >> >>");
}

TEST(PageAddResources, ReferencedResourcesAreExtendedThroughAnOverride) {
  RunState rs;
  qtest::doc_from_bytes(one_page(" /Resources 20 0 R", {{20, "<< /Font << /F1 5 0 R >> >>"}}),
                        &rs.d);
  std::string page = merge_page(rs.w, 3, page_pairs());
  // The page's text stays as it was: it goes on pointing at object 20, and the additions travel in
  // the override for that object.
  EXPECT_EQ(page, "<< /Type /Page /Parent 2 0 R /Resources 20 0 R >>");
  // An override holds the whole new dictionary of the object, old entries included, and not just
  // the additions.
  EXPECT_EQ(override_of(rs.w, 20),
            "<< /Font << /F1 5 0 R  /FlF 6 0 R >>  /XObject << /Fl12 12 0 R  /Fl13 13 0 R >> "
            "/ExtGState << /GSa 7 0 R >>>>");
  EXPECT_EQ(rs.w.ov_count, 1);
}

// One merge can write to two places. The XObject entries follow the reference into object 30,
// while the categories that are missing go inline into the page's resource dictionary.
TEST(PageAddResources, CategoryObjectIsExtendedThroughAnOverride) {
  RunState rs;
  qtest::doc_from_bytes(one_page(" /Resources << /XObject 30 0 R >>", {{30, "<< /Im1 9 0 R >>"}}),
                        &rs.d);
  std::string page = merge_page(rs.w, 3, page_pairs());
  EXPECT_EQ(page,
            "<< /Type /Page /Parent 2 0 R /Resources << /XObject 30 0 R  /ExtGState << /GSa 7 0 "
            "R >> /Font << /FlF 6 0 R >>>> >>");
  EXPECT_EQ(override_of(rs.w, 30), "<< /Im1 9 0 R  /Fl12 12 0 R  /Fl13 13 0 R >>");
}

// The second page must build on the override left by the first and not on the input text of object
// 20; otherwise the first page's names would be lost or the shared ones added twice.
TEST(PageAddResources, TwoPagesSharingOneResourceObjectGetNoDuplicates) {
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources 20 0 R >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Resources 20 0 R >>");
  b.obj(20, "<< /XObject 30 0 R /ProcSet [/PDF] >>");
  b.obj(30, "<< >>");
  RunState rs;
  qtest::doc_from_bytes(b.build("/Root 1 0 R"), &rs.d);
  merge_page(rs.w, 3, page_pairs("/Fl12 12 0 R", "/Fl13 13 0 R"));
  merge_page(rs.w, 4, page_pairs("/Fl14 14 0 R", "/Fl15 15 0 R"));
  std::string res = override_of(rs.w, 20);
  // Both pages list /GSa and /FlF with the same values. The first merge adds them to object 20 and
  // the second finds the keys there.
  EXPECT_EQ(occurrences(res, "/GSa 7 0 R"), 1u) << res;
  EXPECT_EQ(occurrences(res, "/FlF 6 0 R"), 1u) << res;
  // The XObject names differ from page to page, so object 30 collects all four. Each page can then
  // see the other's names, which does no harm as they are distinct.
  EXPECT_EQ(override_of(rs.w, 30), "<<  /Fl12 12 0 R  /Fl13 13 0 R  /Fl14 14 0 R  /Fl15 15 0 R >>");
  // A third run over the same pages adds nothing at all.
  std::string before20 = override_of(rs.w, 20), before30 = override_of(rs.w, 30);
  merge_page(rs.w, 3, page_pairs("/Fl12 12 0 R", "/Fl13 13 0 R"));
  EXPECT_EQ(override_of(rs.w, 20), before20);
  EXPECT_EQ(override_of(rs.w, 30), before30);
  // Five merges' worth of lookups still leave one override for each changed object, 20 and 30.
  EXPECT_EQ(rs.w.ov_count, 2);
}

// Presence is decided by the key at the category's top level, whatever its value. An entry that is
// skipped leaves the text exactly as it was, odd spacing included.
TEST(PageAddResources, AKeyAlreadyPresentIsNotAddedAgain) {
  struct Case {
    const char* resources;
    const char* expected;
  };
  const Case cases[] = {
      // The same entry, however its value is spaced.
      {"<< /ExtGState << /GSa 7 0 R >> >>", "<< /ExtGState << /GSa 7 0 R >> >>"},
      {"<< /ExtGState << /GSa   7\n0 R>> >>", "<< /ExtGState << /GSa   7\n0 R>> >>"},
      // The same key for something else: the page's own content means that
      // one, and a second /GSa would make the dictionary invalid.
      {"<< /ExtGState << /GSa 70 0 R >> >>", "<< /ExtGState << /GSa 70 0 R >> >>"},
      {"<< /ExtGState << /GSa << /ca 1 >> >> >>", "<< /ExtGState << /GSa << /ca 1 >> >> >>"},
      // A longer key, or the key inside a nested dictionary, is another name.
      {"<< /ExtGState << /GSa_1 5 0 R >> >>", "<< /ExtGState << /GSa_1 5 0 R  /GSa 7 0 R >> >>"},
      {"<< /ExtGState << /G1 << /GSa 1 >> >> >>",
       "<< /ExtGState << /G1 << /GSa 1 >>  /GSa 7 0 R >> >>"},
  };
  for (const Case& c : cases) {
    // A fresh state for each case, so that an override from one input can't influence the next.
    RunState rs;
    qtest::doc_from_bytes(one_page(std::string(" /Resources ") + c.resources), &rs.d);
    Pairs p{{"ExtGState"}, {"/GSa 7 0 R"}};
    EXPECT_EQ(merge_page(rs.w, 3, p),
              std::string("<< /Type /Page /Parent 2 0 R /Resources ") + c.expected + " >>")
        << c.resources;
  }
  // Within one list, too, a key is taken once: by its first entry.
  RunState rs;
  qtest::doc_from_bytes(one_page(" /Resources << /Font << /F1 5 0 R >> >>"), &rs.d);
  // Of five pairs two survive: /GSa 8 loses to /GSa 7, the second /Fl12 is a repeat, and /F1 6
  // meets the /F1 already in the page's font dictionary.
  Pairs p{{"ExtGState", "XObject", "ExtGState", "XObject", "Font"},
          {"/GSa 7 0 R", "/Fl12 12 0 R", "/GSa 8 0 R", "/Fl12 12 0 R", "/F1 6 0 R"}};
  EXPECT_EQ(merge_page(rs.w, 3, p),
            "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >>  /ExtGState << /GSa "
            "7 0 R >> /XObject << /Fl12 12 0 R >>>> >>");
}

TEST(PageAddResources, CategoryKeyIsTakenFromTheTopLevelOnly) {
  // An extended graphics state has a /Font entry of its own; it must not be
  // taken for the font category.
  RunState rs;
  // The nested /Font stands before the real one in the text, so a plain search would stop at it
  // and find an array where the font dictionary should be.
  qtest::doc_from_bytes(
      one_page(
          " /Resources << /ExtGState << /G1 << /Font [5 0 R 12] >> >> /Font << /F1 5 0 R >> >>"),
      &rs.d);
  Pairs p{{"Font"}, {"/FlF 6 0 R"}};
  EXPECT_EQ(merge_page(rs.w, 3, p),
            "<< /Type /Page /Parent 2 0 R /Resources << /ExtGState << /G1 << /Font [5 0 R 12] >> "
            ">> /Font << /F1 5 0 R  /FlF 6 0 R >> >> >>");
}

// The page has no /Resources of its own; its parent refers to object 20. That object is extended
// through an override and the page text stays unchanged, so the page keeps inheriting.
TEST(PageAddResources, InheritedReferenceIsExtended) {
  RunState rs;
  qtest::doc_from_bytes(
      one_page(" /Contents 9 0 R", {{20, "<< /Font << /F1 5 0 R >> >>"}}, " /Resources 20 0 R"),
      &rs.d);
  EXPECT_EQ(merge_page(rs.w, 3, page_pairs()), "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>");
  EXPECT_EQ(override_of(rs.w, 20),
            "<< /Font << /F1 5 0 R  /FlF 6 0 R >>  /XObject << /Fl12 12 0 R  /Fl13 13 0 R >> "
            "/ExtGState << /GSa 7 0 R >>>>");
}

TEST(PageAddResources, InheritedInlineDictionaryIsCopiedIntoThePage) {
  // Two levels up: page 3 -> node 4 (no resources) -> node 2 (inline).
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>");
  b.obj(4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 4 0 R >>");
  RunState rs;
  qtest::doc_from_bytes(b.build("/Root 1 0 R"), &rs.d);
  // One category the ancestor has and one it lacks, so the copy is both extended in place and
  // appended to.
  Pairs p{{"XObject", "Font"}, {"/Fl12 12 0 R", "/FlF 6 0 R"}};
  // The copy must carry the inherited /F1 along: once the page has a /Resources entry, that one
  // replaces the inherited dictionary as a whole, and content using /F1 would lose its font.
  EXPECT_EQ(merge_page(rs.w, 3, p),
            "<< /Type /Page /Parent 4 0 R  /Resources << /Font << /F1 5 0 R  /FlF 6 0 R >>  "
            "/XObject << /Fl12 12 0 R >>>>>>");
  EXPECT_EQ(rs.w.ov_count, 0);  // the ancestor itself is left alone
}

// Neither the page nor its parent has resources, so a new dictionary is built from the pairs and
// added before the page's closing >>.
TEST(PageAddResources, NoResourcesAnywhereGivesThePageItsOwn) {
  RunState rs;
  qtest::doc_from_bytes(one_page(""), &rs.d);
  Pairs p{{"XObject", "XObject", "Font"}, {"/Fl12 12 0 R", "/Fl13 13 0 R", "/FlF 6 0 R"}};
  EXPECT_EQ(merge_page(rs.w, 3, p),
            "<< /Type /Page /Parent 2 0 R  /Resources <<  /XObject << /Fl12 12 0 R  /Fl13 13 0 R "
            ">> /Font << /FlF 6 0 R >>>>>>");
}

// These values give nothing to extend, so the new dictionary takes the place of the value.
// Appending another /Resources would leave the page with the key twice. The /Rotate behind it
// shows that the text after the value survives the replacement.
TEST(PageAddResources, UnusableOwnValueIsReplacedNotDuplicated) {
  for (const char* v : {"null", "0 0 R", "/None"}) {
    RunState rs;
    qtest::doc_from_bytes(one_page(std::string(" /Resources ") + v + " /Rotate 0"), &rs.d);
    Pairs p{{"Font"}, {"/FlF 6 0 R"}};
    std::string out = merge_page(rs.w, 3, p);
    EXPECT_EQ(out,
              "<< /Type /Page /Parent 2 0 R /Resources <<  /Font << /FlF 6 0 R >>>> /Rotate 0 >>")
        << v;
  }
}

// Nodes 2 and 4 name each other as parent and neither has resources. The climb has to end, and the
// page is then treated like one that inherits nothing.
TEST(PageAddResources, ParentCycleEndsTheSearch) {
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>");
  b.obj(4, "<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 2 0 R >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  RunState rs;
  qtest::doc_from_bytes(b.build("/Root 1 0 R"), &rs.d);
  Pairs p{{"Font"}, {"/FlF 6 0 R"}};
  EXPECT_EQ(merge_page(rs.w, 3, p),
            "<< /Type /Page /Parent 2 0 R  /Resources <<  /Font << /FlF 6 0 R >>>>>>");
}

TEST(PageAddResources, DeepChainIsBounded) {
  // 100 nested nodes, resources only at the top: beyond the 64-level bound
  // the page gets resources of its own instead.
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 100 0 R >>");
  b.obj(100, "<< /Type /Pages /Resources 500 0 R >>");
  // Each node names the one before it as parent, so the chain runs from 199 up to 100, where the
  // resources are. The climb goes by /Parent, so the nodes need no /Kids.
  for (int n = 101; n < 200; n++)
    b.obj(n, "<< /Type /Pages /Parent " + std::to_string(n - 1) + " 0 R >>");
  b.obj(300, "<< /Type /Page /Parent 199 0 R >>");
  b.obj(500, "<< >>");
  RunState rs;
  qtest::doc_from_bytes(b.build("/Root 1 0 R"), &rs.d);
  Pairs p{{"Font"}, {"/FlF 6 0 R"}};
  EXPECT_EQ(merge_page(rs.w, 300, p),
            "<< /Type /Page /Parent 199 0 R  /Resources <<  /Font << /FlF 6 0 R >>>>>>");
  // Object 500 lies beyond the bound and was not reached, so it gets no override even though it is
  // a dictionary that could take the entry.
  EXPECT_EQ(rs.w.ov_count, 0);
}

TEST(PageAddResources, ObjectStreamMembersAreExtendedLikeFileObjects) {
  // The page, its parent and the resource objects are all members; their
  // texts carry whitespace around the dictionary.
  RunState rs;
  qtest::doc_from_bytes(one_page(""), &rs.d);
  // The member takes the place of the page that one_page wrote under number 3: the merge below
  // sees its /Resources entry, which the file's own object lacks.
  qtest::add_member(&rs.d, 3, "<< /Type /Page /Parent 2 0 R /Resources 20 0 R >>");
  qtest::add_member(&rs.d, 20, " << /XObject 30 0 R /Font << /F1 5 0 R >> >>\n  ");
  qtest::add_member(&rs.d, 30, "<< /Im1 9 0 R >>  \n");
  EXPECT_EQ(merge_page(rs.w, 3, page_pairs()), "<< /Type /Page /Parent 2 0 R /Resources 20 0 R >>");
  // The override starts at << and ends at >>: the blanks and line breaks around the member's
  // dictionary are not carried over.
  EXPECT_EQ(override_of(rs.w, 20),
            "<< /XObject 30 0 R /Font << /F1 5 0 R  /FlF 6 0 R >>  /ExtGState << /GSa 7 0 R >>>>");
  EXPECT_EQ(override_of(rs.w, 30), "<< /Im1 9 0 R  /Fl12 12 0 R  /Fl13 13 0 R >>");

  // An inline dictionary inherited from a member ancestor.
  RunState rs2;
  qtest::doc_from_bytes(one_page(""), &rs2.d);
  qtest::add_member(
      &rs2.d, 2,
      "\n<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>\n");
  Pairs p{{"Font"}, {"/FlF 6 0 R"}};
  // The copy is cut to the /Resources value inside the member, and the blank before its closing >>
  // comes along, which is why the result ends in ">> >>>>".
  EXPECT_EQ(merge_page(rs2.w, 3, p),
            "<< /Type /Page /Parent 2 0 R  /Resources << /Font << /F1 5 0 R  /FlF 6 0 R >> >>>>");
}

// A page whose /Resources names no resources (an object the file does not
// have, one that is no dictionary or a damaged one, a number) is given the resources it
// inherits, as readers that pass over such a value read the page, or new
// ones of its own: an addition to the value would be lost, and the page
// would draw with names its resources do not have.
TEST(PageAddResources, ResourcesThatAreNoneAreReplaced) {
  const std::string ours =
      "/XObject << /Fl12 12 0 R  /Fl13 13 0 R >> /ExtGState << /GSa 7 0 R >> /Font << /FlF 6 0 R "
      ">>>>";
  struct Case {
    const char* what;
    const char* page_extra;
    const char* node_extra;
    std::vector<std::pair<int64_t, std::string>> more;
    std::string page;      // the page's text afterwards
    const char* override;  // the text object 30 gets, or null
  };
  const Case cases[] = {
      {"a missing object",
       " /Resources 20 0 R",
       "",
       {},
       "<< /Type /Page /Parent 2 0 R /Resources <<  " + ours + " >>",
       nullptr},
      {"no dictionary",
       " /Resources 20 0 R",
       "",
       {{20, "[1 2 3]"}},
       "<< /Type /Page /Parent 2 0 R /Resources <<  " + ours + " >>",
       nullptr},
      {"a dictionary that does not close",
       " /Resources 20 0 R",
       "",
       {{20, "<< /Font << /F1 5 0 R >>"}},
       "<< /Type /Page /Parent 2 0 R /Resources <<  " + ours + " >>",
       nullptr},
      {"a number",
       " /Resources 5",
       "",
       {},
       "<< /Type /Page /Parent 2 0 R /Resources <<  " + ours + " >>",
       nullptr},
      {"inherited inline",
       " /Resources 20 0 R",
       " /Resources << /Font << /F1 5 0 R >> >>",
       {},
       "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R  /FlF 6 0 R >>  /XObject "
       "<< /Fl12 12 0 R  /Fl13 13 0 R >> /ExtGState << /GSa 7 0 R >>>> >>",
       nullptr},
      {"inherited from an object",
       " /Resources 20 0 R",
       " /Resources 30 0 R",
       {{30, "<< /Font << /F1 5 0 R >> >>"}},
       "<< /Type /Page /Parent 2 0 R /Resources 30 0 R >>",
       "<< /Font << /F1 5 0 R  /FlF 6 0 R >>  /XObject << /Fl12 12 0 R  /Fl13 13 0 R >> "
       "/ExtGState << /GSa 7 0 R >>>>"},
  };
  for (const Case& c : cases) {
    RunState rs;
    qtest::doc_from_bytes(one_page(c.page_extra, c.more, c.node_extra), &rs.d);
    EXPECT_EQ(merge_page(rs.w, 3, page_pairs()), c.page) << c.what;
    if (c.override) {
      EXPECT_EQ(override_of(rs.w, 30), c.override) << c.what;
    } else {
      EXPECT_EQ(rs.w.ov_count, 0) << c.what;
    }
  }
}

TEST(PageAddResources, UnextendableResourcesLeaveEverythingAsItWas) {
  // A resource object that is a stream is not rewritten as a bare dictionary.
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject 20 0 R >> >>");
  b.stream(20, " /Type /XObject /Subtype /Form", "0 0 m");
  RunState rs;
  qtest::doc_from_bytes(b.build("/Root 1 0 R"), &rs.d);
  Pairs p{{"XObject"}, {"/Fl12 12 0 R"}};
  EXPECT_EQ(merge_page(rs.w, 3, p),
            "<< /Type /Page /Parent 2 0 R /Resources << /XObject 20 0 R >> >>");
  EXPECT_EQ(rs.w.ov_count, 0);
}

// The page has no resources here, so this also shows that an empty list does not give it an empty
// /Resources dictionary.
TEST(PageAddResources, EmptyPairListChangesNothing) {
  RunState rs;
  qtest::doc_from_bytes(one_page(""), &rs.d);
  EXPECT_EQ(merge_page(rs.w, 3, Pairs{}), "<< /Type /Page /Parent 2 0 R >>");
  EXPECT_EQ(rs.w.ov_count, 0);
}

// Calls the merge directly on dictionary texts. A category that can't be extended is skipped
// alone: with /Font [1] the font entry is dropped, yet /XObject is still added. A text without a
// closing >> has no place for either and comes back as it was.
TEST(ResMerge, TextsThatCannotTakeAnAddition) {
  RunState rs;
  const res_pair pairs[] = {{"Font", "/FlF 6 0 R"}, {"XObject", "/Fl12 12 0 R"}};
  EXPECT_EQ(res_merge(&rs.w, nullptr, pairs, 2), nullptr);
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"<< /A 1", "<< /A 1"},                                              // does not end with >>
      {"<< /Font", "<< /Font"},                                            // key at the very end
      {"<< /Font [1] >>", "<< /Font [1]  /XObject << /Fl12 12 0 R >>>>"},  // not a dictionary
      {"<< /Font 99 0 R >>", "<< /Font 99 0 R  /XObject << /Fl12 12 0 R >>>>"},  // missing
  };
  for (const Case& c : cases) {
    // The text is allocated with malloc because res_merge may replace the buffer, and the caller
    // releases whatever comes back with free.
    char* t = static_cast<char*>(std::malloc(std::strlen(c.in) + 1));
    std::strcpy(t, c.in);
    t = res_merge(&rs.w, t, pairs, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, c.out) << c.in;
    std::free(t);
  }
  EXPECT_EQ(rs.w.ov_count, 0);
}

TEST(ResMerge, AKeyListedTwiceIsTakenOnceTheFirstWins) {
  // Short lists and long ones keep their keys in different places.
  for (int n : {3, 254, 255, 600}) {
    RunState rs;
    std::vector<std::string> ents;
    for (int i = 1; i <= n; i++)
      ents.push_back("/Fl" + std::to_string(i) + " " + std::to_string(i) + " 0 R");
    // The repeats name the first and the last key of the list, the two ends where a lookup is most
    // likely to miss one. Their values 9999 and 9998 occur nowhere else, so a wrong winner shows
    // up in the text.
    ents.push_back("/Fl1 9999 0 R");
    ents.push_back("/Fl" + std::to_string(n) + " 9998 0 R");
    std::vector<res_pair> pairs;
    // Taken after ents is complete: a vector that grows moves its strings, and pointers taken
    // earlier could dangle.
    for (const std::string& e : ents) pairs.push_back(res_pair{"XObject", e.c_str()});
    // Five characters and the terminating zero.
    char* t = static_cast<char*>(std::malloc(6));
    std::strcpy(t, "<< >>");
    t = res_merge(&rs.w, t, pairs.data(), static_cast<int>(pairs.size()));
    ASSERT_NE(t, nullptr);
    std::string out = t;
    std::free(t);
    // The blank after the name keeps /Fl10 and /Fl100 from being counted as /Fl1.
    EXPECT_EQ(occurrences(out, "/Fl1 "), 1u) << n;
    EXPECT_EQ(occurrences(out, "/Fl" + std::to_string(n) + " "), 1u) << n;
    // Each entry holds one " 0 R" and the starting dictionary none, so this counts all entries: n
    // are kept and the two repeats are gone.
    EXPECT_EQ(occurrences(out, " 0 R"), static_cast<size_t>(n)) << n;
    EXPECT_EQ(out.find(" 9999 0 R"), std::string::npos) << n;
    EXPECT_EQ(out.find(" 9998 0 R"), std::string::npos) << n;
  }
}

TEST(OverrideList, FirstTextStaysAndLookupsFindEveryNumber) {
  RunState rs;
  // The list takes over the texts it is given, so each one is a separate malloc copy that the test
  // does not free.
  auto dup = [](const std::string& s) {
    char* t = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
  };
  EXPECT_EQ(ov_find(&rs.w, 5), nullptr);
  ov_add(&rs.w, 5, dup("first"));
  ov_add(&rs.w, 5, dup("second"));  // released, not listed
  EXPECT_EQ(override_of(rs.w, 5), "first");
  EXPECT_EQ(rs.w.ov_count, 1);
  EXPECT_EQ(rs.w.ov_capacity, 8);
  // Numbers in scrambled order across several growths.
  std::vector<int64_t> nums;
  // 37 and 41 have no common factor, so the 40 numbers are distinct: 100, 137, 133, 129 and so on,
  // within 100 to 140. Each insertion lands somewhere other than simply at the end.
  for (int64_t i = 0; i < 40; i++) nums.push_back((i * 37) % 41 + 100);
  for (int64_t n : nums) ov_add(&rs.w, n, dup("t" + std::to_string(n)));
  // Number 5 from above and the 40 new ones. The capacity went from 8 to 64, as 41 entries don't
  // fit in 32.
  EXPECT_EQ(rs.w.ov_count, 41);
  EXPECT_EQ(rs.w.ov_capacity, 64);
  for (int64_t n : nums) EXPECT_EQ(override_of(rs.w, n), "t" + std::to_string(n));
  EXPECT_EQ(override_of(rs.w, 5), "first");
  // Two kinds of miss: 99 falls between the listed 5 and 100, and 1000 lies past the largest
  // number.
  EXPECT_EQ(ov_find(&rs.w, 99), nullptr);
  EXPECT_EQ(ov_find(&rs.w, 1000), nullptr);
}

// The expected value is the offset of the key's slash from the start of the text, leading blanks
// included, or -1. In the first case the nested /Font is at 9 and the one wanted at 20. In the
// last, the brace stops the walk, so the flat search reports the first /Font it meets, at 8.
TEST(TopLevelKey, FindsOnlyEntriesOfTheDictionaryItself) {
  struct Case {
    const char* text;
    const char* key;
    int64_t expected;
  };
  const Case cases[] = {
      {"<< /A << /Font 1 >> /Font 2 >>", "Font", 20},
      {"<< /A << /Font 1 >> >>", "Font", -1},
      {"<< /Type /Font >>", "Font", -1},            // a name value is not a key
      {"  << /Im.1 5 0 R /Font 2 >>", "Font", 17},  // leading blanks, a dotted name
      {"<< /A (/Font) /Font 2 >>", "Font", 14},     // inside a string
      {"<< /A { /Font 2 >>", "Font", 8},            // cannot be walked: flat search
  };
  for (const Case& c : cases) {
    int64_t len = static_cast<int64_t>(std::strlen(c.text));
    EXPECT_EQ(top_level_key(c.text, len, 0, c.key), c.expected) << c.text;
  }
}

}  // namespace

namespace {

TEST(PageAddResources, LoadedObjectStreamMembers) {
  // The same cases through the document loader: page 3 and resource object
  // 20 (with its /XObject category object 30) live in an object stream;
  // page 4 inherits an inline dictionary from node 2, also a member.
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.objstm(10, {{2,
                 "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 5 "
                 "0 R >> >> >>"},
                {3, "<< /Type /Page /Parent 2 0 R /Resources 20 0 R >>"},
                {4, "<< /Type /Page /Parent 2 0 R >>"},
                {20, "<< /XObject 30 0 R /ProcSet [/PDF] >>"},
                {30, "<< /Im1 9 0 R >>"}});
  b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string pdf = b.build("/Root 1 0 R");
  RunState rs;
  char* data = static_cast<char*>(std::malloc(pdf.size()));
  std::memcpy(data, pdf.data(), pdf.size());
  // A file the loader refuses skips the test, as the subject here is the merge and not the
  // loading.
  if (doc_load_bytes(&rs.d, data, static_cast<int64_t>(pdf.size()), "members.pdf") != 0)
    GTEST_SKIP() << "loader: " << quorvel_last_error();
  const obj_entry* page = obj_lookup(&rs.d.obj_index, 3);
  ASSERT_NE(page, nullptr);
  // Makes sure the page really came from the object stream; otherwise the expectations below would
  // pass without touching the member path.
  ASSERT_EQ(page->in_objstm(), 1);

  EXPECT_EQ(merge_page(rs.w, 3, page_pairs()), "<< /Type /Page /Parent 2 0 R /Resources 20 0 R >>");
  EXPECT_EQ(override_of(rs.w, 20),
            "<< /XObject 30 0 R /ProcSet [/PDF]  /ExtGState << /GSa 7 0 R >> /Font << /FlF 6 0 R "
            ">>>>");
  EXPECT_EQ(override_of(rs.w, 30), "<< /Im1 9 0 R  /Fl12 12 0 R  /Fl13 13 0 R >>");

  // Page 4 gets /GSa and /FlF although object 20 already has them: its resources are a copy of
  // node 2's dictionary, separate from page 3's.
  EXPECT_EQ(merge_page(rs.w, 4, page_pairs("/Fl14 14 0 R", "/Fl15 15 0 R")),
            "<< /Type /Page /Parent 2 0 R  /Resources << /Font << /F1 5 0 R  /FlF 6 0 R >>  "
            "/XObject << /Fl14 14 0 R  /Fl15 15 0 R >> /ExtGState << /GSa 7 0 R >>>>>>");
  // Node 2 gets no override, since its inline dictionary was copied into page 4 and not changed
  // where it stands.
  EXPECT_EQ(override_of(rs.w, 2), "<none>");
}

}  // namespace
