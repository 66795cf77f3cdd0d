// Output assembly: numbering of the added objects, the copy of every input
// object in ascending number order, the added objects, the cross-reference
// table and the trailer, all built in one buffer and then written out.
#include "emit/emit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "emit/draw_ctx.h"
#include "emit/gen_xobject.h"
#include "emit/output_file.h"
#include "emit/page_rewrite.h"
#include "emit/resources.h"
#include "emit/writer.h"
#include "emit/xobject.h"
#include "syntax/error.h"
#include "syntax/fmt.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

// Numbers the added objects after the input's highest: content streams, then
// Form XObjects (one per placed item, page by page), then font and graphics
// state, then the standard fonts of generated appearances. False when the
// record list cannot grow.
bool number_new_objects(writer* w) {
  const doc& d = *w->d;
  const flatten_plan& pl = *w->plan;
  w->next_obj = d.max_obj + 1;
  w->font_obj = 0;
  w->gsa_obj = 0;
  for (uint32_t p = 0; p < d.pages.count; p++)
    if (pl.page_plans[p].needs_content) w->pages[p].content_obj = w->next_obj++;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    const page_plan& pp = pl.page_plans[p];
    for (int64_t i = pp.first_item; i < pp.first_item + pp.item_count; i++) {
      const plan_item& it = pl.plan_items[i];
      if (!is_placed(it)) continue;
      xobj_rec r{w->next_obj, 2, static_cast<int64_t>(p), it.ap_obj, it.annot_obj, i};
      if (!writer_add_xobj(w, r)) return false;
      w->next_obj++;
    }
  }
  w->font_obj = w->next_obj;
  w->gsa_obj = w->next_obj + 1;
  w->next_obj += 2;
  number_generated_fonts(w);
  return true;
}

// Appends «num 0 obj\n», recording where it starts.
void begin_object(buf* out, int64_t* offsets, int64_t num) {
  offsets[num] = static_cast<int64_t>(buf_pos(out));
  draw_ctx c{out};
  em_sn(&c, "%ld 0 obj\n", static_cast<long>(num));
}

// Appends a whole object whose body is a heap or static text.
void write_text_object(buf* out, int64_t* offsets, int64_t num, const char* text) {
  begin_object(out, offsets, num);
  buf_str(out, text);
  buf_str(out, "\nendobj\n");
}

// Copies an input object as it stands: a member's text, a stream's dictionary
// and stored (still encoded) bytes, or any other object's value bytes.
void copy_unchanged(const doc& d, const obj_entry* e, buf* out, int64_t* offsets) {
  begin_object(out, offsets, e->num);
  if (e->in_objstm) {
    if (e->text && e->text_len > 0) buf_bytes(out, e->text, static_cast<uint64_t>(e->text_len));
    buf_str(out, "\nendobj\n");
    return;
  }
  if (e->is_stream) {
    // The dictionary's bytes as they stand, NULs inside strings included.
    int64_t dict_end = -1;
    if (e->dict_pos >= 0 && e->dict_pos + 1 < d.size && d.data[e->dict_pos] == '<' &&
        d.data[e->dict_pos + 1] == '<')
      dict_end = skip_pdf_value(d.data, d.size, e->dict_pos);
    if (dict_end > e->dict_pos + 1 && d.data[dict_end - 1] == '>')
      buf_bytes(out, d.data + e->dict_pos, static_cast<uint64_t>(dict_end - e->dict_pos));
    else
      buf_str(out, "<< >>");
    buf_str(out, "\nstream\n");
    if (e->data_pos >= 0 && e->data_end > e->data_pos && e->data_end <= d.size)
      buf_bytes(out, d.data + e->data_pos, static_cast<uint64_t>(e->data_end - e->data_pos));
    buf_str(out, "\nendstream\nendobj\n");
    return;
  }
  int64_t start = e->dict_pos;
  if (start < 0 && e->hdr_pos >= 0) {
    int64_t kw = find_kw(d.data, d.size, e->hdr_pos, "obj");
    start = kw >= 0 ? skip_ws(d.data, kw + 3, d.size) : -1;
  }
  if (start >= 0 && e->endobj_pos >= 0 && start < e->endobj_pos)
    buf_bytes(out, d.data + start, static_cast<uint64_t>(e->endobj_pos - start));
  else
    buf_str(out, "null");  // an object without a value is the null object
  buf_str(out, "\nendobj\n");
}

// The output is handed on in pieces of about this size, so that a run never
// holds more than one piece of it (plus the object being written).
constexpr uint64_t kChunk = uint64_t{4} << 20;

// Hands the buffer's content to the sink once it holds a piece's worth; a
// failure is kept in the sink's error and ends the run at its end.
struct drain {
  buf* out;
  output_sink* sink;
  bool failed = false;
  void operator()(bool all = false) {
    if (failed || out->failed || !out->data || (!all && out->len < kChunk)) return;
    if (sink_write(sink, out->data, out->len) != 0) failed = true;
    out->handed += out->len;
    out->len = 0;
    out->data[0] = '\0';
  }
};

