// The loader's remembering keyword search against the plain one: the same
// answer from every start, for keywords glued to letters and digits, at the
// ends of the text, repeated and overlapping their own bytes.
#include "doc/kw_cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/scan.h"

namespace {

TEST(KwCursor, AnswersAsThePlainSearchFromEveryStart) {
  const char* const texts[] = {
      "endobj",
      "xendobj endobj",
      "endobj1 endobj",
      "endobjendobj",
      " 1 0 obj<<>>endobj",
      "ndobj endob endobj",
      "obj",
      "jjj obj obj jobj",
      "(endobj)\nendobj\n",
      "endstream endstreamx",
      "startxref\n12\n%%EOF",
      "o b j",
  };
  for (const char* text : texts) {
    const std::string s = text;
    const int64_t n = static_cast<int64_t>(s.size());
    for (const char* kw : {"endobj", "obj", "endstream", "startxref"}) {
      // Forward-moving questions, as the loader asks them, then each start
      // asked afresh.
      quorvel::kw_cursor c = quorvel::kw_cursor_make(s.data(), n, kw);
      for (int64_t from = -1; from <= n; from++)
        EXPECT_EQ(quorvel::kw_next(&c, from), quorvel::find_kw(s.data(), n, from, kw))
            << '"' << s << "\" " << kw << " from " << from;
      for (int64_t from = 0; from <= n; from++)
        EXPECT_EQ(quorvel::find_kw_by_last(s.data(), n, from, kw),
                  quorvel::find_kw(s.data(), n, from, kw))
            << '"' << s << "\" " << kw << " from " << from;
    }
  }
}

}  // namespace
