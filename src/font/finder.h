// Finding a font that draws a text: the fonts a caller names, then those
// installed in the standard font folders, in an order of preference.
//
// Only two kinds of file are ever opened: the paths a caller names, and
// .ttf, .otf, .ttc and .otc files found under the folders of a catalog (the
// system's: /usr/share/fonts, /usr/local/share/fonts, ~/.local/share/fonts).
// Nothing read from a PDF chooses a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "font/face.h"

namespace quorvel {

// A font file read whole, with one of its faces parsed. face refers to
// bytes, so a font_loaded is never copied or moved: it lives behind a
// shared_ptr, shared by every thread that draws with it.
struct font_loaded {
  std::string path;                          // the file ("" for bytes given by a caller)
  std::shared_ptr<const std::string> bytes;  // the whole file (shared by its faces)
  font_face face;

  font_loaded() = default;
  font_loaded(const font_loaded&) = delete;
  font_loaded& operator=(const font_loaded&) = delete;
};

// Reads the file at path and parses face face_index of it. Returns null
// with *err (when not null) set to "PATH: reason" when the file cannot be
// read ("cannot open", "cannot read", "larger than 256 MiB") or is not a
// usable font (font_face_parse's reason). Threads: any number at once.
std::shared_ptr<const font_loaded> font_load_file(const std::string& path, uint32_t face_index,
                                                  std::string* err);

// The same for bytes held in memory, which the result shares; path only
// names them (in errors, "PATH: reason", when it is not empty).
std::shared_ptr<const font_loaded> font_load_bytes(std::shared_ptr<const std::string> bytes,
                                                   uint32_t face_index, const std::string& path,
                                                   std::string* err);

// Whether a face has a glyph for every character of the text that draws
// something (those line.h leaves out silently are not asked for); the
// characters it lacks are appended to *missing (when not null), each once.
bool font_covers(const font_face& face, const uint32_t* cps, size_t n,
                 std::vector<uint32_t>* missing);

// One face found in the folders of a catalog: what the scan read of it.
struct font_catalog_entry {
  std::string path;
  uint32_t face_index = 0;
  std::string family;      // name id 1
  std::string subfamily;   // name id 2
  int rank = 0;            // preference: lower first (font_family_rank)
  std::string cmap_bytes;  // the file's 'cmap' table
  font_cmap cmap;          // its Unicode subtable (into cmap_bytes)

  // The face read whole on first use (font_catalog_load).
  mutable std::once_flag once;
  mutable std::shared_ptr<const font_loaded> loaded;
};

// The faces of the font files under some folders, in the order they are
// preferred: by font_family_rank, regular styles (Regular, Book, Normal,
// Roman) before others, then by family, path and face index. The same files
// give the same order on every run.
struct font_catalog {
  std::vector<std::unique_ptr<font_catalog_entry>> entries;
};

// The preference of a family: 0 DejaVu Sans, 1 Noto Sans, 2 the other Noto
// Sans families (Noto Sans Arabic, Noto Sans Hebrew, Noto Sans CJK SC, ...;
// not Noto Sans Mono), 3 Droid Sans Fallback, 4 FreeSans, 5 any other
// family whose name holds "Sans", 6 the rest. Pure.
int font_family_rank(const std::string& family);

// Scans the folders (recursively, not following links to folders, at most
// 16 levels deep and 100,000 files) for font files and reads of each face
// only its table directory, 'name', 'cmap', 'maxp' and 'OS/2' tables. Faces
// that cannot be used are left out: unreadable or damaged ones (no usable
// cmap), bitmap-only ones (neither 'glyf' nor 'CFF ') and those whose
// licence forbids embedding. Missing folders are no error. The file list is
// sorted before reading, so the result depends only on the files.
// Threads: pure; any number of calls at once.
std::unique_ptr<font_catalog> font_catalog_scan(const std::vector<std::string>& folders);

// The catalog of the system's font folders, scanned on the first call and
// then kept for the life of the process. Thread-safe: concurrent first
// calls wait for one scan.
const font_catalog& font_system_catalog();

// The whole font of a catalog entry, read on the first call (the result,
// null when the file no longer parses, is kept). Thread-safe.
std::shared_ptr<const font_loaded> font_catalog_load(const font_catalog_entry& entry);

// The font chosen for a text, and the characters of the text it lacks.
struct font_choice {
  std::shared_ptr<const font_loaded> font;  // null: no font at all could be used
  std::vector<uint32_t> missing;            // each once, in order of appearance
};

// The fonts one run chooses from: the caller's, in the order given (every
// face of a collection, in order), then a catalog's.
class font_set {
 public:
  // Reads the caller's font files now; those that cannot be used are
  // described in problems() ("PATH: reason"). system may be null (no
  // system fonts); it must outlive the set.
  font_set(const std::vector<std::string>& caller_fonts, const font_catalog* system);

  // The first font that covers every character of the text (in the order
  // above); when none does, the one that covers the most (the first of
  // those). Caller fonts are asked before any system font is read.
  // Thread-safe: any number of calls at once on one set.
  font_choice choose(const uint32_t* cps, size_t n) const;

  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::shared_ptr<const font_loaded>> caller_;
  std::vector<std::string> problems_;
  const font_catalog* system_;
};

}  // namespace quorvel
