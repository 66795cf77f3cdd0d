// Output assembly: numbering of the added objects, the copy of every input
// object in ascending number order, the added objects, then where they all
// are (xref.h), built in a buffer that is handed on in pieces as it grows.
#include "emit/emit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "deflate/deflate.h"
#include "doc/load.h"
#include "doc/references.h"
#include "doc/stream_content.h"
#include "emit/draw_ctx.h"
#include "emit/gen_xobject.h"
#include "emit/object_streams.h"
#include "emit/object_table.h"
#include "emit/output_file.h"
#include "emit/page_builder.h"
#include "emit/page_rewrite.h"
#include "emit/reachable.h"
#include "emit/renumber.h"
#include "emit/resources.h"
#include "emit/verify.h"
#include "emit/writer.h"
#include "emit/xobject.h"
#include "emit/xobject_builder.h"
#include "emit/xref.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/error.h"
#include "syntax/fmt.h"
#include "syntax/scan.h"
#include "syntax/stream.h"

namespace quorvel {

namespace {

// Numbers the added objects after the input's highest: content streams, then
// Form XObjects (one per placed item, page by page), then font and graphics
// state, then the standard fonts of generated appearances; *first is the
// first of these numbers. False when the record list cannot grow.
bool number_new_objects(writer* w, int64_t* first) {
  const doc& d = *w->d;
  const flatten_plan& pl = *w->plan;
  w->next_obj = std::max(d.max_obj, max_referenced_number(d)) + 1;
  *first = w->next_obj;
  w->font_obj = 0;
  w->gsa_obj = 0;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    if (!pl.page_plans[p].needs_content) continue;
    writer_page& wp = w->pages[p];
    wp.content_obj = w->next_obj++;
    const obj_entry* pe = obj_lookup(&d.obj_index, pl.page_plans[p].page_obj);
    dict_span ps;
    if (pe && entry_span(d.data, d.size, pe, &ps) && !page_content_decodable(d, ps)) {
      wp.keep_contents = 1;
      wp.wrap_obj = w->next_obj++;
    }
  }
  // Compact output writes one Form XObject per stored appearance stream,
  // however many widgets show it (a generated one is each widget's own).
  std::unordered_map<int64_t, int64_t> xobj_of_ap;
  int64_t placed = 0;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    const page_plan& pp = pl.page_plans[p];
    for (int64_t i = pp.first_item; i < pp.first_item + pp.item_count; i++)
      placed += is_placed(pl.plan_items[i]);
  }
  if (!writer_reserve_xobjs(w, placed)) return false;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    const page_plan& pp = pl.page_plans[p];
    for (int64_t i = pp.first_item; i < pp.first_item + pp.item_count; i++) {
      const plan_item& it = pl.plan_items[i];
      if (!is_placed(it)) continue;
      xobj_rec r{};
      r.obj = w->next_obj;
      r.ap_obj = it.ap_obj;
      r.page = static_cast<int32_t>(p);
      r.annot_obj = it.annot_obj;
      r.item = static_cast<int32_t>(i);
      r.kind = 2;
      if (w->compress && it.gen <= 0 && it.ap_obj > 0) {
        auto known = xobj_of_ap.emplace(it.ap_obj, w->next_obj);
        if (!known.second) {
          r.obj = known.first->second;
          r.shared = 1;
        }
      }
      if (!writer_add_xobj(w, r)) return false;
      if (!r.shared) w->next_obj++;
    }
  }
  w->font_obj = w->next_obj;
  w->gsa_obj = w->next_obj + 1;
  w->next_obj += 2;
  number_generated_fonts(w);
  return true;
}

// Appends a whole object whose body is a heap or static text.
void write_text_object(buf* out, object_table* t, const obj_entry* e, const char* text) {
  begin_object(out, t, e->num(), e->gen());
  buf_str(out, text);
  buf_str(out, "\nendobj\n");
}

