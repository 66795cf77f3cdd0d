// The object index, built by scanning the file bytes for object headers
// rather than trusting the cross-reference data: a damaged, rewritten or
// incrementally updated file is indexed the same way as a clean one.
//
// Steps, in order: scan for headers; fix every stream's extent; drop the
// candidates that lie inside stream data; expand object streams; keep one
// definition per object number; check the result.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "doc/kw_cursor.h"
#include "doc/load.h"
#include "doc/stream_content.h"
#include "doc/workers.h"
#include "quorvel.h"
#include "syntax/dict.h"
#include "syntax/error.h"
#include "syntax/scan.h"
#include "syntax/scan_internal.h"
#include "syntax/stream.h"
#include "syntax/vec.h"

namespace quorvel {

namespace {

// The loader's "space byte": SPACE, TAB, LF, VT, FF, CR (the C locale's
// isspace). Object headers and stream ends are read with it; NUL is not one.
inline bool is_space_byte(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

constexpr int64_t kMaxObjNum = kLargestObjectNumber;    // numbers above are kept aside
constexpr int64_t kMaxObjStmRaw = 268435456;            // raw bytes of one object stream
constexpr uint64_t kMaxObjStmText = uint64_t{1} << 30;  // decoded bytes of one object stream
constexpr int64_t kMaxMembers = 100000;                 // members of one object stream
constexpr int64_t kMaxMemberLen = 1048576;              // bytes of one member
constexpr size_t kKeptDecodeBuffer = size_t{16} << 20;  // decoding storage kept between streams
// Object numbers are accumulated with a ceiling: anything this large is
// too large to read (it is dropped later), and the ceiling keeps the
// arithmetic defined.
constexpr int64_t kNumCeiling = kUnreadableNumber;

// ---------------------------------------------------------------------------
// 1. Scan for object headers
// ---------------------------------------------------------------------------

// Generation numbers are at most 65535; a larger one reads as one more
// (and the entry records both 65535 and that it was larger).
constexpr int64_t kMaxGen = 65535;

// Whether the byte before the object number at i (> 0) lets it start a
// header. A letter or digit makes it part of a longer word; a sign or a
// point makes it another number (-1 0 obj is no object 1). An incremental
// update appended right after the end marker (%%EOF1 0 obj) starts one.
bool may_precede_header(const char* t, int64_t i) {
  const unsigned char c = at(t, i - 1);
  if (c == '-' || c == '+' || c == '.') return false;
  if (!is_alnum(c)) return true;
  return i >= 5 && std::memcmp(t + i - 5, "%%EOF", 5) == 0;
}

}  // namespace

int64_t header_before(const char* t, int64_t p, int64_t* hdr, int64_t* gen) {
  int64_t i = p - 1;
  while (is_space_byte(at(t, i))) {
    if (i == 0) return -1;
    i--;
  }
  if (!is_digit(at(t, i))) return -1;
  const int64_t gen_last = i;
  while (is_digit(at(t, i))) {  // the generation; a run reaching offset 0 leaves no number
    if (i == 0) return -1;
    i--;
  }
  int64_t g = 0;
  for (int64_t j = i + 1; j <= gen_last; j++) g = std::min(kMaxGen + 1, g * 10 + (at(t, j) - '0'));
  while (is_space_byte(at(t, i))) {
    if (i == 0) return -1;
    i--;
  }
  if (!is_digit(at(t, i))) return -1;
  int64_t last = i;
  while (i > 0 && is_digit(at(t, i - 1))) i--;
  if (i > 0 && !may_precede_header(t, i)) return -1;
  int64_t num = 0;
  for (int64_t j = i; j <= last; j++) {
    num = num * 10 + (at(t, j) - '0');
    if (num > kNumCeiling) num = kNumCeiling;
  }
  if (num < 1) return -1;
  *hdr = i;
  *gen = g;
  return num;
}

// Whether position h lies inside a literal string of the text that starts at
// `from`, the strings read as find_dict_close() reads them (to `end`).
bool in_literal_string(const char* t, int64_t from, int64_t end, int64_t h) {
  for (int64_t p = from; p < h;) {
    const void* open = std::memchr(t + p, '(', static_cast<size_t>(h - p));
    if (!open) return false;
    const int64_t s = skip_literal_string(t, end, static_cast<const char*>(open) - t);
    if (s < 0) return false;
    if (s > h) return true;
    p = s;
  }
  return false;
}

int64_t stream_data_start(const char* t, int64_t n, int64_t k) {
  int64_t s = k + 6;
  while (s < n && (t[s] == ' ' || t[s] == '\t')) s++;
  if (s < n && t[s] == '\r') return (s + 1 < n && t[s + 1] == '\n') ? s + 2 : s + 1;
  if (s < n && t[s] == '\n') return s + 1;
  return k + 7 <= n ? k + 7 : k + 6;
}

namespace {

struct scan_cursors {
  kw_cursor endobj;
  kw_cursor endstream;
  kw_cursor obj;
};

scan_cursors make_cursors(const char* t, int64_t n) {
  return scan_cursors{kw_cursor_make(t, n, "endobj"), kw_cursor_make(t, n, "endstream"),
                      kw_cursor_make(t, n, "obj")};
}

// The budget of the dictionary walks, for the scan of the whole file on one
// thread. A dictionary that never closes is walked to the end of the file,
// once per object header before it: a file of nothing but "N 0 obj <<"
// lines took 47 s per MB that way. Real files walk each dictionary about
// once, so the walks are given a budget of many times the file size; once a
// file has used it up, each walk stops at the next "obj" keyword, where the
// next object begins (a dictionary holds no "obj" keyword outside its
// strings), which keeps the whole scan linear. No file that stays within
// the budget sees a difference.
struct whole_walks {
  int64_t left;
  bool unbounded() const { return left > 0; }
  void spent(int64_t bytes) { left -= bytes; }
  bool stop() const { return false; }
};

int64_t walk_budget(int64_t n) { return 64 * n + (int64_t{1} << 24); }

// Whether the dictionary at q (of the object whose "obj" is at p) is
// followed by "stream": dict_stream_kw(), within the walk budget.
// *close gets the dictionary's closing ">>" (its first '>'), -1 when it does
// not close.
template <class Walks>
int64_t stream_kw_bounded(const char* t, int64_t n, int64_t q, int64_t p, scan_cursors* cur,
                          Walks* walks, int64_t* close) {
  if (walks->unbounded()) {
    int64_t c = find_dict_close(t, q, n);
    walks->spent((c >= 0 ? c : n) - q);
    *close = c;
    return c < 0 ? -1 : stream_kw_after(t, n, c);
  }
  int64_t next = kw_next(&cur->obj, p + 3);
  int64_t bound = next >= 0 ? next : n;
  int64_t c = find_dict_close(t, q, bound);
  *close = c;
  return c < 0 ? -1 : stream_kw_after(t, n, c);
}

// Where one piece of the scan puts its entries: its own stretch of the
// index, as long as the piece has keywords "obj" (each gives at most one
// entry).
struct entry_room {
  obj_entry* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  bool lost = false;  // an entry found no room (the stretch was miscounted)
};

void add_entry(objvec* v, const obj_entry& e) { objvec_push(v, &e); }
void add_entry(entry_room* r, const obj_entry& e) {
  if (r->count < r->capacity)
    r->items[r->count++] = e;
  else
    r->lost = true;
}

// The first whole-word keyword "obj" starting in [p, stop), or -1; stop is
// at most the file size less 3. Found by its 'j', which PDF text holds far
// less often than 'o'.
int64_t next_obj_kw(const char* t, int64_t n, int64_t p, int64_t stop) {
  while (p < stop) {
    const void* hit = std::memchr(t + p + 2, 'j', static_cast<size_t>(stop - p));
    if (!hit) return -1;
    p = static_cast<const char*>(hit) - t - 2;
    if (t[p] == 'o' && t[p + 1] == 'b' && kw_at(t, p, n, "obj")) return p;
    p++;
  }
  return -1;
}

// The keywords "obj" the scan of [from, to) reads: at least as many as the
// entries it finds there.
uint64_t count_obj_kws(const char* t, int64_t n, int64_t from, int64_t to) {
  if (n <= 3) return 0;
  const int64_t stop = std::min(to, n - 3);
  uint64_t c = 0;
  for (int64_t p = next_obj_kw(t, n, std::max<int64_t>(from, 2), stop); p >= 0;
       p = next_obj_kw(t, n, p + 1, stop))
    c++;
  return c;
}

// The scan for object headers over the keywords "obj" starting in
// [from, to): every one is read on its own, whatever came before it, so the
// file can be scanned in pieces whose entries, put end to end, are those of
// one scan of the whole. (The cursors only remember earlier searches; they
// give the same answers from any start.) The one state carried along is the
// walk budget; `walks` decides how it is kept.
template <class Out, class Walks>
void scan_headers(const char* t, int64_t n, int64_t from, int64_t to, Out* out, Walks* walks) {
  if (n <= 3) return;
  scan_cursors cur = make_cursors(t, n);
  const int64_t stop = std::min(to, n - 3);
  for (int64_t p = next_obj_kw(t, n, std::max<int64_t>(from, 2), stop); p >= 0;
       p = next_obj_kw(t, n, p + 1, stop)) {
    obj_entry e{};
    int64_t hdr = -1, gen = 0;
    const int64_t num = header_before(t, p, &hdr, &gen);
    if (num < 1) continue;
    e.set_num(num);
    e.set_header(hdr);
    e.set_gen(static_cast<uint16_t>(std::min(gen, kMaxGen)));
    if (gen > kMaxGen) e.set_gen_beyond();
    int64_t q = skip_ws(t, p + 3, n);
    int64_t endobj;
    if (q < n && t[q] == '<') {
      if (walks->stop()) return;
      e.set_dict_pos(q);
      int64_t close = -1;
      int64_t k = stream_kw_bounded(t, n, q, p, &cur, walks, &close);
      // A dictionary whose "stream" comes after an "endobj" ran on into
      // later objects (one that never closes, or a lone '<'): it took a
      // later object's dictionary and "stream" for its own.
      endobj = endobj_after_dict(t, q, close, kw_next(&cur.endobj, q),
                                 [&cur](int64_t e) { return kw_next(&cur.endobj, e + 1); });
      if (k >= 0 && endobj >= 0 && endobj < k) k = -1;
      if (k >= 0) {
        e.set_dict_end(k);
        e.set_stream(true);
        e.set_data_pos(stream_data_start(t, n, k));
        add_entry(out, e);  // its end is fixed in step 2
        continue;
      }
    } else {
      endobj = kw_next(&cur.endobj, p + 3);
    }
    // An object that no "endobj" follows (the last objects of a file cut
    // short, or written without it) is kept for now: bound_open_objects()
    // ends it where its value ends, or drops it.
    if (endobj >= 0) e.set_endobj(endobj);
    add_entry(out, e);
  }
}

// The walk budget shared by the pieces of a scan on several threads. Each
// piece walks every dictionary whole and adds what it walked to the total;
// while the total stays below the budget, one scan of the whole file would
// have walked every dictionary whole too, so the pieces found exactly its
// entries. Once the total reaches the budget every piece stops and the
// file is scanned again on one thread, which is then what decides (only a
// hostile file gets there).
struct shared_walks {
  std::atomic<int64_t>* total;
  int64_t budget;
  int64_t unsaid = 0;  // walked by this piece and not yet added
  bool unbounded() const { return true; }
  void spent(int64_t bytes) {
    unsaid += bytes;
    if (unsaid >= (int64_t{1} << 20)) flush();
  }
  void flush() {
    total->fetch_add(unsaid, std::memory_order_relaxed);
    unsaid = 0;
  }
  bool stop() const { return total->load(std::memory_order_relaxed) >= budget; }
};

// The scan on several threads, the file cut into pieces of chunk_bytes.
// False when it has to be done on one thread instead (the walk budget ran
// out, or memory did); the entries of the index are then left as they were.
//
// The pieces write straight into the index, each into a stretch as long as
// its keywords "obj" (counted first, which costs a fraction of the scan),
// and the stretches are then closed up. The index is the only copy of the
// entries: were the pieces to collect them in lists of their own, the lists
// and the index would both be held, and memory freed from the lists on the
// threads mostly stays with the process.
bool scan_headers_split(doc* d, int32_t threads, int64_t chunk_bytes) {
  const char* t = d->data;
  const int64_t n = d->size;
  const size_t pieces = static_cast<size_t>((n + chunk_bytes - 1) / chunk_bytes);
  std::unique_ptr<entry_room[]> room(new (std::nothrow) entry_room[pieces]);
  std::unique_ptr<uint64_t[]> kws(new (std::nothrow) uint64_t[pieces]);
  if (!room || !kws) return false;
  auto piece_from = [chunk_bytes](size_t i) { return static_cast<int64_t>(i) * chunk_bytes; };
  run_tasks(threads, pieces, [&](size_t i) {
    kws[i] = count_obj_kws(t, n, piece_from(i), std::min(n, piece_from(i) + chunk_bytes));
  });
  objvec* v = &d->obj_index;
  uint64_t need = v->count;
  for (size_t i = 0; i < pieces; i++) need += kws[i];
  if (need == v->count) return true;  // no keyword "obj": no entries
  if (!vec_reserve_exact(&v->items, &v->capacity, need)) return false;
  uint64_t at = v->count;
  for (size_t i = 0; i < pieces; i++) {
    room[i].items = v->items + at;
    room[i].capacity = static_cast<uint32_t>(kws[i]);
    at += kws[i];
  }
  std::atomic<int64_t> walked{0};
  const int64_t budget = walk_budget(n);
  run_tasks(threads, pieces, [&](size_t i) {
    shared_walks walks{&walked, budget};
    scan_headers(t, n, piece_from(i), std::min(n, piece_from(i) + chunk_bytes), &room[i], &walks);
    walks.flush();
  });
  if (walked.load() >= budget) return false;
  for (size_t i = 0; i < pieces; i++)
    if (room[i].lost) return false;
  // Closing up, in order: a stretch only ever moves towards the front, onto
  // slots already emptied.
  uint32_t next = v->count;
  for (size_t i = 0; i < pieces; i++) {
    if (room[i].count > 0 && room[i].items != v->items + next)
      std::memmove(v->items + next, room[i].items, size_t{room[i].count} * sizeof(obj_entry));
    next += room[i].count;
  }
  v->count = next;
  objvec_touch(v);
  return true;
}

void scan_all_headers(doc* d, const index_work& w) {
  const int64_t n = d->size;
  if (w.threads > 1 && n > 3) {
    int64_t chunk = w.chunk_bytes > 0 ? w.chunk_bytes
                                      : std::max<int64_t>(int64_t{1} << 20, n / (4 * w.threads));
    if (scan_headers_split(d, w.threads, chunk)) return;
  }
  whole_walks walks{walk_budget(n)};
  scan_headers(d->data, n, 0, n, &d->obj_index, &walks);
}

// Where the value of an object without "endobj" ends, when it is whole
// before limit (the next header, or the end of the file): a dictionary,
// array or string that closes there, or a number, reference, name or
// true/false/null with a byte after it (one reaching the limit may have been
// cut). -1 otherwise.
int64_t whole_value_end(const char* t, int64_t n, const obj_entry& e, int64_t limit) {
  int64_t body = e.dict_pos();
  if (body < 0) {
    int64_t kw = find_kw(t, n, e.hdr_pos(), "obj");
    if (kw < 0 || kw >= limit) return -1;
    body = skip_ws(t, kw + 3, limit);
  }
  if (body >= limit) return -1;
  const unsigned char c = at(t, body);
  if (is_letter(c) && !kw_at(t, body, limit, "true") && !kw_at(t, body, limit, "false") &&
      !kw_at(t, body, limit, "null"))
    return -1;
  const int64_t end = skip_pdf_value(t, limit, body);
  if (end <= body) return -1;
  if (c == '<' || c == '[' || c == '(') {
    const unsigned char last = at(t, end - 1);
    return last == '>' || last == ']' || last == ')' ? end : -1;
  }
  return end < limit ? end : -1;
}

// Ends every object that no "endobj" follows where its value ends, and drops
// those whose value is not whole (see bound_open_objects()). Entries keep
// their file order.
void close_unended_objects(const char* t, int64_t n, objvec* v) {
  obj_entry* items = v->items;
  const uint32_t count = v->count;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; i++) {
    obj_entry e = items[i];
    if (!e.is_stream() && e.endobj_pos() < 0) {
      // Entries are in file order; the next one is not yet overwritten.
      const int64_t limit = i + 1 < count ? items[i + 1].hdr_pos() : n;
      const int64_t end = whole_value_end(t, n, e, limit);
      if (end < 0) continue;
      e.set_end_at_header(end);
    }
    items[kept++] = e;
  }
  if (kept == count) return;
  v->count = kept;
  objvec_touch(v);
}

// Finds, for the value of one object starting at `body`, the first of the
// headers after it that is not spelled inside one of its literal strings;
// headers are asked in file order, so the strings are passed over once.
struct string_walk {
  const char* t;
  int64_t end;  // the object's "endobj"
  int64_t p;    // the walk has passed over everything before p
  bool inside(int64_t h) {
    while (p < h) {
      const void* q = std::memchr(t + p, '(', static_cast<size_t>(h - p));
      if (!q) {
        p = h;
        break;
      }
      p = static_cast<const char*>(q) - t;
      const int64_t e = skip_literal_string(t, end, p);
      // A string that does not close before "endobj" tells nothing: the
      // headers after it are taken as they stand.
      p = e < 0 ? p + 1 : e;
    }
    return p > h;
  }
};

// An object whose "endobj" lies beyond the next object header (a damaged
// file of headers without "endobj", say) ends at that header: otherwise
// every such object would reach to the one "endobj" far ahead, and each
// would carry all the objects after it (their headers too, so that a reader
// of the output would find them twice), and the output would grow with the
// square of the input. A header inside a literal string of the value (a
// string that spells one) does not cut it, and is no object (it is dropped);
// the first one outside does, whether the value is complete there or not.
//
// An object that no "endobj" follows at all ends where its value does, when
// the value is whole before the next header (or the end of the file), as
// other readers take it; otherwise it is dropped, since where its value ends
// cannot be told.
void bound_open_objects(doc* d) {
  const char* t = d->data;
  const int64_t n = d->size;
  objvec* v = &d->obj_index;
  obj_entry* items = v->items;
  close_unended_objects(t, n, v);
  const uint32_t count = v->count;
  std::vector<uint32_t> spelled;  // entries whose header a string spells
  for (uint32_t i = 0; i + 1 < count; i++) {
    obj_entry& e = items[i];
    if (e.is_stream() || e.endobj_pos() < 0 || e.endobj_pos() <= items[i + 1].hdr_pos()) continue;
    int64_t body = e.dict_pos();
    if (body < 0) {
      int64_t kw = find_kw(t, n, e.hdr_pos(), "obj");
      if (kw < 0) continue;
      body = skip_ws(t, kw + 3, n);
    }
    string_walk strings{t, e.endobj_pos(), body};
    uint32_t j = i + 1;  // entries are in file order
    while (j < count && items[j].hdr_pos() < e.endobj_pos() && strings.inside(items[j].hdr_pos())) {
      spelled.push_back(j);
      j++;
    }
    if (j < count && items[j].hdr_pos() < e.endobj_pos()) e.set_end_at_header(items[j].hdr_pos());
    i = j - 1;  // the entries passed over are inside this one
  }
  if (spelled.empty()) return;
  uint32_t kept = 0;
  size_t s = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (s < spelled.size() && spelled[s] == i) {
      s++;
      continue;
    }
    items[kept++] = items[i];
  }
  v->count = kept;
  objvec_touch(v);
}

// ---------------------------------------------------------------------------
// 2. Stream extents
// ---------------------------------------------------------------------------

}  // namespace

