// Reading a finished output back in pieces (see verify_read.h).
#include "emit/verify_read.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "doc/kw_cursor.h"
#include "doc/load.h"
#include "doc/stream_content.h"
#include "doc/values.h"
#include "emit/verify.h"
#include "syntax/dict.h"
#include "syntax/ref.h"
#include "syntax/stream.h"

namespace quorvel {
namespace readback {

namespace {

// The most members an object stream may list.
constexpr int64_t kMaxMembers = 100000;

// The text of an object in which its references stand: a member's text, a
// stream's dictionary, or whatever a file object holds up to "endobj".
bool reference_text(const doc& d, const obj_entry* e, const char** t, int64_t* from, int64_t* to) {
  if (e->in_objstm()) {
    *t = e->text();
    *from = 0;
    *to = e->text_len();
    return e->text() != nullptr;
  }
  *t = d.data;
  if (e->dict_pos() >= 0) {
    *from = e->dict_pos();
    *to = e->is_stream() && e->dict_end() > 0 ? e->dict_end()
          : e->endobj_pos() > 0               ? e->endobj_pos()
                                              : d.size;
    return true;
  }
  dict_span w;
  if (!value_window(d.data, d.size, e, &w)) return false;
  *from = w.start;
  *to = w.end;
  return true;
}

// The entry e of a piece starting at `base`, with positions in the whole file.
obj_entry moved_by(const obj_entry& e, int64_t base) {
  auto at_pos = [base](int64_t p) { return p < 0 ? int64_t{-1} : p + base; };
  obj_entry m{};
  m.set_num(e.num());
  m.set_gen(e.gen());
  m.set_header(e.hdr_pos() + base);
  m.set_stream(e.is_stream());
  m.set_dict_pos(at_pos(e.dict_pos()));
  m.set_dict_end(at_pos(e.dict_end()));
  m.set_data_pos(at_pos(e.data_pos()));
  m.set_data_end(at_pos(e.data_end()));
  if (e.endobj_pos() >= 0 && e.end_pos() == e.endobj_pos())
    m.set_end_at_header(at_pos(e.endobj_pos()));
  else
    m.set_endobj(at_pos(e.endobj_pos()));
  return m;
}

bool is_object_stream(const doc& d, const obj_entry& e) {
  dict_span s;
  bool present = false;
  return e.is_stream() && entry_span(d.data, d.size, &e, &s) &&
         name_entry_is(s, "Type", "ObjStm", &present);
}

// Opens the object stream e of the piece's document: its members become
// entries of the piece, their texts copied out.
void open_object_stream(const doc& d, const obj_entry& e, uint64_t limit, piece* out) {
  const int64_t where = e.num();
  stream_content sc;
  decoded_stream(d, &e, limit, &sc);
  dict_span s;
  entry_span(d.data, d.size, &e, &s);
  const int64_t n = int_entry(d, s, "N");
  const int64_t first = int_entry(d, s, "First");
  if (sc.status == content_status::over_budget) {
    out->problem.note(where, "object stream %lld decodes to more than the run may hold",
                      static_cast<long long>(e.num()));
    return;
  }
  // (Each member takes two numbers and their blanks in the header; the
  // loader reads no stream of more members than kMaxMembers either.)
  if (sc.status != content_status::ok || n < 1 || first < 0 || first > sc.len ||
      n > first / 2 + 1 || n > kMaxMembers) {
    out->problem.note(where, "object stream %lld cannot be read", static_cast<long long>(e.num()));
    return;
  }
  std::vector<int64_t> nums(static_cast<size_t>(n)), offs(static_cast<size_t>(n));
  int64_t pos = 0;
  for (int64_t m = 0; m < n; m++) {
    nums[m] = parse_int_at(sc.data, first, &pos);
    offs[m] = parse_int_at(sc.data, first, &pos);
    if (nums[m] < 1 || offs[m] < 0 || offs[m] > sc.len - first ||
        (m > 0 && offs[m] < offs[m - 1])) {
      out->problem.note(where, "object stream %lld lists its members wrongly",
                        static_cast<long long>(e.num()));
      return;
    }
  }
  const int64_t text_len = sc.len - first;
  char* own = arena_alloc(&out->texts, static_cast<size_t>(text_len));
  if (!own) {
    out->problem.note(where, "out of memory");
    return;
  }
  std::memcpy(own, sc.data + first, static_cast<size_t>(text_len));
  for (int64_t m = 0; m < n; m++) {
    const int64_t len = (m + 1 < n ? offs[m + 1] : text_len) - offs[m];
    obj_entry me{};
    me.set_num(nums[m]);
    me.set_member(own + offs[m], static_cast<int32_t>(std::min<int64_t>(len, INT32_MAX)));
    out->entries.push_back(me);
  }
  out->streams.push_back(stream_members{e.num(), std::move(nums)});
}

// Indexes the bytes [from, to) of the output as a file of their own.
void read_piece(const char* base, int64_t from, int64_t to, bool mapped, uint64_t limit,
                piece* out) {
  doc pd{};
  pd.data = const_cast<char*>(base + from);
  pd.size = to - from;
  pd.trailer_root = pd.trailer_info = pd.root_obj = pd.info_obj = -1;
  index_work w;
  w.threads = 1;
  index_file_objects(&pd, w);
  out->entries.reserve(pd.obj_index.count);
  out->ranges.reserve(pd.obj_index.count);
  // References are collected from the texts while they are at hand, one
  // range per entry, in the order of the entries.
  auto collect = [out](const doc& d, const obj_entry& e) {
    const char* t;
    int64_t a, b;
    ref_range r;
    r.first = out->refs.size();
    r.count = 0;
    if (reference_text(d, &e, &t, &a, &b))
      for_each_reference(
          t, a, b, [&](int64_t num, int64_t gen) { out->refs.push_back(reference_to(num, gen)); });
    r.count = out->refs.size() - r.first;
    out->ranges.push_back(r);
  };
  for (uint32_t i = 0; i < pd.obj_index.count; i++) {
    const obj_entry& e = pd.obj_index.items[i];
    out->entries.push_back(moved_by(e, from));
    collect(pd, e);
    if (!is_object_stream(pd, e)) continue;
    const size_t members = out->entries.size();
    open_object_stream(pd, e, limit, out);
    for (size_t m = members; m < out->entries.size(); m++) collect(pd, out->entries[m]);
  }
  out->refs.shrink_to_fit();
  objvec_free(&pd.obj_index);
  if (mapped) let_go(base, from, to);
}

}  // namespace

// End of the literal string opening at p; `to` when it does not close.
int64_t literal_end(const char* t, int64_t to, int64_t p) {
  const int64_t e = skip_literal_string(t, to, p);
  return e < 0 ? to : e;
}

// The number the digits t[from, to) spell, or -1 when they are more than 18
// (no object number or offset is that long).
int64_t digits_value(const char* t, int64_t from, int64_t to) {
  if (to - from > 18) return -1;
  int64_t v = 0;
  for (int64_t i = from; i < to; i++) v = v * 10 + (t[i] - '0');
  return v;
}

// The end of the run of regular bytes (a token) starting at p.
int64_t token_end(const char* t, int64_t to, int64_t p) {
  while (p < to && is_regular_byte(at(t, p))) p++;
  return p;
}

// Reads «N ws G ws» backwards from the "R" at r: *num and *gen, or false.
// N must not be glued to a regular byte before it (a number, a word) nor to
// a '/' (it is then a name: «/2 9 R» is no reference).
bool reference_before(const char* t, int64_t from, int64_t r, int64_t* num, int64_t* gen) {
  int64_t q = r - 1;
  if (q < from || !is_pdf_ws(at(t, q))) return false;
  while (q >= from && is_pdf_ws(at(t, q))) q--;
  const int64_t gen_end = q + 1;
  while (q >= from && is_digit(at(t, q))) q--;
  const int64_t gen_start = q + 1;
  if (gen_start == gen_end || q < from || !is_pdf_ws(at(t, q))) return false;
  while (q >= from && is_pdf_ws(at(t, q))) q--;
  const int64_t num_end = q + 1;
  while (q >= from && is_digit(at(t, q))) q--;
  const int64_t num_start = q + 1;
  if (num_start == num_end || (q >= from && (is_regular_byte(at(t, q)) || t[q] == '/')))
    return false;
  *num = digits_value(t, num_start, num_end);
  *gen = digits_value(t, gen_start, gen_end);
  return *num >= 0 && *gen >= 0;
}

// The integer value of top-level /key in the dictionary span, followed
// through a reference; -1 when there is none.
int64_t int_entry(const doc& d, const dict_span& s, const char* key) {
  value_span v;
  if (!entry_value(d, s, key, &v)) return -1;
  int64_t q = v.pos;
  if (q >= v.end || !is_digit(at(v.text, q))) return -1;
  return parse_int_at(v.text, v.end, &q);
}

// The reference «N G R» that is the value of top-level /key: *num and *gen,
// or false.
bool ref_entry(const dict_span& s, const char* key, int64_t* num, int64_t* gen) {
  int64_t k = top_level_key(s.text, s.end, s.start, key);
  if (k < 0) return false;
  int64_t q = k + 1 + static_cast<int64_t>(std::strlen(key));
  *num = parse_int_at(s.text, s.end, &q);
  *gen = parse_int_at(s.text, s.end, &q);
  q = skip_ws(s.text, q, s.end);
  return *num >= 0 && *gen >= 0 && q < s.end && s.text[q] == 'R';
}

// Whether the name value of top-level /key is `want`; *present tells whether
// the key is there.
bool name_entry_is(const dict_span& s, const char* key, const char* want, bool* present) {
  int64_t k = top_level_key(s.text, s.end, s.start, key);
  *present = k >= 0;
  if (k < 0) return false;
  int64_t q = skip_ws(s.text, k + 1 + static_cast<int64_t>(std::strlen(key)), s.end);
  if (q >= s.end || s.text[q] != '/') return false;
  const int64_t e = name_token_end(s.text, s.end, q);
  const size_t n = std::strlen(want);
  return static_cast<size_t>(e - q - 1) == n && std::memcmp(s.text + q + 1, want, n) == 0;
}

// Pages of the mapping that lie wholly inside [from, to) are let go (they
// are read again from the file should they be needed).
void let_go(const char* base, int64_t from, int64_t to) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t a = (reinterpret_cast<uintptr_t>(base + from) + page - 1) & ~(page - 1);
  const uintptr_t b = reinterpret_cast<uintptr_t>(base + to) & ~(page - 1);
  if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
}

int64_t last_startxref(const char* t, int64_t n) {
  for (int64_t p = n - 9; p >= 0 && p >= n - 4096; p--)
    if (t[p] == 's' && kw_at(t, p, n, "startxref")) return p;
  return -1;
}

bool xref_section(const char* t, int64_t n, int64_t* p, int64_t* first, int64_t* count) {
  *first = parse_int_at(t, n, p);
  *count = parse_int_at(t, n, p);
  while (*p < n && (t[*p] == ' ' || t[*p] == '\t')) ++*p;
  if (*p < n && t[*p] == '\r') ++*p;
  if (*p < n && t[*p] == '\n') ++*p;
  return *first >= 0 && *count >= 0 && *count <= (n - *p) / 20;
}

namespace {

// The value of the five digits at t, or -1 when one of them is no digit.
// (No branch per byte: a table has a row per object.)
int64_t five_digits(const char* t) {
  uint32_t v = 0, bad = 0;
  for (int i = 0; i < 5; i++) {
    const uint32_t d = static_cast<unsigned char>(t[i]) - uint32_t{'0'};
    bad |= d > 9;
    v = v * 10 + d;
  }
  return bad ? -1 : int64_t{v};
}

}  // namespace

bool xref_row(const char* row, int64_t* offset, int64_t* gen, bool* in_use) {
  const int64_t high = five_digits(row), low = five_digits(row + 5), g = five_digits(row + 11);
  if ((high | low | g) < 0 || row[10] != ' ' || row[16] != ' ' ||
      (row[17] != 'n' && row[17] != 'f') ||
      !((row[18] == ' ' && (row[19] == '\n' || row[19] == '\r')) ||
        (row[18] == '\r' && row[19] == '\n')))
    return false;
  *offset = high * 100000 + low;
  *gen = g;
  *in_use = row[17] == 'n';
  return true;
}

namespace {

// Big-endian field of w bytes at p.
uint64_t field_at(const unsigned char* p, int64_t w) {
  uint64_t v = 0;
  for (int64_t i = 0; i < w; i++) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool read_xref_stream(const doc& od, const obj_entry* e, const dict_span& dict, uint64_t limit,
                      xref_stream_rows* r, finding* f) {
  double w[3] = {0, 0, 0};
  const int nw = entry_numbers(od, dict, "W", w, 3);
  const int64_t size = int_entry(od, dict, "Size");
  r->ni = entry_numbers(od, dict, "Index", r->index, 64);
  if (r->ni < 0) {
    r->index[0] = 0;
    r->index[1] = static_cast<double>(size);
    r->ni = 2;
  }
  decoded_stream(od, e, limit, &r->sc);
  if (nw != 3 || size < 1 || r->ni % 2 != 0 || r->sc.status != content_status::ok || w[0] < 0 ||
      w[1] < 1 || w[2] < 0 || w[0] > 8 || w[1] > 8 || w[2] > 8) {
    f->note(0, "the cross-reference stream cannot be read");
    return false;
  }
  r->w0 = static_cast<int64_t>(w[0]);
  r->w1 = static_cast<int64_t>(w[1]);
  r->w2 = static_cast<int64_t>(w[2]);
  r->size = size;
  const int64_t row = r->w0 + r->w1 + r->w2;
  int64_t rows = 0, covered = 0;
  for (int i = 0; i < r->ni; i += 2) {
    rows += static_cast<int64_t>(r->index[i + 1]);
    covered = std::max(covered, static_cast<int64_t>(r->index[i] + r->index[i + 1]));
  }
  if (rows * row != r->sc.len) {
    f->note(0, "the cross-reference stream holds %lld bytes for %lld entries",
            static_cast<long long>(r->sc.len), static_cast<long long>(rows));
    return false;
  }
  if (covered != size) {
    f->note(0, "the cross-reference stream's /Size is %lld, it covers %lld numbers",
            static_cast<long long>(size), static_cast<long long>(covered));
    return false;
  }
  return true;
}

void xref_stream_row(const xref_stream_rows& r, const unsigned char* row, uint64_t* type,
                     int64_t* b, int64_t* c) {
  *type = r.w0 ? field_at(row, r.w0) : 1;
  *b = static_cast<int64_t>(field_at(row + r.w0, r.w1));
  *c = static_cast<int64_t>(field_at(row + r.w0 + r.w1, r.w2));
}

bool index_ready(output_view* v, crew& threads, finding* f);

// Joins the pieces into one index over the whole output, in file order.
// False (with the problem noted) when an object is written twice or none
// was found.
bool join(std::vector<piece>& pieces, crew& threads, output_view* v, finding* f) {
  size_t total = 0, streams = 0;
  for (const piece& p : pieces) {
    total += p.entries.size();
    streams += p.streams.size();
  }
  if (total == 0) {
    f->note(0, "no object can be read");
    return false;
  }
  objvec& ix = v->od.obj_index;
  ix.items = static_cast<obj_entry*>(std::malloc(total * sizeof(obj_entry)));
  if (!ix.items) {
    f->note(0, "out of memory");
    return false;
  }
  ix.capacity = static_cast<uint32_t>(total);
  ix.count = static_cast<uint32_t>(total);
  v->ranges.resize(total);
  v->streams.reserve(streams);
  std::vector<size_t> at(pieces.size() + 1, 0);
  for (size_t i = 0; i < pieces.size(); i++) at[i + 1] = at[i] + pieces[i].entries.size();
  threads.run(pieces.size(), [&](size_t i) {
    piece& p = pieces[i];
    std::copy(p.entries.begin(), p.entries.end(), ix.items + at[i]);
    // The references stay with their piece, which outlives the view.
    for (size_t k = 0; k < p.ranges.size(); k++) {
      ref_range r = p.ranges[k];
      r.at = p.refs.data() + r.first;
      v->ranges[at[i] + k] = r;
    }
    std::vector<obj_entry>().swap(p.entries);
    std::vector<ref_range>().swap(p.ranges);
  });
  for (piece& p : pieces)
    for (stream_members& s : p.streams) v->streams.push_back(std::move(s));
  return index_ready(v, threads, f);
}

// The index of *v is complete: readies it for lookups on threads. False
// (with the problem noted) when a number is written twice.
bool index_ready(output_view* v, crew& threads, finding* f) {
  objvec& ix = v->od.obj_index;
  // The writer numbers its objects at most one past the largest number the
  // input names (which a reference can give as at most kRefNumberTooLarge)
  // plus one per object it writes, and an object takes more than 8 bytes.
  // A header numbered beyond that is none of the writer's: text inside a
  // string that a scan reads as a header, copied from the input as it
  // stands. Readers never take it for an object (the loader keeps such
  // numbers aside, as beyond what a PDF may use), so neither does the
  // check, whose tables hold a byte per number and must not be sized by it.
  const int64_t most = kRefNumberTooLarge + 1 + v->od.size / 8;
  const bool with_ranges = v->ranges.size() == ix.count;  // kept in step with the entries
  uint32_t kept = 0;
  for (uint32_t i = 0; i < ix.count; i++) {
    const int64_t num = ix.items[i].num();
    if (num > most) continue;
    if (with_ranges) v->ranges[kept] = v->ranges[i];
    ix.items[kept++] = ix.items[i];
    v->od.max_obj = std::max(v->od.max_obj, num);
  }
  ix.count = kept;
  if (with_ranges) v->ranges.resize(kept);
  const size_t total = kept;
  objvec_touch(&ix);
  obj_lookup_pos(&ix, 0);  // the table the threads then only read
  // A number written twice: the first entry of a number is the one the
  // lookup finds.
  constexpr size_t kRun = 16384;
  std::vector<finding> found((total + kRun - 1) / kRun);
  in_pieces(threads, total, kRun, [&](size_t from, size_t end) {
    for (size_t i = from; i < end; i++)
      if (obj_lookup_pos(&ix, ix.items[i].num()) != static_cast<int64_t>(i))
        found[from / kRun].note(ix.items[i].num(), "object %lld is written twice",
                                static_cast<long long>(ix.items[i].num()));
  });
  for (const finding& g : found) f->take(g);
  if (f->found()) return false;
  std::sort(v->streams.begin(), v->streams.end(),
            [](const stream_members& a, const stream_members& b) { return a.stream < b.stream; });
  return true;
}

bool read_output(const char* base, int64_t len, bool mapped, const std::vector<int64_t>& cuts,
                 crew& threads, uint64_t limit, std::vector<piece>* pieces, output_view* v,
                 finding* f) {
  std::vector<piece>(cuts.size()).swap(*pieces);
  threads.run(cuts.size(), [&](size_t i) {
    const int64_t end = i + 1 < cuts.size() ? cuts[i + 1] : len;
    read_piece(base, cuts[i], end, mapped, limit, &(*pieces)[i]);
  });
  for (const piece& p : *pieces)
    if (p.problem.found()) {
      f->take(p.problem);
      return false;
    }
  v->od.data = const_cast<char*>(base);
  v->od.size = len;
  return join(*pieces, threads, v, f);
}

// ---------------------------------------------------------------------------
// Reading the output from its own cross-reference data (read_by_table()).
//
// Each object is read where the table puts it, bounded by where the next one
// starts, with the steps of index_file_objects() in their order: the header
// read back from its keyword "obj", the dictionary's close, the keyword
// "stream" and where the data starts, the data's end by /Length (when
// "endstream" follows it) or else by the next "endstream", and the first
// "endobj" after the body or the data. A search that stays inside the
// object's bounds finds what the scan's search over the whole file finds;
// one that would leave them is no proof, and the file is then read the slow
// way. That every object ends before the next begins, and that the keyword
// search for "obj" over every byte of the file finds exactly the headers the
// table names, make the scan's index this one: no object is found that the
// table does not place, none is dropped for lying inside stream data, and
// none is cut at the next header.

namespace {

// An object where the cross-reference data puts it.
struct placed {
  int64_t offset;
  int64_t num;
  int64_t gen;
};

bool placed_before(const placed& a, const placed& b) {
  return a.offset < b.offset || (a.offset == b.offset && a.num < b.num);
}

// The objects the cross-reference data places, grouped by the stretch of
// kPieceBytes of the file their offset lies in, each group in the data's
// order (in file order once sorted, which its piece does).
struct placement {
  std::unique_ptr<placed[]> objs;
  std::vector<size_t> at;      // per group its first object, and one past the last group
  std::vector<int64_t> first;  // per group its smallest offset (INT64_MAX: none)
};

// A run of the objects the data places, in its order, with how many of them
// lie in each group and the smallest offset of each group there.
struct placed_run {
  std::vector<placed> objs;
  std::vector<uint32_t> count;
  std::vector<int64_t> low;
};

// Counts the run's objects into its groups (`groups` of them, up to
// region_end): false when an offset is not one of an object before
// region_end, or a number or generation is none an object has.
bool count_run(placed_run* r, int64_t region_end, size_t groups) {
  r->count.assign(groups, 0);
  r->low.assign(groups, INT64_MAX);
  for (const placed& o : r->objs) {
    if (o.offset < 1 || o.offset >= region_end || o.num < 1 || o.gen > 65535) return false;
    const size_t g = static_cast<size_t>(o.offset / kPieceBytes);
    r->count[g]++;
    r->low[g] = std::min(r->low[g], o.offset);
  }
  return true;
}

// Groups the counted runs into *out, on threads.
void group_placed(const std::vector<placed_run>& runs, size_t groups, crew& threads,
                  placement* out) {
  // Where each run's objects of each group go.
  std::vector<size_t> to(runs.size() * groups);
  out->at.assign(groups + 1, 0);
  out->first.assign(groups, INT64_MAX);
  size_t total = 0;
  for (size_t g = 0; g < groups; g++) {
    out->at[g] = total;
    for (size_t r = 0; r < runs.size(); r++) {
      to[r * groups + g] = total;
      total += runs[r].count[g];
      out->first[g] = std::min(out->first[g], runs[r].low[g]);
    }
  }
  out->at[groups] = total;
  out->objs.reset(new placed[total]);  // each slot written below
  threads.run(runs.size(), [&](size_t r) {
    for (const placed& o : runs[r].objs)
      out->objs[to[r * groups + static_cast<size_t>(o.offset / kPieceBytes)]++] = o;
  });
}

// The objects a classic table at x lists in use, in runs of its rows read
// and counted into their groups on threads; false when the table cannot be
// read (its check says why) or an object cannot be where a row puts it.
bool table_objects(const char* t, int64_t n, int64_t x, int64_t region_end, size_t groups,
                   crew& threads, std::vector<placed_run>* out) {
  struct section {
    int64_t first, count, rows;
  };
  std::vector<section> sections;
  int64_t p = x + 4;
  for (;;) {
    p = skip_ws(t, p, n);
    if (p >= n) return false;
    if (kw_at(t, p, n, "trailer")) break;
    section s;
    if (!xref_section(t, n, &p, &s.first, &s.count)) return false;
    s.rows = p;
    sections.push_back(s);
    p += 20 * s.count;
  }
  struct run {
    const section* s;
    int64_t from, to;
  };
  // Runs of 8,192 rows, or of more in a table of more than 64 such runs:
  // each run counts its objects per group, so the counts stay small however
  // large the file.
  int64_t rows = 0;
  for (const section& s : sections) rows += s.count;
  const int64_t per_run = std::max<int64_t>(8192, (rows + 63) / 64);
  std::vector<run> runs;
  for (const section& s : sections)
    for (int64_t a = 0; a < s.count; a += per_run)
      runs.push_back(run{&s, a, std::min(s.count, a + per_run)});
  out->resize(runs.size());
  std::vector<uint8_t> bad(runs.size(), 0);
  threads.run(runs.size(), [&](size_t i) {
    const run& r = runs[i];
    placed_run& got = (*out)[i];
    got.objs.reserve(static_cast<size_t>(r.to - r.from));
    for (int64_t k = r.from; k < r.to; k++) {
      int64_t offset, gen;
      bool in_use;
      if (!xref_row(t + r.s->rows + 20 * k, &offset, &gen, &in_use)) {
        bad[i] = 1;
        return;
      }
      if (in_use) got.objs.push_back(placed{offset, r.s->first + k, gen});
    }
    if (!count_run(&got, region_end, groups)) bad[i] = 1;
  });
  for (uint8_t b : bad)
    if (b) return false;
  return true;
}

// Bytes a stop of the pass over a dictionary: those that change the walk
// to its close ('<', '>', '('), end it ('%', a comment, which the reference
// scan passes over and the walk does not), or start what it looks for: a
// reference's "R", and the names /Length and /ObjStm.
struct dict_stops {
  uint8_t at[256];
  constexpr dict_stops() : at() {
    for (unsigned char c : {'<', '>', '(', '%', 'R', 'L', 'O'}) at[c] = 1;
  }
};
constexpr dict_stops kDictStops{};

// The first stop at or after i, before end (end when none); eight bytes
// are looked at together.
int64_t next_dict_stop(const char* t, int64_t i, int64_t end) {
  const uint8_t* s = kDictStops.at;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(t);
  while (i + 8 <= end) {
    const unsigned char* b = u + i;
    if (s[b[0]] | s[b[1]] | s[b[2]] | s[b[3]] | s[b[4]] | s[b[5]] | s[b[6]] | s[b[7]]) break;
    i += 8;
  }
  while (i < end && !s[u[i]]) i++;
  return i;
}

// What one pass over the dictionary at q found before its close.
struct dict_pass {
  int64_t close = -1;         // find_dict_close(t, q, bound)
  bool comment = false;       // a '%' outside strings: the pass stopped there, its findings void
  int64_t first_string = -1;  // the first literal string passed over
  int64_t length = -1;        // the first "/Length" outside strings
  bool objstm = false;        // "/ObjStm" outside strings
};

// One pass over the dictionary whose "<<" is at q, to its close before
// bound: the walk of find_dict_close() (which it answers), and meanwhile the
// references the reference scan of the text from q finds up to there,
// handed to f. The two agree on what a string is when no comment comes
// first: both pass over the same literal strings from the same '('. The
// pass sees every byte outside strings, so a name it does not see lies in
// a string.
template <class F>
void walk_dict(const char* t, int64_t q, int64_t bound, dict_pass* out, F f) {
  int64_t depth = 0;
  for (int64_t i = q; (i = next_dict_stop(t, i, bound)) < bound;) {
    const char c = t[i];
    if (c == '<' || c == '>') {
      if (i + 1 >= bound) return;
      if (t[i + 1] != c) {
        i++;
        continue;
      }
      if (c == '<') {
        depth++;
      } else if (--depth == 0) {
        out->close = i;
        return;
      }
      i += 2;
    } else if (c == '(') {
      const int64_t e = skip_literal_string(t, bound, i);
      if (e < 0 || e >= bound) return;
      if (out->first_string < 0) out->first_string = i;
      i = e;
    } else if (c == '%') {
      out->comment = true;
      return;
    } else if (c == 'R') {
      int64_t num, gen;
      if (i + 1 >= bound) return;
      if (!is_regular_byte(at(t, i + 1)) && reference_before(t, q, i, &num, &gen)) f(num, gen);
      i++;
    } else {
      if (i > q && t[i - 1] == '/') {
        if (c == 'L' && out->length < 0 && i + 6 <= bound && std::memcmp(t + i, "Length", 6) == 0)
          out->length = i - 1;
        else if (c == 'O' && i + 6 <= bound && std::memcmp(t + i, "ObjStm", 6) == 0)
          out->objstm = true;
      }
      i++;
    }
  }
}

// The first keyword kw starting in [from, bound - its length] that the
// loader's search over the whole file finds there (find_kw_by_last()); -1
// when there is none. Searched up to bound only, a keyword ending right at
// bound has no byte after it that could make it part of a longer word:
// that one it then is not.
int64_t keyword_within(const char* t, int64_t n, int64_t from, int64_t bound, const char* kw) {
  const int64_t k = find_kw_by_last(t, bound, from, kw);
  return k >= 0 && kw_at(t, k, n, kw) ? k : -1;
}

// Where a stream's data ends by the next "endstream", as the scan finds it
// (less the line end before it); -1 when none lies before bound.
int64_t end_by_keyword_within(const char* t, int64_t n, int64_t data_pos, int64_t bound) {
  const int64_t k = keyword_within(t, n, data_pos + 1, bound, "endstream");
  if (k < 0) return -1;
  if (t[k - 1] == '\n') return (k - 2 > data_pos && t[k - 2] == '\r') ? k - 2 : k - 1;
  if (t[k - 1] == '\r') return k - 1;
  return k;
}

// kw_at(t, pos, n, kw) for a keyword of K - 1 bytes known here.
template <size_t K>
bool keyword_at(const char* t, int64_t n, int64_t pos, const char (&kw)[K]) {
  constexpr int64_t k = static_cast<int64_t>(K) - 1;
  return pos >= 0 && pos + k <= n && std::memcmp(t + pos, kw, k) == 0 &&
         (pos == 0 || !is_alnum(at(t, pos - 1))) && (pos + k == n || !is_alnum(at(t, pos + k)));
}

// The keywords of t[from, to) found by their 'j', as the header scan and
// the loader's search for "endobj" find them: the positions of the
// keywords "endobj" into *endobjs, in order. False when a keyword "obj"
// reads as an object header anywhere but at `own` (-1: nowhere; else the
// keyword of a header read back already), or when that one is not found.
bool scan_keywords(const char* t, int64_t n, int64_t from, int64_t to, int64_t own,
                   std::vector<int64_t>* endobjs) {
  endobjs->clear();
  bool own_seen = false;
  for (int64_t j = from; j < to; j++) {
    const void* hit = std::memchr(t + j, 'j', static_cast<size_t>(to - j));
    if (!hit) break;
    j = static_cast<const char*>(hit) - t;
    if (j >= 5 && keyword_at(t, n, j - 5, "endobj")) {
      endobjs->push_back(j - 5);
      continue;
    }
    const int64_t p = j - 2;
    if (p >= 2 && p < n - 3 && t[p] == 'o' && t[p + 1] == 'b' && keyword_at(t, n, p, "obj")) {
      if (p == own && !own_seen) {  // (read back as its header already)
        own_seen = true;
        continue;
      }
      int64_t hdr, gen;
      if (header_before(t, p, &hdr, &gen) >= 1) return false;
    }
  }
  return own < 0 || own_seen;
}

// The first of the positions at or after x; -1 when none.
int64_t first_at_or_after(const std::vector<int64_t>& at, int64_t x) {
  auto it = std::lower_bound(at.begin(), at.end(), x);
  return it == at.end() ? -1 : *it;
}

// A stream whose /Length is a reference: its data's end waits for the whole
// index (see fix_stream_extents()).
struct pending_stream {
  size_t slot;     // its entry in the index
  int64_t length;  // the object its /Length names
  int64_t bound;
};

// What one task of read_by_table() works with.
struct table_scratch {
  std::vector<int64_t> endobjs;
};

// Reads the object placed at pl.offset, whose bytes end before bound, and
// whose keywords are scanned from `from` (the piece's start for its first
// object): its entry into *e and its references into out->refs (from
// *first_ref on). Returns false when the reading is no proof (see above).
// *length_ref is set when the stream's /Length is a reference (its data's
// end then left for later), else -1; *objstm tells an object stream.
bool read_placed(const doc& plain, const placed& pl, int64_t from, int64_t bound, table_scratch* s,
                 piece* out, obj_entry* e, int64_t* length_ref, bool* objstm) {
  const char* t = plain.data;
  const int64_t n = plain.size;
  *length_ref = -1;
  *objstm = false;
  // The keyword "obj" after «num gen», and the header read back from it as
  // the scan reads it.
  int64_t p = pl.offset;
  auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  while (p < bound && is_digit(at(t, p))) p++;
  while (p < bound && space(at(t, p))) p++;
  while (p < bound && is_digit(at(t, p))) p++;
  while (p < bound && space(at(t, p))) p++;
  if (p + 3 > bound || !keyword_at(t, n, p, "obj")) return false;
  int64_t hdr, gen;
  if (header_before(t, p, &hdr, &gen) != pl.num || hdr != pl.offset || gen != pl.gen) return false;
  if (!scan_keywords(t, n, from, bound, p, &s->endobjs)) return false;
  *e = obj_entry{};
  e->set_num(pl.num);
  e->set_header(pl.offset);
  e->set_gen(static_cast<uint16_t>(pl.gen));
  bool fits = true;
  auto ref = [out](int64_t num, int64_t g) { out->refs.push_back(reference_to(num, g)); };
  const size_t refs_from = out->refs.size();
  const int64_t q = skip_ws(t, p + 3, n);
  if (q >= n || t[q] != '<') {
    const int64_t endobj = first_at_or_after(s->endobjs, p + 3);
    if (endobj < 0) return false;
    fits = e->set_endobj(endobj);
    const char* rt;
    int64_t a, b;
    if (reference_text(plain, e, &rt, &a, &b)) for_each_reference(rt, a, b, ref);
    return fits;
  }
  fits = e->set_dict_pos(q);
  dict_pass d;
  walk_dict(t, q, bound, &d, ref);
  const bool whole = !d.comment;  // the pass's findings hold
  if (!whole) {
    out->refs.resize(refs_from);
    d.close = find_dict_close(t, q, bound);
  }
  if (d.close < 0) return false;
  const int64_t k = stream_kw_after(t, n, d.close);
  if (k < 0) {
    const int64_t endobj =
        endobj_after_dict(t, q, d.close, first_at_or_after(s->endobjs, q),
                          [s](int64_t at) { return first_at_or_after(s->endobjs, at + 1); });
    if (endobj < 0) return false;
    fits = fits && e->set_endobj(endobj);
    // The reference scan of [q, endobj) goes on past the close (where the
    // text before "endobj" is seldom more than a line end).
    if (whole && endobj >= d.close + 2) {
      for_each_reference_after(t, q, d.close + 2, endobj, ref);
    } else {
      out->refs.resize(refs_from);
      for_each_reference(t, q, endobj, ref);
    }
    return fits;
  }
  // A stream: its references are those of the dictionary (only blanks lie
  // between the close and "stream").
  fits = fits && e->set_dict_end(k);
  e->set_stream(true);
  const int64_t data_pos = stream_data_start(t, n, k);
  fits = fits && e->set_data_pos(data_pos);
  if (!whole) for_each_reference(t, q, k, ref);
  // /Length, searched from its first occurrence: earlier ones could only
  // lie in strings the pass did not look into.
  int64_t direct = -1, length = -1;
  const bool strings_first = d.first_string >= 0 && (d.length < 0 || d.first_string < d.length);
  if (!whole || strings_first)
    parse_length(t, n, q, k, &direct, &length);
  else if (d.length >= 0)
    parse_length(t, n, d.length, k, &direct, &length);
  *objstm = (!whole || d.first_string >= 0 || d.objstm) && is_object_stream(plain, *e);
  if (length >= 0) {
    *length_ref = length;
    return fits;
  }
  int64_t end = end_by_length(t, n, data_pos, direct);
  if (end < 0) end = end_by_keyword_within(t, n, data_pos, bound);
  if (end < 0) return false;
  fits = fits && e->set_data_end(std::max(end, data_pos));
  const int64_t endobj = first_at_or_after(s->endobjs, e->data_end() + 1);
  if (endobj < 0) return false;
  return fits && e->set_endobj(endobj);
}

// The object streams' members the cross-reference stream names, per
// stream: how many for the stream numbered num (`members` sorted).
size_t members_claimed(const std::vector<int64_t>& members, int64_t num) {
  auto r = std::equal_range(members.begin(), members.end(), num);
  return static_cast<size_t>(r.second - r.first);
}

}  // namespace

bool read_by_table(const char* base, int64_t len, bool mapped, crew& threads, uint64_t limit,
                   std::vector<piece>* pieces, output_view* v) {
  // The output as a document without an index, for what reads one object
  // alone (lookups find nothing in it).
  doc plain{};
  plain.data = const_cast<char*>(base);
  plain.size = len;
  const int64_t sx = last_startxref(base, len);
  int64_t q = sx + 9;
  const int64_t x = sx >= 0 ? parse_int_at(base, len, &q) : -1;
  if (x < 9 || x >= sx) return false;
  std::vector<placed_run> runs;  // in the data's order
  std::vector<int64_t> members;  // per member the cross-reference stream names: its stream
  obj_entry self{};              // the cross-reference stream, as read first
  const bool table = kw_at(base, x, len, "xref");
  const int64_t region_end = table ? x : sx;  // where the objects end
  const size_t groups = static_cast<size_t>((region_end + kPieceBytes - 1) / kPieceBytes);
  if (!table) {
    // A cross-reference stream: read by itself first (as the last object,
    // before startxref), then decoded.
    int64_t p = x;
    const int64_t num = parse_int_at(base, sx, &p);
    const int64_t gen = parse_int_at(base, sx, &p);
    table_scratch s;
    piece scratch_piece;
    int64_t length_ref;
    bool objstm;
    dict_span dict;
    if (num < 1 || gen < 0 || gen > 65535 ||
        !read_placed(plain, placed{x, num, gen}, x, sx, &s, &scratch_piece, &self, &length_ref,
                     &objstm) ||
        length_ref >= 0 || !self.is_stream() || !entry_span(base, len, &self, &dict))
      return false;
    xref_stream_rows rows;
    finding f;
    bool present;
    if (!name_entry_is(dict, "Type", "XRef", &present) ||
        !read_xref_stream(plain, &self, dict, limit, &rows, &f))
      return false;
    const unsigned char* r = reinterpret_cast<const unsigned char*>(rows.sc.data);
    const int64_t row = rows.w0 + rows.w1 + rows.w2;
    runs.emplace_back();
    runs.back().objs.reserve(static_cast<size_t>(rows.sc.len / row));
    for (int i = 0; i < rows.ni; i += 2) {
      const int64_t first = static_cast<int64_t>(rows.index[i]);
      for (int64_t k = 0; k < static_cast<int64_t>(rows.index[i + 1]); k++, r += row) {
        uint64_t type;
        int64_t b, c;
        xref_stream_row(rows, r, &type, &b, &c);
        if (type == 1)
          runs.back().objs.push_back(placed{b, first + k, c});
        else if (type == 2)
          members.push_back(b);
      }
    }
    std::sort(members.begin(), members.end());
    if (!count_run(&runs.back(), region_end, groups)) return false;
  } else if (!table_objects(base, len, x, region_end, groups, threads, &runs)) {
    return false;
  }
  placement pl;
  group_placed(runs, groups, threads, &pl);
  std::vector<placed_run>().swap(runs);
  placed* objs = pl.objs.get();
  if (pl.at[groups] == 0) return false;

  // The pieces: a group of objects each, with the index slots its objects
  // (and their members) take; the bytes past the objects are scanned for
  // headers in pieces of their own. A piece's last object ends before the
  // next piece's first.
  // (Each on cache lines of its own: the threads write their pieces.)
  struct alignas(64) table_piece {
    size_t first, end;  // objects [first, end)
    int64_t from, to;   // bytes
    size_t slot;        // the first slot of the index it fills
    std::vector<pending_stream> pending;
    bool proved = true;
  };
  std::vector<table_piece> tp;
  size_t slots = 0;
  for (size_t g = 0; g + 1 < pl.at.size(); g++) {
    if (pl.at[g] == pl.at[g + 1]) continue;
    if (!tp.empty()) tp.back().to = pl.first[g];
    tp.push_back(table_piece{
        pl.at[g], pl.at[g + 1], tp.empty() ? 0 : pl.first[g], region_end, slots, {}, true});
    slots += pl.at[g + 1] - pl.at[g];
    if (!members.empty())
      for (size_t i = pl.at[g]; i < pl.at[g + 1]; i++)
        slots += members_claimed(members, objs[i].num);
  }
  for (int64_t a = region_end; a < len; a += kPieceBytes)
    tp.push_back(table_piece{0, 0, a, std::min(len, a + kPieceBytes), slots, {}, true});
  if (slots > UINT32_MAX) return false;
  objvec& ix = v->od.obj_index;
  ix.items = static_cast<obj_entry*>(std::malloc(slots * sizeof(obj_entry)));
  if (!ix.items) return false;
  ix.capacity = ix.count = static_cast<uint32_t>(slots);
  v->ranges.resize(slots);
  std::vector<piece>(tp.size()).swap(*pieces);

  threads.run(tp.size(), [&](size_t k) {
    table_piece& P = tp[k];
    piece& out = (*pieces)[k];
    table_scratch s;
    size_t slot = P.slot;
    if (P.first == P.end) P.proved = scan_keywords(base, len, P.from, P.to, -1, &s.endobjs);
    // The group into file order; no two objects at one offset.
    placed* first = objs + P.first;
    placed* end = objs + P.end;
    if (!std::is_sorted(first, end, placed_before)) std::sort(first, end, placed_before);
    for (auto it = first; it != end && it + 1 != end && P.proved; ++it)
      if (it->offset == (it + 1)->offset) P.proved = false;
    for (size_t i = P.first; i < P.end && P.proved; i++) {
      const int64_t bound = i + 1 < P.end ? objs[i + 1].offset : P.to;
      obj_entry e;
      int64_t length_ref;
      bool objstm;
      const uint64_t refs_from = out.refs.size();
      if (!read_placed(plain, objs[i], i == P.first ? P.from : objs[i].offset, bound, &s, &out, &e,
                       &length_ref, &objstm) ||
          (objstm && length_ref >= 0)) {
        P.proved = false;
        break;
      }
      if (length_ref >= 0) P.pending.push_back(pending_stream{slot, length_ref, bound});
      ix.items[slot] = e;
      v->ranges[slot].first = refs_from;
      v->ranges[slot].count = out.refs.size() - refs_from;
      slot++;
      const size_t claimed = members.empty() ? 0 : members_claimed(members, e.num());
      if (!objstm) {
        P.proved = claimed == 0;
        continue;
      }
      // Its members, after it (as read_piece() puts them).
      out.entries.clear();
      open_object_stream(plain, e, limit, &out);
      if (out.problem.found() || out.entries.size() != claimed) {
        P.proved = false;
        break;
      }
      for (const obj_entry& m : out.entries) {
        const uint64_t m_from = out.refs.size();
        const char* rt;
        int64_t a, b;
        if (reference_text(plain, &m, &rt, &a, &b))
          for_each_reference(
              rt, a, b, [&](int64_t num, int64_t g) { out.refs.push_back(reference_to(num, g)); });
        ix.items[slot] = m;
        v->ranges[slot].first = m_from;
        v->ranges[slot].count = out.refs.size() - m_from;
        slot++;
      }
    }
    std::vector<obj_entry>().swap(out.entries);
    if (P.proved) {
      out.refs.shrink_to_fit();
      for (size_t i = P.slot; i < slot; i++) v->ranges[i].at = out.refs.data() + v->ranges[i].first;
    }
    // (The table past the objects is read again by its check, which lets it
    // go then.)
    if (mapped && P.first < P.end) let_go(base, P.from, P.to);
  });
  for (const table_piece& P : tp)
    if (!P.proved) return false;
  pl.objs.reset();

  v->od.data = const_cast<char*>(base);
  v->od.size = len;
  for (piece& p : *pieces)
    for (stream_members& sm : p.streams) v->streams.push_back(std::move(sm));
  finding f;
  if (!index_ready(v, threads, &f)) return false;
  // The streams whose /Length is a reference, now that it can be looked up
  // (where fix_stream_extents() finds it).
  for (const table_piece& P : tp)
    for (const pending_stream& ps : P.pending) {
      obj_entry& e = ix.items[ps.slot];
      int64_t end = end_by_length(base, len, e.data_pos(), indirect_length(v->od, ps.length));
      if (end < 0) end = end_by_keyword_within(base, len, e.data_pos(), ps.bound);
      if (end < 0 || !e.set_data_end(std::max(end, e.data_pos()))) return false;
      const int64_t endobj = keyword_within(base, len, e.data_end() + 1, ps.bound, "endobj");
      if (endobj < 0 || !e.set_endobj(endobj)) return false;
    }
  if (!table) {
    // The cross-reference stream was read by itself as the pieces read it.
    const obj_entry* e = obj_lookup(&ix, self.num());
    if (!e || e->hdr_pos() != self.hdr_pos() || e->data_pos() != self.data_pos() ||
        e->data_end() != self.data_end() || e->endobj_pos() != self.endobj_pos())
      return false;
  }
  return true;
}

// Where the output is cut into pieces: at object starts at least
// kPieceBytes apart (the first piece starts at 0).
std::vector<int64_t> piece_cuts(const std::vector<int64_t>& starts, int64_t len) {
  std::vector<int64_t> cuts{0};
  for (int64_t s : starts)
    if (s > 0 && s < len && s >= cuts.back() + kPieceBytes && len - s >= kPieceBytes / 4)
      cuts.push_back(s);
  return cuts;
}

}  // namespace readback

void note_object_start(output_expect* ex, int64_t pos) {
  if (pos < 0) return;
  const size_t stretch = static_cast<size_t>(pos / readback::kPieceBytes);
  if (stretch >= ex->starts.size()) ex->starts.resize(stretch + 1, -1);
  int64_t& first = ex->starts[stretch];
  if (first < 0 || pos < first) first = pos;
}

}  // namespace quorvel
