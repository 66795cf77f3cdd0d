// The object index built on threads, over pieces of the file and of the
// index, against the index built on one thread: every entry, every field,
// in the same order, whatever the pieces cut through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "doc/doc.h"
#include "doc/load.h"
#include "doc/workers.h"
#include "support/pdf_builder.h"
#include "support/toolkit_support.h"

namespace {

using qtest::PdfBuilder;

// A document loaded from bytes up to its index, released at the end.
struct Indexed {
  Indexed(const std::string& bytes, const quorvel::index_work& w, bool file_objects_only) {
    d.size = static_cast<int64_t>(bytes.size());
    d.data = static_cast<char*>(std::malloc(bytes.size() + 1));
    std::memcpy(d.data, bytes.data(), bytes.size());
    if (file_objects_only)
      unresolved = quorvel::index_file_objects(&d, w);
    else
      rc = quorvel::build_object_index(&d, "split.pdf", w);
  }
  ~Indexed() { quorvel::doc_free(&d); }
  quorvel::doc d{};
  int rc = 0;
  int64_t unresolved = 0;
};

// Every field of both indexes, member texts compared by their bytes.
::testing::AssertionResult same_index(const Indexed& a, const Indexed& b) {
  const quorvel::objvec& x = a.d.obj_index;
  const quorvel::objvec& y = b.d.obj_index;
  if (a.rc != b.rc || a.unresolved != b.unresolved || a.d.max_obj != b.d.max_obj ||
      x.unfit_num != y.unfit_num)
    return ::testing::AssertionFailure() << "results differ";
  if (x.count != y.count)
    return ::testing::AssertionFailure() << "entries " << x.count << " vs " << y.count;
  for (uint32_t i = 0; i < x.count; i++) {
    const quorvel::obj_entry& e = x.items[i];
    const quorvel::obj_entry& f = y.items[i];
    if (!qtest::same_entry(e, f))
      return ::testing::AssertionFailure()
             << "entry " << i << " (object " << e.num() << " at " << e.hdr_pos() << " vs object "
             << f.num() << " at " << f.hdr_pos() << ")";
  }
  return ::testing::AssertionSuccess();
}

// Builds the index on one thread and then cut into pieces of every size in
// `chunks` (bytes of file, entries of index alike), on three threads, both
// the file objects alone and the whole index.
void expect_split_matches(const std::string& bytes, const std::vector<int64_t>& chunks) {
  for (bool file_only : {true, false}) {
    const Indexed whole(bytes, quorvel::index_work{}, file_only);
    for (int64_t c : chunks) {
      quorvel::index_work w;
      w.threads = 3;
      w.chunk_bytes = c;
      w.chunk_entries = c;
      const Indexed split(bytes, w, file_only);
      EXPECT_TRUE(same_index(whole, split))
          << "pieces of " << c << (file_only ? ", file objects" : ", whole index");
    }
  }
}

std::vector<int64_t> every_small_chunk(int64_t up_to) {
  std::vector<int64_t> c;
  for (int64_t k = 1; k <= up_to; k++) c.push_back(k);
  for (int64_t k : {97, 256, 1000, 4096}) c.push_back(k);
  return c;
}

// Streams whose data spells object headers and keywords, streams with a
// /Length too short, too long, negative, indirect (to a direct object, to an
// object-stream member, to nothing), strings holding the keywords, an
// object without "endobj", a redefined object and an object stream.
std::string tricky_file() {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /T (9 0 obj endobj stream) >>");
  b.stream(4, "", "7 0 obj << /Fake true >> endobj\nstream\nendstream 8 0 obj");
  b.raw("5 0 obj\n<< /Length 3 >>\nstream\n12 0 obj (endobj) endstream\nendobj\n");
  b.raw("6 0 obj\n<< /Length 400 >>\nstream\nshort 13 0 obj 1 endobj\nendstream\nendobj\n");
  b.raw("10 0 obj\n<< /Length 11 0 R >>\nstream\n14 0 obj\nendstream\nendobj\n");
  b.obj(11, "9");
  b.raw("15 0 obj\n<< /Length 40 0 R >>\nstream\nlength in a member\nendstream\nendobj\n");
  b.raw("16 0 obj\n<< /Length -5 >>\nstream\nnegative\nendstream\nendobj\n");
  b.raw("17 0 obj\n<< /Length 99 0 R >>\nstream\nnamed nothing\nendstream\nendobj\n");
  b.obj(18, "(a string with 19 0 obj and endobj and stream inside)");
  b.raw("20 0 obj\n[1 2 3]\n21 0 obj\n<< /Open (no end) >>\n");
  b.obj(22, "<< /Version 1 >>");
  b.objstm(30, {{40, "18"}, {41, "<< /In (stream) >>"}, {22, "<< /Member 1 >>"}});
  b.obj(22, "<< /Version 2 >>");
  b.raw("23 0 obj<</Length 5>>stream\r\nabcde\r\nendstream endobj\n");
  b.raw("24 0 obj\n<< /Unclosed [ (>>) \nendobj\n");
  return b.build("/Root 1 0 R");
}

TEST(IndexSplit, MatchesOneThreadOnTrickyContentCutEverywhere) {
  expect_split_matches(tricky_file(), every_small_chunk(64));
}

// Generated files of random pieces: headers with odd spacing and numbers,
// keywords glued to letters, unclosed dictionaries and strings, stream data
// of keyword bytes with right and wrong lengths.
std::string random_file(std::mt19937* rng) {
  static const char* const kPieces[] = {"obj",
                                        " obj",
                                        "endobj",
                                        "\nendobj\n",
                                        "stream\n",
                                        "\nendstream",
                                        "endstream",
                                        " 0 ",
                                        "<<",
                                        ">>",
                                        "(",
                                        ")",
                                        "\\",
                                        "/Length 5 ",
                                        "/Length 0 ",
                                        "/Length 2 0 R ",
                                        "/Type /ObjStm ",
                                        "%comment\n",
                                        "\r\n",
                                        "xobj",
                                        "7 0obj",
                                        "  \n\t ",
                                        "12 0 obj",
                                        "<< /Length 4 >>stream\nabcd\nendstream\nendobj\n",
                                        "3 65536 obj",
                                        "0 0 obj",
                                        "99999999999 0 obj",
                                        "[",
                                        "]",
                                        "<",
                                        ">"};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kPieces)) - 1);
  std::uniform_int_distribution<int> num(1, 40);
  std::uniform_int_distribution<int> len(20, 160);
  std::string s = "%PDF-1.4\n";
  const int n = len(*rng);
  for (int i = 0; i < n; i++) {
    if (pick(*rng) % 3 == 0) s += "\n" + std::to_string(num(*rng)) + " 0 obj\n";
    s += kPieces[pick(*rng)];
  }
  return s;
}

