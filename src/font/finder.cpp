/*
 * Loads font files and picks a font that covers a given text. A catalog scan reads a few tables of
 * each face under some folders and keeps a sorted list of entries; a whole file is read later,
 * once per entry, when a choice needs it. font_set loads the caller's fonts in its constructor,
 * and choose tries those before the catalog, where the kept cmap rules faces out before their
 * files are read. Concurrent choices share the loaded pointer of each entry, which call_once
 * guards.
 */
#include "font/finder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "font/line.h"
#include "font/names.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxFontFile = uint64_t{256} << 20;
constexpr size_t kMaxScanFiles = 100000;
constexpr int kMaxScanDepth = 16;
constexpr uint32_t kMaxScanFaces = 256;        // faces read of one collection
constexpr uint32_t kMaxScanTable = 16u << 20;  // a 'cmap' or 'name' table read by the scan

// Reads len bytes at off of an open file; false when they are not all there.
bool read_at(std::ifstream& in, uint64_t off, uint64_t len, std::string* out) {
  // The buffer is allocated before anything is read, so callers bound len first: 4 * 256 bytes for
  // collection offsets, 16 * 65535 for table records, 16 MiB for a scanned table, 256 MiB for a
  // whole file.
  out->assign(len, '\0');
  // A short read leaves the stream's eof and fail bits set, and seekg would then fail. Clearing
  // them lets one damaged face be followed by a good one on the same stream.
  in.clear();
  in.seekg(static_cast<std::streamoff>(off));
  if (!in) return false;
  in.read(&(*out)[0], static_cast<std::streamsize>(len));
  return static_cast<uint64_t>(in.gcount()) == len;
}

// An empty style counts as regular, so a face whose subfamily was not read is not sorted behind
// the others of its rank.
bool regular_style(const std::string& s) {
  return s.empty() || s == "Regular" || s == "Book" || s == "Normal" || s == "Roman";
}

bool font_extension(const fs::path& p) {
  std::string e = p.extension().string();
  // Folds ASCII letters only, so the result does not depend on the locale: "A.TTF" is accepted
  // like "a.ttf".
  for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return e == ".ttf" || e == ".otf" || e == ".ttc" || e == ".otc";
}

// Reads what the catalog keeps of each face of one file.
void scan_file(const std::string& path, std::vector<std::unique_ptr<font_catalog_entry>>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string head;
  if (!read_at(in, 0, 12, &head)) return;
  std::vector<uint32_t> dirs;
  font_bytes h(head);
  // A collection starts with a 12-byte header, its face count at byte 8, followed by one 32-bit
  // directory offset per face. A plain font has its single table directory at offset 0.
  if (h.u32(0) == font_tag("ttcf")) {
    const uint32_t n = std::min(h.u32(8), kMaxScanFaces);
    std::string offsets;
    if (!read_at(in, 12, 4 * static_cast<uint64_t>(n), &offsets)) return;
    for (uint32_t i = 0; i < n; i++) dirs.push_back(font_bytes(offsets).u32(4 * i));
  } else {
    dirs.push_back(0);
  }
  for (uint32_t face = 0; face < dirs.size(); face++) {
    std::string dir;
    // From here on a damaged face is skipped by itself; the remaining faces of the collection are
    // still tried.
    if (!read_at(in, dirs[face], 12, &dir)) continue;
    const uint32_t version = font_bytes(dir).u32(0);
    if (version != 0x00010000u && version != font_tag("true") && version != font_tag("OTTO"))
      continue;
    const uint32_t count = font_bytes(dir).u16(4);
    std::string records;
    if (!read_at(in, dirs[face] + 12, 16 * static_cast<uint64_t>(count), &records)) continue;
    font_bytes r(records);
    // The first record with the tag decides: a table over max or cut short gives false. Table
    // offsets count from the start of the file, in collections too, so they are used without
    // adding the face's directory offset.
    auto table = [&](uint32_t tag, uint32_t max, std::string* bytes) {
      for (uint32_t i = 0; i < count; i++) {
        if (r.u32(16 * i) != tag) continue;
        const uint32_t len = r.u32(16 * i + 12);
        if (len > max) return false;
        return read_at(in, r.u32(16 * i + 8), len, bytes);
      }
      return false;
    };
    auto has = [&](uint32_t tag) {
      for (uint32_t i = 0; i < count; i++)
        if (r.u32(16 * i) == tag) return true;
      return false;
    };
    if (!(has(font_tag("glyf")) && has(font_tag("loca"))) && !has(font_tag("CFF "))) continue;
    std::string maxp, name, os2;
    if (!table(font_tag("maxp"), 1u << 16, &maxp) || font_bytes(maxp).u16(4) == 0) continue;
    // The embedding check needs an 'OS/2' table of at least 78 bytes. A face with a missing or
    // shorter one goes on without the check.
    if (table(font_tag("OS/2"), 1u << 16, &os2) && font_bytes(os2).has(0, 78)) {
      font_face probe;
      probe.has_os2 = true;
      probe.fs_type = font_bytes(os2).u16(8);
      if (font_face_embedding(probe) != font_embedding::allowed) continue;
    }
    // The parsed cmap points into the entry's own cmap_bytes, so the table is read straight into
    // the heap-allocated entry. Sorting the catalog later moves only the unique_ptrs, and the
    // views stay valid.
    auto e = std::make_unique<font_catalog_entry>();
    if (!table(font_tag("cmap"), kMaxScanTable, &e->cmap_bytes)) continue;
    if (!font_cmap_parse(font_bytes(e->cmap_bytes), font_bytes(maxp).u16(4), &e->cmap, nullptr))
      continue;
    // A face without a readable 'name' table is kept; its family stays empty and so ranks 6, last.
    if (table(font_tag("name"), kMaxScanTable, &name)) {
      e->family = font_name_read(font_bytes(name), 1);
      e->subfamily = font_name_read(font_bytes(name), 2);
    }
    e->path = path;
    e->face_index = face;
    e->rank = font_family_rank(e->family);
    out->push_back(std::move(e));
  }
}

}  // namespace