// Copies an input object as it stands: a member's text, a stream's dictionary
// and stored (still encoded) bytes, or any other object's value bytes.
// Compact output: a stream the input stores without any filter is written
// compressed (its dictionary gets /Filter /FlateDecode and the new /Length).
// Metadata streams stay readable as text, as archival formats ask, and a
// stream whose data lives in another file is left alone. False when the
// stream is not one to compress.
bool copy_compressed(const doc& d, const obj_entry* e, buf* out) {
  if (e->dict_pos() < 0 || e->data_pos() < 0 || e->data_end() <= e->data_pos() ||
      e->data_end() > d.size)
    return false;
  dict_span s{d.data, e->dict_pos(), e->dict_end() > 0 ? e->dict_end() : d.size};
  for (const char* key : {"Filter", "F", "FFilter", "DecodeParms"})
    if (top_level_key(s.text, s.end, s.start, key) >= 0) return false;
  int64_t tk = top_level_key(s.text, s.end, s.start, "Type");
  if (tk >= 0) {
    int64_t q = skip_ws(s.text, tk + 5, s.end);
    for (const char* type : {"/Metadata", "/XRef"})
      if (q + static_cast<int64_t>(std::strlen(type)) <= s.end &&
          std::memcmp(s.text + q, type, std::strlen(type)) == 0)
        return false;
  }
  char* dict = dict_text_at(d.data, s.end, e->dict_pos());
  if (!dict) return false;
  int64_t len = static_cast<int64_t>(std::strlen(dict));
  int64_t lk = top_level_key(dict, len, 0, "Length");
  if (lk >= 0) {
    int64_t q = skip_ws(dict, lk + 7, len);
    int64_t ve = q < len ? value_end(dict, len, q) : -1;
    // A value that runs into the dictionary's close («/Length <4\n>>», a
    // damaged one) cannot be taken out without the close: the stream is
    // copied as it stands instead.
    if (ve > len - 2) {
      std::free(dict);
      return false;
    }
    if (ve > q) dict = text_splice(dict, lk, ve, "");
  }
  std::string packed;
  if (deflate_compress(d.data + e->data_pos(), static_cast<size_t>(e->data_end() - e->data_pos()),
                       deflate_level_default, &packed) != 0) {
    std::free(dict);
    return false;
  }
  char add[64];
  fmt_snprintf(add, sizeof add, " /Filter /FlateDecode /Length %lld",
               static_cast<long long>(packed.size()));
  dict = dict_append_before_close(dict, add);
  buf_str(out, dict);
  std::free(dict);
  buf_str(out, "\nstream\n");
  buf_bytes(out, packed.data(), packed.size());
  buf_str(out, "\nendstream\nendobj\n");
  return true;
}

// The data length a stream's dictionary states: its /Length, direct or held
// in the object it names (written in the file or in an object stream); -1
// when there is none to read.
int64_t stated_length(const doc& d, const obj_entry* e) {
  int64_t direct = -1, ref = -1;
  parse_length(d.data, d.size, e->dict_pos(), e->dict_end(), &direct, &ref);
  if (ref < 0) return direct;
  const obj_entry* held = obj_lookup(&d.obj_index, ref);
  if (!held || !held->in_objstm()) return indirect_length(d, ref);
  int64_t q = 0;
  return held->text() ? parse_int_at(held->text(), held->text_len(), &q) : -1;
}

