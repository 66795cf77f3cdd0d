// The check of a finished output (see verify.h): the output is read back
// (verify_read.h) and the checks run on the index read. It is read from its
// own cross-reference data when that reading is proved to be the one of the
// loader's scan of the whole file; else by the scan in pieces, and should a
// check fail on the pieces, it is made again on the whole file read as one
// piece, which decides: a stream whose /Length names an object in another
// piece is delimited by its "endstream" only, which can read differently.
#include "emit/verify.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "doc/load.h"
#include "doc/stream_content.h"
#include "doc/values.h"
#include "emit/page_rewrite.h"
#include "emit/verify_read.h"
#include "quorvel.h"
#include "syntax/dict.h"
#include "syntax/error.h"
#include "syntax/fmt.h"
#include "syntax/ref.h"

namespace quorvel {

using namespace readback;

namespace {

// How a content stream reads, from best to worst.
enum : uint8_t { kReadOk, kReadPartly, kReadUnsupported, kReadNothing };

uint8_t grade_of(content_status s) {
  switch (s) {
    case content_status::ok:
      return kReadOk;
    case content_status::partial:
      return kReadPartly;
    case content_status::unsupported:
      return kReadUnsupported;
    default:
      return kReadNothing;
  }
}

// The references of an array value [ ... ] starting at p, in order.
void array_refs(const char* t, int64_t end, int64_t p, std::vector<int64_t>* out) {
  int64_t close = skip_pdf_value(t, end, p);
  if (close < 0) close = end;
  for_each_reference(t, p + 1, close, [&](int64_t num, int64_t) { out->push_back(num); });
}

// top_level_key() for each of keys, in one walk of the dictionary at start
// (where the walk stops short, as that function does for each key).
template <size_t N>
void top_level_keys(const char* t, int64_t len, int64_t start, const char* const (&keys)[N],
                    int64_t (&out)[N]) {
  size_t k[N];
  for (size_t i = 0; i < N; i++) {
    k[i] = std::strlen(keys[i]);
    out[i] = -1;
  }
  size_t left = N;
  const int walked = walk_top(t, len, start, [&](int64_t p, int64_t pe, int64_t, int64_t) {
    for (size_t i = 0; i < N; i++)
      if (out[i] < 0 && key_is(t, p, pe, keys[i], k[i])) {
        out[i] = p;
        left--;
      }
    return left == 0;
  });
  if (walked < 0)
    for (size_t i = 0; i < N; i++)
      if (out[i] < 0) out[i] = find_name(t, len, start, len, keys[i]);
}

// entry_dict() of the entry whose key (of `key_len` bytes after its '/') is
// at k in s (-1: none).
bool dict_at_key(const doc& d, const dict_span& s, int64_t k, size_t key_len, dict_span* out) {
  value_span v;
  if (k < 0 || !value_at(d, s.text, s.end, k + 1 + static_cast<int64_t>(key_len), &v) ||
      v.pos + 1 >= v.end || v.text[v.pos] != '<' || v.text[v.pos + 1] != '<')
    return false;
  *out = dict_span{v.text, v.pos, v.end};
  return true;
}

// The content streams a page's /Contents (its key at k, -1: none) names, in
// order, by the rules of PDF: a reference to a stream, a reference to an
// object holding an array of references, or such an array written in place.
std::vector<int64_t> content_streams_at(const doc& d, const dict_span& page, int64_t k) {
  std::vector<int64_t> nums;
  if (k < 0) return nums;
  int64_t q = skip_ws(page.text, k + 9, page.end);
  if (q >= page.end) return nums;
  if (page.text[q] == '[') {
    array_refs(page.text, page.end, q, &nums);
    return nums;
  }
  if (!is_digit(at(page.text, q))) return nums;
  int64_t r = q;
  const int64_t num = read_ref(page.text, page.end, &r);
  if (num < 1) return nums;
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  dict_span w;
  if (e && !e->is_stream() && value_window(d.data, d.size, e, &w)) {
    int64_t a = skip_ws(w.text, w.start, w.end);
    if (a < w.end && w.text[a] == '[') {
      array_refs(w.text, w.end, a, &nums);
      return nums;
    }
  }
  nums.push_back(num);
  return nums;
}

std::vector<int64_t> content_streams(const doc& d, const dict_span& page) {
  return content_streams_at(d, page, top_level_key(page.text, page.end, page.start, "Contents"));
}

// What a list of content streams reads as: its bytes (decoded, or stored
// when its filter is not one the library decodes) and its worst stream.
struct content_reading {
  int64_t bytes = 0;
  uint8_t worst = kReadOk;
  bool over = false;  // a stream decodes past the limit
};

// The most a stream's content is measured to by counting (the decoder's own
// bound for one call).
constexpr uint64_t kMaxCounted = uint64_t{1} << 30;

void read_stream(const doc& d, int64_t num, uint64_t limit, stream_content* sc,
                 content_reading* r) {
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  if (!e) return;  // a reference to nothing: the references say whether that is new
  if (!e->is_stream()) {
    r->worst = std::max<uint8_t>(r->worst, kReadNothing);
    return;
  }
  if (e->data_end() <= e->data_pos()) return;  // an empty stream reads as well as any
  // Only the length of the content counts here: a stream of one Flate
  // filter is measured without keeping what it decodes to (a stream that
  // does not decode that way is read in full below, as its page reads it).
  thread_local std::vector<filter_step> steps;
  const int64_t raw = std::min(e->data_end(), d.size) - e->data_pos();
  if (raw >= 2 && stream_filters(d, e, &steps) && steps.size() == 1 &&
      steps[0].kind == filter_kind::flate && steps[0].params.predictor.predictor <= 1) {
    uint64_t n = 0;
    const uint64_t cap = std::min<uint64_t>(limit ? limit : kMaxCounted, kMaxCounted);
    if (inflate_decompress(reinterpret_cast<const unsigned char*>(d.data + e->data_pos()),
                           static_cast<uint64_t>(raw), kInflateCountOnly, cap, &n) == 0 &&
        n > 0) {
      r->bytes += static_cast<int64_t>(n);
      return;
    }
  }
  decoded_stream(d, e, limit, sc);
  if (sc->status == content_status::over_budget) {
    r->over = true;
    return;
  }
  r->worst = std::max(r->worst, grade_of(sc->status));
  if (sc->status != content_status::none) r->bytes += sc->len;
}

// The most a decoded stream may take: what the run's budget has room for
// (0: no limit).
uint64_t limit_of(const mem_budget* b) { return b ? budget_room(b) : 0; }

}  // namespace

void expect_input(const doc& d, const uint8_t* omit, output_expect* ex, crew& threads,
                  const mem_budget* budget) {
  if (!ex->renumbered) {
    ex->input_kept.assign(static_cast<size_t>(d.max_obj) + 1, 0);
    ex->input_gen.assign(static_cast<size_t>(d.max_obj) + 1, 0);
    for (uint32_t i = 0; i < d.obj_index.count; i++) {
      const obj_entry& e = d.obj_index.items[i];
      if (e.num() < 1 || e.num() > d.max_obj || (omit && omit[e.num()])) continue;
      ex->input_kept[static_cast<size_t>(e.num())] = 1;
      ex->input_gen[static_cast<size_t>(e.num())] = e.gen();
    }
  }
  obj_lookup_pos(&d.obj_index, 0);  // the table the threads then only read
  const uint64_t limit = limit_of(budget);
  const size_t n = std::min<size_t>(d.pages.count, ex->pages.size());
  in_pieces(threads, n, 64, [&](size_t first, size_t end) {
    stream_content sc;
    for (size_t p = first; p < end; p++) {
      page_expect& pe = ex->pages[p];
      const obj_entry* e = obj_lookup(&d.obj_index, d.pages.items[p].page_num);
      dict_span s;
      if (!e || !entry_span(d.data, d.size, e, &s)) continue;
      const std::vector<int64_t> streams = content_streams(d, s);
      // What the writer read counts when it read the streams the rules name
      // (the writer's own reading of /Contents is what is in question).
      if (pe.read >= 0 && page_content_refs(d, s).nums == streams) {
        pe.content = pe.read;
        pe.worst = pe.read_worst;
        continue;
      }
      content_reading r;
      for (int64_t num : streams) read_stream(d, num, limit, &sc, &r);
      pe.content = r.over ? -1 : r.bytes;
      pe.worst = r.over ? uint8_t{kReadNothing} : r.worst;
    }
  });
}

void note_content_read(page_expect* pe, const std::vector<stream_content>& streams, bool over) {
  if (over) return;
  int64_t bytes = 0;
  uint8_t worst = kReadOk;
  for (const stream_content& sc : streams) {
    worst = std::max(worst, grade_of(sc.status));
    if (sc.status == content_status::ok || sc.status == content_status::partial) bytes += sc.len;
  }
  pe->read = bytes;
  pe->read_worst = worst;
}

namespace {

const obj_entry* find(const output_view& v, int64_t num) {
  return num > 0 ? obj_lookup(&v.od.obj_index, num) : nullptr;
}

bool entry_dict_span(const doc& d, const obj_entry* e, dict_span* s) {
  if (!entry_span(d.data, d.size, e, s)) return false;
  const int64_t q = skip_ws(s->text, s->start, s->end);
  return q + 1 < s->end && s->text[q] == '<' && s->text[q + 1] == '<';
}

// The stretch of the file that the objects a step read lie in, let go
// once the step is done: the checks after the reading read a few pages of
// the file for each page of the document, which would otherwise come to
// much of the file on documents of many small pages.
struct touched {
  int64_t lo = INT64_MAX, hi = -1;
  void add(const obj_entry* e) {
    if (!e || e->in_objstm()) return;
    lo = std::min(lo, e->hdr_pos());
    hi = std::max({hi, e->hdr_pos() + 1, e->end_pos(), e->data_end()});
  }
  void let_go(const char* base) const {
    if (hi > lo) readback::let_go(base, lo, hi);
  }
};

// One cross-reference entry, checked against the index. `listed` marks the
// numbers the cross-reference data names.
void check_in_use(const output_view& v, int64_t num, int64_t offset, int64_t gen,
                  std::vector<uint8_t>* listed, finding* f, const char* xref) {
  const obj_entry* e = find(v, num);
  if (!e || e->in_objstm()) {
    f->note(num, "the cross-reference %s puts object %lld at offset %lld, where it is not", xref,
            static_cast<long long>(num), static_cast<long long>(offset));
    return;
  }
  if (e->hdr_pos() != offset) {
    f->note(num, "object %lld is at offset %lld, the cross-reference %s says %lld",
            static_cast<long long>(num), static_cast<long long>(e->hdr_pos()), xref,
            static_cast<long long>(offset));
    return;
  }
  if (e->gen() != gen) {
    f->note(num, "object %lld has generation %d, the cross-reference %s says %lld",
            static_cast<long long>(num), static_cast<int>(e->gen()), xref,
            static_cast<long long>(gen));
    return;
  }
  (*listed)[static_cast<size_t>(num)] = 1;
}

void check_free(const output_view& v, int64_t num, finding* f, const char* xref) {
  if (num > 0 && find(v, num))
    f->note(num, "object %lld is written, the cross-reference %s lists it as free",
            static_cast<long long>(num), xref);
}

// Every written object must be named by the cross-reference data.
void check_all_listed(const output_view& v, const std::vector<uint8_t>& listed, finding* f,
                      const char* xref) {
  const objvec& ix = v.od.obj_index;
  for (uint32_t i = 0; i < ix.count; i++) {
    const int64_t num = ix.items[i].num();
    if (num >= static_cast<int64_t>(listed.size()) || !listed[static_cast<size_t>(num)]) {
      f->note(num, "object %lld is not in the cross-reference %s", static_cast<long long>(num),
              xref);
      return;
    }
  }
}

// A classic cross-reference table at x; *trailer gets the trailer
// dictionary. `placed`: the index was read from this table (read_by_table()),
// which found every object a row puts in use where the row says, with its
// number and generation, and no other object: only the free rows and /Size
// are left to check.
void check_xref_table(const output_view& v, int64_t x, int64_t sx, bool placed, crew& threads,
                      dict_span* trailer, finding* f) {
  const char* t = v.od.data;
  const int64_t n = v.od.size;
  std::vector<uint8_t> listed(placed ? 0 : static_cast<size_t>(v.od.max_obj) + 1, 0);
  int64_t p = x + 4;
  int64_t covered = 0;  // one past the highest number the table covers
  for (;;) {
    p = skip_ws(t, p, n);
    if (p >= n) {
      f->note(0, "the cross-reference table has no trailer");
      return;
    }
    if (kw_at(t, p, n, "trailer")) break;
    int64_t first, count;
    if (!xref_section(t, n, &p, &first, &count)) {
      f->note(0, "the cross-reference table cannot be read");
      return;
    }
    // The rows of a section, in runs on the threads: each run marks numbers
    // of its own.
    constexpr size_t kRun = 16384;
    std::vector<finding> found((static_cast<size_t>(count) + kRun - 1) / kRun);
    in_pieces(threads, static_cast<size_t>(count), kRun, [&](size_t from, size_t end) {
      finding* into = &found[from / kRun];
      for (size_t i = from; i < end && !into->found(); i++) {
        const int64_t num = first + static_cast<int64_t>(i);
        int64_t offset, gen;
        bool in_use;
        if (!xref_row(t + p + 20 * static_cast<int64_t>(i), &offset, &gen, &in_use))
          into->note(num, "the cross-reference entry of object %lld is not 20 bytes of digits",
                     static_cast<long long>(num));
        else if (!in_use)
          check_free(v, num, into, "table");
        else if (placed)
          continue;
        else if (num > v.od.max_obj)
          into->note(num,
                     "the cross-reference table puts object %lld at offset %lld, where it is not",
                     static_cast<long long>(num), static_cast<long long>(offset));
        else
          check_in_use(v, num, offset, gen, &listed, into, "table");
      }
    });
    for (const finding& g : found) f->take(g);
    if (f->found()) return;
    p += 20 * count;
    covered = std::max(covered, first + count);
  }
  if (f->found()) return;
  if (!placed) check_all_listed(v, listed, f, "table");
  if (f->found()) return;
  const int64_t d = skip_ws(t, p + 7, n);
  *trailer = dict_span{t, d, sx};
  const int64_t size = int_entry(v.od, *trailer, "Size");
  if (size != covered)
    f->note(0, "the trailer's /Size is %lld, the cross-reference table covers %lld numbers",
            static_cast<long long>(size), static_cast<long long>(covered));
}

// A cross-reference stream at x, which *trailer is then set to.
void check_xref_stream(const output_view& v, int64_t x, uint64_t limit, dict_span* trailer,
                       finding* f) {
  const doc& od = v.od;
  int64_t q = x;
  const int64_t num = parse_int_at(od.data, od.size, &q);
  const obj_entry* e = find(v, num);
  bool present = false;
  if (!e || e->in_objstm() || e->hdr_pos() != x || !e->is_stream() ||
      !entry_span(od.data, od.size, e, trailer) ||
      !name_entry_is(*trailer, "Type", "XRef", &present)) {
    f->note(0, "startxref does not point at a cross-reference table or stream");
    return;
  }
  xref_stream_rows rows;
  if (!read_xref_stream(od, e, *trailer, limit, &rows, f)) return;
  std::vector<uint8_t> listed(static_cast<size_t>(od.max_obj) + 1, 0);
  const unsigned char* r = reinterpret_cast<const unsigned char*>(rows.sc.data);
  const int64_t row = rows.w0 + rows.w1 + rows.w2;
  for (int i = 0; i < rows.ni && !f->found(); i += 2) {
    const int64_t first = static_cast<int64_t>(rows.index[i]);
    for (int64_t k = 0; k < static_cast<int64_t>(rows.index[i + 1]); k++, r += row) {
      const int64_t n = first + k;
      uint64_t type;
      int64_t b, c;
      xref_stream_row(rows, r, &type, &b, &c);
      if (type == 0) {
        check_free(v, n, f, "stream");
      } else if (type == 1) {
        if (n > od.max_obj)
          f->note(n, "the cross-reference stream puts object %lld at offset %lld, where it is not",
                  static_cast<long long>(n), static_cast<long long>(b));
        else
          check_in_use(v, n, b, c, &listed, f, "stream");
      } else if (type == 2) {
        const obj_entry* m = find(v, n);
        auto s = std::lower_bound(
            v.streams.begin(), v.streams.end(), b,
            [](const stream_members& sm, int64_t want) { return sm.stream < want; });
        const bool there = m && m->in_objstm() && s != v.streams.end() && s->stream == b &&
                           c < static_cast<int64_t>(s->nums.size()) &&
                           s->nums[static_cast<size_t>(c)] == n;
        if (!there)
          f->note(n,
                  "the cross-reference stream puts object %lld in object stream %lld at %lld, "
                  "where it is not",
                  static_cast<long long>(n), static_cast<long long>(b), static_cast<long long>(c));
        else
          listed[static_cast<size_t>(n)] = 1;
      }
    }
  }
  if (!f->found()) check_all_listed(v, listed, f, "stream");
}

// The trailer's /Root, the page tree below it and the pages it reaches.
void check_pages(const output_view& v, const dict_span& trailer, const output_expect& ex,
                 bool mapped, crew& threads, finding* f) {
  const doc& od = v.od;
  int64_t root = 0, root_gen = 0;
  if (!ref_entry(trailer, "Root", &root, &root_gen)) {
    f->note(0, "the trailer has no /Root");
    return;
  }
  const obj_entry* re = find(v, root);
  dict_span cat;
  if (!re || re->gen() != root_gen) {
    f->note(0, "the trailer's /Root names object %lld, which is not written",
            static_cast<long long>(root));
    return;
  }
  bool typed = false;
  if (re->is_stream() || !entry_dict_span(od, re, &cat)) {
    f->note(0, "the trailer's /Root names object %lld, which is not a catalog dictionary",
            static_cast<long long>(root));
    return;
  }
  const bool catalog = name_entry_is(cat, "Type", "Catalog", &typed);
  int64_t tree = 0, tree_gen = 0;
  const bool has_tree = ref_entry(cat, "Pages", &tree, &tree_gen);
  // As readers take it: a dictionary whose /Type is /Catalog, or one that
  // is neither a page nor a page tree node and names a page tree (its /Type
  // misspelt, say), which the walk below checks.
  if (!catalog && (!has_tree || obj_type(od.data, od.size, re, re->text(), re->text_len()) != 0)) {
    f->note(0, "the trailer's /Root names object %lld, which is not a catalog dictionary",
            static_cast<long long>(root));
    return;
  }
  if (!has_tree) {
    f->note(0, "the catalog names no page tree");
    return;
  }

  // Depth first in /Kids order, the path kept on the heap. The kinds of a
  // node's kids are read first, on the threads when they are many (each
  // kid is a page of the file to bring in).
  struct frame {
    int64_t node;
    std::vector<int64_t> kids;
    std::vector<uint8_t> types;  // obj_type() of each kid
    size_t next;
    size_t pages_before;
  };
  auto type_of = [&](int64_t node) {
    const obj_entry* e = find(v, node);
    return e ? obj_type(od.data, od.size, e, e->text(), e->text_len()) : 0;
  };
  std::vector<int64_t> pages;
  std::vector<uint8_t> visited(static_cast<size_t>(od.max_obj) + 1, 0);
  std::vector<frame> path;
  auto enter = [&](int64_t parent, int64_t node, int type) {
    const obj_entry* e = find(v, node);
    if (type == 1 && parent > 0) {
      pages.push_back(node);
      return;
    }
    if (type != 2) {
      if (parent > 0)
        f->note(0, "page tree node %lld names object %lld, which is %s",
                static_cast<long long>(parent), static_cast<long long>(node),
                e ? "neither a page nor a page tree node" : "not written");
      else
        f->note(0, "the catalog's /Pages names object %lld, which is %s",
                static_cast<long long>(node), e ? "not a page tree node" : "not written");
      return;
    }
    if (visited[static_cast<size_t>(node)]) {
      f->note(0, "page tree node %lld is reached twice", static_cast<long long>(node));
      return;
    }
    visited[static_cast<size_t>(node)] = 1;
    const int64_t len = e->in_objstm() ? e->text_len() : e->end_pos() - e->hdr_pos();
    std::vector<int64_t> kids(static_cast<size_t>(std::max<int64_t>(16, len)));
    const int64_t k = parse_kids(od, e, kids.data(), static_cast<int64_t>(kids.size()));
    kids.resize(static_cast<size_t>(std::max<int64_t>(k, 0)));
    std::vector<uint8_t> types(kids.size());
    constexpr size_t kRun = 256;
    in_pieces(threads, kids.size(), kRun, [&](size_t from, size_t end) {
      touched read;
      for (size_t i = from; i < end; i++) {
        types[i] = static_cast<uint8_t>(type_of(kids[i]));
        read.add(find(v, kids[i]));
      }
      if (mapped) read.let_go(od.data);
    });
    path.push_back(frame{node, std::move(kids), std::move(types), 0, pages.size()});
  };
  enter(0, tree, type_of(tree));
  while (!path.empty() && !f->found()) {
    frame& top = path.back();
    if (top.next < top.kids.size()) {
      const size_t i = top.next++;
      enter(top.node, top.kids[i], top.types[i]);
      continue;
    }
    const obj_entry* e = find(v, top.node);
    dict_span s;
    const int64_t below = static_cast<int64_t>(pages.size() - top.pages_before);
    const int64_t count = entry_span(od.data, od.size, e, &s) ? int_entry(od, s, "Count") : -1;
    if (count < 0) {
      f->note(0, "page tree node %lld has no /Count", static_cast<long long>(top.node));
      return;
    }
    if (count != below) {
      f->note(0, "the /Count of page tree node %lld is %lld, %lld pages lie below it",
              static_cast<long long>(top.node), static_cast<long long>(count),
              static_cast<long long>(below));
      return;
    }
    path.pop_back();
  }
  if (f->found()) return;
  for (size_t i = 0; i < pages.size() && i < ex.pages.size(); i++) {
    if (pages[i] != ex.pages[i].obj) {
      f->note(0, "the page tree's page %lld is object %lld, where object %lld was written",
              static_cast<long long>(i + 1), static_cast<long long>(pages[i]),
              static_cast<long long>(ex.pages[i].obj));
      return;
    }
  }
  if (pages.size() != ex.pages.size())
    f->note(0, "the page tree reaches %lld pages, %lld were written",
            static_cast<long long>(pages.size()), static_cast<long long>(ex.pages.size()));
}

// What a reference names: the entry's position in the index, or -1 when no
// written object has its number and generation.
int64_t target_of(const output_view& v, const reference& r) {
  const int64_t i = obj_lookup_pos(&v.od.obj_index, r.num);
  return i >= 0 && v.od.obj_index.items[i].gen() == r.gen ? i : -1;
}

// Every reference of an object a reader can reach (from the trailer's
// /Root and /Info) must name a written object; in exact output one that
// named nothing in the input already may stay (PDF reads it as null), and so
// may, in renumbered output, one past every written number (the renumbering
// keeps such a dangling reference of the input dangling). Objects nothing
// reaches are never read, whatever they name.
void check_references(const output_view& v, const dict_span& trailer, const output_expect& ex,
                      crew& threads, finding* f) {
  const objvec& ix = v.od.obj_index;
  auto fine = [&](const reference& r) {
    if (target_of(v, r) >= 0) return true;
    // (Object 0 is never one: «0 0 R» names nothing, in the input as well.)
    if (ex.renumbered) return r.num == 0 || r.num > v.od.max_obj;
    // Past every written number a reference names nothing in the input
    // either (the added objects come after the input's), as it did there.
    if (r.num >= ex.first_added) return r.num > v.od.max_obj;
    const bool kept = r.num > 0 && r.num < ex.input_kept.size() && ex.input_kept[r.num] &&
                      ex.input_gen[r.num] == r.gen;
    return !kept;
  };
  auto say = [&](int64_t key, const char* who, const reference& r) {
    const bool had = !ex.renumbered && r.num < ex.first_added;
    f->note(key, "%s refers to object %lld %lld, which %s", who, static_cast<long long>(r.num),
            static_cast<long long>(r.gen),
            had ? "the input holds but the output lacks" : "is not written");
  };
  // Most outputs hold no reference that is not fine at all: that is asked
  // of every object first, on the threads, and what a reader reaches is
  // only followed when some object holds one.
  constexpr size_t kRun = 16384;
  std::vector<uint8_t> odd((ix.count + kRun - 1) / kRun, 0);
  in_pieces(threads, ix.count, kRun, [&](size_t from, size_t end) {
    for (size_t i = from; i < end && !odd[from / kRun]; i++) {
      const ref_range& rr = v.ranges[i];
      for (uint64_t k = 0; k < rr.count; k++)
        if (!fine(rr.at[k])) {
          odd[from / kRun] = 1;
          break;
        }
    }
  });
  bool any = false;
  for (uint8_t o : odd) any = any || o;
  for (const char* key : {"Root", "Info"}) {
    int64_t num = 0, gen = 0;
    if (ref_entry(trailer, key, &num, &gen) && !fine(reference_to(num, gen))) any = true;
  }
  if (!any) return;
  std::vector<uint8_t> reached(ix.count, 0);
  std::vector<uint32_t> queue;
  for (const char* key : {"Root", "Info"}) {
    int64_t num = 0, gen = 0;
    if (!ref_entry(trailer, key, &num, &gen)) continue;
    const reference r = reference_to(num, gen);
    if (!fine(r)) say(0, "the trailer", r);
    const int64_t i = target_of(v, r);
    if (i >= 0 && !reached[i]) {
      reached[i] = 1;
      queue.push_back(static_cast<uint32_t>(i));
    }
  }
  for (size_t q = 0; q < queue.size(); q++) {
    const uint32_t i = queue[q];
    const ref_range& rr = v.ranges[i];
    for (uint64_t k = 0; k < rr.count; k++) {
      const reference& r = rr.at[k];
      const int64_t t = target_of(v, r);
      if (t < 0) {
        if (!fine(r)) {
          char who[48];
          fmt_snprintf(who, sizeof who, "object %lld", static_cast<long long>(ix.items[i].num()));
          say(ix.items[i].num(), who, r);
        }
        continue;
      }
      if (!reached[t]) {
        reached[t] = 1;
        queue.push_back(static_cast<uint32_t>(t));
      }
    }
  }
}

// The resource names content draws with: f(category, name, length) for the
// name operand of every Do (XObject) and gs (ExtGState), and of every Tf
// (Font) with its size. Strings and comments are passed over.
template <class F>
void for_each_resource_use(const char* t, int64_t n, F f) {
  auto token_is = [&](int64_t q, const char* w) {
    return q + 2 <= n && t[q] == w[0] && t[q + 1] == w[1] &&
           (q + 2 == n || !is_regular_byte(at(t, q + 2)));
  };
  stop_finder stops(t, n, "/(%");
  for (int64_t p = stops.at(0); p < n; p = stops.at(p)) {
    if (t[p] == '(') {
      p = literal_end(t, n, p);
      continue;
    }
    if (t[p] == '%') {
      while (p < n && t[p] != '\n' && t[p] != '\r') p++;
      continue;
    }
    const int64_t e = name_token_end(t, n, p);
    const int64_t q = skip_ws(t, e, n);
    if (q > e || q == n) {
      if (token_is(q, "Do")) {
        f("XObject", t + p + 1, e - p - 1);
      } else if (token_is(q, "gs")) {
        f("ExtGState", t + p + 1, e - p - 1);
      } else if (q < n && (is_digit(at(t, q)) || t[q] == '.' || t[q] == '-')) {
        const int64_t size_end = token_end(t, n, q);
        const int64_t op = skip_ws(t, size_end, n);
        if (op > size_end && token_is(op, "Tf")) f("Font", t + p + 1, e - p - 1);
      }
    }
    p = e;
  }
}

// The resources a page tree node holds or inherits, remembered for the node
// last asked: the pages of one parent, asked one after another, then cost
// one lookup (a node with thousands of kids is long to read).
struct inherited_resources {
  int64_t node = 0;
  bool found = false;
  dict_span res{};
};

// The resources a page draws with: its own /Resources (its key at
// `own_key` of the page's dictionary `page_dict`, -1: none), else the
// nearest page tree node's above it.
bool page_resources(const doc& d, int64_t page, const dict_span& page_dict, int64_t own_key,
                    dict_span* out, inherited_resources* memo) {
  int64_t node = page, parent = 0;
  bool found = false;
  for (int depth = 0; depth < 64 && node > 0; depth++) {
    if (depth > 0 && node == memo->node) {
      *out = memo->res;
      found = memo->found;
      break;
    }
    dict_span s = page_dict;
    if (depth > 0) {
      const obj_entry* e = obj_lookup(&d.obj_index, node);
      if (!e || !entry_span(d.data, d.size, e, &s)) break;
    }
    if (depth == 0 ? dict_at_key(d, s, own_key, 9, out) : entry_dict(d, s, "Resources", out)) {
      found = true;
      break;
    }
    int64_t gen = 0;
    if (!ref_entry(s, "Parent", &node, &gen)) break;
    if (depth == 0) parent = node;
  }
  if (parent > 0) *memo = inherited_resources{parent, found, found ? *out : dict_span{}};
  return found;
}

// What the value of a resource entry, starting at q of `text` (its
// category dictionary), is for the category: 0 when it is of the kind the
// category asks, else why not.
const char* resource_problem(const doc& d, const char* text, int64_t end, int64_t q, bool xobject) {
  if (q + 1 < end && text[q] == '<' && text[q + 1] == '<')
    return xobject ? "whose value is not a stream" : nullptr;  // (an XObject is never in place)
  int64_t r = q;
  const int64_t num = q < end && is_digit(at(text, q)) ? read_ref(text, end, &r) : -1;
  const obj_entry* e = num > 0 ? obj_lookup(&d.obj_index, num) : nullptr;
  if (!e) return "whose object is not written";
  dict_span s;
  if (xobject) return e->is_stream() ? nullptr : "whose object is not a stream";
  return !e->is_stream() && entry_dict_span(d, e, &s) ? nullptr
                                                      : "whose object is not a dictionary";
}

// Every name the content t[0, n) draws with must resolve through the
// resources res (null: none) to an object of its category's kind. Each
// category dictionary is walked once, whatever the number of names.
void check_names(const doc& d, const dict_span* res, const char* t, int64_t n, const char* whose,
                 int64_t num, int64_t where, finding* f) {
  static const char* const kCategories[] = {"XObject", "ExtGState", "Font"};
  // Names in byte order within their category; the first eight bytes,
  // compared as one number, decide most comparisons.
  struct use {
    int category;
    const char* name;  // in the content or in the category dictionary
    int64_t len;
    const char* problem;
    uint64_t head;  // the first eight bytes, big-endian, zeros past the name (which holds none)
    use(int c, const char* text, int64_t n, const char* why)
        : category(c), name(text), len(n), problem(why), head(0) {
      for (int64_t i = 0; i < 8; i++)
        head = (head << 8) | (i < n ? static_cast<unsigned char>(text[i]) : 0u);
    }
    int compare(const use& o) const {
      if (category != o.category) return category < o.category ? -1 : 1;
      if (head != o.head) return head < o.head ? -1 : 1;
      const int64_t m = std::min(len, o.len);
      const int c = m > 8 ? std::memcmp(name + 8, o.name + 8, static_cast<size_t>(m - 8)) : 0;
      return c != 0 ? c : len < o.len ? -1 : len > o.len ? 1 : 0;
    }
    bool operator<(const use& o) const { return compare(o) < 0; }
    bool operator==(const use& o) const { return compare(o) == 0; }
  };
  std::vector<use> uses;
  for_each_resource_use(t, n, [&](const char* category, const char* name, int64_t len) {
    int c = 0;
    while (std::strcmp(kCategories[c], category) != 0) c++;
    uses.push_back(use{c, name, len, "that its resources do not name"});
  });
  if (uses.empty()) return;
  std::sort(uses.begin(), uses.end());
  uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
  int64_t category_keys[3] = {-1, -1, -1};
  if (res) top_level_keys(res->text, res->end, res->start, kCategories, category_keys);
  for (size_t first = 0; first < uses.size();) {
    size_t last = first;
    while (last < uses.size() && uses[last].category == uses[first].category) last++;
    const int category = uses[first].category;
    const bool xobject = category == 0;
    dict_span cat;
    if (res &&
        dict_at_key(d, *res, category_keys[category], std::strlen(kCategories[category]), &cat)) {
      const int walked =
          walk_top(cat.text, cat.end, cat.start, [&](int64_t kp, int64_t ke, int64_t vp, int64_t) {
            const use key{category, cat.text + kp + 1, ke - kp - 1, nullptr};
            auto it = std::lower_bound(uses.begin() + first, uses.begin() + last, key);
            if (it != uses.begin() + last && *it == key)
              it->problem = resource_problem(d, cat.text, cat.end, vp, xobject);
            return false;
          });
      if (walked < 0) {
        // A dictionary that cannot be walked is asked name by name.
        for (size_t i = first; i < last; i++) {
          const std::string name(uses[i].name, static_cast<size_t>(uses[i].len));
          const int64_t k = top_level_key(cat.text, cat.end, cat.start, name.c_str());
          if (k >= 0)
            uses[i].problem = resource_problem(
                d, cat.text, cat.end, skip_ws(cat.text, k + 1 + uses[i].len, cat.end), xobject);
        }
      }
    }
    for (size_t i = first; i < last; i++) {
      if (!uses[i].problem) continue;
      const std::string shown(uses[i].name,
                              static_cast<size_t>(std::min<int64_t>(uses[i].len, 100)));
      f->note(where, "%s %lld draws with the %s /%s, %s", whose, static_cast<long long>(num),
              kCategories[category], shown.c_str(), uses[i].problem);
      return;
    }
    first = last;
  }
}

void check_page(const output_view& v, const output_expect& ex, size_t p, uint64_t limit,
                stream_content* sc, inherited_resources* memo, touched* read, finding* f) {
  const doc& od = v.od;
  const page_expect& pe = ex.pages[p];
  const int64_t where = static_cast<int64_t>(p);
  const long long page_no = static_cast<long long>(p + 1);
  const obj_entry* e = find(v, pe.obj);
  read->add(e);
  dict_span s;
  if (!e || !entry_span(od.data, od.size, e, &s)) return;  // the page tree said so already
  static const char* const kPageKeys[] = {"Contents", "Resources"};
  int64_t keys[2];
  top_level_keys(s.text, s.end, s.start, kPageKeys, keys);
  content_reading r;
  bool own_seen = false;
  for (int64_t num : content_streams_at(od, s, keys[0])) {
    read->add(find(v, num));
    if (num != pe.own_stream || pe.own_stream == 0 || own_seen) {
      const uint8_t before = r.worst;
      read_stream(od, num, limit, sc, &r);
      if (r.over) {
        f->note(where, "the content of page %lld decodes to more than the run may hold", page_no);
        return;
      }
      if (r.worst > pe.worst && r.worst > before) {
        f->note(where, "the content stream %lld of page %lld does not decode",
                static_cast<long long>(num), page_no);
        return;
      }
      continue;
    }
    // The writer's own stream: it must decode whole, its drawings at its end
    // (an empty one, for a page that draws nothing, may decode to nothing).
    own_seen = true;
    const obj_entry* own = find(v, num);
    if (own && own->is_stream()) decoded_stream(od, own, limit, sc);
    if (own && own->is_stream() && sc->status == content_status::over_budget) {
      f->note(where, "the content of page %lld decodes to more than the run may hold", page_no);
      return;
    }
    const bool empty = own && own->is_stream() && pe.drawings == 0 &&
                       (own->data_end() <= own->data_pos() || sc->status == content_status::none);
    if (!empty &&
        (!own || !own->is_stream() || sc->status != content_status::ok || sc->len < pe.drawings)) {
      f->note(where, "the new content stream %lld of page %lld does not decode",
              static_cast<long long>(num), page_no);
      return;
    }
    if (empty) continue;
    r.bytes += sc->len;
    dict_span res;
    const bool has_res = page_resources(od, pe.obj, s, keys[1], &res, memo);
    check_names(od, has_res ? &res : nullptr, sc->data + (sc->len - pe.drawings), pe.drawings,
                "page", static_cast<long long>(page_no), where, f);
    if (f->found()) return;
  }
  // (A page that had nothing and gets nothing drawn loses nothing without it.)
  if (pe.own_stream > 0 && !own_seen && (pe.drawings > 0 || pe.content != 0)) {
    f->note(where, "page %lld does not show its new content (stream %lld)", page_no,
            static_cast<long long>(pe.own_stream));
    return;
  }
  if (pe.content >= 0 && r.bytes - pe.drawings < pe.content)
    f->note(where, "page %lld lost its content: %lld bytes in the input, %lld in the output",
            page_no, static_cast<long long>(pe.content),
            static_cast<long long>(r.bytes - pe.drawings));
}

void check_generated(const output_view& v, int64_t num, uint64_t limit, stream_content* sc,
                     int64_t where, touched* read, finding* f) {
  const doc& od = v.od;
  const obj_entry* e = find(v, num);
  read->add(e);
  dict_span s;
  if (!e || !e->is_stream() || !entry_span(od.data, od.size, e, &s)) {
    f->note(where, "the Form XObject %lld is not written", static_cast<long long>(num));
    return;
  }
  decoded_stream(od, e, limit, sc);
  if (sc->status != content_status::ok) {
    f->note(where, "the Form XObject %lld does not decode", static_cast<long long>(num));
    return;
  }
  dict_span res;
  const bool has_res = entry_dict(od, s, "Resources", &res);
  check_names(od, has_res ? &res : nullptr, sc->data, sc->len, "Form XObject", num, where, f);
}

// The tests' choice of reading (set_check_by_table()), and what the last
// check did.
thread_local bool t_by_table = true;
thread_local bool t_last_by_table = false;

// Every check, on the output read from its cross-reference data when that
// reading is proved to be the loader's (*by_table is then set), else in the
// pieces cut at `cuts`.
void check_output(const char* base, int64_t len, bool mapped, const std::vector<int64_t>& cuts,
                  const output_expect& ex, crew& threads, const mem_budget* budget, bool* by_table,
                  finding* f) {
  const uint64_t limit = limit_of(budget);
  if (len < 8 || std::memcmp(base, "%PDF-1.", 7) != 0) {
    f->note(0, "the output does not start with a PDF header");
    return;
  }
  std::vector<piece> pieces;
  std::unique_ptr<output_view> owned(new output_view);
  *by_table = t_by_table && read_by_table(base, len, mapped, threads, limit, &pieces, owned.get());
  if (!*by_table) {
    owned.reset(new output_view);
    if (!read_output(base, len, mapped, cuts, threads, limit, &pieces, owned.get(), f)) return;
  }
  const output_view& v = *owned;

  const int64_t sx = last_startxref(base, len);
  int64_t q = sx + 9;
  const int64_t x = sx >= 0 ? parse_int_at(base, len, &q) : -1;
  dict_span trailer{};
  if (x < 0 || x >= len) {
    f->note(0, "the output has no startxref");
    return;
  }
  if (kw_at(base, x, len, "xref"))
    check_xref_table(v, x, sx, *by_table, threads, &trailer, f);
  else
    check_xref_stream(v, x, limit, &trailer, f);
  // The reading let each piece of the file go once read, and the table goes
  // now. The checks below read objects here and there, a few pages of the
  // file for each page checked: they read it one page at a time (not with
  // the pages around, as the system reads a file by default), and each run
  // of them lets go of the stretch it read (see touched).
  if (mapped) {
    let_go(base, x, len);
    ::madvise(const_cast<char*>(base), static_cast<size_t>(len), MADV_RANDOM);
  }
  if (f->found()) return;
  check_pages(v, trailer, ex, mapped, threads, f);
  if (f->found()) return;
  check_references(v, trailer, ex, threads, f);
  if (f->found()) return;

  // Pages, then the generated Form XObjects, in runs of a few.
  const size_t pages = ex.pages.size();
  const size_t items = pages + ex.generated.size();
  constexpr size_t kRun = 16;
  std::vector<finding> found((items + kRun - 1) / kRun);
  in_pieces(threads, items, kRun, [&](size_t first, size_t end) {
    stream_content sc;
    inherited_resources memo;
    touched read;
    finding* into = &found[first / kRun];
    for (size_t i = first; i < end && !into->found(); i++) {
      if (i < pages)
        check_page(v, ex, i, limit, &sc, &memo, &read, into);
      else
        check_generated(v, ex.generated[i - pages], limit, &sc, static_cast<int64_t>(i), &read,
                        into);
    }
    if (mapped) read.let_go(base);
  });
  for (const finding& g : found) f->take(g);
}

}  // namespace

int32_t check_threads(int32_t threads, int64_t input_bytes, int64_t bytes) {
  return load_threads(threads, std::max(input_bytes, bytes));
}

int verify_output(const output_bytes& out, const output_expect& ex, crew& threads,
                  const mem_budget* budget) {
  t_last_by_table = false;
  const int64_t len = static_cast<int64_t>(out.len);
  const char* base = out.mem;
  bool mapped = false;
  if (!base && len > 0) {
    void* m = ::mmap(nullptr, static_cast<size_t>(len), PROT_READ, MAP_PRIVATE, out.fd, 0);
    if (m == MAP_FAILED) {
      set_error("output check failed: the output cannot be read back: %s", std::strerror(errno));
      return -1;
    }
    base = static_cast<const char*>(m);
    mapped = true;
  }
  finding f;
  if (len < 1) {
    f.note(0, "the output is empty");
  } else {
    crew& t = threads;
    const std::vector<int64_t> cuts = piece_cuts(ex.starts, len);
    bool by_table = false;
    check_output(base, len, mapped, cuts, ex, t, budget, &by_table, &f);
    // (Read from its table, the output was read as the loader reads it whole.)
    if (f.found() && !by_table && cuts.size() > 1) {
      f = finding{};
      check_output(base, len, mapped, std::vector<int64_t>{0}, ex, t, budget, &by_table, &f);
    }
    t_last_by_table = by_table;
  }
  if (mapped) ::munmap(const_cast<char*>(base), static_cast<size_t>(len));
  if (!f.found()) return 0;
  set_error("output check failed: %s", f.what.c_str());
  return -1;
}

void set_check_by_table(bool allowed) { t_by_table = allowed; }
bool last_check_by_table() { return t_last_by_table; }

}  // namespace quorvel