std::shared_ptr<const font_loaded> font_load_bytes(std::shared_ptr<const std::string> bytes,
                                                   uint32_t face_index, const std::string& path,
                                                   std::string* err) {
  auto f = std::make_shared<font_loaded>();
  f->path = path;
  // The bytes are stored in the result before parsing, because the face refers to them and both
  // must live equally long.
  f->bytes = std::move(bytes);
  std::string why;
  if (!f->bytes || !font_face_parse(*f->bytes, face_index, &f->face, &why)) {
    if (err) *err = path.empty() ? why : path + ": " + why;
    return nullptr;
  }
  return f;
}

std::shared_ptr<const font_loaded> font_load_file(const std::string& path, uint32_t face_index,
                                                  std::string* err) {
  auto fail = [&](const char* why) -> std::shared_ptr<const font_loaded> {
    if (err) *err = path + ": " + why;
    return nullptr;
  };
  // Opening at the end makes tellg give the file size, which is checked before the buffer is
  // allocated. read_at then seeks back to the start.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return fail("cannot open");
  const std::streamoff size = in.tellg();
  if (size < 0) return fail("cannot read");
  if (static_cast<uint64_t>(size) > kMaxFontFile) return fail("larger than 256 MiB");
  auto bytes = std::make_shared<std::string>();
  if (!read_at(in, 0, static_cast<uint64_t>(size), bytes.get())) return fail("cannot read");
  return font_load_bytes(std::move(bytes), face_index, path, err);
}

bool font_covers(const font_face& face, const uint32_t* cps, size_t n,
                 std::vector<uint32_t>* missing) {
  bool all = true;
  std::set<uint32_t> seen;
  for (size_t i = 0; i < n; i++) {
    if (font_draws_nothing(cps[i]) || font_face_glyph(face, cps[i]) != 0) continue;
    all = false;
    // Without a list one gap settles the answer; with a list the loop goes on to collect them all.
    if (!missing) break;
    // seen starts empty on each call, so repeats are dropped within one call only; what *missing
    // held before is not compared.
    if (seen.insert(cps[i]).second) missing->push_back(cps[i]);
  }
  return all;
}

// The order of the tests matters, since the general "Sans" test would also take the names above
// it. "Noto Sans Arabic" gives 2, while "Noto Sans Mono" fails the third test and falls through to
// 5.
int font_family_rank(const std::string& family) {
  if (family == "DejaVu Sans") return 0;
  if (family == "Noto Sans") return 1;
  if (family.rfind("Noto Sans ", 0) == 0 && family.find("Mono") == std::string::npos) return 2;
  if (family == "Droid Sans Fallback") return 3;
  if (family == "FreeSans") return 4;
  if (family.find("Sans") != std::string::npos) return 5;
  return 6;
}

