// The document model: index entries and their positions, growable
// containers, the arena, dictionary spans, the page-object type test, object
// lookup, and releasing a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "doc/doc.h"
#include "support/toolkit_support.h"

namespace {

using quorvel::doc;
using quorvel::obj_entry;
using quorvel::objvec;

// The lookup rule stated plainly: the first entry with the number.
int64_t linear_lookup(const objvec& v, int64_t num) {
  // The position comes back widened to int64_t, so -1 can never be mistaken for an entry. The scan
  // stops at the first hit, which fixes the rule for duplicates: the lowest position wins.
  for (uint32_t i = 0; i < v.count; i++)
    if (v.items[i].num() == num) return i;
  return -1;
}

// Frees the entries and any lookup tables when it leaves scope, so each round of a test starts
// from an empty index and releases its own.
struct OwnedIndex {
  objvec v{};
  ~OwnedIndex() { quorvel::objvec_free(&v); }
  void push(int64_t num) {
    obj_entry e = qtest::blank_entry(num);
    // The count is read before the push, so the header equals the position the entry lands at: 0
    // for the first, 1 for the second. Later reordering moves the header along with its entry.
    e.set_header(v.count);  // tells entries with equal numbers apart
    quorvel::objvec_push(&v, &e);
  }
};

// Checks position and pointer against the scan, for numbers that are present and numbers that are
// not. ASSERT leaves only this helper at the first mismatch; the calling test goes on.
void expect_lookups_match(const objvec& v, const std::vector<int64_t>& queries) {
  for (int64_t q : queries) {
    const int64_t want = linear_lookup(v, q);
    ASSERT_EQ(quorvel::obj_lookup_pos(&v, q), want) << "number " << q;
    const obj_entry* e = quorvel::obj_lookup(&v, q);
    ASSERT_EQ(e, want < 0 ? nullptr : &v.items[want]) << "number " << q;
  }
}

// Asks for fixed extremes, then for each number held and both its neighbours, so that gaps right
// beside an entry are probed too. An index holding 4 and 9 adds 4, 5, 3, 9, 10 and 8.
std::vector<int64_t> queries_for(const objvec& v) {
  std::vector<int64_t> q = {0,
                            -1,
                            1,
                            2,
                            8388607,
                            8388608,
                            int64_t{1} << 40,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  for (uint32_t i = 0; i < v.count; i++) {
    const int64_t n = v.items[i].num();
    q.push_back(n);
    // The two guards keep n + 1 and n - 1 from overflowing when the index holds the largest or
    // smallest int64_t.
    if (n < std::numeric_limits<int64_t>::max()) q.push_back(n + 1);
    if (n > std::numeric_limits<int64_t>::min()) q.push_back(n - 1);
  }
  return q;
}

TEST(ObjLookup, EmptyIndexFindsNothing) {
  objvec v{};
  EXPECT_EQ(quorvel::obj_lookup(&v, 1), nullptr);
  EXPECT_EQ(quorvel::obj_lookup_pos(&v, 0), -1);
  quorvel::objvec_free(&v);
}

TEST(ObjLookup, MatchesALinearScanOnRandomIndexes) {
  // With a fixed seed the engine gives the same sequence in every run, so the numbers pushed for a
  // failing shape can be had again.
  std::mt19937_64 rng(2024);
  struct Shape {
    const char* what;
    int64_t count;
    int64_t range;  // numbers drawn from 1 .. range
    int huge;       // entries with numbers far beyond the rest
  };
  // 300 draws from 200 numbers must repeat some, so the first shape is sure to hold duplicates; a
  // range of 1 makes all 50 entries of the last shape equal.
  const Shape shapes[] = {
      {"dense with duplicates", 300, 200, 0},
      {"dense, few", 5, 10, 0},
      {"sparse", 200, 1000000, 0},
      {"dense plus huge numbers", 500, 400, 3},
      {"one entry", 1, 1, 0},
      {"all the same number", 50, 1, 0},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    for (int round = 0; round < 5; round++) {
      OwnedIndex ix;
      for (int64_t i = 0; i < s.count; i++)
        ix.push(1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(s.range)));
      // Each turn adds three entries, so huge = 3 takes 500 entries to 509: 8388607 three times,
      // the largest int64_t and the two below it, and 2 to the power of 33, 34 and 35.
      for (int i = 0; i < s.huge; i++) {
        ix.push(8388607);
        ix.push(std::numeric_limits<int64_t>::max() - i);
        ix.push(int64_t{1} << (33 + i));
      }
      std::shuffle(ix.v.items, ix.v.items + ix.v.count, rng);
      // The items were moved through the raw pointer, which the vector cannot notice. Every
      // reorder in place is therefore followed by a touch before the next lookup, which could
      // otherwise answer from tables made for the old order.
      quorvel::objvec_touch(&ix.v);
      expect_lookups_match(ix.v, queries_for(ix.v));

      // Reordered in place, as the writer sorts the index by number.
      std::stable_sort(ix.v.items, ix.v.items + ix.v.count,
                       [](const obj_entry& a, const obj_entry& b) { return a.num() < b.num(); });
      quorvel::objvec_touch(&ix.v);
      expect_lookups_match(ix.v, queries_for(ix.v));

      // Reversing makes the last of several equal numbers the first, so the entry found for a
      // duplicated number changes although the set of numbers does not.
      std::reverse(ix.v.items, ix.v.items + ix.v.count);
      quorvel::objvec_touch(&ix.v);
      expect_lookups_match(ix.v, queries_for(ix.v));

      // A push after a lookup is seen by the next lookup.
      ix.push(s.range + 7);
      // range + 7 was not in the index before, while 1 may already be there, and surely is when
      // the range is 1; the earlier entry must then still win. No touch is needed after a push.
      ix.push(1);
      expect_lookups_match(ix.v, queries_for(ix.v));
    }
  }
}

TEST(ObjLookup, NumbersOutsideTheUsualRangeAreFoundAsByAScan) {
  // A finished index holds numbers from 1 up; the lookup still answers what
  // a scan would for whatever an index holds.
  const std::vector<std::vector<int64_t>> indexes = {
      {-1},
      {-5, -5, 3},
      {3, 1, -2, 2, 0},
      {0, 0, 1},
      {std::numeric_limits<int64_t>::min(), 7, std::numeric_limits<int64_t>::max()},
  };
  // For {-5, -5, 3} the lookup must give 0 for -5 and 2 for 3, and -1 for the neighbours -6, -4, 2
  // and 4.
  for (const auto& nums : indexes) {
    SCOPED_TRACE(testing::PrintToString(nums));
    OwnedIndex ix;
    for (int64_t n : nums) ix.push(n);
    expect_lookups_match(ix.v, queries_for(ix.v));
  }
}

TEST(ObjLookup, FirstOfDuplicatesWins) {
  OwnedIndex ix;
  for (int64_t n : {4, 2, 4, 9, 2, 4}) ix.push(n);
  EXPECT_EQ(quorvel::obj_lookup_pos(&ix.v, 4), 0);
  EXPECT_EQ(quorvel::obj_lookup_pos(&ix.v, 2), 1);
  // The header is the position at push time, so 3 shows that the entry found is the one pushed
  // fourth.
  EXPECT_EQ(quorvel::obj_lookup(&ix.v, 9)->hdr_pos(), 3);
  // Both swapped entries have number 4, so position 0 stays the answer, but the entry there is now
  // the one pushed last, with header 5.
  std::swap(ix.v.items[0], ix.v.items[5]);
  quorvel::objvec_touch(&ix.v);
  EXPECT_EQ(quorvel::obj_lookup_pos(&ix.v, 4), 0);
  EXPECT_EQ(quorvel::obj_lookup(&ix.v, 4)->hdr_pos(), 5);
}

TEST(Containers, GrowByDoublingFromTheirFirstCapacity) {
  doc d{};
  obj_entry e = qtest::blank_entry(1);
  std::vector<uint32_t> obj_caps, page_caps, block_caps;
  for (int i = 0; i < 300; i++) {
    e.set_num(i + 1);
    // The same e is changed and pushed again in each turn; the numbers read back at the end show
    // that the vector keeps a copy, not the pointer.
    quorvel::objvec_push(&d.obj_index, &e);
    obj_caps.push_back(d.obj_index.capacity);
    quorvel::pageinfo p{i + 1};
    quorvel::pagevec_push(&d.pages, &p);
    page_caps.push_back(d.pages.capacity);
  }
  // The arena's capacity counts blocks, not bytes: the list has room for 4, grows to 8 at the
  // fifth block and to 16 at the ninth.
  for (int i = 0; i < 9; i++) {
    ASSERT_NE(quorvel::arena_alloc(&d.arena, 16), nullptr);
    block_caps.push_back(d.arena.capacity);
  }
  EXPECT_EQ(obj_caps[0], 128u);
  EXPECT_EQ(obj_caps[127], 128u);
  EXPECT_EQ(obj_caps[128], 256u);  // the 129th entry
  EXPECT_EQ(obj_caps[256], 512u);
  EXPECT_EQ(page_caps[0], 64u);
  EXPECT_EQ(page_caps[63], 64u);
  EXPECT_EQ(page_caps[64], 128u);  // the 65th page
  EXPECT_EQ(page_caps[128], 256u);
  EXPECT_EQ(block_caps, (std::vector<uint32_t>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
  ASSERT_EQ(d.obj_index.count, 300u);
  ASSERT_EQ(d.pages.count, 300u);
  // Both lists have grown to 512 places by now, so this also checks that the entries survive each
  // move to a larger array.
  for (uint32_t i = 0; i < 300; i++) {
    EXPECT_EQ(d.obj_index.items[i].num(), i + 1);
    EXPECT_EQ(d.pages.items[i].page_num, i + 1);
  }
  quorvel::doc_free(&d);
}

TEST(Arena, BlocksAreDistinctAndUsable) {
  quorvel::arena a{};
  char* p = quorvel::arena_alloc(&a, 100);
  // A request for no bytes still yields a block of its own, non-null and listed like the others.
  char* q = quorvel::arena_alloc(&a, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(p, q);
  std::memset(p, 'x', 100);
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(a.blocks[0], p);
  EXPECT_EQ(a.blocks[1], q);
  doc d{};
  // Copying the struct copies only the pointer to the list, so from here d owns the blocks and a
  // must not be released as well.
  d.arena = a;
  quorvel::doc_free(&d);  // releases both blocks and the list
}

// Compares field by field, so padding bytes do not matter. The lookup tables count too: a pointer
// left set after a release would show up here.
bool all_zero(const doc& d) {
  return !d.data && d.size == 0 && d.trailer_root == 0 && d.trailer_info == 0 && d.encrypted == 0 &&
         !d.obj_index.items && d.obj_index.count == 0 && d.obj_index.capacity == 0 &&
         !d.obj_index.by_num && !d.obj_index.sorted_nums && !d.obj_index.sorted_pos &&
         d.obj_index.by_num_len == 0 && d.obj_index.sorted_len == 0 && !d.obj_index.stale &&
         !d.arena.blocks && d.arena.count == 0 && d.arena.capacity == 0 && !d.pages.items &&
         d.pages.count == 0 && d.pages.capacity == 0 && d.root_obj == 0 && d.info_obj == 0 &&
         d.max_obj == 0;
}

TEST(DocFree, ZeroFilledDocStaysZeroFilled) {
  doc d;
  std::memset(&d, 0, sizeof d);
  quorvel::doc_free(&d);
  EXPECT_TRUE(all_zero(d));
  quorvel::doc_free(&d);  // twice is harmless
  EXPECT_TRUE(all_zero(d));
}

TEST(DocFree, ReleasesAPartlyLoadedDoc) {
  // Everything a load may have built before it stopped, lookup tables of
  // both kinds included; the leak checker sees what is not released.
  for (int64_t big : {int64_t{5}, int64_t{1} << 40}) {
    doc d{};
    // The bytes must come from malloc, since doc_free releases them along with the rest. The
    // non-zero fields set below let all_zero tell a reset from fields that were never filled.
    d.data = static_cast<char*>(std::malloc(64));
    d.size = 64;
    d.root_obj = 3;
    d.info_obj = -1;
    for (int64_t n : {int64_t{1}, int64_t{2}, big}) {
      obj_entry e = qtest::blank_entry(n);
      quorvel::objvec_push(&d.obj_index, &e);
    }
    // The lookup has to come before the release: it is what builds the tables from the pushed
    // numbers, {1, 2, 5} in one round and {1, 2, 2^40} in the other.
    ASSERT_NE(quorvel::obj_lookup(&d.obj_index, 2), nullptr);
    ASSERT_NE(quorvel::arena_alloc(&d.arena, 1000), nullptr);
    quorvel::pageinfo p{3};
    quorvel::pagevec_push(&d.pages, &p);
    quorvel::doc_free(&d);
    EXPECT_TRUE(all_zero(d));
  }
}

TEST(EntrySpan, Cases) {
  const char data[] = "0123456789";
  const int64_t size = 10;
  obj_entry member = qtest::blank_entry(1);
  member.set_member("<</A 1>>", 8);
  obj_entry no_dict = qtest::blank_entry(2);
  // An end alone makes no span: the dictionary position was never set, so entry_span must return
  // false.
  no_dict.set_endobj(8);
  obj_entry with_kw = qtest::blank_entry(3);
  with_kw.set_dict_pos(1);
  with_kw.set_dict_end(6);
  with_kw.set_endobj(9);
  // This copy and the next each take away one more end, to walk through the fallbacks: the
  // dictionary's end 6, then endobj at 9, then the file size 10.
  obj_entry to_endobj = with_kw;
  to_endobj.set_dict_end(-1);
  obj_entry to_size = to_endobj;
  to_size.set_endobj(-1);
  obj_entry zero_ends = with_kw;  // positive means above 0
  zero_ends.set_dict_end(0);
  zero_ends.set_endobj(0);

  quorvel::dict_span s{};
  ASSERT_TRUE(quorvel::entry_span(data, size, &member, &s));
  // Compares addresses, not characters: a member's span points into the member's own text and
  // counts from 0 there, whatever file data is passed.
  EXPECT_EQ(s.text, member.text());
  EXPECT_EQ(s.start, 0);
  EXPECT_EQ(s.end, 8);
  EXPECT_FALSE(quorvel::entry_span(data, size, &no_dict, &s));
  struct Case {
    const obj_entry* e;
    int64_t end;
  };
  for (const Case& c :
       {Case{&with_kw, 6}, Case{&to_endobj, 9}, Case{&to_size, 10}, Case{&zero_ends, 10}}) {
    ASSERT_TRUE(quorvel::entry_span(data, size, c.e, &s));
    EXPECT_EQ(s.text, data);
    EXPECT_EQ(s.start, 1);
    EXPECT_EQ(s.end, c.end);
  }
}

TEST(ObjType, Cases) {
  struct Case {
    std::string body;
    // 2 for /Pages, 1 for /Page, 0 for neither.
    int want;
  };
  const Case cases[] = {
      {"<</Type /Pages /Kids [3 0 R] /Count 1>>", 2},
      {"<</Type/Page/Parent 2 0 R>>", 1},
      {"<</Type\n\f/Page>>", 1},
      {"<</Type /PageLabel /S /D>>", 0},
      {"<</Type /Catalog /Pages 2 0 R>>", 0},
      {"<</Type /Pageo /Type /Page>>", 0},  // the first /Type decides
      {"<</Type /Pagesx>>", 0},
      {"<</Type /Pages1>>", 0},
      {"<</Type /Page_x>>", 1},  // '_' is no letter or digit
      {"<</Type /Page#20>>", 1},
      {"<</Type (x) /Type /Page>>", 1},  // a /Type without a name goes on
      {"<</Types /Page>>", 0},
      {"<</Type /Annot /P 3 0 R>> /Type /Page", 1},  // the span runs to endobj
      {"[3 0 R]", 0},                                // no dictionary span
      {"<<>>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string file = "%PDF-1.7\n";
    obj_entry e = qtest::append_object(&file, 5, c.body);
    // Copied only after the object was appended, as the text is final then; the entry's positions
    // are offsets and hold for the copy too.
    qtest::ExactText f(file);
    EXPECT_EQ(quorvel::obj_type(f.data(), f.len(), &e, nullptr, 0), c.want);
  }
}

TEST(ObjType, SpanEndsRightAfterTheName) {
  // The span's end counts as the end of the name.
  struct Case {
    std::string text;
    int want;
  };
  for (const Case& c :
       {Case{"<</Type /Page", 1}, Case{"<</Type /Pages", 2}, Case{"<</Type /Pag", 0}}) {
    SCOPED_TRACE(c.text);
    // An "s" follows each text directly. Reading past the span would turn /Page into /Pages and
    // give 2 instead of 1, and /Pages into /Pagess and give 0 instead of 2.
    std::string file = "%PDF-1.7\n1 0 obj\n" + c.text + "s more\nendobj\n";
    obj_entry e = qtest::blank_entry(1);
    // The header line "%PDF-1.7" takes 9 bytes and "1 0 obj" 8, line ends included, so the
    // dictionary starts at 17.
    e.set_dict_pos(17);
    e.set_dict_end(17 + static_cast<int64_t>(c.text.size()));  // as if "stream" stood here
    qtest::ExactText f(file);
    EXPECT_EQ(quorvel::obj_type(f.data(), f.len(), &e, nullptr, 0), c.want);
  }
}

TEST(ObjType, MembersUseThePassedText) {
  obj_entry m = qtest::blank_entry(8);
  m.set_member("<</Type /Catalog>>", 18);  // ignored: the caller's text counts
  const std::string pages = "<</Type /Pages /Kids []>>";
  qtest::ExactText t(pages);
  // No file text is needed for a member, hence the null data and size 0.
  EXPECT_EQ(quorvel::obj_type(nullptr, 0, &m, t.data(), t.len()), 2);
  EXPECT_EQ(quorvel::obj_type(nullptr, 0, &m, t.data(), 13), 1);  // "<</Type /Page"
  // For other entries the two arguments are ignored.
  std::string file = "%PDF-1.7\n";
  obj_entry e = qtest::append_object(&file, 2, "<</Type /Page>>");
  qtest::ExactText f(file);
  EXPECT_EQ(quorvel::obj_type(f.data(), f.len(), &e, t.data(), t.len()), 1);
}

}  // namespace

// Positions are recorded as distances from the header in 32 bits: anything
// from the header to kMaxSpan past it reads back as given, wherever the
// header lies; a position before the header or farther past it reads as the
// nearest one an entry can describe and marks the entry unfit.
TEST(ObjEntry, PositionsAreRecordedUpToTheirLimitFromTheHeader) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  constexpr int64_t kSpan = obj_entry::kMaxSpan;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t hdr, pos;
    bool fits;
    int64_t reads;
  };
  // At header 5 GiB, position 9 GiB + 100 lies 4 GiB + 100 away; cut to 32 bits that would read as
  // 100, so it must be held at the limit instead. The last two cases sit at the edge of int64_t:
  // kMax minus a header of -1 overflows, and so does adding kMaxSpan to a header of kMax - 10.
  // Position -1 means none and always fits.
  const Case cases[] = {
      {0, 0, true, 0},
      {0, kSpan, true, kSpan},
      {0, kSpan + 1, false, kSpan},
      {0, -1, true, -1},
      {5 * kGiB, 5 * kGiB + 100, true, 5 * kGiB + 100},
      {5 * kGiB, 5 * kGiB + kSpan, true, 5 * kGiB + kSpan},
      {5 * kGiB, 9 * kGiB + 100, false, 5 * kGiB + kSpan},
      {5 * kGiB, 5 * kGiB - 1, false, 5 * kGiB},
      {5 * kGiB, -1, true, -1},
      {-1, 3, true, 3},
      {-1, kMax, false, kSpan - 1},
      {kMax - 10, kMax, true, kMax},
  };
  using setter = bool (obj_entry::*)(int64_t);
  using getter = int64_t (obj_entry::*)() const;
  // The last two setters share a getter: both record where the object ends and differ only in what
  // end_pos makes of it.
  const std::pair<setter, getter> slots[] = {
      {&obj_entry::set_dict_pos, &obj_entry::dict_pos},
      {&obj_entry::set_dict_end, &obj_entry::dict_end},
      {&obj_entry::set_data_pos, &obj_entry::data_pos},
      {&obj_entry::set_data_end, &obj_entry::data_end},
      {&obj_entry::set_endobj, &obj_entry::endobj_pos},
      {&obj_entry::set_end_at_header, &obj_entry::endobj_pos},
  };
  for (const Case& c : cases) {
    for (size_t s = 0; s < std::size(slots); s++) {
      SCOPED_TRACE(testing::Message()
                   << "header " << c.hdr << ", position " << c.pos << ", slot " << s);
      obj_entry e = qtest::blank_entry(1);
      // The header goes first because the positions are measured from it. A new entry for each
      // slot keeps the unfit mark of one case out of the next.
      e.set_header(c.hdr);
      EXPECT_EQ((e.*slots[s].first)(c.pos), c.fits);
      EXPECT_EQ((e.*slots[s].second)(), c.reads);
      EXPECT_EQ(e.unfit(), !c.fits);
      EXPECT_EQ(e.hdr_pos(), c.hdr);
      // The other positions stay none.
      int none = 0;
      for (getter g : {&obj_entry::dict_pos, &obj_entry::dict_end, &obj_entry::data_pos,
                       &obj_entry::data_end, &obj_entry::endobj_pos})
        none += (e.*g)() == -1;
      // Of the five getters exactly one belongs to the slot just set, so four stay at -1, or all
      // five when the recorded position itself is none.
      EXPECT_EQ(none, c.reads == -1 ? 5 : 4);
    }
  }
}

TEST(ObjEntry, EndPosFollowsHowTheObjectEnds) {
  constexpr int64_t kFar = int64_t{6} << 30;  // past 4 GiB
  obj_entry e = qtest::blank_entry(1);
  e.set_header(kFar);
  EXPECT_EQ(e.end_pos(), -1);
  ASSERT_TRUE(e.set_endobj(kFar + 40));
  // The end lies after the keyword: 40 plus the 6 letters of "endobj".
  EXPECT_EQ(e.end_pos(), kFar + 46);
  // Here the given position is itself the end, so nothing is added.
  ASSERT_TRUE(e.set_end_at_header(kFar + 30));
  EXPECT_EQ(e.endobj_pos(), kFar + 30);
  EXPECT_EQ(e.end_pos(), kFar + 30);
  ASSERT_TRUE(e.set_endobj(-1));
  EXPECT_EQ(e.end_pos(), -1);
  // The keyword's 6 bytes count again, so the earlier end at a header leaves no trace.
  ASSERT_TRUE(e.set_endobj(kFar + 50));
  EXPECT_EQ(e.end_pos(), kFar + 56);
}

TEST(ObjEntry, MembersAndFileObjectsReplaceEachOther) {
  const char text[] = "<</A 1>>";
  obj_entry e = qtest::blank_entry(4);
  e.set_gen(3);
  e.set_stream(true);
  e.set_header(100);
  e.set_dict_pos(108);
  e.set_endobj(int64_t{1} << 40);  // unfit
  // Turning the entry into a member drops its file positions and the unfit mark, but keeps number,
  // generation and stream flag.
  e.set_member(text, 8);
  EXPECT_TRUE(e.in_objstm());
  EXPECT_FALSE(e.unfit());
  EXPECT_EQ(e.text(), text);
  EXPECT_EQ(e.text_len(), 8);
  for (int64_t p : {e.hdr_pos(), e.dict_pos(), e.dict_end(), e.data_pos(), e.data_end(),
                    e.endobj_pos(), e.end_pos()})
    EXPECT_EQ(p, -1);
  EXPECT_EQ(e.num(), 4);
  EXPECT_EQ(e.gen(), 3);
  EXPECT_TRUE(e.is_stream());

  // Setting a header turns the member back into a file object: the text is let go, and the
  // dictionary position 108 from before does not come back.
  e.set_header(200);
  EXPECT_FALSE(e.in_objstm());
  EXPECT_EQ(e.text(), nullptr);
  EXPECT_EQ(e.text_len(), 0);
  EXPECT_EQ(e.hdr_pos(), 200);
  EXPECT_EQ(e.dict_pos(), -1);
  EXPECT_EQ(e.end_pos(), -1);
}
