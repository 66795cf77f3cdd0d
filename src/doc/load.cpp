// Loading a file into a doc: the file bytes, the trailer information, then
// the object index and the page tree (index.cpp, pages.cpp).
//
// The cross-reference data is read only to find the trailer dictionaries: the
// catalog and information numbers, and whether and how the file is
// encrypted. Object positions always come from scanning the bytes, so a
// damaged or rewritten table costs nothing but those facts.
#include "doc/load.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "doc/decrypt.h"
#include "doc/kw_cursor.h"
#include "doc/workers.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/error.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "syntax/stream.h"

namespace quorvel {

namespace {

// Input that is not a regular file (a pipe, a FIFO, a device) is read to its
// end, up to this many bytes; a larger one is refused rather than read
// without end (/dev/zero would never end).
constexpr int64_t kMaxStreamInput = int64_t{1} << 30;

enum read_result { kReadOk, kReadEmpty, kReadFailed, kReadTooLarge };

// The reason of a failed read besides errno values: the file ended before
// the size it had when it was opened (it was cut meanwhile).
constexpr int kReadShrank = -1;

// Reads bytes [from, from + len) of a regular file into data. Returns 0, an
// errno value, or kReadShrank.
int read_piece(int fd, char* data, int64_t from, int64_t len) {
  int64_t got = 0;
  while (got < len) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(len - got, 1 << 30));
    ssize_t k = ::pread(fd, data + got, want, static_cast<off_t>(from + got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return errno;
    if (k == 0) return kReadShrank;
    got += k;
  }
  return 0;
}

// Most of the time of reading a large file into a new block goes to the
// faults that bring in its pages one small page at a time; the kernel is
// asked to back the block with large pages instead (it may refuse, and
// nothing else changes). A 57 MB file then reads in a third of the time.
void ask_for_large_pages(char* data, int64_t n) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  if (n < static_cast<int64_t>(2 * kLarge)) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to =
      (reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(n)) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)n;
#endif
}

// Pieces of a large file read on threads: the copying and the page faults
// of the new block then run side by side.
constexpr int64_t kReadPiece = int64_t{8} << 20;

// Reads the n bytes of a regular file whole, into a block nothing has
// written before (no zero fill), on up to `threads` threads. A failure
// (kReadFailed) leaves its reason in *err: an errno value or kReadShrank.
int read_regular(int fd, int64_t n, int32_t threads, char** out, int64_t* size, int* err) {
  if (n < 1) return kReadEmpty;
  char* data = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
  if (!data) {
    *err = ENOMEM;
    return kReadFailed;
  }
  ask_for_large_pages(data, n);
  const int64_t pieces = (n + kReadPiece - 1) / kReadPiece;
  int failure = 0;
  if (threads > 1 && pieces > 1) {
    std::atomic<int> first{0};  // the reason of a piece that failed
    run_tasks(threads, static_cast<size_t>(pieces), [&](size_t i) {
      const int64_t from = static_cast<int64_t>(i) * kReadPiece;
      int r = read_piece(fd, data + from, from, std::min(kReadPiece, n - from));
      int none = 0;
      if (r) first.compare_exchange_strong(none, r);
    });
    failure = first.load();
  } else {
    failure = read_piece(fd, data, 0, n);
  }
  if (failure) {
    std::free(data);
    *err = failure;
    return kReadFailed;
  }
  *out = data;
  *size = n;
  return kReadOk;
}