// Writes the stream dictionary d.data[from, to) (its "<<" at from, its ">>"
// ending at to) with the length len of the data written: as it stands when its /Length
// says so, else with that length in place of its /Length value (added when
// it has none; a dictionary that cannot be kept, from == to, is written as
// one with only the length). The loader found where the data really ends ("endstream"
// after a length that is missing, unreadable or wrong), so every output path
// carries the same data, and a reader never follows the wrong length.
void write_stream_dict(const doc& d, const obj_entry* e, int64_t from, int64_t to, int64_t len,
                       buf* out) {
  if (to - from >= 4 && stated_length(d, e) == len) {
    buf_bytes(out, d.data + from, static_cast<uint64_t>(to - from));
    return;
  }
  char number[kFmtIntMax + 1];
  *fmt_int(number, len) = '\0';
  int64_t k = top_level_key(d.data, to, from, "Length");
  int64_t q = k >= 0 ? skip_ws(d.data, k + 7, to) : -1;
  int64_t ve = q >= 0 && q < to ? value_end(d.data, to, q) : -1;
  if (ve > q && ve <= to - 2) {
    buf_bytes(out, d.data + from, static_cast<uint64_t>(q - from));
    buf_str(out, number);
    buf_bytes(out, d.data + ve, static_cast<uint64_t>(to - ve));
    return;
  }
  if (to - from >= 4)
    buf_bytes(out, d.data + from, static_cast<uint64_t>(to - 2 - from));
  else
    buf_str(out, "<<");  // no dictionary to keep
  buf_str(out, " /Length ");
  buf_str(out, number);
  buf_str(out, ">>");
}

void copy_unchanged(const doc& d, const obj_entry* e, buf* out, object_table* t,
                    bool compress = false) {
  begin_object(out, t, e->num(), e->gen());
  if (compress && e->is_stream() && !e->in_objstm() && copy_compressed(d, e, out)) return;
  if (e->in_objstm()) {
    if (e->text() && e->text_len() > 0)
      buf_bytes(out, e->text(), static_cast<uint64_t>(e->text_len()));
    buf_str(out, "\nendobj\n");
    return;
  }
  if (e->is_stream()) {
    // The dictionary's bytes as they stand, NULs inside strings included.
    int64_t dict_end = -1;
    if (e->dict_pos() >= 0 && e->dict_pos() + 1 < d.size && d.data[e->dict_pos()] == '<' &&
        d.data[e->dict_pos() + 1] == '<')
      dict_end = skip_pdf_value(d.data, d.size, e->dict_pos());
    const int64_t len =
        e->data_pos() >= 0 && e->data_end() > e->data_pos() && e->data_end() <= d.size
            ? e->data_end() - e->data_pos()
            : 0;
    if (dict_end > e->dict_pos() + 1 && d.data[dict_end - 1] == '>')
      write_stream_dict(d, e, e->dict_pos(), dict_end, len, out);
    else
      write_stream_dict(d, e, 0, 0, len, out);
    buf_str(out, "\nstream\n");
    if (len > 0) buf_bytes(out, d.data + e->data_pos(), static_cast<uint64_t>(len));
    buf_str(out, "\nendstream\nendobj\n");
    return;
  }
  int64_t start = e->dict_pos();
  if (start < 0 && e->hdr_pos() >= 0) {
    int64_t kw = find_kw(d.data, d.size, e->hdr_pos(), "obj");
    start = kw >= 0 ? skip_ws(d.data, kw + 3, d.size) : -1;
  }
  if (start >= 0 && e->endobj_pos() >= 0 && start < e->endobj_pos())
    buf_bytes(out, d.data + start, static_cast<uint64_t>(e->endobj_pos() - start));
  else
    buf_str(out, "null");  // an object without a value is the null object
  buf_str(out, "\nendobj\n");
}

// The output is handed on in pieces of about this size, so that a run never
// holds more than two pieces of it (one being written while the next fills,
// plus the object being written). Small pieces also keep short the wait at
// the end for the last ones to be written; at 256 KiB a piece still costs
// one write call per quarter megabyte, nothing against filling it.
constexpr uint64_t kChunk = uint64_t{1} << 18;

// Hands the buffer's content to the sink once it holds a piece's worth
// (`all`: the last piece, whatever its size); a failure is kept in the
// sink's error and ends the run at its end.
struct drain {
  buf* out;
  output_sink* sink;
  bool failed = false;
  void operator()(bool all = false) {
    if (out->failed || !out->data || (!all && out->len < kChunk)) return;
    if (sink_hand(sink, out, all) != 0) failed = true;
  }
};

