// The catalog, the information object and the page list.
//
// The page tree is checked strictly: a node that is neither /Pages nor /Page,
// a kid that does not exist, or a /Pages node met twice (a cycle) fails the
// load, because every later stage relies on the page list naming real pages.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "doc/load.h"
#include "doc/values.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/error.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "syntax/scan_internal.h"
#include "syntax/vec.h"
#include "syntax/warn.h"

namespace quorvel {

namespace {

// The text searched for a catalog's keys: a member's whole text, or for a
// file object the window from its dictionary to "endobj" (to the end of the
// file when there is none). False for objects without a dictionary.
bool catalog_window(const doc* d, const obj_entry* e, const char** t, int64_t* start,
                    int64_t* end) {
  if (e->in_objstm()) {
    *t = e->text();
    *start = 0;
    *end = e->text_len();
    return true;
  }
  if (e->dict_pos() < 0) return false;
  *t = d->data;
  *start = e->dict_pos();
  *end = e->endobj_pos() > 0 ? e->endobj_pos() : d->size;
  return true;
}

bool plain_dictionary(const doc* d, const obj_entry* e, dict_span* s);

// The page-tree node a catalog's /Pages names: the first /Pages key whose
// value reads as a number above 0; -1 when there is none. `strict`: the
// catalog's own top-level /Pages, met while its entries can be walked (one
// after a damaged value, a string that does not close, say, is none to other
// readers), and a reference «N G R», the only value that names a node.
int64_t pages_node(const doc* d, const obj_entry* e, bool strict = false) {
  if (strict) {
    dict_span ds;
    if (!plain_dictionary(d, e, &ds)) return -1;
    const char* t = ds.text;
    int64_t v = -1;
    walk_top(t, ds.end, ds.start, [&](int64_t p, int64_t pe, int64_t q, int64_t ve) {
      if (!key_is(t, p, pe, "Pages", 5)) return false;
      const int64_t n = parse_int_at(t, ve, &q);
      // (An R glued to what follows is none: «16 0 R\x8a».)
      const bool alone = ve >= ds.end || is_pdf_ws(at(t, ve)) || is_delim(at(t, ve));
      v = n > 0 && alone && ref_tail(t, ve, q, true) == ve ? n : -1;
      return true;
    });
    return v;
  }
  const char* t;
  int64_t s, end;
  if (!catalog_window(d, e, &t, &s, &end)) return -1;
  for (int64_t k = find_name(t, end, s, end, "Pages"); k >= 0;
       k = find_name(t, end, k + 1, end, "Pages")) {
    int64_t q = k + 6;
    int64_t v = parse_int_at(t, end, &q);
    if (v > 0) return v;
  }
  return -1;
}

// The span of the entry when its value is a dictionary and it is no stream.
bool plain_dictionary(const doc* d, const obj_entry* e, dict_span* s) {
  if (e->is_stream() || !entry_span(d->data, d->size, e, s)) return false;
  int64_t q = skip_ws(s->text, s->start, s->end);
  return q + 1 < s->end && s->text[q] == '<' && s->text[q + 1] == '<';
}

// Whether the entries of the dictionary can be walked, each a key and a
// value, to its close: a page-tree node that cannot be is one whose /Kids
// or /Count other readers may not find as the loader does (a key that lost
// its slash, a value its delimiter).
bool walkable(const dict_span& s) {
  const int64_t q = skip_ws(s.text, s.start, s.end);
  const int64_t close = skip_dictionary(s.text, s.end, q);
  auto none = [](int64_t, int64_t, int64_t, int64_t) { return false; };
  return close > 0 && walk_top(s.text, close, q, none) == 0;
}

// What a dictionary is by its own top-level /Type, as other readers take it
// (not by a /Type of a dictionary inside it, nor one after its close): 1 for
// /Page, 2 for /Pages, else 0.
int own_type(const dict_span& s) {
  const int64_t k = top_level_key(s.text, s.end, s.start, "Type");
  if (k < 0) return 0;
  const int64_t q = skip_ws(s.text, k + 5, s.end);
  if (q >= s.end || s.text[q] != '/') return 0;
  const int64_t n = name_token_end(s.text, s.end, q) - q - 1;
  if (n == 4 && std::memcmp(s.text + q + 1, "Page", 4) == 0) return 1;
  if (n == 5 && std::memcmp(s.text + q + 1, "Pages", 5) == 0) return 2;
  return 0;
}

// Whether the dictionary's own /Type is /Catalog.
bool typed_catalog(const doc* d, const dict_span& s) {
  static const char kName[] = "/Catalog";
  const int64_t k = sizeof kName - 1;
  value_span v;
  if (find_name(s.text, s.end, s.start, s.end, "Catalog") < 0 || !entry_value(*d, s, "Type", &v))
    return false;
  return v.end - v.pos >= k && std::memcmp(v.text + v.pos, kName, k) == 0 &&
         (v.end - v.pos == k || !is_name_char(at(v.text, v.pos + k)));
}

// Whether the entry is a document catalog: a dictionary whose /Type is
// /Catalog, or one that is neither a page nor a page-tree node and whose
// /Pages names a /Pages node. A stream, a reference (a catalog naming
// itself), a page or a page-tree node is none: written as the output's
// /Root, it would make an output no reader opens.
bool is_catalog(const doc* d, const obj_entry* e) {
  dict_span s;
  if (!e || !plain_dictionary(d, e, &s)) return false;
  if (typed_catalog(d, s)) return true;
  if (obj_type(d->data, d->size, e, e->text(), e->text_len()) != 0) return false;
  const int64_t n = pages_node(d, e);
  const obj_entry* node = n > 0 ? obj_lookup(&d->obj_index, n) : nullptr;
  return node && obj_type(d->data, d->size, node, node->text(), node->text_len()) == 2;
}

// The catalog: the trailer's /Root when it names one, else (a file without
// usable trailer information, cut short, say) the first object of the index
// whose /Type is /Catalog; -1 when there is none.
int64_t choose_root(const doc* d) {
  if (d->trailer_root != -1 && is_catalog(d, obj_lookup(&d->obj_index, d->trailer_root)))
    return d->trailer_root;
  for (uint32_t i = 0; i < d->obj_index.count; i++) {
    const obj_entry* e = &d->obj_index.items[i];
    dict_span s;
    if (plain_dictionary(d, e, &s) && typed_catalog(d, s)) return e->num();
  }
  return -1;
}

// Length of an entry's text, for sizing its kids array.
int64_t node_text_len(const obj_entry* e) {
  if (e->in_objstm()) return e->text_len();
  int64_t l = e->endobj_pos() - e->hdr_pos();
  return l > 0 ? l : 0;
}

// The state of one walk: the kid numbers of every /Pages node on the current
// path, one after another in one heap array, and a frame per node on the
// path. A deep tree therefore costs heap memory in proportion to its kids,
// not a stack frame per level.
struct walk_frame {
  int64_t begin;  // position in kids of the node's first kid
  int64_t next;   // of the next kid to visit
  int64_t end;    // one past the node's last kid
  int64_t node;   // the /Pages node
  const obj_entry* entry;
  uint32_t pages_before;  // pages listed when the node was entered
};

struct page_walk {
  doc* d;
  uint8_t* visited;
  int64_t* scratch;  // parse_kids output
  int64_t scratch_cap;
  int64_t* kids;
  int64_t kids_len, kids_cap;
  walk_frame* frames;
  int64_t depth, frames_cap;
  bool strict;  // read as other readers do (resolve_pages())
};

void walk_free(page_walk* w) {
  std::free(w->scratch);
  std::free(w->kids);
  std::free(w->frames);
}

// The node's /Count as an integer (held in an object of its own too); false
// when it has none, or one that is no integer.
bool announced_count(const doc& d, const obj_entry* e, int64_t* out) {
  dict_span s;
  value_span v;
  if (!entry_span(d.data, d.size, e, &s) || !entry_value(d, s, "Count", &v)) return false;
  int64_t q = v.pos;
  const int64_t c = parse_int_at(v.text, v.end, &q);
  if (q == v.pos || (q < v.end && (at(v.text, q) == '.' || is_name_char(at(v.text, q)))))
    return false;
  *out = c;
  return true;
}

// Readers find a page by its number through the /Count of each node on the
// way down, so a node whose /Count is not the number of pages below it is
// noted, for a warning and for the writer to write the right one.
void check_count(page_walk* w, int64_t n, const obj_entry* e, int64_t held) {
  count_fix f{n, held, 0, false};
  f.has_count = announced_count(*w->d, e, &f.announced);
  if (f.has_count && f.announced == held) return;
  count_fixes* c = &w->d->page_counts;
  vec_push(&c->items, &c->count, &c->capacity, f, uint32_t{8});
}

// Enters the /Pages node n: marks it visited and pushes a frame with its
// kids. 1 when a frame was pushed, 0 when the node has no kids, -1 when it
// was entered before or memory runs out.
int enter_node(page_walk* w, int64_t n, const obj_entry* e) {
  if (n >= 0 && n <= w->d->max_obj) {
    if (w->visited[n]) return -1;
    w->visited[n] = 1;
  }
  int64_t cap = 4096 + node_text_len(e) / 4;
  if (cap > w->scratch_cap) {
    std::free(w->scratch);
    w->scratch = static_cast<int64_t*>(std::malloc(static_cast<size_t>(cap) * sizeof(int64_t)));
    w->scratch_cap = w->scratch ? cap : 0;
    if (!w->scratch) return -1;
  }
  int64_t k = parse_kids(*w->d, e, w->scratch, cap, w->strict);
  if (k == kKidsUnread) return -1;
  if (k <= 0) {
    check_count(w, n, e, 0);
    return 0;
  }
  if (!vec_reserve(&w->kids, &w->kids_cap, static_cast<uint64_t>(w->kids_len + k), int64_t{16}))
    return -1;
  if (!vec_reserve(&w->frames, &w->frames_cap, static_cast<uint64_t>(w->depth + 1), int64_t{16}))
    return -1;
  std::memcpy(w->kids + w->kids_len, w->scratch, static_cast<size_t>(k) * sizeof(int64_t));
  w->frames[w->depth++] =
      walk_frame{w->kids_len, w->kids_len, w->kids_len + k, n, e, w->d->pages.count};
  w->kids_len += k;
  return 1;
}

// Says which nodes announce a wrong number of pages, the tree's root (the
// node the catalog names) first, then sorts the notes by node for the
// writer. A root that announces more pages than can be read is typically a
// file cut short: the pages that exist are flattened, and the run says what
// is missing.
void warn_wrong_counts(doc* d, int64_t root) {
  count_fixes* c = &d->page_counts;
  auto pages = [](long long n) { return n == 1 ? "page" : "pages"; };
  auto say = [root, pages](const count_fix& f) {
    const long long node = f.node, held = f.pages, announced = f.announced;
    if (!f.has_count)
      add_warning("the page tree node %lld has no usable /Count (it holds %lld %s)", node, held,
                  pages(held));
    else if (f.node != root)
      add_warning("the page tree node %lld announces %lld %s but holds %lld", node, announced,
                  pages(announced), held);
    else if (announced > held)
      add_warning("the page tree announces %lld %s but only %lld can be read", announced,
                  pages(announced), held);
    else
      add_warning("the page tree announces %lld %s but holds %lld", announced, pages(announced),
                  held);
  };
  for (uint32_t i = 0; i < c->count; i++)
    if (c->items[i].node == root) say(c->items[i]);
  for (uint32_t i = 0; i < c->count; i++)
    if (c->items[i].node != root) say(c->items[i]);
  std::sort(c->items, c->items + c->count,
            [](const count_fix& a, const count_fix& b) { return a.node < b.node; });
}

}  // namespace

int64_t resolve_pages(doc* d, int64_t node, uint8_t* visited, bool strict) {
  const objvec* index = &d->obj_index;
  pagevec* pages = &d->pages;
  const obj_entry* e = obj_lookup(index, node);
  if (!e) return -1;
  // Other readers take only dictionaries for nodes and pages, each by its
  // own /Type, and nodes they can read whole.
  auto type_of = [d, strict](const obj_entry* x) {
    dict_span ds;
    if (!strict) return obj_type(d->data, d->size, x, x->text(), x->text_len());
    if (!plain_dictionary(d, x, &ds)) return -1;
    const int t = own_type(ds);
    return t == 2 && !walkable(ds) ? -1 : t;
  };
  int type = type_of(e);
  // A page in the place of the tree's root is no tree to them either.
  if (type == 1 && !strict) {
    pageinfo pi{node};
    pagevec_push(pages, &pi);
    return 1;
  }
  if (type != 2) return -1;

  // Depth first in /Kids order, as a recursion over the nodes would go, but
  // with the path kept on the heap.
  page_walk w{d, visited, nullptr, 0, nullptr, 0, 0, nullptr, 0, 0, strict};
  int r = enter_node(&w, node, e);
  if (r <= 0) {
    walk_free(&w);
    return r;
  }
  int64_t result = 0;
  while (w.depth > 0) {
    walk_frame* f = &w.frames[w.depth - 1];
    if (f->next == f->end) {  // the node is done: its kids leave the path
      check_count(&w, f->node, f->entry, pages->count - f->pages_before);
      w.kids_len = f->begin;
      w.depth--;
      continue;
    }
    int64_t k = w.kids[f->next++];
    const obj_entry* ke = obj_lookup(index, k);
    if (!ke) {
      result = -1;
      break;
    }
    int kt = type_of(ke);
    if (kt == 1) {
      pageinfo pi{k};
      pagevec_push(pages, &pi);
    } else if (kt == 2) {
      if (enter_node(&w, k, ke) < 0) {
        result = -1;
        break;
      }
    } else {
      result = -1;
      break;
    }
  }
  walk_free(&w);
  return result < 0 ? -1 : static_cast<int64_t>(pages->count);
}

int64_t parse_kids(const doc& d, const obj_entry* e, int64_t* out, int64_t cap, bool strict) {
  dict_span s;
  if (strict ? !plain_dictionary(&d, e, &s) : !entry_span(d.data, d.size, e, &s)) return -1;
  const char* t = s.text;
  int64_t end = s.end;
  int64_t q = -1;
  // Strict: the dictionary's own /Kids only.
  auto first_key = [&] {
    return strict ? top_level_key(t, end, s.start, "Kids")
                  : find_name(t, end, s.start, end, "Kids");
  };
  for (int64_t k = first_key(); k >= 0; k = strict ? -1 : find_name(t, end, k + 1, end, "Kids")) {
    int64_t p = skip_ws(t, k + 5, end);
    if (p < end && t[p] == '[') {
      q = p + 1;
      break;
    }
    // The array may be an object of its own: «/Kids 9 0 R».
    int64_t r = p;
    int64_t num = read_ref(t, end, &r);
    const obj_entry* a = num > 0 ? obj_lookup(&d.obj_index, num) : nullptr;
    dict_span v;
    if (a && a != e && value_window(d.data, d.size, a, &v)) {
      int64_t b = skip_ws(v.text, v.start, v.end);
      if (b < v.end && v.text[b] == '[') {
        t = v.text;
        end = v.end;
        q = b + 1;
        break;
      }
    }
  }
  if (q < 0) return -1;
  q = skip_ws(t, q, end);
  int64_t n = 0;
  while (q < end && t[q] != ']') {
    unsigned char c = at(t, q);
    if (c == '(' || c == '[' || (c == '<' && q + 1 < end && t[q + 1] == '<')) {
      // A nested string, array or dictionary is no element: its numbers are
      // passed over with it.
      int64_t e2 = skip_pdf_value(t, end, q);
      q = e2 > q ? e2 : end;
      continue;
    }
    if (!is_digit(c)) {
      q++;
      continue;
    }
    int64_t v;
    if (strict) {
      v = parse_int_at(t, end, &q);
      q = ref_tail(t, end, q, true);
      // (An R glued to what follows is no R to other readers: «11 0 R$30».)
      if (q < 0 || (q < end && !is_pdf_ws(at(t, q)) && !is_delim(at(t, q)))) return kKidsUnread;
    } else {
      v = read_ref_element(t, end, &q);
    }
    if (v > 0 && n < cap) out[n++] = v;
    q = skip_ws(t, q, end);
  }
  if (strict && q >= end) return kKidsUnread;  // the array does not close
  return n;
}

int resolve_catalog_and_pages(doc* d, const char* name, bool need_page_tree) {
  d->root_obj = choose_root(d);
  d->info_obj =
      (d->trailer_info != -1 && obj_lookup(&d->obj_index, d->trailer_info)) ? d->trailer_info : -1;
  // (In a file cut short, the object that held it is often gone too.)
  if (d->trailer_info != -1 && d->info_obj == -1)
    add_warning("the document information object %lld is missing: it is not written",
                static_cast<long long>(d->trailer_info));
  if (d->root_obj < 0) {
    // Whatever would be written as the output's /Root then, no reader
    // would open the output.
    set_error("the document catalog is missing: %s", name ? name : "");
    return -1;
  }
  const int64_t start = pages_node(d, obj_lookup(&d->obj_index, d->root_obj), need_page_tree);
  if (start < 0) {
    if (need_page_tree) {
      // An output without a page tree is one no reader opens.
      set_error("the document catalog names no page tree: %s", name ? name : "");
      return -1;
    }
    add_warning("the document catalog names no page tree: the file has no readable pages");
    return 0;
  }

  auto* visited = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(d->max_obj) + 1, 1));
  if (!visited) return 0;
  int64_t r = resolve_pages(d, start, visited, need_page_tree);
  std::free(visited);
  if (r < 0) {
    set_error(
        "could not resolve the page tree (obj %ld is not a /Pages or /Page object, or tree is "
        "broken)",
        static_cast<long>(start));
    return -1;
  }
  warn_wrong_counts(d, start);
  return 0;
}

int64_t fixed_page_count(const doc& d, int64_t node) {
  const count_fixes& c = d.page_counts;
  const count_fix* begin = c.items;
  const count_fix* end = begin + c.count;
  const count_fix* f =
      std::lower_bound(begin, end, node, [](const count_fix& a, int64_t n) { return a.node < n; });
  return f != end && f->node == node ? f->pages : -1;
}

}  // namespace quorvel
