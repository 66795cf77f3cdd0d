// Reading a finished output back in pieces (see verify_read.h).
#include "emit/verify_read.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "doc/load.h"
#include "doc/stream_content.h"
#include "doc/values.h"
#include "emit/verify.h"
#include "syntax/dict.h"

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
  return to - from > 18 ? -1 : parse_int_at(t, to, &from);
}

// The end of the run of regular bytes (a token) starting at p.
int64_t token_end(const char* t, int64_t to, int64_t p) {
  while (p < to && is_regular_byte(at(t, p))) p++;
  return p;
}

bool all_digits(const char* t, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; i++)
    if (!is_digit(at(t, i))) return false;
  return to > from;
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

// Joins the pieces into one index over the whole output, in file order.
// False (with the problem noted) when an object is written twice or none
// was found.
bool join(std::vector<piece>& pieces, int32_t threads, output_view* v, finding* f) {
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
  run_tasks(threads, pieces.size(), [&](size_t i) {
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
  for (uint32_t i = 0; i < ix.count; i++)
    v->od.max_obj = std::max(v->od.max_obj, ix.items[i].num());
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
                 int32_t threads, uint64_t limit, std::vector<piece>* pieces, output_view* v,
                 finding* f) {
  std::vector<piece>(cuts.size()).swap(*pieces);
  run_tasks(threads, cuts.size(), [&](size_t i) {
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