// What the output of w is meant to hold, for the check (verify.h): the
// pages and their new content streams under their output numbers, the Form
// XObjects the writer generated, and where the objects start.
void note_expected(const writer& w, const object_table& table, const renumbering& renum,
                   int64_t first_added, output_expect* ex) {
  const doc& d = *w.d;
  const flatten_plan& pl = *w.plan;
  auto shown = [&](int64_t num) { return renum.active() ? renum.map(num) : num; };
  ex->renumbered = renum.active();
  ex->first_added = first_added;
  // A page object the page tree lists twice is written once, as its first
  // listing: a later listing's own content stream is left unused.
  std::vector<int64_t> seen;
  for (uint32_t p = 0; p < d.pages.count; p++) seen.push_back(pl.page_plans[p].page_obj);
  std::sort(seen.begin(), seen.end());
  std::vector<uint8_t> first(seen.size(), 1);
  for (uint32_t p = 0; p < d.pages.count; p++) {
    const int64_t page = pl.page_plans[p].page_obj;
    ex->pages[p].obj = shown(page);
    const size_t at =
        static_cast<size_t>(std::lower_bound(seen.begin(), seen.end(), page) - seen.begin());
    const bool first_listing = first[at] != 0;
    first[at] = 0;
    if (!first_listing) {
      ex->pages[p].drawings = 0;
    } else if (pl.page_plans[p].needs_content) {
      ex->pages[p].own_stream = shown(w.pages[p].content_obj);
    }
  }
  for (int32_t r = 0; r < w.xobj_count; r++) {
    const xobj_rec& rec = w.xobjs[r];
    if (!rec.shared && rec.item >= 0 && pl.plan_items[rec.item].gen > 0)
      ex->generated.push_back(shown(rec.obj));
  }
  for (size_t i = 1; i < table.offsets.size(); i++) note_object_start(ex, table.offsets[i]);
}

// Lets the input's bytes and index go once the output is built, keeping the
// budget the sink counts against.
void release_input(doc* d) {
  const mem_budget budget = d->budget;
  doc_free(d);
  d->budget = budget;
}

