// Test support for the loader and the counts: documents loaded from bytes,
// and the pieces of files that PdfBuilder does not write (cross-reference
// stream sections).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doc/doc.h"

namespace qtest {

// A document loaded from bytes through doc_load_bytes(), released at the end
// of the scope. `rc` is its result and `error` the last-error text after it.
struct LoadedDoc {
  explicit LoadedDoc(const std::string& bytes, const std::string& name = "test.pdf");
  ~LoadedDoc();
  LoadedDoc(const LoadedDoc&) = delete;
  LoadedDoc& operator=(const LoadedDoc&) = delete;

  const quorvel::obj_entry* find(int64_t num) const;
  // The entry's text: a member's text, or the file bytes from its header to
  // just past "endobj".
  std::string text_of(int64_t num) const;
  std::vector<int64_t> page_nums() const;
  // The decoded content of page p (0-based): its /Contents stream, or the
  // streams of its array (held in place or in an object of its own), one
  // after the other; "<no page>", "<missing
  // stream>" or "<undecodable stream>" when it cannot be read.
  std::string page_content(uint32_t p) const;
  // Object numbers in the index, sorted.
  std::vector<int64_t> nums() const;

  quorvel::doc d{};
  int rc = -1;
  std::string error;
};

// «num 0 obj\n<< /Type /XRef <entries> /Length 0 >>\nstream\n\nendstream\nendobj\n»: a
// cross-reference stream section (its entries are not decoded by the loader,
// so the data is left empty).
std::string xref_stream_section(int64_t num, const std::string& entries);

// Pads bytes with a trailing comment line to exactly `size` bytes (no-op when
// already longer).
std::string pad_to(std::string bytes, size_t size);

}  // namespace qtest
