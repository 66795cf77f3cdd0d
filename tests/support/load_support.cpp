/*
 * Loads a document from a byte string and gives its parts back as strings and number lists that a
 * test can compare. The constructor runs the loader once; the methods then read the index and page
 * list it filled. Two free functions make file pieces: a cross-reference stream section and
 * comment padding.
 */
#include "support/load_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "doc/load.h"
#include "doc/page_contents.h"
#include "doc/stream_content.h"
#include "syntax/dict_walk.h"
#include "syntax/error.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace qtest {

LoadedDoc::LoadedDoc(const std::string& bytes, const std::string& name) {
  // An empty input still gets a one-byte block, since malloc(0) may return null.
  char* data = static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  rc = quorvel::doc_load_bytes(&d, data, static_cast<int64_t>(bytes.size()), name.c_str());
  // Copied at once, because the error text lives outside this object and a later load can change
  // it.
  error = quorvel::g_err;
}

LoadedDoc::~LoadedDoc() { quorvel::doc_free(&d); }

const quorvel::obj_entry* LoadedDoc::find(int64_t num) const {
  return quorvel::obj_lookup(&d.obj_index, num);
}

std::string LoadedDoc::text_of(int64_t num) const {
  const quorvel::obj_entry* e = find(num);
  if (!e) return "";
  if (e->in_objstm()) return std::string(e->text(), static_cast<size_t>(e->text_len()));
  // A negative end_pos gives no end to cut at, so the text then runs to the end of the file.
  int64_t end = e->end_pos() >= 0 ? e->end_pos() : d.size;
  return std::string(d.data + e->hdr_pos(), static_cast<size_t>(end - e->hdr_pos()));
}

std::vector<int64_t> LoadedDoc::page_nums() const {
  std::vector<int64_t> out;
  for (uint32_t i = 0; i < d.pages.count; i++) out.push_back(d.pages.items[i].page_num);
  return out;
}

std::string LoadedDoc::page_content(uint32_t p) const {
  if (p >= d.pages.count) return "<no page>";
  const quorvel::obj_entry* page = find(d.pages.items[p].page_num);
  quorvel::dict_span s;
  if (!page || !quorvel::entry_span(d.data, d.size, page, &s)) return "<no page>";
  std::string out;
  for (int64_t num : quorvel::page_content_refs(d, s).nums) {
    const quorvel::obj_entry* e = find(num);
    if (!e) return "<missing stream>";
    quorvel::stream_content sc;
    quorvel::decoded_stream(d, e, 0, &sc);
    // One failing stream makes the marker the whole result; content gathered from earlier streams
    // is dropped.
    if (sc.status != quorvel::content_status::ok) return "<undecodable stream>";
    out.append(sc.data, static_cast<size_t>(sc.len));
  }
  return out;
}

std::vector<int64_t> LoadedDoc::nums() const {
  std::vector<int64_t> out;
  for (uint32_t i = 0; i < d.obj_index.count; i++) out.push_back(d.obj_index.items[i].num());
  std::sort(out.begin(), out.end());
  return out;
}

std::string xref_stream_section(int64_t num, const std::string& entries) {
  return std::to_string(num) + " 0 obj\n<< /Type /XRef " + entries +
         " /Length 0 >>\nstream\n\nendstream\nendobj\n";
}

std::string pad_to(std::string bytes, size_t size) {
  if (bytes.size() >= size) return bytes;
  size_t room = size - bytes.size();
  if (room == 1) return bytes + "\n";
  // The percent sign and newline take two bytes, so room 5 gives %xxx and a newline. Room 1 is
  // handled above because room - 2 would wrap around.
  bytes += "%";
  bytes += std::string(room - 2, 'x');
  bytes += "\n";
  return bytes;
}

}  // namespace qtest