int64_t end_by_length(const char* t, int64_t n, int64_t data_pos, int64_t len) {
  if (len < 0 || len > n - data_pos) return -1;
  int64_t f = data_pos + len;
  while (f < n && is_space_byte(at(t, f))) f++;
  return f + 8 < n && std::memcmp(t + f, "endstream", 9) == 0 ? data_pos + len : -1;
}

namespace {

// Where the data ends by the next "endstream" keyword: just before it, less
// the line end before it; the end of the file when there is none.
int64_t end_by_keyword(const char* t, int64_t n, int64_t data_pos, kw_cursor* endstream) {
  int64_t k = kw_next(endstream, data_pos + 1);
  if (k < 0) return n;
  if (t[k - 1] == '\n') return (k - 2 > data_pos && t[k - 2] == '\r') ? k - 2 : k - 1;
  if (t[k - 1] == '\r') return k - 1;
  return k;
}

void set_data_end(obj_entry* e, int64_t end, kw_cursor* endobj_after) {
  e->set_data_end(std::max(end, e->data_pos()));
  e->set_endobj(kw_next(endobj_after, e->data_end() + 1));
}

// Entries per task of the steps after the scan, on several threads.
int64_t entries_per_task(const index_work& w, uint32_t count) {
  if (w.chunk_entries > 0) return w.chunk_entries;
  return std::max<int64_t>(4096, int64_t{count} / (4 * std::max(w.threads, 1)) + 1);
}

// Calls f(first, end) over [0, count) in pieces, on w.threads threads.
template <class F>
void for_entries(const index_work& w, uint32_t count, F&& f) {
  const int64_t per = entries_per_task(w, count);
  const size_t tasks = static_cast<size_t>((int64_t{count} + per - 1) / per);
  if (w.threads <= 1 || tasks <= 1) {
    f(uint32_t{0}, count);
    return;
  }
  run_tasks(w.threads, tasks, [&](size_t i) {
    const int64_t first = static_cast<int64_t>(i) * per;
    f(static_cast<uint32_t>(first), static_cast<uint32_t>(std::min<int64_t>(count, first + per)));
  });
}

// Fixes the extent of every stream from its /Length, or, when the length
// cannot be used (missing, negative, naming nothing usable yet, or not
// followed by "endstream"), from the "endstream" keyword: a stream is never
// dropped for its length. Returns how many streams had an indirect length
// that no direct object held (it may be held in an object stream, which is
// read later).
//
// Each stream's extent depends on its own dictionary and on the objects its
// length names, which are not streams and so not changed here: the streams
// can be fixed in any order, on threads, once the lookup table is built.
int64_t fix_stream_extents(doc* d, index_work w) {
  const char* t = d->data;
  const int64_t n = d->size;
  objvec* v = &d->obj_index;
  obj_lookup_pos(v, 0);  // builds the table the threads then only read
  if (v->stale || (!v->by_num && !v->sorted_nums)) w.threads = 1;
  std::atomic<int64_t> unresolved{0};
  for_entries(w, v->count, [&](uint32_t first, uint32_t end) {
    kw_cursor endstream = kw_cursor_make(t, n, "endstream");
    kw_cursor endobj_after = kw_cursor_make(t, n, "endobj");
    int64_t missing = 0;
    for (uint32_t i = first; i < end; i++) {
      obj_entry* e = &v->items[i];
      if (!e->is_stream()) continue;
      int64_t direct, ref;
      parse_length(t, n, e->dict_pos(), e->dict_end(), &direct, &ref);
      int64_t len = direct;
      if (ref >= 0) {
        len = indirect_length(*d, ref);
        if (len < 0) missing++;
      }
      int64_t data_end = end_by_length(t, n, e->data_pos(), len);
      if (data_end < 0) data_end = end_by_keyword(t, n, e->data_pos(), &endstream);
      set_data_end(e, data_end, &endobj_after);
    }
    unresolved.fetch_add(missing, std::memory_order_relaxed);
  });
  return unresolved.load();
}

// The integer an object-stream member holds (a length), or -1.
int64_t member_integer(const obj_entry* m) {
  if (!m || !m->in_objstm() || !m->text()) return -1;
  int64_t q = 0;
  return parse_int_at(m->text(), m->text_len(), &q);
}

// Streams whose /Length names an object that an object stream holds: once
// the members are known, the length is used where "endstream" follows it.
void fix_lengths_from_members(doc* d) {
  const char* t = d->data;
  const int64_t n = d->size;
  kw_cursor endobj_after = kw_cursor_make(t, n, "endobj");
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    obj_entry* e = &d->obj_index.items[i];
    if (!e->is_stream() || e->in_objstm()) continue;
    int64_t direct, ref;
    parse_length(t, n, e->dict_pos(), e->dict_end(), &direct, &ref);
    if (ref < 0) continue;
    int64_t len = member_integer(obj_lookup(&d->obj_index, ref));
    int64_t end = end_by_length(t, n, e->data_pos(), len);
    if (end >= 0 && end != e->data_end()) set_data_end(e, end, &endobj_after);
  }
}