// Builds the output file through out, drained into the sink as it grows,
// and notes in *ex (when given) what the output is meant to hold. Returns 0,
// or -1 with the message set.
int build_output(writer* w, buf* out, drain& flush, output_expect* ex) {
  doc& d = *w->d;
  const flatten_plan& pl = *w->plan;
  int64_t first_added = 0;
  if (!number_new_objects(w, &first_added)) {
    set_error("out of memory");
    return -1;
  }
  const int64_t n_obj = w->next_obj - 1;
  if (ex) ex->pages.resize(d.pages.count);
  object_table table(n_obj, w->object_streams);
  std::vector<int64_t>& offsets = table.offsets;
  // With object streams, every plain object of generation 0 moves into an
  // object stream as soon as it is written; the streams are numbered after
  // the added objects.
  objstm_packer packer = objstm_start(&table, n_obj + 1);
  auto pack = [&](int64_t num) {
    if (w->object_streams) objstm_take(&packer, out, num);
  };
  // Room for one piece and the object that passes it, at once: the buffer
  // then rarely grows.
  uint64_t guess = static_cast<uint64_t>(d.size) + static_cast<uint64_t>(d.size) / 4 + 65536;
  // (one byte less than two pieces: the terminating NUL must fit too)
  buf_reserve(out, guess < 2 * kChunk - 1 ? guess : 2 * kChunk - 1);
  if (!out->data) {
    set_error("out of memory");
    return -1;
  }
  buf_str(out, w->object_streams ? "%PDF-1.5\n" : "%PDF-1.4\n");
  buf_bytes(out, "\x25\xE2\xE3\xCF\xD3\x0A", 6);

  // Input objects are written in ascending number order; equal numbers keep
  // their index order (a stable sort). Most files list their objects in
  // that order already: then the index and its lookup table stay as they are.
  auto by_num = [](const obj_entry& a, const obj_entry& b) { return a.num() < b.num(); };
  obj_entry* const first = d.obj_index.items;
  obj_entry* const last = first + d.obj_index.count;
  if (!std::is_sorted(first, last, by_num)) {
    std::stable_sort(first, last, by_num);
    objvec_touch(&d.obj_index);
  }

  w->pend_defer = 1;
  // Compact output reads the page texts on threads (reachable_objects), so
  // it holds them all; the exact path makes a page's text again when it
  // writes the page.
  rewrite_pages(w, w->compress);
  res_finish(w);

  // The page each page object number belongs to (the first such page).
  std::vector<std::pair<int64_t, uint32_t>> page_of;
  page_of.reserve(d.pages.count);
  for (uint32_t p = 0; p < d.pages.count; p++) page_of.emplace_back(pl.page_plans[p].page_obj, p);
  std::stable_sort(page_of.begin(), page_of.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto find_page = [&](int64_t num) -> int64_t {
    auto it = std::lower_bound(page_of.begin(), page_of.end(), num,
                               [](const auto& a, int64_t v) { return a.first < v; });
    return it != page_of.end() && it->first == num ? static_cast<int64_t>(it->second) : -1;
  };

  const bool strip_form = pl.remove_form;
  // Compact output leaves out what nothing refers to any more; exact output
  // only what would point at an object left out and nothing names any more.
  std::vector<uint8_t> reached, stale;
  if (w->compress)
    reached = reachable_objects(w);
  else
    stale = stale_objects(w);
  auto left_out = [&](int64_t num) {
    if (num <= 0 || num > n_obj) return true;
    // The catalog is written whatever the plan says (a form that lists it
    // among its fields, or that is the catalog itself): the output's /Root
    // must name it.
    if (num == d.root_obj) return false;
    if (num <= d.max_obj && pl.omit && pl.omit[num]) return true;
    if (!stale.empty() && num <= d.max_obj && stale[static_cast<size_t>(num)]) return true;
    return !reached.empty() && num <= d.max_obj && !reached[static_cast<size_t>(num)];
  };
  // Compact output numbers what it writes 1, 2, ... in writing order (see
  // renumber.h): the input objects kept, then every added one, except Form
  // XObjects that have nothing to be made from.
  renumbering renum;
  if (w->compress) {
    std::vector<uint8_t> written(static_cast<size_t>(n_obj) + 1, 0);
    for (uint32_t i = 0; i < d.obj_index.count; i++)
      if (!left_out(d.obj_index.items[i].num()))
        written[static_cast<size_t>(d.obj_index.items[i].num())] = 1;
    for (int64_t num = first_added; num <= n_obj; num++) written[static_cast<size_t>(num)] = 1;
    for (int32_t r = 0; r < w->xobj_count; r++) {
      const xobj_rec& rec = w->xobjs[r];
      if (!rec.shared && rec.obj > 0 && !xobject_written(d, pl, rec))
        written[static_cast<size_t>(rec.obj)] = 0;
    }
    renum = number_written(written);
    packer.renum = &renum;
  }
  // Gives the object just written its new number (a no-op unless
  // renumbering); returns the bytes the output lost.
  auto renumber = [&](int64_t num) -> int64_t {
    if (!renum.active() || num < 1 || num > table.highest() || offsets[num] < 0) return 0;
    const int64_t lost = renumber_written_object(out, static_cast<uint64_t>(offsets[num]), renum);
    // An object left with its old numbers would point at other objects: the
    // run fails rather than write that (every object is whole in the buffer
    // when renumbered, so this is a guard, not a path).
    if (lost < 0) w->failed = true;
    table.gens[num] = 0;
    return lost > 0 ? lost : 0;
  };
  auto finish = [&](int64_t num) {
    renumber(num);
    pack(num);
  };
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const obj_entry* e = &d.obj_index.items[i];
    const int64_t num = e->num();
    if (left_out(num)) continue;
    // A page-tree node whose /Count is wrong is written with the number of
    // pages below it: readers find pages by these counts.
    const int64_t pages_below = e->is_stream() ? -1 : fixed_page_count(d, num);
    if (pages_below >= 0) {
      if (char* node = node_with_count(d, e, ov_find(w, num), pages_below)) {
        write_text_object(out, &table, e, node);
        std::free(node);
        finish(num);
        flush();
        continue;
      }
    }
    if (const char* ov = ov_find(w, num)) {
      write_text_object(out, &table, e, ov);
      finish(num);
      flush();
      continue;
    }
    if (num == d.root_obj && strip_form) {
      if (char* cat = catalog_without_form(d, e)) {
        write_text_object(out, &table, e, cat);
        std::free(cat);
        finish(num);
        flush();
        continue;
      }
    }
    int64_t p = find_page(num);
    if (p >= 0) {
      writer_page& wp = w->pages[p];
      const page_plan& pp = pl.page_plans[p];
      if (wp.made_again && !wp.new_page_text) {
        wp.new_page_text = page_text_again(w, static_cast<uint32_t>(p));
        wp.made_again = 0;  // written once, like a held text
        if (!wp.new_page_text) {
          set_error("out of memory");
          return -1;
        }
      }
      if (wp.new_page_text) {
        write_text_object(out, &table, e, wp.new_page_text);
        std::free(wp.new_page_text);
        wp.new_page_text = nullptr;
        finish(num);
        // (A long run of rewritten pages would otherwise pile up in the
        // buffer: the pages of a large form come one after another.)
        flush();
        continue;
      }
      // A changed page whose dictionary could not be rewritten is copied as
      // it stands rather than dropped, so the page tree keeps its page.
      if ((pp.annots_changed || pp.needs_content) && table.written(num)) continue;
    }
    copy_unchanged(d, e, out, &table, w->compress);
    renumber(num);
    if (!e->is_stream()) pack(num);
    flush();
  }

  {
    xobject_builder copies(w, w->threads);
    for (int32_t r = 0; r < w->xobj_count; r++) {
      const xobj_rec& rec = w->xobjs[r];
      if (rec.shared) continue;
      const plan_item& it = pl.plan_items[rec.item];
      bool ok = it.gen > 0 ? write_generated_xobject(*w, rec, it, out, offsets.data())
                           : copies.write(r, out, offsets.data());
      if (!ok) w->failed = true;
      renumber(rec.obj);
      flush();
    }
  }

  draw_ctx oc{out};
  offsets[w->font_obj] = static_cast<int64_t>(buf_pos(out));
  em_sn(&oc,
        "%ld 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
        "/WinAnsiEncoding >>\nendobj\n",
        static_cast<long>(w->font_obj));
  finish(w->font_obj);
  // The Highlight fills' state: multiplied onto the page, so that the text
  // they cover stays dark whatever their colour.
  offsets[w->gsa_obj] = static_cast<int64_t>(buf_pos(out));
  em_sn(&oc, "%ld 0 obj\n<< /Type /ExtGState /ca 0.4 /CA 0.4 /BM /Multiply >>\nendobj\n",
        static_cast<long>(w->gsa_obj));
  finish(w->gsa_obj);
  write_generated_fonts(*w, out, offsets.data(), finish);

  // A renumbered object must be whole in the buffer: a page content is then
  // not handed on in pieces (compact output holds it compressed anyway).
  if (!renum.active()) w->drain = [&flush] { flush(); };
  {
    std::vector<int64_t> content_pages;
    for (uint32_t p = 0; p < d.pages.count; p++)
      if (pl.page_plans[p].needs_content) content_pages.push_back(p);
    page_builder builder(w, content_pages, w->threads);
    for (size_t i = 0; i < content_pages.size() && !w->failed; i++) {
      page_content* pc = builder.take(i);
      if (!pc) {
        set_error("out of memory");
        return -1;
      }
      if (ex) {
        page_expect& pe = ex->pages[content_pages[i]];
        pe.drawings = static_cast<int64_t>(pc->drawings.b.len);
        if (!w->pages[content_pages[i]].keep_contents)
          note_content_read(&pe, pc->cp.streams, pc->cp.over);
      }
      write_built_page_content(w, content_pages[i], pc, out, offsets.data());
      const writer_page& wp = w->pages[content_pages[i]];
      // The kept content's opening stream comes first: the content after it
      // moves up by what it lost.
      if (wp.keep_contents && offsets[wp.content_obj] >= 0)
        offsets[wp.content_obj] -= renumber(wp.wrap_obj);
      renumber(wp.content_obj);
      builder.done(i);
      flush();
    }
  }
  w->drain = nullptr;
  if (w->failed) {
    if (d.budget.what[0])
      set_error("input needs more memory than allowed: %s", d.budget.what);
    else
      set_error("failed to build output");
    return -1;
  }

  int64_t root = d.root_obj < 1 ? 1 : d.root_obj;
  trailer_fields tr{
      root, gen_of(&d.obj_index, root), d.info_obj,
      d.info_obj > 0 && d.info_obj <= n_obj ? table.gens[static_cast<size_t>(d.info_obj)] : 0};
  if (w->object_streams) objstm_finish(&packer, out);
  if (renum.active()) {
    renumber_table(&table, renum);
    tr = trailer_fields{renum.map(root) > 0 ? renum.map(root) : 1, 0, renum.map(d.info_obj), 0};
  }
  if (ex) note_expected(*w, table, renum, first_added, ex);
  if (!w->object_streams) {
    write_xref_table(out, table, tr, [&flush] { flush(); });
    return 0;
  }
  if (packer.failed || !write_xref_stream(out, &table, tr)) {
    set_error("failed to build output");
    return -1;
  }
  return 0;
}

}  // namespace

