// Test support for the syntax toolkit and the document model: texts held in
// exact-size heap blocks (so that the sanitizer catches a read past the
// length) and object-index entries built by hand over a byte string.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doc/doc.h"

namespace qtest {

// A copy of the bytes in a heap block of exactly their size, with no
// terminator after them.
class ExactText {
 public:
  explicit ExactText(const std::string& s)
      : len_(static_cast<int64_t>(s.size())),
        p_(static_cast<char*>(std::malloc(s.empty() ? 1 : s.size()))) {
    if (!s.empty()) std::memcpy(p_, s.data(), s.size());
  }
  ~ExactText() { std::free(p_); }
  ExactText(const ExactText&) = delete;
  ExactText& operator=(const ExactText&) = delete;

  const char* data() const { return p_; }
  int64_t len() const { return len_; }

 private:
  int64_t len_;
  char* p_;
};

// An entry with every position -1 and no flags.
quorvel::obj_entry blank_entry(int64_t num);

// Appends «num 0 obj\n<body>\nendobj\n» to *file and returns its entry as the
// loader records it: dict_pos when the body starts with '<', endobj_pos and
// end_pos.
quorvel::obj_entry append_object(std::string* file, int64_t num, const std::string& body);

// Appends «num 0 obj\n<dict>\nstream\n<data>\nendstream\nendobj\n» (dict
// written whole, with its << >>) and returns its stream entry: dict_end at
// the keyword "stream", data_pos/data_end around the data, endobj_pos.
quorvel::obj_entry append_stream_object(std::string* file, int64_t num, const std::string& dict,
                                        const std::string& data);

// Whether two entries give the same answer to every accessor, member texts
// compared by their bytes (entries of two loads of one file point into
// different blocks).
bool same_entry(const quorvel::obj_entry& e, const quorvel::obj_entry& f);

}  // namespace qtest
