#include "emit/page_rewrite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "deflate/deflate.h"
#include "doc/stream_content.h"
#include "emit/draw_ctx.h"
#include "emit/resources.h"
#include "emit/synth.h"
#include "emit/xobject.h"
#include "syntax/budget.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/fmt.h"
#include "syntax/heap_text.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "syntax/stream.h"
#include "syntax/warn.h"

namespace quorvel {

namespace {

// The page's dictionary text with /Contents and /Annots rewritten as its plan
// asks; null when the dictionary cannot be read.
char* rewritten_page_dict(const doc& d, const page_plan& pp, const writer_page& wp,
                          const dict_span& s) {
  char* text = dict_text_at(s.text, s.end, s.start);
  if (!text) return nullptr;
  char line[64];
  if (pp.needs_content && wp.keep_contents) {
    // The page's own content streams stay as they are, between a stream
    // that saves the graphics state and the one that restores it and draws.
    content_refs r = page_content_refs(d, s);
    std::string list;
    fmt_snprintf(line, sizeof line, " /Contents [%ld 0 R ", static_cast<long>(wp.wrap_obj));
    list = line;
    // Streams the file does not have, and objects that are no streams, are
    // left out of the list: readers reject an element that is no stream (the
    // plan warned of them).
    auto there = [&](int64_t num) {
      const obj_entry* e = obj_lookup(&d.obj_index, num);
      return e && e->is_stream();
    };
    const bool all_there = std::all_of(r.nums.begin(), r.nums.end(), there);
    if (!all_there) {
      for (int64_t num : r.nums) {
        if (!there(num)) continue;
        fmt_snprintf(line, sizeof line, "%ld %ld R ", static_cast<long>(num),
                     static_cast<long>(gen_of(&d.obj_index, num)));
        list += line;
      }
    } else if (r.kind == content_refs::array) {
      list.append(r.text + r.value_pos + 1, static_cast<size_t>(r.value_end - r.value_pos - 2));
    } else if (r.kind == content_refs::single) {
      list.append(r.text + r.value_pos, static_cast<size_t>(r.value_end - r.value_pos));
    }
    fmt_snprintf(line, sizeof line, " %ld 0 R]", static_cast<long>(wp.content_obj));
    list += line;
    strip_dict_entry(text, "Contents");
    char* kept = text_copy_without_nuls(list.data(), static_cast<int64_t>(list.size()));
    if (kept) {
      text = dict_append_before_close(text, kept);
      std::free(kept);
    }
  } else if (pp.needs_content) {
    strip_dict_entry(text, "Contents");
    fmt_snprintf(line, sizeof line, " /Contents %ld 0 R", static_cast<long>(wp.content_obj));
    text = dict_append_before_close(text, line);
  }
  if (pp.annots_changed) {
    strip_dict_entry(text, "Annots");
    if (pp.kept_count > 0) {
      std::string list = " /Annots [";
      for (int32_t i = 0; i < pp.kept_count; i++) {
        fmt_snprintf(line, sizeof line, "%s%ld %ld R", i ? " " : "", static_cast<long>(pp.kept[i]),
                     static_cast<long>(gen_of(&d.obj_index, pp.kept[i])));
        list += line;
      }
      list += "]";
      text = dict_append_before_close(text, list.c_str());
    }
  }
  return text;
}

// The bytes of the stream written directly as the /Contents value at `pos`
// (its "<<"); false when it cannot be delimited.
bool inline_content_stream(const doc& d, const dict_span& s, int64_t pos, const char** data,
                           int64_t* len) {
  int64_t kw = dict_stream_kw(s.text, s.end, pos);
  if (kw < 0) return false;
  int64_t direct = -1, ref = -1;
  parse_length(s.text, s.end, pos, kw, &direct, &ref);
  int64_t n = direct;
  if (n < 0 && ref >= 1) n = indirect_length(d, ref);
  if (n < 0) return false;
  int64_t start = kw + 6;
  if (start < s.end && s.text[start] == '\r') {
    start++;
    if (start < s.end && s.text[start] == '\n') start++;
  } else {
    start++;
  }
  if (start + n > s.end) return false;
  *data = s.text + start;
  *len = n;
  return true;
}

// Adds the decoded content of stream object num. A stream that cannot be
// decoded (the page was left to keep its own /Contents then) adds nothing;
// one that ends early adds what decoded before.
void add_stream_object(const doc& d, int64_t page_obj, int64_t num, content_pieces* cp) {
  if (num < 1 || cp->over) return;
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  // A number or generation beyond what a PDF may use: the plan gave the
  // page a new content stream, which takes the content in (see
  // contents_renamed() of the plan).
  if (!e && num >= kUnreadableNumber) {
    add_warning(
        "the page content names an object number too large to read: that content is "
        "left out");
    return;
  }
  if (!e && (e = far_lookup(d, num)) != nullptr)
    add_warning(
        "the page content object %lld has a number beyond %lld, the largest a PDF may "
        "use: its content is kept in a new content stream",
        static_cast<long long>(num), static_cast<long long>(kLargestObjectNumber));
  else if (e && e->gen_beyond())
    add_warning(
        "the page content object %lld has a generation beyond 65535, the largest a PDF "
        "may use: its content is kept in a new content stream",
        static_cast<long long>(num));
  if (!e) return;  // missing: the plan said so, and gave the page a new content stream
  mem_budget* b = cp->budget;
  uint64_t room = budget_room(b);
  cp->streams.emplace_back();
  stream_content& sc = cp->streams.back();
  decoded_stream(d, e, room, &sc);
  if (sc.status == content_status::over_budget) {
    budget_exceeded(b,
                    "the content of page object %lld (stream %lld) decodes to more than %llu bytes",
                    static_cast<long long>(page_obj), static_cast<long long>(num),
                    static_cast<unsigned long long>(room));
    cp->over = true;
    return;
  }
  if (sc.status == content_status::partial)
    add_warning("the page content stream %lld is damaged or cut short: its start is kept",
                static_cast<long long>(num));
  if (sc.status != content_status::ok && sc.status != content_status::partial) return;
  if (sc.len <= 0) return;
  uint64_t owned = sc.decoded.size();
  if (owned && !budget_take(b, owned)) {
    budget_exceeded(b, "the content of page object %lld decodes to more than %llu bytes",
                    static_cast<long long>(page_obj), static_cast<unsigned long long>(b->limit));
    cp->over = true;
    return;
  }
  cp->held += owned;
  cp->parts.emplace_back(sc.data, sc.len);
}

}  // namespace

bool page_content_decodable(const doc& d, const dict_span& page) {
  content_refs r = page_content_refs(d, page);
  std::vector<filter_step> steps;
  for (int64_t num : r.nums) {
    const obj_entry* e = num > 0 ? obj_lookup(&d.obj_index, num) : nullptr;
    if (!e || !e->is_stream()) continue;
    if (!stream_filters(d, e, &steps)) return false;
    for (const filter_step& st : steps) {
      switch (st.kind) {
        case filter_kind::ascii_hex:
        case filter_kind::ascii85:
        case filter_kind::run_length:
          break;
        case filter_kind::lzw:
        case filter_kind::flate:
          if (!predictor_params_valid(st.params.predictor)) return false;
          if (st.kind == filter_kind::lzw && st.params.early_change != 0 &&
              st.params.early_change != 1)
            return false;
          break;
        default:
          return false;
      }
    }
  }
  return true;
}

namespace {

// Gathers the page's existing content, decoded; false when the page has none.
bool gather_existing_content(const doc& d, int64_t page_obj, content_pieces* cp) {
  const obj_entry* e = obj_lookup(&d.obj_index, page_obj);
  dict_span s;
  if (!e || !entry_span(d.data, d.size, e, &s)) return false;
  content_refs r = page_content_refs(d, s);
  if (r.kind == content_refs::inline_stream) {
    const char* p = nullptr;
    int64_t n = 0;
    if (inline_content_stream(d, s, r.value_pos, &p, &n) && n > 0) cp->parts.emplace_back(p, n);
  } else {
    for (int64_t num : r.nums) add_stream_object(d, page_obj, num, cp);
  }
  return !cp->parts.empty();
}

// The name under which the page's drawings find a shared resource: `base`,
// unless the page's own resources use it already (for instance a file that
// was flattened before), then the first of base1, base2, ... that is free.
void free_resource_name(writer* w, const dict_span& s, const char* category, const char* base,
                        char out[16]) {
  fmt_snprintf(out, 16, "%s", base);
  for (int i = 1; i < 100 && page_resources_have(w, s, category, out); i++)
    fmt_snprintf(out, 16, "%s%d", base, i);
}

}  // namespace

namespace {

// What making one page's text needs, kept across pages: a page's entries,
// each NUL-terminated, one after the other in one text, and where each
// starts (one page of hundreds of widgets then costs no allocation per
// entry).
struct page_text_scratch {
  std::vector<res_pair> pairs;
  std::vector<const char*> categories;
  std::string entries;
  std::vector<size_t> starts;
};

// The rewritten dictionary of page p with the new resource names merged in,
// as a heap text; additions to resource objects that pages share are queued
// (pend_defer) or applied. The names of the shared graphics state and font
// are chosen when `choose_names` (the page pass), else those chosen then
// are used. Null when the page is unchanged or its dictionary cannot be read.
char* build_page_text(writer* w, uint32_t p, bool choose_names, page_text_scratch* sc) {
  const doc& d = *w->d;
  const flatten_plan& pl = *w->plan;
  const page_plan& pp = pl.page_plans[p];
  writer_page& wp = w->pages[p];
  if (!pp.annots_changed && !pp.needs_content) return nullptr;
  const obj_entry* e = obj_lookup(&d.obj_index, pp.page_obj);
  dict_span s;
  if (!e || !entry_span(d.data, d.size, e, &s)) return nullptr;
  char* text = rewritten_page_dict(d, pp, wp, s);
  if (!text) return nullptr;

  // The entries are kept apart until all are made: the entry pointers
  // handed on must not move while the list grows.
  char line[64];
  auto add_entry = [&](const char* category) {
    sc->categories.push_back(category);
    sc->starts.push_back(sc->entries.size());
    sc->entries.append(line);
    sc->entries.push_back('\0');
  };
  sc->categories.clear();
  sc->entries.clear();
  sc->starts.clear();
  page_xobjs lookup(*w, p);
  for (int64_t i = pp.first_item; i < pp.first_item + pp.item_count; i++) {
    const plan_item& it = pl.plan_items[i];
    if (!is_placed(it)) continue;
    int32_t r = lookup.find(it.annot_obj);
    if (r < 0) continue;
    long num = static_cast<long>(w->xobjs[r].obj);
    fmt_snprintf(line, sizeof line, "/Fl%ld %ld 0 R", num, num);
    add_entry("XObject");
  }
  if (choose_names) {
    free_resource_name(w, s, "ExtGState", "GSa", wp.gs_name);
    free_resource_name(w, s, "Font", "FlF", wp.font_name);
  }
  if (pp.needs_content && w->gsa_obj > 0) {
    fmt_snprintf(line, sizeof line, "/%s %ld 0 R", wp.gs_name, static_cast<long>(w->gsa_obj));
    add_entry("ExtGState");
  }
  if (pp.needs_content && w->font_obj > 0) {
    fmt_snprintf(line, sizeof line, "/%s %ld 0 R", wp.font_name, static_cast<long>(w->font_obj));
    add_entry("Font");
  }
  sc->pairs.clear();
  for (size_t k = 0; k < sc->starts.size(); k++)
    sc->pairs.push_back(res_pair{sc->categories[k], sc->entries.data() + sc->starts[k]});
  return page_add_resources(w, text, s, sc->pairs.data(), static_cast<int>(sc->pairs.size()));
}

}  // namespace

void rewrite_pages(writer* w, bool hold_own_texts) {
  page_text_scratch sc;
  for (uint32_t p = 0; p < w->d->pages.count; p++) {
    writer_page& wp = w->pages[p];
    const int32_t queued = w->pend_count;
    char* text = build_page_text(w, p, true, &sc);
    // A page whose additions all went into its own text is made again when
    // it is written: the pages of a large form together hold as much text
    // as tens of thousands of objects, and none of it is needed before.
    if (text && !hold_own_texts && w->pend_defer && w->pend_count == queued) {
      std::free(text);
      wp.made_again = 1;
      continue;
    }
    wp.new_page_text = text;
  }
}

char* page_text_again(writer* w, uint32_t p) {
  if (!w->pages[p].made_again) return nullptr;
  page_text_scratch sc;
  const int32_t queued = w->pend_count;
  const int32_t defer = w->pend_defer;
  w->pend_defer = 1;
  char* text = build_page_text(w, p, false, &sc);
  // The page queued nothing in the page pass, and the same page queues the
  // same again; should anything be queued now, it was applied already.
  while (w->pend_count > queued) std::free(w->pend[--w->pend_count].pair);
  w->pend_defer = defer;
  return text;
}

char* catalog_without_form(const doc& d, const obj_entry* e) {
  dict_span s;
  if (!entry_span(d.data, d.size, e, &s)) return nullptr;
  char* text = dict_text_at(s.text, s.end, s.start);
  if (!text) {
    // A catalog whose dictionary does not close must still lose its form:
    // the field objects are gone, so a form left in place would point at
    // nothing. Its bytes up to "endobj" are taken as they stand, when the
    // /AcroForm value in them can be delimited.
    int64_t end = e->in_objstm() ? s.end : e->endobj_pos();
    if (end <= s.start) return nullptr;
    text = text_copy_without_nuls(s.text + s.start, end - s.start);
    if (!text) return nullptr;
    size_t before = std::strlen(text);
    strip_dict_entry(text, "AcroForm");
    if (std::strlen(text) == before) {
      std::free(text);
      return nullptr;
    }
    return text;
  }
  strip_dict_entry(text, "AcroForm");
  return text;
}

char* node_with_count(const doc& d, const obj_entry* e, const char* listed, int64_t pages) {
  char* text = nullptr;
  if (listed) {
    text = heap_strdup(listed);
  } else {
    dict_span s;
    if (!entry_span(d.data, d.size, e, &s)) return nullptr;
    text = dict_text_at(s.text, s.end, skip_ws(s.text, s.start, s.end));
  }
  if (!text) return nullptr;
  char count[32];
  fmt_snprintf(count, sizeof count, "%lld", static_cast<long long>(pages));
  const int64_t len = static_cast<int64_t>(std::strlen(text));
  const int64_t k = top_level_key(text, len, 0, "Count");
  if (k >= 0) {
    const int64_t q = skip_ws(text, k + 6, len);
    const int64_t ve = q < len ? value_end(text, len, q) : -1;
    if (ve > q) return text_splice(text, q, ve, count);
    strip_dict_entry(text, "Count");
  }
  char add[48];
  fmt_snprintf(add, sizeof add, " /Count %s", count);
  return dict_append_before_close(text, add);
}

namespace {

// The parts of a page's new content stream, in order: what opens it, the
// pieces of its own content (joined by line ends), what closes them, the
// drawings.
template <class F>
void for_each_content_part(const writer& w, int64_t p, const page_content& pc, F f) {
  const writer_page& wp = w.pages[p];
  const bool existing = pc.existing;
  f(existing ? "q\n" : "", existing ? 2 : 0);
  if (existing) {
    const auto& parts = pc.cp.parts;
    for (size_t k = 0; k < parts.size(); k++) {
      if (k) f("\n", 1);
      f(parts[k].first, parts[k].second);
    }
  }
  if (existing || wp.keep_contents) f("\nQ\n", 3);
  if (pc.drawings.b.len > 0) f(pc.drawings.b.data, static_cast<int64_t>(pc.drawings.b.len));
}

// Compact output: the page's whole new content compressed (on the thread
// that built it). The content is joined into one text for the compressor,
// which counts against the budget like the decoded pieces; the pieces are
// released as soon as it is made, and once compressed the page holds only
// the compressed bytes (counted in their place).
void pack_page_content(const writer& w, int64_t p, page_content* pc) {
  int64_t total = 0;
  for_each_content_part(w, p, *pc, [&](const char*, int64_t n) { total += n; });
  const uint64_t need = static_cast<uint64_t>(total);
  mem_budget* b = pc->cp.budget;
  if (b && !budget_take(b, need)) {
    budget_exceeded(b, "the content of page object %lld needs more than %llu bytes",
                    static_cast<long long>(w.plan->page_plans[p].page_obj),
                    static_cast<unsigned long long>(budget_room(b)));
    pc->cp.over = true;
    return;
  }
  std::string whole;
  whole.reserve(static_cast<size_t>(total));
  for_each_content_part(w, p, *pc,
                        [&](const char* s, int64_t n) { whole.append(s, static_cast<size_t>(n)); });
  // The pieces are in `whole` now; their budget is kept for the compressed
  // bytes while they are made (never more than the content and a little).
  pc->cp.parts.clear();
  std::vector<stream_content>().swap(pc->cp.streams);
  pc->zdata.clear();
  pc->zdata.reserve(static_cast<size_t>(deflate_bound(need)));
  const bool packed =
      deflate_compress(whole.data(), whole.size(), deflate_level_default, &pc->zdata) == 0;
  std::string().swap(whole);
  if (packed) pc->zdata.shrink_to_fit();
  const uint64_t keep = packed ? std::min<uint64_t>(pc->zdata.size(), need + pc->cp.held) : 0;
  if (b) budget_give(b, need + pc->cp.held - keep);
  pc->cp.held = keep;
  if (!packed) {  // out of memory: the pieces are gone, so the page cannot be written
    pc->cp.over = true;
    return;
  }
  pc->packed = true;
}

}  // namespace

void build_page_content(writer* w, int64_t p, page_content* pc, geometry_scratch* scratch) {
  doc& d = *w->d;
  const flatten_plan& pl = *w->plan;
  const page_plan& pp = pl.page_plans[p];
  const writer_page& wp = w->pages[p];

  // The existing content runs inside its own q/Q pair: whatever
  // transformation, clip or colour it leaves behind, the drawings start in
  // default user space. A page whose content cannot be decoded keeps its
  // streams as they are, wrapped by two streams of its own.
  pc->cp.budget = &d.budget;
  pc->existing = !wp.keep_contents && gather_existing_content(d, pp.page_obj, &pc->cp);
  if (pc->cp.over) return;

  draw_ctx ctx{&pc->drawings.b};
  if (wp.gs_name[0]) ctx.gs_name = wp.gs_name;
  if (wp.font_name[0]) ctx.font_name = wp.font_name;
  page_xobjs lookup(*w, p);
  for (int64_t i = pp.first_item; i < pp.first_item + pp.item_count; i++) {
    const plan_item& it = pl.plan_items[i];
    const obj_entry* annot = obj_lookup(&d.obj_index, it.annot_obj);
    if (!annot || it.hidden) continue;  // a hidden annotation is never shown
    buf* b = &pc->drawings.b;
    if (b->len > 0 && b->data[b->len - 1] != '\n') buf_str(b, "\n");
    item_geometry g;
    if (is_placed(it)) {
      int32_t r = lookup.find(it.annot_obj);
      if (r < 0) continue;
      read_item_geometry(d, pl, it, &g, scratch);
      draw_placed_item(&ctx, it, g, w->xobjs[r].obj);
    } else {
      read_item_geometry(d, pl, it, &g, scratch);
      draw_synth_item(&ctx, d, it, g, annot);
    }
  }
  if (w->compress && !pc->drawings.b.failed) pack_page_content(*w, p, pc);
}

void write_built_page_content(writer* w, int64_t p, page_content* pc, buf* out, int64_t* offsets) {
  const writer_page& wp = w->pages[p];
  if (pc->cp.over) {
    w->failed = true;
    return;
  }
  if (pc->drawings.b.failed) {
    // A page whose content could not be assembled must not be written with
    // pieces missing: fail the whole output instead.
    buf_free(out);
    out->failed = true;
    return;
  }
  draw_ctx oc{out};
  if (wp.keep_contents) {
    offsets[wp.wrap_obj] = static_cast<int64_t>(buf_pos(out));
    em_sn(&oc, "%ld 0 obj\n<< /Length 2 >>\nstream\nq\n\nendstream\nendobj\n",
          static_cast<long>(wp.wrap_obj));
  }
  if (pc->packed) {
    offsets[wp.content_obj] = static_cast<int64_t>(buf_pos(out));
    em_sn(&oc, "%ld 0 obj\n<< /Filter /FlateDecode /Length %ld >>\nstream\n",
          static_cast<long>(wp.content_obj), static_cast<long>(pc->zdata.size()));
    buf_bytes(out, pc->zdata.data(), pc->zdata.size());
    buf_str(out, "\nendstream\nendobj\n");
    return;
  }
  int64_t length = 0;
  for_each_content_part(*w, p, *pc, [&](const char*, int64_t n) { length += n; });
  offsets[wp.content_obj] = static_cast<int64_t>(buf_pos(out));
  em_sn(&oc, "%ld 0 obj\n<< /Length %ld >>\nstream\n", static_cast<long>(wp.content_obj),
        static_cast<long>(length));
  // Large content goes out in pieces, the buffer drained between them.
  for_each_content_part(*w, p, *pc, [&](const char* at_byte, int64_t left) {
    while (left > 0) {
      int64_t piece = left < (int64_t{16} << 20) ? left : (int64_t{16} << 20);
      buf_bytes(out, at_byte, static_cast<uint64_t>(piece));
      at_byte += piece;
      left -= piece;
      if (w->drain && left > 0) w->drain();
    }
  });
  buf_str(out, "\nendstream\nendobj\n");
}

void write_page_content(writer* w, int64_t p, buf* out, int64_t* offsets) {
  page_content pc;
  build_page_content(w, p, &pc);
  write_built_page_content(w, p, &pc, out, offsets);
}

}  // namespace quorvel