// ---------------------------------------------------------------------------
// 3. Drop objects found inside stream data
// ---------------------------------------------------------------------------

struct sx_rng {
  int64_t start;
  int64_t end;
};

void drop_at(objvec* v, uint32_t i) {
  v->items[i] = v->items[v->count - 1];
  v->count--;
}

// The stretch of the file a stream hides: its dictionary (a header there
// is none) and its data.
bool hiding_range(const obj_entry& e, sx_rng* r) {
  if (!e.is_stream() || e.dict_pos() < 0) return false;
  *r = sx_rng{e.dict_pos(), std::max(e.dict_end(), e.data_end())};
  return r->start < r->end;
}

void drop_hidden_objects(doc* d, const index_work& w) {
  objvec* v = &d->obj_index;
  uint32_t nr = 0;
  sx_rng one;
  for (uint32_t i = 0; i < v->count; i++) nr += hiding_range(v->items[i], &one);
  sx_rng* rng = nullptr;
  int64_t* run_max = nullptr;
  if (nr > 0) {
    rng = static_cast<sx_rng*>(std::malloc(size_t{nr} * sizeof(sx_rng)));
    run_max = static_cast<int64_t*>(std::malloc(size_t{nr} * sizeof(int64_t)));
    // The streams' headers, with their places in the index.
    struct stream_at {
      int64_t hdr;
      uint32_t i;
    };
    auto* order = static_cast<stream_at*>(std::malloc(size_t{nr} * sizeof(stream_at)));
    if (rng && run_max && order) {
      // By header: a stream whose header another stream hides is no stream,
      // and hides nothing itself (one spelled in a content stream, or a
      // stream of a file embedded in one, whose data would otherwise run past
      // its container to the next "endstream"). The scan lists streams in
      // file order, so they usually come sorted.
      uint32_t k = 0;
      for (uint32_t i = 0; i < v->count; i++)
        if (hiding_range(v->items[i], &one)) order[k++] = stream_at{v->items[i].hdr_pos(), i};
      auto by_header = [](const stream_at& a, const stream_at& b) { return a.hdr < b.hdr; };
      if (!std::is_sorted(order, order + nr, by_header)) std::sort(order, order + nr, by_header);
      uint32_t kept = 0;
      int64_t hidden_to = -1;
      for (uint32_t j = 0; j < nr; j++) {
        if (order[j].hdr < hidden_to) continue;
        hiding_range(v->items[order[j].i], &rng[kept]);
        hidden_to = std::max(hidden_to, rng[kept++].end);
      }
      nr = kept;
      // The ranges kept follow one another in file order: each starts after
      // its header, past every range before it.
      int64_t m = rng[0].end;
      for (uint32_t i = 0; i < nr; i++) run_max[i] = m = std::max(m, rng[i].end);
    } else {
      std::free(rng);
      std::free(run_max);
      rng = nullptr;
      run_max = nullptr;
    }
    std::free(order);
  }

  // Without the tables (no memory), every other stream still in the index is
  // asked directly.
  auto inside_direct = [v](uint32_t self, int64_t h) {
    for (uint32_t j = 0; j < v->count; j++) {
      const obj_entry& s = v->items[j];
      if (j != self && s.is_stream() && s.data_pos() >= 0 && h >= s.data_pos() && h < s.data_end())
        return true;
    }
    return false;
  };
  auto inside_table = [rng, run_max, nr](int64_t h) {
    // The last range whose start is <= h; h is inside when it lies below the
    // largest end of the ranges up to there.
    uint32_t lo = 0, hi = nr;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (rng[mid].start <= h)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo > 0 && h < run_max[lo - 1];
  };

  // With the tables, whether an entry goes depends on the entry alone, so
  // that is decided first for all of them (on threads), then the same
  // removals are made as when deciding one slot at a time.
  uint8_t* gone =
      rng || nr == 0 ? static_cast<uint8_t*>(std::malloc(size_t{v->count} + 1)) : nullptr;
  if (gone) {
    for_entries(w, v->count, [&](uint32_t first, uint32_t end) {
      for (uint32_t i = first; i < end; i++) {
        const obj_entry& e = v->items[i];
        gone[i] = (e.is_stream() && e.endobj_pos() == -1) || (nr > 0 && inside_table(e.hdr_pos()));
      }
    });
  }
  uint32_t i = 0;
  while (i < v->count) {
    const obj_entry& e = v->items[i];
    bool drop;
    if (gone) {
      drop = gone[i] != 0;
    } else {
      drop = e.is_stream() && e.endobj_pos() == -1;
      if (!drop && nr > 0) drop = rng ? inside_table(e.hdr_pos()) : inside_direct(i, e.hdr_pos());
    }
    if (drop) {
      if (gone) gone[i] = gone[v->count - 1];
      drop_at(v, i);  // the moved last entry is examined next, in this slot
    } else {
      i++;
    }
  }
  std::free(gone);
  std::free(rng);
  std::free(run_max);
  objvec_touch(v);
}