// Reads a pipe or device to its end, growing the block as bytes arrive. A
// failure (kReadFailed) leaves its errno value in *err.
int read_stream(int fd, char** out, int64_t* size, int* err) {
  int64_t cap = 1 << 16, len = 0;
  char* data = static_cast<char*>(std::malloc(static_cast<size_t>(cap)));
  if (!data) {
    *err = ENOMEM;
    return kReadFailed;
  }
  for (;;) {
    if (len == cap) {
      if (cap >= kMaxStreamInput) {
        // Full: only the end of the input may follow.
        char probe;
        ssize_t k = ::read(fd, &probe, 1);
        if (k < 0 && errno == EINTR) continue;
        if (k == 0) break;
        if (k < 0) {
          *err = errno;
          std::free(data);
          return kReadFailed;
        }
        std::free(data);
        return kReadTooLarge;
      }
      int64_t ncap = std::min(cap * 2, kMaxStreamInput);
      char* g = static_cast<char*>(std::realloc(data, static_cast<size_t>(ncap)));
      if (!g) {
        std::free(data);
        *err = ENOMEM;
        return kReadFailed;
      }
      data = g;
      cap = ncap;
    }
    ssize_t k = ::read(fd, data + len, static_cast<size_t>(cap - len));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      *err = errno;
      std::free(data);
      return kReadFailed;
    }
    if (k == 0) break;
    len += k;
  }
  if (len == 0) {
    std::free(data);
    return kReadEmpty;
  }
  *out = data;
  *size = len;
  return kReadOk;
}

// The last whole-word keyword of the file, searched from its end: the
// answer of finding every one from the start and keeping the last, without
// reading a whole file for a keyword that sits near its end. (A keyword
// such as "startxref" cannot overlap itself, so a forward search finds
// every whole-word one.)
int64_t last_kw(const char* t, int64_t n, const char* kw) {
  const int64_t k = static_cast<int64_t>(std::strlen(kw));
  for (int64_t end = n - k + 1; end > 0;) {
    const void* hit = memrchr(t, kw[0], static_cast<size_t>(end));
    if (!hit) return -1;
    const int64_t p = static_cast<const char*>(hit) - t;
    if (kw_at(t, p, n, kw)) return p;
    end = p;
  }
  return -1;
}

// The first /key at or after a position whose value passes the key's test,
// remembered like kw_cursor: a key's test does not depend on where the search
// started, so one search from F with answer H answers every question from
// [F, H]. Trailers that share a window then cost one pass between them.
// The cursor searches to the end of the file rather than to a window's end;
// a window ends at a whole-word "startxref" (no letter or digit before it),
// so a key found before that end lies wholly inside the window, just as a
// search bounded by it would find it.
struct key_cursor {
  const char* text;
  int64_t len;
  const char* key;
  int64_t klen;
  bool want_int;  // the value must be an integer >= 0 read from the second byte after the key
  int64_t from;   // start of the last search; -2 before the first
  int64_t hit;
  int64_t value;  // the integer of the hit (want_int)
};

key_cursor key_cursor_make(const char* text, int64_t len, const char* key, bool want_int) {
  return key_cursor{text, len, key, static_cast<int64_t>(std::strlen(key)), want_int, -2, -1, -1};
}

// The value of a key as trailers write it: the byte right after the key is
// passed over unseen (it is the separator a number needs), so «/Root[3 0 R]»
// reads 3.
int64_t int_after_key(const char* t, int64_t len, int64_t key_pos, int64_t klen) {
  int64_t q = key_pos + 1 + klen + 1;
  if (q >= len) return -1;
  return parse_int_at(t, len, &q);
}

int64_t key_next(key_cursor* c, int64_t from) {
  if (from < 0) from = 0;
  if (c->from != -2 && from >= c->from && (c->hit < 0 || from <= c->hit)) return c->hit;
  c->from = from;
  c->hit = -1;
  for (int64_t p = find_name(c->text, c->len, from, c->len, c->key); p >= 0;
       p = find_name(c->text, c->len, p + 1, c->len, c->key)) {
    if (!c->want_int) {
      c->hit = p;
      break;
    }
    int64_t v = int_after_key(c->text, c->len, p, c->klen);
    if (v >= 0) {
      c->hit = p;
      c->value = v;
      break;
    }
  }
  return c->hit;
}