int fl_emit(doc* d, const flatten_plan* plan, const output_target& to, const emit_options& opt) {
  // Owns the writer's tables for the length of the call.
  struct writer_owner {
    writer w{};
    ~writer_owner() { writer_free(&w); }
  } wo;
  if (!writer_init(&wo.w, d, plan)) {
    set_error("out of memory");
    return -1;
  }
  wo.w.threads = opt.threads;
  wo.w.compress = opt.compress;
  wo.w.object_streams = opt.compress && opt.object_streams;
  output_sink sink;
  sink.budget = &d->budget;
  sink.background = opt.threads != 1;  // one thread: the calling thread only
  output_expect expect;
  std::unique_ptr<crew> check_crew;  // the check's threads, started once the output is built
  if (opt.verify)
    sink.check = [&](const output_bytes& b) {
      return verify_output(b, expect, *check_crew, &d->budget);
    };
  if (sink_open(&sink, to) != 0) return -1;
  scoped_buf out;
  drain flush{&out.b, &sink};
  int r = build_output(&wo.w, &out.b, flush, opt.verify ? &expect : nullptr);
  if (r == 0 && (out.b.failed || !out.b.data || buf_pos(&out.b) == 0)) {
    set_error("failed to build output");
    r = -1;
  }
  if (r == 0) flush(true);
  if (r == 0 && flush.failed) r = -1;  // the sink's message is set
  if (r == 0 && opt.verify) {
    // What the check needs of the input is taken now (while the last pieces
    // are still being written); then the input goes, so that the output is
    // never held beside it.
    check_crew.reset(
        new crew(check_threads(opt.threads, d->size, static_cast<int64_t>(buf_pos(&out.b)))));
    expect_input(*d, plan->omit, &expect, *check_crew, &d->budget);
    buf_free(&out.b);
    writer_free(&wo.w);
    release_input(d);
  }
  if (r == 0) r = sink_commit(&sink);
  if (r != 0) {
    sink_abort(&sink);
    return -1;
  }
  clear_error();
  return 0;
}

}  // namespace quorvel