// ---------------------------------------------------------------------------
// 4. Expand object streams
// ---------------------------------------------------------------------------

bool is_objstm(const doc* d, const obj_entry* e) {
  if (e->in_objstm() || !e->is_stream() || e->dict_pos() < 0) return false;
  const int64_t end = e->dict_end() > 0 ? e->dict_end() : d->size;
  // The name can only be found where its bytes are spelled, which in most
  // streams they are not: one search for them settles those.
  if (end <= e->dict_pos() ||
      !memmem(d->data + e->dict_pos(), static_cast<size_t>(end - e->dict_pos()), "/ObjStm", 7))
    return false;
  return find_name(d->data, end, e->dict_pos(), end, "ObjStm") >= 0;
}

// The decoded text of an object stream, within what is left of the run's
// memory budget: false when the stream is skipped (too large to be real,
// nothing decodes, a filter this library does not decode) or when it would
// pass the budget (which is recorded, so that the load fails with it). A
// stream whose data ends early gives what decoded before. The decoded text
// is taken from the budget while it is held (*held: the bytes taken, which
// the caller gives back).
bool decode_objstm(doc* d, const obj_entry* e, stream_content* sc, uint64_t* held) {
  *held = 0;
  const int64_t raw = e->data_end() - e->data_pos();
  if (raw > kMaxObjStmRaw || raw < 0) return false;
  mem_budget* b = &d->budget;
  uint64_t room = b->limit ? budget_room(b) : kMaxObjStmText;
  decoded_stream(*d, e, room < kMaxObjStmText ? room : kMaxObjStmText, sc);
  if (sc->status == content_status::over_budget) {
    if (room < kMaxObjStmText)
      budget_exceeded(b, "object stream %ld decodes to more than %llu bytes",
                      static_cast<long>(e->num()), static_cast<unsigned long long>(room));
    return false;
  }
  if (sc->status != content_status::ok && sc->status != content_status::partial) return false;
  const uint64_t owned = sc->decoded.size();
  if (owned && !budget_take(b, owned)) {
    budget_exceeded(b, "object stream %ld decodes to more than %llu bytes",
                    static_cast<long>(e->num()), static_cast<unsigned long long>(budget_room(b)));
    return false;
  }
  *held = owned;
  return true;
}

