// The finished output read back for its check (verify.h), into one index
// over the whole file on which the checks run with the loader's readers:
// from the output's own cross-reference data, each object where the data
// puts it, when that is proved to be what the loader's scan finds
// (read_by_table); otherwise in pieces cut where the writer started an
// object, each indexed by the loader's own scan (index_file_objects). Either
// way object streams are opened and references collected while the bytes
// are at hand. Internal to the check.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "doc/doc.h"
#include "doc/stream_content.h"
#include "doc/workers.h"
#include "emit/crew.h"
#include "syntax/dict_walk.h"
#include "syntax/fmt.h"
#include "syntax/scan.h"

namespace quorvel {
namespace readback {

// Pieces of the output are at least this long (the last one may be shorter):
// long enough that a piece's fixed costs do not count, short enough that the
// pieces being read at once stay a small part of what a run holds.
constexpr int64_t kPieceBytes = int64_t{1} << 20;

// A problem found, with the place it was found at: checks that run on
// several threads keep the one with the smallest place, so that the message
// is the one a single thread gives.
struct finding {
  int64_t at = INT64_MAX;
  std::string what;

  bool found() const { return at != INT64_MAX; }
  void note(int64_t where, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    if (where >= at) return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    fmt_vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    at = where;
    what = text;
  }
  void take(const finding& o) {
    if (o.at < at) {
      at = o.at;
      what = o.what;
    }
  }
};

// A byte of a token: neither whitespace nor a delimiter.
inline bool is_regular_byte(unsigned char c) { return !is_pdf_ws(c) && !is_delim(c); }

// End of the literal string opening at p; `to` when it does not close.
int64_t literal_end(const char* t, int64_t to, int64_t p);

// The number the digits t[from, to) spell, or -1 when they are more than 18
// (no object number or offset is that long).
int64_t digits_value(const char* t, int64_t from, int64_t to);

// The end of the run of regular bytes (a token) starting at p.
int64_t token_end(const char* t, int64_t to, int64_t p);

// Finds the bytes of a text that a scan stops at, each kind by its own
// memchr (which the C library runs many bytes at a time), in order: at(p)
// is the first stop at or after p. A stop at p's kind is searched again only
// once p has passed it.
struct stop_finder {
  const char* t;
  int64_t to;
  const char* kinds;  // the bytes to stop at, at most 3
  int64_t next[3];    // the next of each kind at or after the last search, `to` when none