// Builds the output file through out, drained into the sink as it grows.
// Returns 0, or -1 with the message set.
int build_output(writer* w, buf* out, drain& flush) {
  doc& d = *w->d;
  const flatten_plan& pl = *w->plan;
  if (!number_new_objects(w)) {
    set_error("out of memory");
    return -1;
  }
  const int64_t n_obj = w->next_obj - 1;
  std::vector<int64_t> offsets(static_cast<size_t>(n_obj) + 1, -1);
  // Room for one piece and the object that passes it, at once: the buffer
  // then rarely grows.
  uint64_t guess = static_cast<uint64_t>(d.size) + static_cast<uint64_t>(d.size) / 4 + 65536;
  buf_reserve(out, guess < 2 * kChunk ? guess : 2 * kChunk);
  if (!out->data) {
    set_error("out of memory");
    return -1;
  }
  buf_str(out, "%PDF-1.4\n");
  buf_bytes(out, "\x25\xE2\xE3\xCF\xD3\x0A", 6);

  // Input objects are written in ascending number order; equal numbers keep
  // their index order (a stable sort).
  std::stable_sort(d.obj_index.items, d.obj_index.items + d.obj_index.count,
                   [](const obj_entry& a, const obj_entry& b) { return a.num < b.num; });
  objvec_touch(&d.obj_index);

  w->pend_defer = 1;
  rewrite_pages(w);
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
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const obj_entry* e = &d.obj_index.items[i];
    const int64_t num = e->num;
    if (num <= 0 || num > n_obj) continue;
    if (num <= d.max_obj && pl.omit && pl.omit[num]) continue;
    if (const char* ov = ov_find(w, num)) {
      write_text_object(out, offsets.data(), num, ov);
      flush();
      continue;
    }
    if (num == d.root_obj && strip_form) {
      if (char* cat = catalog_without_form(d, e)) {
        write_text_object(out, offsets.data(), num, cat);
        std::free(cat);
        continue;
      }
    }
    int64_t p = find_page(num);
    if (p >= 0) {
      writer_page& wp = w->pages[p];
      const page_plan& pp = pl.page_plans[p];
      if (wp.new_page_text) {
        write_text_object(out, offsets.data(), num, wp.new_page_text);
        std::free(wp.new_page_text);
        wp.new_page_text = nullptr;
        continue;
      }
      // A changed page whose dictionary could not be rewritten is copied as
      // it stands rather than dropped, so the page tree keeps its page.
      if ((pp.annots_changed || pp.needs_content) && offsets[num] >= 0) continue;
    }
    copy_unchanged(d, e, out, offsets.data());
    flush();
  }

  for (int32_t r = 0; r < w->xobj_count; r++) {
    const xobj_rec& rec = w->xobjs[r];
    const plan_item& it = pl.plan_items[rec.item];
    if (it.gen > 0)
      write_generated_xobject(*w, rec, it, out, offsets.data());
    else
      write_form_xobject(d, rec, it, out, offsets.data());
    flush();
  }

  draw_ctx oc{out};
  offsets[w->font_obj] = static_cast<int64_t>(buf_pos(out));
  em_sn(&oc,
        "%ld 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
        "/WinAnsiEncoding >>\nendobj\n",
        static_cast<long>(w->font_obj));
  offsets[w->gsa_obj] = static_cast<int64_t>(buf_pos(out));
  em_sn(&oc, "%ld 0 obj\n<< /Type /ExtGState /ca 0.4 /CA 0.4 >>\nendobj\n",
        static_cast<long>(w->gsa_obj));
  write_generated_fonts(*w, out, offsets.data());

  for (uint32_t p = 0; p < d.pages.count; p++)
    if (pl.page_plans[p].needs_content) {
      write_page_content(w, p, out, offsets.data());
      flush();
    }

  // The cross-reference table: one 20-byte entry per number; objects not
  // written are free entries, not chained.
  const int64_t xref_pos = static_cast<int64_t>(buf_pos(out));
  em_sn(&oc, "xref\n0 %ld\n0000000000 65535 f \n", static_cast<long>(n_obj + 1));
  if (!out->failed) buf_reserve(out, static_cast<uint64_t>(n_obj) * 20);
  if (out->data) {
    char entry[32];
    for (int64_t i = 1; i <= n_obj; i++) {
      if (offsets[i] >= 0)
        fmt_snprintf(entry, sizeof entry, "%010ld 00000 n \n", static_cast<long>(offsets[i]));
      else
        std::memcpy(entry, "0000000000 65535 f \n", 21);
      buf_bytes(out, entry, 20);
    }
  }
  int64_t root = d.root_obj < 1 ? 1 : d.root_obj;
  em_sn(&oc, "trailer\n<< /Size %ld /Root %ld 0 R", static_cast<long>(n_obj + 1),
        static_cast<long>(root));
  int64_t info = d.info_obj;
  if (info > 0 && info <= n_obj && offsets[info] >= 0)
    em_sn(&oc, " /Info %ld 0 R", static_cast<long>(info));
  em_sn(&oc, " >>\nstartxref %ld", static_cast<long>(xref_pos));
  buf_str(out, "\n%%EOF\n");
  return 0;
}

}  // namespace

int fl_emit(doc* d, const flatten_plan* plan, const output_target& to) {
  // Owns the writer's tables for the length of the call.
  struct writer_owner {
    writer w{};
    ~writer_owner() { writer_free(&w); }
  } wo;
  if (!writer_init(&wo.w, d, plan)) {
    set_error("out of memory");
    return -1;
  }
  output_sink sink;
  if (sink_open(&sink, to) != 0) return -1;
  scoped_buf out;
  drain flush{&out.b, &sink};
  int r = build_output(&wo.w, &out.b, flush);
  if (r == 0 && (out.b.failed || !out.b.data || buf_pos(&out.b) == 0)) {
    set_error("failed to build output");
    r = -1;
  }
  if (r == 0) flush(true);
  if (r == 0 && flush.failed) r = -1;  // the sink's message is set
  if (r == 0) r = sink_commit(&sink);
  if (r != 0) {
    sink_abort(&sink);
    return -1;
  }
  clear_error();
  return 0;
}

}  // namespace quorvel
