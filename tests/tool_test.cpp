// The command-line tool: its commands, exit statuses and messages.
#include <gtest/gtest.h>

#include <string>

#include "support/pdf_builder.h"

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun tool(const std::string& args) {
  ToolRun r;
  int rc = qtest::run_command(std::string("'") + QUORVEL_TOOL + "' " + args + " 2>&1", &r.output);
  r.status = rc;
  return r;
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QUORVEL_TOOL).empty()) GTEST_SKIP() << "tool not built";
  }
};

TEST_F(Tool, CountAndFlatten) {
  std::string in = qtest::write_temp(
      qtest::simple_pdf(" /Annots [10 0 R]",
                        {{10, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>"}}),
      "tool-in.pdf");
  ToolRun c = tool("count '" + in + "'");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.output, "fields: 0\nannotations: 1\n");

  std::string out = qtest::temp_dir() + "/tool-out.pdf";
  for (const char* mode : {"", "--mode annotations ", "--mode=forms ", "--mode all "}) {
    ToolRun f = tool(std::string("flatten ") + mode + "'" + in + "' '" + out + "'");
    EXPECT_EQ(f.status, 0) << mode << f.output;
    EXPECT_EQ(f.output, "");
  }
  EXPECT_EQ(tool("count '" + out + "'").output, "fields: 0\nannotations: 0\n");
}

TEST_F(Tool, FailuresAndUsage) {
  std::string missing = qtest::temp_dir() + "/missing.pdf";
  ToolRun f = tool("flatten '" + missing + "' out.pdf");
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.output, "quorvel: input: cannot open " + missing + "\n");
  ToolRun c = tool("count '" + missing + "'");
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.output, "quorvel: cannot open " + missing + "\n");

  const char* usage_cases[] = {
      "",      "flatten",   "flatten a", "flatten a b c",  "flatten --mode x a b", "flatten --mode",
      "count", "count a b", "bogus",     "flatten --x a b"};
  for (const char* args : usage_cases) {
    ToolRun u = tool(args);
    EXPECT_EQ(u.status, 2) << args;
    EXPECT_NE(u.output.find("usage: quorvel"), std::string::npos) << args;
  }
  EXPECT_EQ(tool("--help").status, 0);
  ToolRun v = tool("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.output.rfind("quorvel ", 0), 0u);
}

}  // namespace
