// Output assembly: numbering of the added objects, the copy of every input
// object in ascending number order, the added objects, the cross-reference
// table and the trailer, all built in one buffer and then written out.
#include "emit/emit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "syntax/error.h"
#include "emit/output_file.h"
#include "emit/page_rewrite.h"
#include "emit/resources.h"
#include "emit/xobject.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

bool push_xobj(fl_state* st, const xobj_rec& r) {
  if (st->xobj_count == st->xobj_capacity) {
    int64_t cap = st->xobj_capacity ? int64_t{st->xobj_capacity} * 2 : 16;
    if (cap > INT32_MAX) return false;
    void* p = std::realloc(st->xobjs, static_cast<size_t>(cap) * sizeof(xobj_rec));
    if (!p) return false;
    st->xobjs = static_cast<xobj_rec*>(p);
    st->xobj_capacity = static_cast<int32_t>(cap);
  }
  st->xobjs[st->xobj_count++] = r;
  return true;
}

// Numbers the added objects after the input's highest: content streams, then
// Form XObjects (one per placed item, page by page), then font and graphics
// state. Fills first[p], where page p's records start. False when the record
// list cannot grow.
bool number_new_objects(fl_state* st, std::vector<int32_t>* first) {
  const doc& d = st->d;
  st->next_obj = d.max_obj + 1;
  st->font_obj = 0;
  st->gsa_obj = 0;
  for (uint32_t p = 0; p < d.pages.count; p++) {
    page_plan& pp = st->page_plans[p];
    if (pp.needs_content) pp.content_obj = st->next_obj++;
  }
  first->assign(d.pages.count + 1, 0);
  for (uint32_t p = 0; p < d.pages.count; p++) {
    const page_plan& pp = st->page_plans[p];
    (*first)[p] = st->xobj_count;
    for (int64_t i = pp.first_item; i < pp.first_item + pp.item_count; i++) {
      const plan_item& it = st->plan_items[i];
      if (!is_placed(it)) continue;
      xobj_rec r{st->next_obj, 2, static_cast<int64_t>(p), it.ap_obj, it.annot_obj};
      if (!push_xobj(st, r)) return false;
      st->next_obj++;
    }
  }
  (*first)[d.pages.count] = st->xobj_count;
  st->font_obj = st->next_obj;
  st->gsa_obj = st->next_obj + 1;
  st->next_obj += 2;
  return true;
}

// Appends «num 0 obj\n», recording where it starts.
void begin_object(buf* out, int64_t* offsets, int64_t num, fl_state* st) {
  offsets[num] = static_cast<int64_t>(out->len);
  draw_ctx c{out, st, 0};
  em_sn(&c, "%ld 0 obj\n", static_cast<long>(num));
}

// Appends a whole object whose body is a heap or static text.
void write_text_object(buf* out, int64_t* offsets, int64_t num, fl_state* st, const char* text) {
  begin_object(out, offsets, num, st);
  buf_str(out, text);
  buf_str(out, "\nendobj\n");
}

// Copies an input object as it stands: a member's text, a stream's dictionary
// and stored (still encoded) bytes, or any other object's value bytes.
void copy_unchanged(fl_state* st, const obj_entry* e, buf* out, int64_t* offsets) {
  const doc& d = st->d;
  begin_object(out, offsets, e->num, st);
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

}  // namespace