// The trailers of a cross-reference table: the first "trailer" after the
// keyword "xref" at x, and every later one in the file. Each trailer's
// window runs from its dictionary to the next "startxref" (or the end of the
// file); in it the first /Root and /Info with a usable number replace earlier
// values, so the last trailer that has one decides; so do the first /Encrypt
// and /ID.
void read_table_trailers(doc* d, int64_t x, trailer_refs* refs) {
  const char* t = d->data;
  const int64_t n = d->size;
  kw_cursor startxref = kw_cursor_make(t, n, "startxref");
  key_cursor root = key_cursor_make(t, n, "Root", true);
  key_cursor info = key_cursor_make(t, n, "Info", true);
  key_cursor encrypt = key_cursor_make(t, n, "Encrypt", false);
  key_cursor id = key_cursor_make(t, n, "ID", false);
  for (int64_t k = find_kw(t, n, x + 4, "trailer"); k >= 0; k = find_kw(t, n, k + 1, "trailer")) {
    int64_t w = skip_ws(t, k + 7, n);
    if (w >= n) continue;
    int64_t wend = kw_next(&startxref, w);
    if (wend < 0) wend = n;
    if (wend <= w || t[w] != '<') continue;
    int64_t p = key_next(&root, w);
    if (p >= 0 && p < wend) d->trailer_root = root.value;
    p = key_next(&info, w);
    if (p >= 0 && p < wend) d->trailer_info = info.value;
    p = key_next(&encrypt, w);
    if (p >= 0 && p < wend) {
      d->encrypted = 1;
      refs->encrypt = skip_ws(t, p + 8, n);
    }
    p = key_next(&id, w);
    if (p >= 0 && p < wend) refs->id = skip_ws(t, p + 3, n);
  }
}

// Past «num gen obj» of the header whose first digit is at pos: the
// position after "obj", or -1 when no keyword "obj" follows the numbers.
int64_t after_header(const char* t, int64_t n, int64_t pos) {
  int64_t p = pos;
  while (p < n && is_digit(at(t, p))) p++;
  p = skip_ws(t, p, n);
  while (p < n && is_digit(at(t, p))) p++;
  p = skip_ws(t, p, n);
  return kw_at(t, p, n, "obj") ? p + 3 : -1;
}

// The dictionary of a cross-reference stream whose keyword "obj" ends at w.
// Returns the offset of the previous section (/Prev), or -1 when there is
// none.
int64_t read_xref_stream_dict(doc* d, int64_t w, trailer_refs* refs) {
  const char* t = d->data;
  const int64_t n = d->size;
  int64_t q = skip_ws(t, w, n);
  int64_t wend = n;
  if (q < n && t[q] == '<') {
    int64_t s = dict_stream_kw(t, n, q);
    if (s > 0) wend = s;
  }
  // The newest section comes first along the /Prev chain, and its /Root and
  // /Info win. Files written with cross-reference streams carry their
  // document information here, so /Info is read by the same rule as /Root.
  int64_t k;
  if (d->trailer_root == -1 && (k = find_name(t, wend, w, wend, "Root")) >= 0) {
    int64_t v = int_after_key(t, wend, k, 4);
    if (v >= 0) d->trailer_root = v;
  }
  if (d->trailer_info == -1 && (k = find_name(t, wend, w, wend, "Info")) >= 0) {
    int64_t v = int_after_key(t, wend, k, 4);
    if (v >= 0) d->trailer_info = v;
  }
  if ((k = find_name(t, wend, w, wend, "Encrypt")) >= 0) {
    d->encrypted = 1;
    if (refs->encrypt == -1) refs->encrypt = skip_ws(t, k + 8, wend);
  }
  if (refs->id == -1 && (k = find_name(t, wend, w, wend, "ID")) >= 0)
    refs->id = skip_ws(t, k + 3, wend);
  k = find_name(t, wend, w, wend, "Prev");
  if (k < 0) return -1;
  int64_t r = k + 5;
  int64_t prev = parse_int_at(t, wend, &r);
  return prev >= 0 && prev < n ? prev : -1;
}