  stop_finder(const char* text, int64_t end, const char* which) : t(text), to(end), kinds(which) {
    for (int64_t& n : next) n = -1;
  }
  int64_t at(int64_t p) {
    int64_t best = to;
    for (int k = 0; kinds[k]; k++) {
      if (next[k] < p && next[k] != to) {
        const void* hit =
            p < to ? std::memchr(t + p, kinds[k], static_cast<size_t>(to - p)) : nullptr;
        next[k] = hit ? static_cast<const char*>(hit) - t : to;
      }
      best = std::min(best, next[k]);
    }
    return best;
  }
};

// Reads «N ws G ws» backwards from the "R" at r: *num and *gen, or false.
// N must not be glued to a regular byte before it (a name, a number).
bool reference_before(const char* t, int64_t from, int64_t r, int64_t* num, int64_t* gen);

// Calls f(number, generation) for every reference «N G R» in t[start, to)
// of a text that starts at `from` (<= start, and start not inside a string
// or a comment of it), passing over strings and comments (a name or a
// number glued to the digits is no reference, and no "R" of a longer token
// ends one).
template <class F>
void for_each_reference_after(const char* t, int64_t from, int64_t start, int64_t to, F f) {
  stop_finder stops(t, to, "R(%");
  for (int64_t p = stops.at(start); p < to; p = stops.at(p)) {
    const char c = t[p];
    if (c == '(') {
      p = literal_end(t, to, p);
    } else if (c == '%') {
      while (p < to && t[p] != '\n' && t[p] != '\r') p++;
    } else {
      int64_t num, gen;
      if ((p + 1 >= to || !is_regular_byte(at(t, p + 1))) &&
          reference_before(t, from, p, &num, &gen))
        f(num, gen);
      p++;
    }
  }
}

// The same over the whole text t[from, to).
template <class F>
void for_each_reference(const char* t, int64_t from, int64_t to, F f) {
  for_each_reference_after(t, from, from, to, f);
}

// The integer value of top-level /key in the dictionary span, followed
// through a reference; -1 when there is none.
int64_t int_entry(const doc& d, const dict_span& s, const char* key);

// The reference «N G R» that is the value of top-level /key: *num and *gen,
// or false.
bool ref_entry(const dict_span& s, const char* key, int64_t* num, int64_t* gen);

// Whether the name value of top-level /key is `want`; *present tells whether
// the key is there.
bool name_entry_is(const dict_span& s, const char* key, const char* want, bool* present);

// Calls f(first, end) over [0, n) in pieces of `per`, on `threads` threads.
template <class F>
void in_pieces(int32_t threads, size_t n, size_t per, F f) {
  const size_t tasks = (n + per - 1) / per;
  run_tasks(threads, tasks, [&](size_t i) { f(i * per, std::min(n, (i + 1) * per)); });
}

// in_pieces() on a crew.
template <class F>
void in_pieces(crew& c, size_t n, size_t per, F f) {
  const size_t tasks = (n + per - 1) / per;
  c.run(tasks, [&](size_t i) { f(i * per, std::min(n, (i + 1) * per)); });
}

// The members of one object stream, in the order its header lists them.
struct stream_members {
  int64_t stream;
  std::vector<int64_t> nums;
};

// A reference «N G R» found in an object. Numbers past 32 bits are held as
// the largest (which no object has): they name nothing either way.
struct reference {
  uint32_t num;
  uint32_t gen;
};

inline reference reference_to(int64_t num, int64_t gen) {
  return reference{static_cast<uint32_t>(std::min<int64_t>(num, UINT32_MAX)),
                   static_cast<uint32_t>(std::min<int64_t>(gen, UINT32_MAX))};
}

// Where an entry's references lie in a list of them: while a piece is read,
// from the list's start; once the pieces are joined, where they are held.
struct ref_range {
  union {
    uint64_t first;
    const reference* at;
  };
  uint64_t count;
};

// What one piece of the output holds (on cache lines of its own: each is
// filled by a thread of its own).
struct alignas(64) piece {
  std::vector<obj_entry> entries;  // positions in the whole file; members' texts in `texts`
  std::vector<stream_members> streams;
  std::vector<ref_range> ranges;  // one per entry: its references in `refs`
  std::vector<reference> refs;
  arena texts{};
  finding problem;
  piece() = default;
  piece(const piece&) = delete;
  piece& operator=(const piece&) = delete;
  ~piece() {
    for (uint32_t i = 0; i < texts.count; i++) std::free(texts.blocks[i]);
    std::free(texts.blocks);
  }
};

struct output_view {
  doc od{};  // the output: data, size and the joined index
  std::vector<stream_members> streams;
  std::vector<ref_range> ranges;  // per entry of the index, in its order (into the pieces)
  output_view() = default;
  output_view(const output_view&) = delete;
  output_view& operator=(const output_view&) = delete;
  ~output_view() { objvec_free(&od.obj_index); }
};

// Pages of the mapping that lie wholly inside [from, to) are let go (they
// are read again from the file should they be needed).
void let_go(const char* base, int64_t from, int64_t to);

// The position of the last keyword "startxref" of the file, or -1.
int64_t last_startxref(const char* t, int64_t n);

// The head «first count» of a classic cross-reference section at *p (its
// blanks and line end passed over, *p left at its first row): false when it
// cannot be read or its rows would run past n.
bool xref_section(const char* t, int64_t n, int64_t* p, int64_t* first, int64_t* count);

// A row of a classic cross-reference table (the 20 bytes at row): false when
// it is not 20 bytes of digits in the table's shape, else its offset,
// generation and whether it is in use ('n').
bool xref_row(const char* row, int64_t* offset, int64_t* gen, bool* in_use);

// A cross-reference stream decoded, with its /W, /Index and /Size read.
struct xref_stream_rows {
  stream_content sc;
  int64_t w0 = 0, w1 = 0, w2 = 0;  // the field widths
  double index[64];                // pairs «first count»
  int ni = 0;
  int64_t size = 0;
};

// Decodes the cross-reference stream e of od (its dictionary `dict`) into
// *r, decoding to at most `limit` bytes (0: no limit): false with the
// problem noted in *f when it cannot be read or does not hold what its
// dictionary says.
bool read_xref_stream(const doc& od, const obj_entry* e, const dict_span& dict, uint64_t limit,
                      xref_stream_rows* r, finding* f);

// The fields of the row at `row` of a cross-reference stream: its type (1
// when /W gives it no bytes) and its other two fields.
void xref_stream_row(const xref_stream_rows& r, const unsigned char* row, uint64_t* type,
                     int64_t* b, int64_t* c);

// Where the output of `len` bytes is cut into pieces, from the first object
// start of each stretch (output_expect::starts): at object starts at least
// kPieceBytes apart, the first piece at 0.
std::vector<int64_t> piece_cuts(const std::vector<int64_t>& starts, int64_t len);

// Reads the output base[0, len) in the pieces cut at `cuts`, on `threads`
// threads, into *v, decoding object streams to at most `limit` bytes (0: no
// limit); a mapped output's pages are let go as each piece is done. The
// pieces hold what v points into, so *pieces must outlive v. False with the
// problem in *f when the output cannot be read so: an object stream that
// does not open, an object written twice, no object at all.
bool read_output(const char* base, int64_t len, bool mapped, const std::vector<int64_t>& cuts,
                 crew& threads, uint64_t limit, std::vector<piece>* pieces, output_view* v,
                 finding* f);

// Reads the output base[0, len) from its own cross-reference data instead:
// each object where the table or stream puts it, read as the loader's scan
// of the whole file reads it, in pieces of about kPieceBytes on `threads`
// threads. True when that reading is proved to be the scan's own: every
// entry's offset holds the header of its object, which ends before the next
// entry's offset; no other bytes of the file read as an object header (in
// stream data neither); and each object's dictionary, stream data and end
// are found where the scan finds them. False when any of this does not hold
// or the reading meets a problem: *pieces and *v are then to be dropped and
// the output read by read_output(), which decides. The same bytes give the
// same answer on any number of threads.
bool read_by_table(const char* base, int64_t len, bool mapped, crew& threads, uint64_t limit,
                   std::vector<piece>* pieces, output_view* v);

}  // namespace readback
}  // namespace quorvel