// The value of the first /key in the span whose integer, read right after
// the name, passes `ok`; -1 when none does.
template <class Ok>
int64_t first_int_key(const doc* d, const obj_entry* e, const char* key, Ok ok) {
  int64_t end = e->dict_end() > 0 ? e->dict_end() : d->size;
  int64_t k = static_cast<int64_t>(std::strlen(key));
  for (int64_t p = find_name(d->data, end, e->dict_pos(), end, key); p >= 0;
       p = find_name(d->data, end, p + 1, end, key)) {
    int64_t q = p + 1 + k;
    int64_t v = parse_int_at(d->data, end, &q);
    if (ok(v)) return v;
  }
  return -1;
}

// Splits one object stream into member entries appended to the index.
// The members just appended, entries [from, count) of the index, get their
// texts copied out of the decoded stream into one block of their own: the
// document then holds only the members, not every byte every object stream
// decodes to. The copies and the members' index entries count against the
// budget for as long as the document lives.
bool copy_out_members(doc* d, uint32_t from) {
  objvec* v = &d->obj_index;
  uint64_t total = 0;
  for (uint32_t i = from; i < v->count; i++) total += static_cast<uint64_t>(v->items[i].text_len());
  if (total == 0) return true;
  const uint64_t entries = uint64_t{v->count - from} * sizeof(obj_entry);
  if (!budget_take(&d->budget, total + entries)) {
    budget_exceeded(&d->budget, "object stream members of more than %llu bytes",
                    static_cast<unsigned long long>(total));
    v->count = from;
    return false;
  }
  char* own = arena_alloc(&d->arena, static_cast<size_t>(total));
  if (!own) {
    budget_give(&d->budget, total + entries);
    v->count = from;  // no memory for them: the stream contributes no members
    return false;
  }
  uint64_t at_byte = 0;
  for (uint32_t i = from; i < v->count; i++) {
    obj_entry& m = v->items[i];
    std::memcpy(own + at_byte, m.text(), static_cast<size_t>(m.text_len()));
    m.set_member(own + at_byte, m.text_len());
    at_byte += static_cast<uint64_t>(m.text_len());
  }
  return true;
}