// One cross-reference stream section whose header starts at the digit at
// pos. Returns the offset of the previous section (/Prev), or -1 when the
// visit ends here. *headers counts the stream headers read.
int64_t read_xref_stream_section(doc* d, int64_t pos, int* headers, trailer_refs* refs) {
  ++*headers;
  const int64_t w = after_header(d->data, d->size, pos);
  return w < 0 ? -1 : read_xref_stream_dict(d, w, refs);
}

// Visits the sections from the one at pos along /Prev: a cross-reference
// table ends the visit with its trailers. A chain of cross-reference
// streams can loop through /Prev; it is cut after 32 stream headers.
void visit_sections(doc* d, int64_t pos, trailer_refs* refs) {
  const char* t = d->data;
  const int64_t n = d->size;
  int headers = 0;
  while (pos >= 0 && pos < n && headers != 32) {
    pos = skip_ws(t, pos, n);
    if (pos >= n) return;
    // The section starts where the offset says, even right after a word
    // («%%EOFxref»: an update appended without a line break).
    if (kw_at(t + pos, 0, n - pos, "xref")) {
      read_table_trailers(d, pos, refs);
      return;
    }
    if (!is_digit(at(t, pos))) return;
    pos = read_xref_stream_section(d, pos, &headers, refs);
  }
}

// The first digit of the header «num gen obj» whose keyword "obj" is at
// obj; -1 when no such header ends there.
int64_t header_of(const char* t, int64_t obj) {
  int64_t h = obj;  // back over «num gen »
  while (h > 0 && is_pdf_ws(at(t, h - 1))) h--;
  while (h > 0 && is_digit(at(t, h - 1))) h--;
  while (h > 0 && is_pdf_ws(at(t, h - 1))) h--;
  while (h > 0 && is_digit(at(t, h - 1))) h--;
  return is_digit(at(t, h)) && after_header(t, obj + 3, h) == obj + 3 ? h : -1;
}

// The header of the last cross-reference stream written before `before`,
// whole or cut short: the first digit of the object number of the last
// object whose dictionary has the /Type /XRef or the /Root of one (no other
// object has a /Root); -1 when there is none. A dictionary cut before its
// /Type still shows its /Root, as the writers put it first.
int64_t xref_stream_before(const char* t, int64_t before) {
  int64_t bound = before;  // where the object after the one examined begins
  for (int64_t obj = last_kw(t, before, "obj"); obj >= 0;
       bound = obj, obj = last_kw(t, obj, "obj")) {
    const int64_t q = skip_ws(t, obj + 3, bound);
    if (q + 1 >= bound || t[q] != '<' || t[q + 1] != '<') continue;
    const int64_t c = find_dict_close(t, q, bound);
    const int64_t end = c >= 0 ? c : bound;
    if (find_name(t, end, q, end, "Root") < 0 && find_name(t, end, q, end, "XRef") < 0) continue;
    const int64_t h = header_of(t, obj);
    if (h >= 0) return h;
  }
  return -1;
}

// Whether the dictionary (of an object that is no stream) is plainly a
// standard security handler's encryption dictionary: its /Filter is
// /Standard, the handler's name, which no other dictionary has as its
// filter (stream filters are decoders, other handlers have names of their
// own). It may be cut short after it.
bool looks_like_encryption(const dict_span& s) {
  static const char kStandard[] = "/Standard";
  const int64_t n = sizeof kStandard - 1;
  const int64_t k = top_level_key(s.text, s.end, s.start, "Filter");
  if (k < 0) return false;
  const int64_t v = skip_ws(s.text, k + 7, s.end);
  return v + n <= s.end && std::memcmp(s.text + v, kStandard, n) == 0 &&
         (v + n == s.end || !is_name_char(at(s.text, v + n)));
}