int fl_emit(fl_state* st, const char* path) {
  doc& d = st->d;
  std::vector<int32_t> first_xobj;
  if (!number_new_objects(st, &first_xobj)) {
    set_error("out of memory");
    return -1;
  }
  const int64_t n_obj = st->gsa_obj;
  std::vector<int64_t> offsets(static_cast<size_t>(n_obj) + 1, -1);
  scoped_buf out;
  // The output is about the size of the input (object streams unpacked and
  // page contents decoded make it larger): room for that at once spares the
  // copies and page faults of growing a large buffer step by step.
  uint64_t guess = static_cast<uint64_t>(d.size) + static_cast<uint64_t>(d.size) / 4 + 65536;
  buf_reserve(&out.b, guess < kBufMaxRequest ? guess : 1);
  if (!out.b.data) {
    set_error("out of memory");
    return -1;
  }
  buf_str(&out.b, "%PDF-1.4\n");
  buf_bytes(&out.b, "\x25\xE2\xE3\xCF\xD3\x0A", 6);

  // Input objects are written in ascending number order; equal numbers keep
  // their index order (a stable sort).
  std::stable_sort(d.obj_index.items, d.obj_index.items + d.obj_index.count,
                   [](const obj_entry& a, const obj_entry& b) { return a.num < b.num; });
  objvec_touch(&d.obj_index);

  st->pend_defer = 1;
  bool pages_ok = rewrite_pages(st, xobj_ranges{first_xobj.data()});
  res_finish(st, d.data, d.size, &d.obj_index);
  if (!pages_ok) {
    set_error("out of memory");
    return -1;
  }

  // The page each page object number belongs to (the first such page).
  std::vector<std::pair<int64_t, uint32_t>> page_of;
  page_of.reserve(d.pages.count);
  for (uint32_t p = 0; p < d.pages.count; p++) page_of.emplace_back(st->page_plans[p].page_obj, p);
  std::stable_sort(page_of.begin(), page_of.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto find_page = [&](int64_t num) -> page_plan* {
    auto it = std::lower_bound(page_of.begin(), page_of.end(), num,
                               [](const auto& a, int64_t v) { return a.first < v; });
    return it != page_of.end() && it->first == num ? &st->page_plans[it->second] : nullptr;
  };

  const bool strip_form = st->has_acroform && st->mode != kModeAnnotations;
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const obj_entry* e = &d.obj_index.items[i];
    const int64_t num = e->num;
    if (num <= 0 || num > n_obj) continue;
    if (num <= d.max_obj && st->omit && st->omit[num]) continue;
    if (const char* ov = ov_find(st, num)) {
      write_text_object(&out.b, offsets.data(), num, st, ov);
      continue;
    }
    if (num == d.root_obj && strip_form) {
      if (char* cat = catalog_without_form(st, e)) {
        write_text_object(&out.b, offsets.data(), num, st, cat);
        std::free(cat);
        continue;
      }
    }
    if (page_plan* pp = find_page(num)) {
      if (pp->new_page_text) {
        write_text_object(&out.b, offsets.data(), num, st, pp->new_page_text);
        std::free(pp->new_page_text);
        pp->new_page_text = nullptr;
        continue;
      }
      // A changed page whose dictionary could not be rewritten is copied as
      // it stands rather than dropped, so the page tree keeps its page.
      if ((pp->annots_changed || pp->needs_content) && offsets[num] >= 0) continue;
    }
    copy_unchanged(st, e, &out.b, offsets.data());
  }

  for (int32_t r = 0; r < st->xobj_count; r++)
    write_form_xobject(st, &st->xobjs[r], &out.b, offsets.data());

  draw_ctx oc{&out.b, st, 0};
  offsets[st->font_obj] = static_cast<int64_t>(out.b.len);
  em_sn(&oc,
        "%ld 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
        "/WinAnsiEncoding >>\nendobj\n",
        static_cast<long>(st->font_obj));
  offsets[st->gsa_obj] = static_cast<int64_t>(out.b.len);
  em_sn(&oc, "%ld 0 obj\n<< /Type /ExtGState /ca 0.4 /CA 0.4 >>\nendobj\n",
        static_cast<long>(st->gsa_obj));

  for (uint32_t p = 0; p < d.pages.count; p++)
    if (st->page_plans[p].needs_content) write_page_content(st, p, &out.b, offsets.data());

  // The cross-reference table: one 20-byte entry per number; objects not
  // written are free entries, not chained.
  const int64_t xref_pos = static_cast<int64_t>(out.b.len);
  em_sn(&oc, "xref\n0 %ld\n0000000000 65535 f \n", static_cast<long>(n_obj + 1));
  if (!out.b.failed) buf_reserve(&out.b, static_cast<uint64_t>(n_obj) * 20);
  if (out.b.data) {
    char entry[32];
    for (int64_t i = 1; i <= n_obj; i++) {
      if (offsets[i] >= 0)
        std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", static_cast<long>(offsets[i]));
      else
        std::memcpy(entry, "0000000000 65535 f \n", 21);
      buf_bytes(&out.b, entry, 20);
    }
  }
  int64_t root = d.root_obj < 1 ? 1 : d.root_obj;
  em_sn(&oc, "trailer\n<< /Size %ld /Root %ld 0 R", static_cast<long>(n_obj + 1),
        static_cast<long>(root));
  int64_t info = d.info_obj;
  if (info > 0 && info <= n_obj && offsets[info] >= 0)
    em_sn(&oc, " /Info %ld 0 R", static_cast<long>(info));
  em_sn(&oc, " >>\nstartxref %ld", static_cast<long>(xref_pos));
  buf_str(&out.b, "\n%%EOF\n");

  if (out.b.failed || !out.b.data || out.b.len == 0) {
    set_error("failed to build output");
    return -1;
  }
  if (write_output_file(path, out.b.data, out.b.len) != 0) return -1;
  clear_error();
  return 0;
}

}  // namespace quorvel