void expand_objstm(doc* d, obj_entry e, stream_content* sc) {
  uint64_t held = 0;
  if (!decode_objstm(d, &e, sc, &held)) return;
  // The decoded text goes back to the budget once its members are copied
  // out; a large one is released then, so that what the budget no longer
  // counts is not held either (a small one serves the next stream).
  struct release {
    doc* d;
    stream_content* sc;
    uint64_t held;
    ~release() {
      budget_give(&d->budget, held);
      if (sc->decoded.capacity() > kKeptDecodeBuffer) std::string().swap(sc->decoded);
    }
  } released{d, sc, held};
  const char* text = sc->data;
  const int64_t D = sc->len;
  const uint32_t first_member = d->obj_index.count;
  int64_t N = first_int_key(d, &e, "N", [](int64_t v) { return v > 0; });
  int64_t first = first_int_key(d, &e, "First", [](int64_t v) { return v >= 0; });
  if (first < 0 || N < 1 || N > kMaxMembers || first > D) return;

  auto* nums = static_cast<int64_t*>(std::malloc(static_cast<size_t>(N) * sizeof(int64_t)));
  auto* offs = static_cast<int64_t*>(std::malloc(static_cast<size_t>(N) * sizeof(int64_t)));
  bool ok = nums && offs;
  int64_t pos = 0;
  for (int64_t m = 0; ok && m < N; m++) {
    nums[m] = read_int_adv(text, D, &pos);
    offs[m] = read_int_adv(text, D, &pos);
    if (nums[m] < 0 || offs[m] < 0) ok = false;
  }
  if (ok) {
    for (int64_t m = 0; m < N; m++) {
      if (nums[m] <= 0) continue;
      // A member starts at First + its offset. Offsets are not checked
      // against the decoded text by the pair list itself, so a member that
      // starts outside the text is skipped and one that runs past its end
      // is cut there: member text never points outside its block.
      if (offs[m] >= D - first) continue;
      int64_t start = first + offs[m];
      int64_t len = m + 1 < N ? offs[m + 1] - offs[m] : D - start;
      if (len < 1 || len > kMaxMemberLen) continue;
      if (len > D - start) len = D - start;
      if (m + 1 == N) {
        // The last member runs to the end of the data, which a damaged
        // "endstream" puts far beyond the stream (over the objects after
        // it): it ends with its value when anything but spaces follows.
        const int64_t v = skip_ws(text, start, start + len);
        const int64_t ve = skip_pdf_value(text, start + len, v);
        if (ve > v && skip_ws(text, ve, start + len) < start + len) len = ve - start;
      }
      obj_entry me{};
      me.set_num(nums[m]);
      me.set_member(text + start, static_cast<int32_t>(len));
      objvec_push(&d->obj_index, &me);
    }
  }
  std::free(nums);
  std::free(offs);
  copy_out_members(d, first_member);
}