// For a file that has lost the trailer naming its encryption dictionary:
// the newest object that is plainly one (see looks_like_encryption()), into
// refs->found_obj and found_dict. The index holds no object that the end of
// the file cuts short, as it may cut this one (the trailer, just after it,
// is gone): the file's last object is read from its bytes then. A stream or
// a member of an object stream is never the dictionary.
void find_encryption_dictionary(const doc* d, trailer_refs* refs) {
  const char* t = d->data;
  const int64_t n = d->size;
  const int64_t last = last_kw(t, n, "obj");
  if (last >= 0 && find_kw(t, n, last + 3, "endobj") < 0) {
    const int64_t h = header_of(t, last);
    const int64_t q = skip_ws(t, last + 3, n);
    const int64_t c = q + 1 < n && t[q] == '<' && t[q + 1] == '<' ? find_dict_close(t, q, n) : -2;
    const bool stream = c >= 0 && kw_at(t, skip_ws(t, c + 2, n), n, "stream");
    int64_t p = h;
    if (h >= 0 && c != -2 && !stream &&
        looks_like_encryption(dict_span{t, q, c >= 0 ? c + 2 : n})) {
      refs->found_obj = parse_int_at(t, n, &p);
      refs->found_dict = q;
      return;
    }
  }
  const obj_entry* newest = nullptr;
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    const obj_entry* e = &d->obj_index.items[i];
    dict_span s;
    if (e->is_stream() || e->in_objstm() || (newest && newest->hdr_pos() > e->hdr_pos()) ||
        !entry_span(d->data, d->size, e, &s) || !looks_like_encryption(s))
      continue;
    newest = e;
  }
  if (!newest) return;
  refs->found_obj = newest->num();
  refs->found_dict = newest->dict_pos();
}

// Whether the file holds a whole trailer dictionary or cross-reference
// stream dictionary (one that closes): such a dictionary without /Encrypt
// says that the file is not encrypted, where a cut one may have lost it.
// The cross-reference streams are those of the index; of the trailers, the
// last 32 are read (each may be read to the end of the file when it does
// not close, and a hostile file may hold any number of them).
bool whole_trailer_seen(const doc* d) {
  const char* t = d->data;
  const int64_t n = d->size;
  int64_t k = last_kw(t, n, "trailer");
  for (int tries = 0; k >= 0 && tries < 32; tries++, k = last_kw(t, k, "trailer")) {
    const int64_t w = skip_ws(t, k + 7, n);
    if (w + 1 < n && t[w] == '<' && t[w + 1] == '<' && find_dict_close(t, w, n) >= 0) return true;
  }
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    const obj_entry* e = &d->obj_index.items[i];
    if (e->is_stream() && e->dict_end() > 0 &&
        find_name(t, e->dict_end(), e->dict_pos(), e->dict_end(), "XRef") >= 0)
      return true;
  }
  return false;
}

// Whether the /Encrypt value at p can name a dictionary: a reference or an
// inline dictionary (a trailer cut short inside it names nothing).
bool names_a_dictionary(const doc* d, int64_t p) {
  if (p < 0 || p + 1 >= d->size) return false;
  if (d->data[p] == '<') return d->data[p + 1] == '<';
  return read_ref(d->data, d->size, &p) > 0;
}

