// Finding fonts: the preference order of families, the scan of font
// folders (what it keeps and leaves out, and in which order), the choice of
// a font for a text, and choosing from many threads at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "font/finder.h"
#include "support/font_builder.h"
#include "support/pdf_builder.h"

using namespace quorvel;

namespace {

// Writes small built fonts into temporary folders and checks how families are ranked, what a
// folder scan keeps and which font is chosen for a text. This function makes the font bytes, a
// helper stores them on disk, a scan turns the folder into a catalog, and a font set picks from
// the caller's files first, then from that catalog. The set receives a bare pointer, so the tests
// hold the catalog in a local declared before it. Two tests also use the system catalog, whose
// contents depend on the machine.
std::string font_file(const std::string& family, const std::u32string& chars,
                      const std::string& style = "Regular", uint16_t fs_type = 0) {
  qtest::TestFont tf = qtest::box_font(chars);
  tf.family = family;
  tf.fs_type = fs_type;
  std::map<std::string, std::string> tables = qtest::font_tables(tf);
  if (style != "Regular") {
    // The name table's second record is the style: rewrite it.
    tf.family = family;
    std::string name = tables["name"];
    std::string utf16;
    // Names are big-endian UTF-16, so an ASCII letter gets a zero byte in front: "Bold" becomes 8
    // bytes.
    for (char c : style) utf16 += std::string(1, '\0') + c;
    // Name records are 12 bytes each from offset 6 on, with the string's length at byte 8 and its
    // offset at byte 10. That offset counts from the storage area, whose start is given at byte 4
    // of the table.
    const uint16_t off = qtest::get_u16(name, 6 + 12 + 10);
    const uint16_t len = qtest::get_u16(name, 6 + 12 + 8);
    const size_t storage = qtest::get_u16(name, 4);
    name.replace(storage + off, len, utf16);
    // Going from "Regular" (14 bytes) to "Bold" (8) moves the strings behind it 6 bytes down, so
    // this length and the next record's offset must both follow.
    qtest::put_u16(&name, 6 + 12 + 8, static_cast<uint16_t>(utf16.size()));
    // The PostScript name after it moves with the new length.
    qtest::put_u16(&name, 6 + 24 + 10, static_cast<uint16_t>(off + utf16.size()));
    tables["name"] = name;
  }
  return qtest::sfnt_file(tables);
}

// A failed ASSERT returns from this helper alone: the failure is recorded, but the calling test
// goes on.
void write(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

TEST(FontFinder, FamilyRanks) {
  // A lower rank is preferred. Script variants of Noto Sans share rank 2 while the Mono faces drop
  // to 5, so a matching prefix alone does not decide.
  const std::pair<const char*, int> cases[] = {
      {"DejaVu Sans", 0},
      {"Noto Sans", 1},
      {"Noto Sans Arabic", 2},
      {"Noto Sans CJK SC", 2},
      {"Noto Sans Mono", 5},
      {"Droid Sans Fallback", 3},
      {"FreeSans", 4},
      {"Liberation Sans", 5},
      {"DejaVu Sans Mono", 5},
      {"DejaVu Serif", 6},
      {"", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(font_family_rank(c.first), c.second) << c.first;
}

TEST(FontFinder, ScanKeepsUsableFacesInPreferenceOrder) {
  const std::string dir = qtest::temp_dir() + "/fonts";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  // File names run against the expected order: this one sorts first by name, yet rank 6 puts it
  // last, and z-dv.TTF comes out on top.
  write(dir + "/a-serif.ttf", font_file("Zeta Serif", U"ab"));
  write(dir + "/sub/dv-bold.ttf", font_file("DejaVu Sans", U"ab", "Bold"));
  write(dir + "/z-dv.TTF", font_file("DejaVu Sans", U"ab"));
  write(dir + "/hebrew.otf", font_file("Noto Sans Hebrew", U"\u05D0"));
  write(dir + "/restricted.ttf", font_file("DejaVu Sans", U"ab", "Regular", 0x0002));
  write(dir + "/damaged.ttf", font_file("FreeSans", U"ab").substr(0, 200));
  // The bytes are a complete font, so it is the .txt name that keeps this file out.
  write(dir + "/notes.txt", font_file("FreeSans", U"ab"));
  write(dir + "/pair.ttc",
        qtest::collection_file({font_file("FreeSans", U"x"), font_file("Other Sans", U"y")}));
  const auto catalog = font_catalog_scan({dir, dir + "/missing-folder"});
  std::vector<std::string> got;
  for (const auto& e : catalog->entries)
    got.push_back(e->path.substr(dir.size() + 1) + ":" + std::to_string(e->face_index) + " " +
                  e->family + " " + e->subfamily);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "z-dv.TTF:0 DejaVu Sans Regular",
                     "sub/dv-bold.ttf:0 DejaVu Sans Bold",
                     "hebrew.otf:0 Noto Sans Hebrew Regular",
                     "pair.ttc:0 FreeSans Regular",
                     "pair.ttc:1 Other Sans Regular",
                     "a-serif.ttf:0 Zeta Serif Regular",
                 }));
}

TEST(FontFinder, ChoosesTheFirstFontThatCoversTheText) {
  const std::string dir = qtest::temp_dir() + "/choose";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  write(dir + "/latin.ttf", font_file("DejaVu Sans", U"abc "));
  write(dir + "/hebrew.ttf", font_file("Noto Sans Hebrew", U"abc \u05D0\u05D1"));
  write(dir + "/wide.ttf", font_file("Zeta", U"abc \u05D0\u05D1\u4E2D"));
  const std::string caller = dir + "/caller.bin";  // any name: the caller chose it
  write(caller, font_file("Caller Serif", U"ab\u05D0"));
  const auto catalog = font_catalog_scan({dir});
  font_set set({caller, dir + "/absent.ttf", dir + "/latin.ttf"}, catalog.get());
  // An unreadable caller file is noted as a problem, and the set carries on with the other two.
  ASSERT_EQ(set.problems().size(), 1u);
  EXPECT_EQ(set.problems()[0], dir + "/absent.ttf: cannot open");

  struct Case {
    std::u32string text;
    std::string family;
    std::vector<uint32_t> missing;
  } cases[] = {
      {U"ab", "Caller Serif", {}},  // caller fonts first
      {U"a\u05D0", "Caller Serif", {}},
      {U"abc", "DejaVu Sans", {}},                      // the second caller font
      {U"c\u05D1", "Noto Sans Hebrew", {}},             // then the system in rank order
      {U"\u4E2D\u200D\n", "Zeta", {}},                  // controls and joiners need no glyph
      {U"\u05D0\u0F00\u4E2D\u0F00", "Zeta", {0x0F00}},  // the best, and what it lacks
      {U"\u0F00", "Caller Serif", {0x0F00}},            // none covers anything: the first
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> cps(c.text.begin(), c.text.end());
    const font_choice ch = set.choose(cps.data(), cps.size());
    ASSERT_TRUE(ch.font);
    EXPECT_EQ(ch.font->face.family, c.family);
    EXPECT_EQ(ch.missing, c.missing);
  }
  // With no fonts at all the choice holds a null font, which callers must test before using it.
  font_set none({}, nullptr);
  const uint32_t a = 'a';
  EXPECT_FALSE(none.choose(&a, 1).font);
}

TEST(FontFinder, SystemFontsForScripts) {
  const font_catalog& system = font_system_catalog();
  if (system.entries.empty()) GTEST_SKIP() << "no font found in the system font folders";
  font_set set({}, &system);
  struct Case {
    std::u32string text;
    const char* family;
  } cases[] = {
      {U"salad \u00F7\u03C0\u02AC", "DejaVu Sans"},
      {U"\u041F\u0440\u0438\u0432\u0435\u0442", "DejaVu Sans"},
      {U"\u05E9\u05DC\u05D5\u05DD", "DejaVu Sans"},
      {U"\u0628\u064A\u062A", "DejaVu Sans"},
      {U"\u4E2D\u6587", "Droid Sans Fallback"},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> cps(c.text.begin(), c.text.end());
    const font_choice ch = set.choose(cps.data(), cps.size());
    // Once the machine has some font, a script without coverage is a failure, not a skip. The loop
    // goes on so the remaining scripts are still checked.
    if (!ch.font || !ch.missing.empty()) {
      ADD_FAILURE() << "no system font covers the text of " << c.family
                    << " (Debian fonts-dejavu-core and fonts-droid-fallback provide them)";
      continue;
    }
    // The preferred family when it is installed; another one otherwise.
    bool installed = false;
    for (const auto& e : system.entries) installed = installed || e->family == c.family;
    if (installed) {
      EXPECT_EQ(ch.font->face.family, c.family);
    }
  }
}

// Many threads choose at once from one set (the system catalog's lazy
// loading included) and agree with one thread.
TEST(FontThreads, ConcurrentChoicesAgree) {
  const std::string dir = qtest::temp_dir() + "/threads";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  write(dir + "/a.ttf", font_file("DejaVu Sans", U"ab"));
  write(dir + "/b.ttf", font_file("Noto Sans", U"abc"));
  write(dir + "/c.ttf", font_file("Zeta", U"abcd"));
  const auto catalog = font_catalog_scan({dir});
  font_set set({}, catalog.get());
  const std::u32string texts[] = {U"ab", U"abc", U"abcd", U"x"};
  std::vector<std::string> want;
  for (const auto& t : texts) {
    std::vector<uint32_t> cps(t.begin(), t.end());
    want.push_back(set.choose(cps.data(), cps.size()).font->face.family);
  }
  // This set has answered nothing yet, so the threads meet on its first choices, not on a set
  // already used by the loop above.
  font_set fresh({}, catalog.get());
  std::vector<std::thread> threads;
  // There is one slot per thread, sized before any starts, so each writes its own vector without a
  // lock. The slots are read only after the joins.
  std::vector<std::vector<std::string>> got(8);
  const font_catalog& system = font_system_catalog();
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; round++) {
        for (const auto& text : texts) {
          std::vector<uint32_t> cps(text.begin(), text.end());
          if (round == 0) got[t].push_back(fresh.choose(cps.data(), cps.size()).font->face.family);
        }
        // The result is ignored because the machine may have no fonts; what counts is many sets
        // using the shared catalog at once.
        font_set sys({}, &system);
        const uint32_t pi = 0x03C0;
        sys.choose(&pi, 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

}  // namespace
