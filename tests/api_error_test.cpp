// The last-error text and the calls that manage it.
#include <gtest/gtest.h>

#include <string>

#include "quorvel.h"
#include "syntax/error.h"

namespace {

// The empty start holds only while no earlier test in the same process has left an error text
// behind.
TEST(LastError, StartsEmptyAndKeepsOnePointer) {
  const char* first = quorvel_last_error();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "");
  quorvel::set_error("cannot open %s", "x.pdf");
  // Compares addresses, not text: a pointer fetched before the error must show the new message
  // without another call.
  EXPECT_EQ(quorvel_last_error(), first);
  EXPECT_STREQ(quorvel_last_error(), "cannot open x.pdf");
}

TEST(LastError, InitAndCleanupEmptyIt) {
  quorvel::set_error("some failure");
  // Success is 1 here, whereas quorvel_all reports it as 0.
  EXPECT_EQ(quorvel_init(), 1);
  EXPECT_STREQ(quorvel_last_error(), "");
  quorvel::set_error("another failure");
  quorvel_cleanup();
  EXPECT_STREQ(quorvel_last_error(), "");
  quorvel_cleanup();  // twice is harmless
  EXPECT_STREQ(quorvel_last_error(), "");
}

TEST(LastError, LongMessagesAreCutAt1023Characters) {
  std::string path(2000, 'p');
  quorvel::set_error("cannot open %s", path.c_str());
  std::string got = quorvel_last_error();
  ASSERT_EQ(got.size(), 1023u);
  // The prefix takes 12 characters, so 1011 of the 2000 p's remain.
  EXPECT_EQ(got, ("cannot open " + path).substr(0, 1023));
}

TEST(LastError, WrappingThePreviousTextReadsItBeforeOverwriting) {
  quorvel::set_error("cannot open %s", "in.pdf");
  // g_err is both source and destination, so formatting straight into it would overwrite the text
  // %s is still reading.
  quorvel::set_error("input: %s", quorvel::g_err);
  EXPECT_STREQ(quorvel_last_error(), "input: cannot open in.pdf");

  // A wrapped message that grows past the limit is still cut cleanly.
  std::string path(1020, 'q');
  quorvel::set_error("%s", path.c_str());
  // 21 characters of prefix plus 1020 make 1041, so the last 18 q's are lost.
  quorvel::set_error("flatten plan failed: %s", quorvel::g_err);
  std::string got = quorvel_last_error();
  EXPECT_EQ(got.size(), 1023u);
  EXPECT_EQ(got.rfind("flatten plan failed: qqq", 0), 0u);
}

}  // namespace
