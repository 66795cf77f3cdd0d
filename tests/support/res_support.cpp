/*
 * Builds an object index from raw PDF bytes by scanning for object headers at line starts, without
 * reading a cross-reference table. doc_from_bytes() resets the document, so it goes first;
 * add_member() then adds or replaces single entries in the same index, and both raise max_obj when
 * a higher number comes in. override_of() looks at the other end of a step: the text a writer
 * holds for an object number.
 */
#include "support/res_support.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "emit/resources.h"
#include "syntax/dict.h"
#include "syntax/scan.h"
#include "syntax/stream.h"

namespace qtest {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads «N G obj» at p; returns the position after "obj" or -1.
int64_t header_at(const std::string& s, size_t p, int64_t* num) {
  size_t q = p;
  if (q >= s.size() || !digit(s[q])) return -1;
  int64_t n = 0;
  while (q < s.size() && digit(s[q])) n = n * 10 + (s[q++] - '0');
  if (q >= s.size() || s[q] != ' ') return -1;
  q++;
  if (q >= s.size() || !digit(s[q])) return -1;
  while (q < s.size() && digit(s[q])) q++;
  // q is at most s.size() here, so compare() cannot throw, and a header cut off by the end of the
  // bytes just fails to match.
  if (s.compare(q, 4, " obj") != 0) return -1;
  *num = n;
  return static_cast<int64_t>(q + 4);
}

}  // namespace

void doc_from_bytes(const std::string& pdf, quorvel::doc* d) {
  using namespace quorvel;
  *d = doc{};
  // malloc(0) may return null, so empty input asks for one byte and null keeps meaning failure.
  d->data = static_cast<char*>(std::malloc(pdf.size() ? pdf.size() : 1));
  if (!d->data) throw std::runtime_error("out of memory");
  std::memcpy(d->data, pdf.data(), pdf.size());
  d->size = static_cast<int64_t>(pdf.size());
  d->trailer_root = d->trailer_info = -1;
  d->root_obj = d->info_obj = -1;
  const char* t = d->data;
  int64_t len = d->size;
  size_t p = 0;
  while (p < pdf.size()) {
    int64_t num;
    int64_t after = (p == 0 || pdf[p - 1] == '\n') ? header_at(pdf, p, &num) : -1;
    if (after < 0) {
      p++;
      continue;
    }
    obj_entry e{};
    e.set_num(num);
    e.set_header(static_cast<int64_t>(p));
    int64_t body = skip_ws(t, after, len);
    if (body + 1 < len && t[body] == '<' && t[body + 1] == '<') e.set_dict_pos(body);
    if (e.dict_pos() >= 0) {
      int64_t kw = dict_stream_kw(t, len, e.dict_pos());
      if (kw >= 0) {
        e.set_stream(true);
        e.set_dict_end(kw);
        // Skips the six letters of "stream" and one line end: with the keyword at 40 and CR LF
        // after it, the data starts at 48.
        int64_t ds = kw + 6;
        if (ds < len && t[ds] == '\r') ds++;
        if (ds < len && t[ds] == '\n') ds++;
        e.set_data_pos(ds);
        int64_t direct, ref;
        parse_length(t, len, e.dict_pos(), kw, &direct, &ref);
        size_t es = pdf.find("endstream", static_cast<size_t>(ds));
        // A direct length counts only when the data it describes ends within the file; otherwise
        // the data runs to "endstream", less one line end.
        if (direct >= 0 && ds + direct <= len) {
          e.set_data_end(ds + direct);
        } else if (es != std::string::npos) {
          int64_t de = static_cast<int64_t>(es);
          if (de > ds && t[de - 1] == '\n') de--;
          if (de > ds && t[de - 1] == '\r') de--;
          e.set_data_end(de);
        }
      }
    }
    // Searching from the end of the data keeps an "endobj" inside a stream from closing the object
    // early.
    size_t from = static_cast<size_t>(e.data_end() >= 0 ? e.data_end() : after);
    size_t eo = pdf.find("endobj", from);
    if (eo != std::string::npos) {
      e.set_endobj(static_cast<int64_t>(eo));
    }
    objvec_push(&d->obj_index, &e);
    if (num > d->max_obj) d->max_obj = num;
    // Resuming behind "endobj" keeps header-like text inside a body out of the index.
    p = eo != std::string::npos ? eo + 6 : pdf.size();
  }
}

void add_member(quorvel::doc* d, int64_t num, const std::string& text) {
  using namespace quorvel;
  char* block = arena_alloc(&d->arena, text.size());
  if (!block) throw std::runtime_error("out of memory");
  std::memcpy(block, text.data(), text.size());
  obj_entry e{};
  e.set_num(num);
  e.set_member(block, static_cast<int32_t>(text.size()));
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    if (d->obj_index.items[i].num() == num) {
      d->obj_index.items[i] = e;
      objvec_touch(&d->obj_index);
      return;
    }
  }
  objvec_push(&d->obj_index, &e);
  if (num > d->max_obj) d->max_obj = num;
}

std::string override_of(const quorvel::writer& w, int64_t num) {
  const char* t = quorvel::ov_find(&w, num);
  return t ? std::string(t) : std::string("<none>");
}

}  // namespace qtest