// For a file whose startxref leads to no trailer information (offsets that
// an edit has shifted, a missing table, a file cut short): whether it is
// encrypted all the same. Every trailer of the file is read, then the
// newest cross-reference stream that names /Encrypt. When none names a
// dictionary and none is whole (they were cut away with the end of the
// file), an object that is plainly an encryption dictionary says so
// (ciphertext must never pass for content); a trailer that is whole and
// has no /Encrypt says the file is not encrypted.
// When the file is encrypted, the /Root, /Info and /ID found with it are
// used; otherwise everything is left as it was, so an unencrypted file
// loads exactly as before.
void read_unlinked_encryption(doc* d, trailer_refs* refs) {
  const int64_t root = d->trailer_root, info = d->trailer_info;
  read_table_trailers(d, -4, refs);  // from the file's first "trailer" on
  if (!d->encrypted) {
    index_file_objects(d);
    const obj_entry* newest = nullptr;
    for (uint32_t i = 0; i < d->obj_index.count; i++) {
      const obj_entry* e = &d->obj_index.items[i];
      if (!e->is_stream() || (newest && newest->hdr_pos() > e->hdr_pos())) continue;
      const int64_t end = e->dict_end();
      if (find_name(d->data, end, e->dict_pos(), end, "XRef") >= 0 &&
          find_name(d->data, end, e->dict_pos(), end, "Encrypt") >= 0)
        newest = e;
    }
    int headers = 0;
    if (newest) read_xref_stream_section(d, newest->hdr_pos(), &headers, refs);
  }
  if (d->encrypted && !names_a_dictionary(d, refs->encrypt)) refs->encrypt = -1;
  // (Most damaged files have no "/Standard" at all: nothing is searched.)
  if (refs->encrypt < 0 && memmem(d->data, static_cast<size_t>(d->size), "/Standard", 9)) {
    if (d->obj_index.count == 0) index_file_objects(d);
    if (d->encrypted || !whole_trailer_seen(d)) find_encryption_dictionary(d, refs);
    if (refs->found_dict >= 0) d->encrypted = 1;
  }
  if (d->encrypted) return;  // the index stays for the decryption
  objvec_free(&d->obj_index);
  d->trailer_root = root;
  d->trailer_info = info;
  *refs = trailer_refs{};
}

// For a file whose startxref leads to no trailer information, most often
// one cut short (its last section, or the startxref after it, is gone): the
// document information, and whether the file is encrypted, from the newest
// sections that can still be read. A cross-reference stream whose data is
// cut keeps its dictionary, and files written with such streams hold their
// /Info there alone. When a table's trailer is newest, the trailers decide
// (the last one with a value wins); the cross-reference streams, newest
// first, then give what is still missing. The catalog is still found by its
// /Type, as before: only what nothing else can find is taken from here.
void recover_trailer_info(doc* d, trailer_refs* refs) {
  const int64_t root = d->trailer_root;
  const int64_t table = last_kw(d->data, d->size, "trailer");
  int64_t x = xref_stream_before(d->data, d->size);
  const bool table_newest = table > x;
  if (table_newest) read_table_trailers(d, -4, refs);
  for (int streams = 0; x >= 0 && streams < 32 && d->trailer_info == -1; streams++) {
    visit_sections(d, x, refs);
    x = xref_stream_before(d->data, x);
  }
  if (table >= 0 && !table_newest && d->trailer_info == -1) read_table_trailers(d, -4, refs);
  d->trailer_root = root;
}

// Whether e's value is a dictionary of document information alone: texts
// (or references, to texts of their own) under every key, a name or a
// boolean under /Trapped, and one at least of the keys its writers set (the
// creator, the producer, a date).
bool looks_like_info(const doc* d, const obj_entry* e) {
  static const char* const kTelling[] = {"Creator", "Producer", "CreationDate", "ModDate"};
  dict_span s;
  if (e->is_stream() || !entry_span(d->data, d->size, e, &s)) return false;
  bool telling = false;
  const int r = walk_top(s.text, s.end, s.start, [&](int64_t p, int64_t ke, int64_t v, int64_t) {
    const char* t = s.text;
    int64_t q = v;
    const bool text = t[v] == '(' || (t[v] == '<' && v + 1 < s.end && t[v + 1] != '<') ||
                      (is_digit(at(t, v)) && read_ref(t, s.end, &q) > 0);
    if (!text) return !key_is(t, p, ke, "Trapped", 7);  // anything else: no information
    for (const char* key : kTelling) telling = telling || key_is(t, p, ke, key, std::strlen(key));
    return false;
  });
  return r == 0 && telling;
}

// Whether some object of the index refers to object num.
bool referred_to(const doc* d, int64_t num) {
  bool found = false;
  for (uint32_t i = 0; i < d->obj_index.count && !found; i++) {
    const obj_entry* e = &d->obj_index.items[i];
    dict_span s;
    if (!entry_span(d->data, d->size, e, &s) && !value_window(d->data, d->size, e, &s)) continue;
    for_each_ref_number(s.text, s.start, s.end, [&](int64_t n) { found = found || n == num; });
  }
  return found;
}