std::unique_ptr<font_catalog> font_catalog_scan(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An error, such as a missing folder, ends the walk of this folder only; files already found
    // are kept.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it.depth() >= kMaxScanDepth) it.disable_recursion_pending();
      // A separate error code keeps a file whose status cannot be read from ending the walk, which
      // stops on ec.
      std::error_code fec;
      if (!it->is_regular_file(fec) || !font_extension(it->path())) continue;
      files.push_back(it->path().string());
      if (files.size() >= kMaxScanFiles) break;
    }
    // The inner break leaves one folder only. The limit counts files over all folders, so the
    // outer loop must stop as well.
    if (files.size() >= kMaxScanFiles) break;
  }
  std::sort(files.begin(), files.end());
  // Sorting put equal paths side by side, so a file reached through two of the folders is scanned
  // once.
  files.erase(std::unique(files.begin(), files.end()), files.end());
  auto catalog = std::make_unique<font_catalog>();
  for (const std::string& f : files) scan_file(f, &catalog->entries);
  std::stable_sort(catalog->entries.begin(), catalog->entries.end(),
                   [](const std::unique_ptr<font_catalog_entry>& a,
                      const std::unique_ptr<font_catalog_entry>& b) {
                     if (a->rank != b->rank) return a->rank < b->rank;
                     const bool ra = regular_style(a->subfamily), rb = regular_style(b->subfamily);
                     // ra is true when a is the regular one, which puts it first: within a rank,
                     // "Book" comes before "Bold" whatever the families.
                     if (ra != rb) return ra;
                     if (a->family != b->family) return a->family < b->family;
                     if (a->path != b->path) return a->path < b->path;
                     return a->face_index < b->face_index;
                   });
  return catalog;
}

const font_catalog& font_system_catalog() {
  static const std::unique_ptr<font_catalog> catalog = [] {
    std::vector<std::string> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
    const char* home = std::getenv("HOME");
    // HOME is used only when it is an absolute path, so a relative value never makes the scan
    // depend on the current directory.
    if (home && *home == '/') folders.push_back(std::string(home) + "/.local/share/fonts");
    return font_catalog_scan(folders);
  }();
  return *catalog;
}

std::shared_ptr<const font_loaded> font_catalog_load(const font_catalog_entry& entry) {
  // A failed load is kept too: loaded stays null and later calls do not read the file again. The
  // fields are mutable so that this works on the const catalog.
  std::call_once(entry.once, [&entry] {
    entry.loaded = font_load_file(entry.path, entry.face_index, nullptr);
  });
  return entry.loaded;
}

font_set::font_set(const std::vector<std::string>& caller_fonts, const font_catalog* system)
    : system_(system) {
  for (const std::string& path : caller_fonts) {
    std::string err;
    std::shared_ptr<const font_loaded> first = font_load_file(path, 0, &err);
    if (!first) {
      problems_.push_back(err);
      continue;
    }
    const uint32_t faces = font_face_count(*first->bytes);
    caller_.push_back(first);
    // Face 0 came from the file; the others share its bytes, so a collection is read once. A face
    // that fails adds a problem and the rest are still kept.
    for (uint32_t i = 1; i < faces; i++) {
      std::shared_ptr<const font_loaded> f = font_load_bytes(first->bytes, i, path, &err);
      if (f) {
        caller_.push_back(f);
      } else {
        problems_.push_back(err);
      }
    }
  }
}

font_choice font_set::choose(const uint32_t* cps, size_t n) const {
  font_choice best;
  // The largest value lets the first usable font win even when it lacks every character.
  size_t best_missing = SIZE_MAX;
  auto consider = [&](const std::shared_ptr<const font_loaded>& f) {
    std::vector<uint32_t> missing;
    font_covers(f->face, cps, n, &missing);
    // The strict comparison keeps the earlier font on a tie: with 3, 1 and 1 characters missing,
    // the second font stays.
    if (missing.size() < best_missing) {
      best_missing = missing.size();
      best.font = f;
      best.missing = std::move(missing);
    }
    return best_missing == 0;
  };
  for (const auto& f : caller_)
    if (consider(f)) return best;
  if (system_) {
    for (const auto& e : system_->entries) {
      // The scan's cmap tells coverage without reading the whole file.
      font_face probe;
      probe.cmap = e->cmap;
      std::vector<uint32_t> missing;
      font_covers(probe, cps, n, &missing);
      // A face that could not beat the best so far is passed over before its file is read.
      if (missing.size() >= best_missing) continue;
      std::shared_ptr<const font_loaded> f = font_catalog_load(*e);
      // The loaded face is measured again, and its own count decides. An entry that fails to load
      // is passed over.
      if (f && consider(f)) return best;
    }
  }
  return best;
}

}  // namespace quorvel