// Entry kinds for the expansion and the de-duplication.
enum : uint8_t { kDirect = 0, kMember = 1, kObjStm = 2 };

// The kinds of the first `known` entries of the index, found once (on
// threads) for both steps: expanding object streams only appends members,
// so these entries stay what they were. Null kinds (no memory) are asked
// entry by entry.
struct entry_kinds {
  uint8_t* kind = nullptr;
  uint32_t known = 0;
  ~entry_kinds() { std::free(kind); }
};

uint8_t kind_of(const doc* d, const obj_entry* e) {
  return e->in_objstm() ? kMember : is_objstm(d, e) ? kObjStm : kDirect;
}

void find_kinds(const doc* d, const index_work& w, entry_kinds* k) {
  const objvec* v = &d->obj_index;
  k->kind = static_cast<uint8_t*>(std::malloc(size_t{v->count} + 1));
  if (!k->kind) return;
  k->known = v->count;
  for_entries(w, v->count, [&](uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; i++) k->kind[i] = kind_of(d, &v->items[i]);
  });
}

uint8_t kind_at(const doc* d, const entry_kinds& k, uint32_t i) {
  return i < k.known ? k.kind[i] : kind_of(d, &d->obj_index.items[i]);
}

void expand_object_streams(doc* d, const entry_kinds& kinds) {
  // Members are appended while the loop runs; they are visited and passed
  // over. The entry is copied because appending can move the array.
  stream_content sc;  // one decoding buffer for all of them
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    if (kind_at(d, kinds, i) != kObjStm) continue;
    obj_entry e = d->obj_index.items[i];
    expand_objstm(d, e, &sc);
  }
}

// ---------------------------------------------------------------------------
// 5. Keep one definition per object number
// ---------------------------------------------------------------------------

// Decides, per entry, whether it survives: a direct definition always wins
// over an object-stream member, the last direct definition in index order
// wins over earlier ones, the last member over earlier members, and object
// streams themselves do not stay in the index.
//
// Dense numbering (the usual case) uses two tables indexed by number; sparse
// numbering sorts (number, position) pairs instead, so that a small file
// with one huge object number does not cost tables of millions of slots.
// Both give the same answer. Returns false when memory runs out.
bool choose_survivors(const objvec* v, const uint8_t* kind, int64_t max, uint8_t* keep) {
  const uint32_t n = v->count;
  if (max + 1 <= int64_t{n} * 2 + 4096) {
    auto* direct = static_cast<int32_t*>(std::malloc(static_cast<size_t>(max + 1) * 4));
    auto* member = static_cast<int32_t*>(std::malloc(static_cast<size_t>(max + 1) * 4));
    if (!direct || !member) {
      std::free(direct);
      std::free(member);
      return false;
    }
    std::fill(direct, direct + max + 1, -1);
    std::fill(member, member + max + 1, -1);
    for (uint32_t i = 0; i < n; i++) {
      int64_t num = v->items[i].num();
      if (num < 0 || num > max) continue;
      if (kind[i] == kMember)
        member[num] = static_cast<int32_t>(i);
      else if (kind[i] == kDirect)
        direct[num] = static_cast<int32_t>(i);
    }
    for (uint32_t i = 0; i < n; i++) {
      int64_t num = v->items[i].num();
      keep[i] = 0;
      if (num < 0 || num > max) continue;
      if (kind[i] == kMember)
        keep[i] = direct[num] == -1 && member[num] == static_cast<int32_t>(i);
      else if (kind[i] == kDirect)
        keep[i] = direct[num] == static_cast<int32_t>(i);
    }
    std::free(direct);
    std::free(member);
    return true;
  }

  struct pair {
    int64_t num;
    uint32_t pos;
  };
  auto* pairs = static_cast<pair*>(std::malloc(size_t{n} * sizeof(pair) + 1));
  if (!pairs) return false;
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; i++) {
    keep[i] = 0;
    int64_t num = v->items[i].num();
    if (num >= 0 && num <= max && kind[i] != kObjStm) pairs[m++] = pair{num, i};
  }
  std::sort(pairs, pairs + m, [](const pair& a, const pair& b) {
    return a.num != b.num ? a.num < b.num : a.pos < b.pos;
  });
  for (uint32_t g = 0; g < m;) {
    uint32_t h = g;
    int64_t last_direct = -1, last_member = -1;
    for (; h < m && pairs[h].num == pairs[g].num; h++) {
      if (kind[pairs[h].pos] == kMember)
        last_member = pairs[h].pos;
      else
        last_direct = pairs[h].pos;
    }
    if (last_direct >= 0)
      keep[last_direct] = 1;
    else if (last_member >= 0)
      keep[last_member] = 1;
    g = h;
  }
  std::free(pairs);
  return true;
}