// A file whose trailer information is damaged and names no /Info (the
// trailer was cut away with the end of the file, say): the information
// dictionary is recognised by what it holds, when the file has exactly
// one such dictionary and nothing refers to it (any other object that the
// information dictionary would be is referred to by what uses it).
void find_unnamed_info(doc* d) {
  int64_t found = -1;
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    const obj_entry* e = &d->obj_index.items[i];
    if (!looks_like_info(d, e)) continue;
    if (found != -1) return;  // two of them: neither is sure
    found = e->num();
  }
  if (found != -1 && !referred_to(d, found)) d->trailer_info = found;
}

}  // namespace

void read_trailer_info(doc* d, trailer_refs* refs) {
  trailer_refs unused;
  if (!refs) refs = &unused;
  *refs = trailer_refs{};
  const char* t = d->data;
  const int64_t n = d->size;
  const int64_t last = last_kw(t, n, "startxref");
  if (last < 0) return;
  int64_t q = last + 9;
  int64_t pos = parse_int_at(t, n, &q);
  if (pos < 0 || pos >= n) return;

  visit_sections(d, pos, refs);
}

int doc_load_bytes(doc* d, char* data, int64_t size, const char* name, const load_options& opt) {
  *d = doc{};
  d->trailer_root = -1;
  d->trailer_info = -1;
  d->root_obj = -1;
  d->info_obj = -1;
  d->data = data;
  d->size = data ? size : 0;
  if (!name) name = "";
  if (!data || size < 1) {
    set_error("empty input file: %s", name);
    return -1;
  }
  d->budget.limit = budget_for_input(static_cast<uint64_t>(size));
  trailer_refs refs;
  read_trailer_info(d, &refs);
  // No trailer information through startxref: the file is damaged, most
  // often cut short.
  const bool unlinked = !d->encrypted && d->trailer_root == -1;
  if (unlinked) read_unlinked_encryption(d, &refs);
  if (unlinked && !d->encrypted) recover_trailer_info(d, &refs);
  if (d->encrypted && decrypt_document(d, refs, name, opt) != 0) return -1;
  index_work w;
  w.threads = load_threads(opt.threads, size);
  if (build_object_index(d, name, w) != 0) return -1;
  if (unlinked && d->trailer_info == -1) find_unnamed_info(d);
  return resolve_catalog_and_pages(d, name, opt.need_page_tree);
}

int doc_load(const char* path, doc* d, const load_options& opt) {
  *d = doc{};
  d->trailer_root = -1;
  d->trailer_info = -1;
  d->root_obj = -1;
  d->info_obj = -1;
  if (!path) {
    set_error("NULL path argument");
    return -1;
  }
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    set_system_error(errno, "cannot open %s", path);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    set_system_error(err, "read error on %s", path);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    set_error("input is a directory: %s", path);
    return -1;
  }
  char* data = nullptr;
  int64_t size = 0;
  int err = 0;
  int r = S_ISREG(st.st_mode) ? read_regular(fd, st.st_size, load_threads(opt.threads, st.st_size),
                                             &data, &size, &err)
                              : read_stream(fd, &data, &size, &err);
  ::close(fd);
  if (r == kReadEmpty) {
    set_error("empty input file: %s", path);
    return -1;
  }
  if (r == kReadTooLarge) {
    set_error("input needs more memory than allowed: more than %lld bytes from %s",
              static_cast<long long>(kMaxStreamInput), path);
    return -1;
  }
  if (r != kReadOk && err == kReadShrank) {
    set_error("read error on %s: the file ended before its %lld bytes were read", path,
              static_cast<long long>(st.st_size));
    return -1;
  }
  if (r != kReadOk) {
    set_system_error(err, "read error on %s", path);
    return -1;
  }
  return doc_load_bytes(d, data, size, path, opt);
}

}  // namespace quorvel
