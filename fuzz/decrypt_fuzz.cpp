// Fuzz target: loading encrypted files. The seeds are small files encrypted
// with each method (RC4 40 and 128 bits, AES-128, AES-256 of revisions 5
// and 6), some with the user password "user", some with object streams;
// mutations reach the encryption dictionary, /ID, the strings and the
// stream data. Each input is loaded from memory without a password and,
// when that asks for one, with "user"; a loaded document is then read
// through as the later stages would (every member text, every stream's
// content, both counts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/count.h"
#include "doc/doc.h"
#include "doc/load.h"
#include "doc/stream_content.h"
#include "syntax/buf.h"
#include "syntax/error.h"

namespace {

volatile unsigned g_sink;  // keeps the reads from being optimised away

// Loads a copy of the input; 0 when it loaded.
int load(const uint8_t* data, size_t size, const char* password, quorvel::doc* d) {
  char* bytes = static_cast<char*>(std::malloc(size));
  if (!bytes) return -1;
  std::memcpy(bytes, data, size);
  quorvel::load_options opt;
  opt.password = password;
  return quorvel::doc_load_bytes(d, bytes, static_cast<int64_t>(size), "fuzz.pdf", opt);
}

void read_through(const quorvel::doc& d) {
  unsigned sum = 0;
  quorvel::stream_content sc;
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const quorvel::obj_entry& e = d.obj_index.items[i];
    if (e.num() < 1 || e.num() > d.max_obj) std::abort();
    if (e.in_objstm())
      for (int64_t k = 0; k < e.text_len(); k++) sum += static_cast<unsigned char>(e.text()[k]);
    if (!e.is_stream()) continue;
    if (e.data_pos() < 0 || e.data_end() < e.data_pos() || e.data_end() > d.size) std::abort();
    // Decoded as far as a fuzz run's memory allows.
    quorvel::decoded_stream(d, &e, uint64_t{64} << 20, &sc);
    if (sc.data && sc.len > 0) sum += static_cast<unsigned char>(sc.data[sc.len - 1]);
  }
  g_sink = g_sink + sum;
  (void)quorvel::doc_field_count(&d);
  (void)quorvel::doc_annotation_count(&d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  quorvel::doc d{};
  int rc = load(data, size, nullptr, &d);
  if (rc != 0 && std::strncmp(quorvel::g_err, "encrypted PDF: a password is required", 37) == 0) {
    quorvel::doc_free(&d);
    rc = load(data, size, "user", &d);
  }
  if (rc == 0) read_through(d);
  quorvel::doc_free(&d);
  return 0;
}