// The objects numbered above kMaxObjNum (and below kNumCeiling, the numbers
// too large to read), one per number chosen as for the index, kept aside in
// d->far_objs sorted by number: a page's content held in one is not to be
// lost for its number. Costs nothing when there are none, the usual case.
void keep_far_objects(doc* d, const uint8_t* kind) {
  objvec_free(&d->far_objs);
  const objvec* v = &d->obj_index;
  const uint32_t n = v->count;
  bool any = false;
  for (uint32_t i = 0; i < n && !any; i++) any = v->items[i].num() > kMaxObjNum;
  if (!any) return;
  auto* keep = static_cast<uint8_t*>(std::malloc(size_t{n} + 1));
  if (keep && choose_survivors(v, kind, kNumCeiling - 1, keep)) {
    for (uint32_t i = 0; i < n; i++)
      if (keep[i] && v->items[i].num() > kMaxObjNum) objvec_push(&d->far_objs, &v->items[i]);
    objvec* f = &d->far_objs;
    std::sort(f->items, f->items + f->count,
              [](const obj_entry& a, const obj_entry& b) { return a.num() < b.num(); });
  }
  std::free(keep);
}

void keep_one_definition(doc* d, const entry_kinds& kinds) {
  objvec* v = &d->obj_index;
  const uint32_t n = v->count;
  int64_t max = 0;
  for (uint32_t i = 0; i < n; i++)
    if (v->items[i].num() <= kMaxObjNum) max = std::max(max, v->items[i].num());

  auto* kind = static_cast<uint8_t*>(std::malloc(size_t{n} + 1));
  auto* keep = static_cast<uint8_t*>(std::malloc(size_t{n} + 1));
  bool chosen = false;
  if (kind && keep) {
    for (uint32_t i = 0; i < n; i++) kind[i] = kind_at(d, kinds, i);
    chosen = choose_survivors(v, kind, max, keep);
    keep_far_objects(d, kind);
  }

  // Survivors keep their order; the index is compacted in place.
  uint32_t w = 0;
  d->max_obj = 0;
  for (uint32_t i = 0; i < n; i++) {
    const obj_entry& e = v->items[i];
    if (e.num() > kMaxObjNum) continue;
    bool survives;
    if (chosen) {
      survives = keep[i] != 0;
    } else if (e.in_objstm()) {
      // Without memory for the tables: a member survives only when no
      // non-member entry has its number; every direct entry that is not an
      // object stream survives.
      survives = true;
      for (uint32_t j = 0; j < n && survives; j++)
        if (!v->items[j].in_objstm() && v->items[j].num() == e.num()) survives = false;
    } else {
      survives = !is_objstm(d, &e);
    }
    if (!survives) continue;
    d->max_obj = std::max(d->max_obj, e.num());
    if (w != i) v->items[w] = e;  // w < i: the slot written is one already read
    w++;
  }
  v->count = w;
  std::free(kind);
  std::free(keep);
  objvec_touch(v);
}

// Notes the first entry that could not record its positions (an object of
// more than 4 GiB), before the steps that drop entries can hide it: every
// later step may have read its positions, which are not the real ones.
void note_unfit(objvec* v) {
  for (uint32_t i = 0; i < v->count && v->unfit_num == 0; i++)
    if (v->items[i].unfit()) v->unfit_num = v->items[i].num();
}

// The index is complete: its storage is cut to what it holds.
void fit_index(objvec* v) {
  if (v->count == 0 || v->count == v->capacity) return;
  void* g = std::realloc(v->items, size_t{v->count} * sizeof(obj_entry));
  if (!g) return;
  v->items = static_cast<obj_entry*>(g);
  v->capacity = v->count;
}

}  // namespace

int64_t index_file_objects(doc* d, const index_work& w) {
  scan_all_headers(d, w);
  bound_open_objects(d);
  int64_t unresolved = fix_stream_extents(d, w);
  note_unfit(&d->obj_index);
  drop_hidden_objects(d, w);
  return unresolved;
}

int build_object_index(doc* d, const char* name, const index_work& w) {
  int64_t unresolved = index_file_objects(d, w);
  {
    entry_kinds kinds;
    find_kinds(d, w, &kinds);
    expand_object_streams(d, kinds);
    keep_one_definition(d, kinds);
  }
  if (unresolved > 0) fix_lengths_from_members(d);
  note_unfit(&d->obj_index);
  fit_index(&d->obj_index);

  if (d->obj_index.unfit_num != 0) {
    set_error("object %ld is larger than 4 GiB, which is not supported: %s",
              static_cast<long>(d->obj_index.unfit_num), name ? name : "");
    return -1;
  }

  int64_t limit = std::min<int64_t>(d->size, kMaxObjNum + 1);
  if (d->max_obj > limit) {
    set_error("object number %ld out of range for a %ld-byte file", static_cast<long>(d->max_obj),
              static_cast<long>(d->size));
    return -1;
  }
  if (d->obj_index.count == 0) {
    set_error("no PDF objects found \xE2\x80\x94 not a PDF: %s", name ? name : "");
    return -1;
  }
  if (d->budget.what[0]) {
    set_error("input needs more memory than allowed: %s", d->budget.what);
    return -1;
  }
  return 0;
}

}  // namespace quorvel