TEST(IndexSplit, MatchesOneThreadOnRandomFiles) {
  std::mt19937 rng(20261225);
  for (int i = 0; i < 150; i++) {
    SCOPED_TRACE(i);
    expect_split_matches(random_file(&rng), {1, 2, 3, 5, 8, 13, 31, 200});
  }
}

// A file of dictionaries that never close uses up the budget of the
// dictionary walks, after which the walks are cut short: the pieces must
// then give way to the scan of the whole file.
TEST(IndexSplit, MatchesOneThreadWhenTheWalkBudgetRunsOut) {
  std::string s = "%PDF-1.4\n";
  for (int i = 1; s.size() < 60000; i++) s += std::to_string(i) + " 0 obj <<\n";
  s += "endobj\n";
  for (int i = 1; i < 40; i++)
    s += std::to_string(i) + " 0 obj << /K " + std::to_string(i) + " >>\nendobj\n";
  expect_split_matches(s, {1, 7, 4096});
}

// Headers spelled inside stream data are dropped, and only they: the entries
// after them (moved into the freed slots) stay, however the index is cut.
TEST(IndexSplit, DropsOnlyTheHeadersInsideStreamData) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog >>");
  b.stream(2, "", "5 0 obj\n(hidden)\nendobj\n6 0 obj\n<< >>\nendobj\n");
  b.obj(3, "(after)");
  b.stream(4, "", "7 0 obj 1 endobj");
  b.obj(8, "(last)");
  const std::string bytes = b.build("/Root 1 0 R");
  for (int64_t c : {0, 1, 2, 5}) {
    quorvel::index_work w;
    w.threads = c ? 3 : 1;
    w.chunk_bytes = c;
    w.chunk_entries = c;
    const Indexed x(bytes, w, true);
    std::vector<int64_t> nums;
    for (uint32_t i = 0; i < x.d.obj_index.count; i++) nums.push_back(x.d.obj_index.items[i].num());
    std::sort(nums.begin(), nums.end());
    EXPECT_EQ(nums, (std::vector<int64_t>{1, 2, 3, 4, 8})) << "pieces of " << c;
  }
}

TEST(IndexSplit, SmallInputsNeverStartAThread) {
  struct Case {
    int32_t requested;
    int64_t bytes;
    int32_t most;
  };
  const Case cases[] = {
      {0, 1, 1},
      {0, 2 * quorvel::kLoadBytesPerThread - 1, 1},
      {1, int64_t{1} << 40, 1},
      {8, 2 * quorvel::kLoadBytesPerThread - 1, 1},
      {3, int64_t{1} << 40, 3},
  };
  for (const Case& c : cases) {
    const int32_t t = quorvel::load_threads(c.requested, c.bytes);
    EXPECT_GE(t, 1);
    EXPECT_LE(t, c.most) << c.requested << " threads asked for " << c.bytes << " bytes";
  }
}

}  // namespace
