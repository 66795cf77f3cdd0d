// What libquorvel.so shows the dynamic linker: exactly the public C functions,
// unmangled, and nothing else of ours or of the C++ runtime.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/pdf_builder.h"

namespace {

// Runs nm on lib and returns the names it lists as a set. Each line should read as address, type
// and name; a line with fewer than three fields is skipped. The path goes into the shell command
// in single quotes, so it may hold spaces but no single quote.
std::set<std::string> defined_dynamic_symbols(const std::string& lib) {
  std::string out;
  EXPECT_EQ(qtest::run_command("nm -D --defined-only '" + lib + "'", &out), 0) << out;
  std::set<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string addr, type, name;
    // A symbol version after '@' is cut off, so quorvel_free@@V1 would be stored as quorvel_free.
    // Without an '@', find gives npos and substr keeps the whole name.
    if (fields >> addr >> type >> name) names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

TEST(Exports, SharedLibraryExportsExactlyThePublicFunctions) {
  if (!qtest::have_program("nm")) GTEST_SKIP() << "nm is not installed";
  const std::set<std::string> expected = {
      "quorvel_init",        "quorvel_cleanup",
      "quorvel_last_error",  "quorvel_all",
      "quorvel_forms",       "quorvel_annotations",
      "quorvel_field_count", "quorvel_annotation_count",
      "inflate_decompress",  "inflate_png_unfilter",
      "quorvel_version",     "quorvel_last_warnings",
      "quorvel_flatten",     "quorvel_flatten_mem",
      "quorvel_free",        "quorvel_count",
  };
  // The sets must be equal, so a missing function fails as much as an extra one, and a new public
  // function has to be added to the list above.
  EXPECT_EQ(defined_dynamic_symbols(QUORVEL_SHARED_LIBRARY), expected);
}

TEST(Exports, EveryExportCarriesALibraryPrefix) {
  if (!qtest::have_program("nm")) GTEST_SKIP() << "nm is not installed";
  for (const std::string& name : defined_dynamic_symbols(QUORVEL_SHARED_LIBRARY)) {
    bool prefixed = name.rfind("quorvel_", 0) == 0 || name.rfind("inflate_", 0) == 0;
    EXPECT_TRUE(prefixed) << name;
  }
}

TEST(Exports, SharedLibraryHasAVersionedSoname) {
  if (!qtest::have_program("readelf")) GTEST_SKIP() << "readelf is not installed";
  std::string out;
  ASSERT_EQ(qtest::run_command(std::string("readelf -d '") + QUORVEL_SHARED_LIBRARY + "'", &out),
            0);
  EXPECT_NE(out.find("Library soname: [libquorvel.so.0]"), std::string::npos) << out;
}

}  // namespace
