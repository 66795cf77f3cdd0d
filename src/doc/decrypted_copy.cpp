#include "doc/decrypted_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/sec_object.h"
#include "doc/string_token.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/fmt.h"
#include "syntax/scan.h"
#include "syntax/vec.h"

namespace quorvel {

namespace {

// The copy as it grows. A failed growth is remembered and every later
// write does nothing, so the caller only looks at the end.
struct copy_out {
  char* data = nullptr;
  uint64_t len = 0;
  uint64_t cap = 0;
  bool failed = false;

  copy_out() = default;
  copy_out(const copy_out&) = delete;
  copy_out& operator=(const copy_out&) = delete;
  ~copy_out() { std::free(data); }

  // Room for n more bytes at data + len; null once a growth has failed.
  char* room(uint64_t n) {
    if (!failed && !vec_reserve(&data, &cap, len + n, uint64_t{1} << 16)) failed = true;
    return failed ? nullptr : data + len;
  }
  void put(const char* p, int64_t n) {
    if (n <= 0) return;
    char* r = room(static_cast<uint64_t>(n));
    if (!r) return;
    std::memcpy(r, p, static_cast<size_t>(n));
    len += static_cast<uint64_t>(n);
  }
};

// Nesting depths at which a dictionary is asked whether it is a signature:
// signature dictionaries are objects of their own or the value of a field's
// /V, so a few levels find them, and asking no deeper keeps the cost of the
// questions linear.
constexpr int kSignatureDepth = 4;

// How one object's strings are rewritten.
struct string_key {
  const sec_file_key* key;
  sec_method method;
  int64_t num, gen;
};

// Copies an object's text to the copy with every string decrypted. The text
// may be given in consecutive pieces (walk() called again from where the
// last call stopped or further on); its dictionaries are followed across
// them, so that a /Contents string can be told to be a signature's.
struct string_rewriter {
  copy_out* out;
  const char* t;
  int64_t lim;  // end of the object's text, for the signature questions
  string_key k;
  bool signatures;  // the object's text names /ByteRange somewhere
  int depth = 0;
  uint32_t signature_levels = 0;  // bit n: the dictionary open at depth n has /ByteRange
  int contents_depth = -1;        // depth of a /Contents key just passed; -1 when none
  std::string bytes;              // the string being decrypted

  void walk(int64_t p, int64_t to) {
    while (p < to) {
      int64_t q = p;
      while (q < to && t[q] != '(' && t[q] != '<' && t[q] != '>' && t[q] != '/') q++;
      if (contents_depth >= 0 && skip_ws(t, p, q) < q) contents_depth = -1;
      out->put(t + p, q - p);
      if (q >= to) return;
      const bool pair = q + 1 < to && t[q + 1] == t[q];
      if (t[q] == '(' || (t[q] == '<' && !pair)) {
        p = string_at(q, to);
      } else if (t[q] == '/') {
        p = name_token_end(t, to, q);
        contents_depth = key_is(t, q, p, "Contents", 8) ? depth : -1;
        out->put(t + q, p - q);
      } else {
        // "<<", ">>" or a lone '>'.
        if (pair && t[q] == '<') open_dict(q);
        if (pair && t[q] == '>') close_dict();
        p = q + (pair ? 2 : 1);
        out->put(t + q, p - q);
      }
    }
  }

  void open_dict(int64_t q) {
    contents_depth = -1;
    if (++depth > kSignatureDepth) return;
    const uint32_t bit = uint32_t{1} << depth;
    signature_levels &= ~bit;
    if (signatures && top_level_key(t, lim, q, "ByteRange") >= 0) signature_levels |= bit;
  }

  void close_dict() {
    contents_depth = -1;
    if (depth == 0) return;
    if (depth <= kSignatureDepth) signature_levels &= ~(uint32_t{1} << depth);
    depth--;
  }

  // Writes the string token at q and returns its end; an unclosed string
  // and what follows it go to the copy as they stand.
  int64_t string_at(int64_t q, int64_t to) {
    const int64_t e = string_token_end(t, to, q);
    if (e < 0) {
      out->put(t + q, to - q);
      return to;
    }
    const bool signature = contents_depth == depth && depth >= 1 && depth <= kSignatureDepth &&
                           (signature_levels >> depth & 1);
    contents_depth = -1;
    if (signature || k.method == sec_method::none) {
      out->put(t + q, e - q);
      return e;
    }
    read_string_token(t, e, q, &bytes);
    auto* b = reinterpret_cast<unsigned char*>(&bytes[0]);
    const int64_t n = sec_decrypt(*k.key, k.method, k.num, k.gen, b, bytes.size(), b);
    if (n < 0) {
      out->put(t + q, e - q);
      return e;
    }
    char* r = out->room(string_token_room(static_cast<size_t>(n)));
    if (r) out->len += write_string_token(b, static_cast<size_t>(n), r);
    return e;
  }
};

// Whether the top-level /key of the dictionary at dict has the name value
// /value.
bool top_name_is(const char* t, int64_t end, int64_t dict, const char* key, const char* value) {
  int64_t p = top_level_key(t, end, dict, key);
  if (p < 0) return false;
  int64_t q = skip_ws(t, p + 1 + static_cast<int64_t>(std::strlen(key)), end);
  if (q >= end || t[q] != '/') return false;
  int64_t qe = name_token_end(t, end, q);
  return static_cast<size_t>(qe - q - 1) == std::strlen(value) &&
         std::memcmp(t + q + 1, value, static_cast<size_t>(qe - q - 1)) == 0;
}

// The method a stream's data is encrypted with.
sec_method stream_method(const char* t, const obj_entry& e, const encrypt_record& rec) {
  const int64_t end = e.dict_end;
  if (!rec.params.encrypt_metadata && top_name_is(t, end, e.dict_pos, "Type", "Metadata"))
    return sec_method::none;
  if (find_name(t, end, e.dict_pos, end, "Crypt") >= 0) {
    // The stream's own crypt filter decides: /Identity (the default) leaves
    // it as it is, a filter of /CF by its method.
    char* name = dict_name_value(t, end, e.dict_pos, "Name");
    sec_method m = sec_method::none;
    for (const named_crypt_filter& f : rec.filters)
      if (name && f.name == name) m = f.method;
    std::free(name);
    return m;
  }
  if (top_name_is(t, end, e.dict_pos, "Type", "EmbeddedFile")) return rec.eff;
  return rec.params.stm;
}

// The generation in the header «num gen obj» at hdr; 0 when unreadable.
int64_t header_generation(const char* t, int64_t size, int64_t hdr) {
  int64_t q = hdr;
  if (parse_int_at(t, size, &q) < 0) return 0;
  int64_t gen = parse_int_at(t, size, &q);
  return gen < 0 ? 0 : gen;
}

struct copier {
  doc* d;
  const encrypt_record& rec;
  const sec_file_key& key;
  copy_out& out;

  string_rewriter rewriter(const obj_entry& e, int64_t lim, int64_t gen) const {
    string_rewriter w;
    w.out = &out;
    w.t = d->data;
    w.lim = lim;
    w.k = string_key{&key, rec.params.str, e.num, gen};
    w.signatures = find_name(d->data, lim, e.hdr_pos, lim, "ByteRange") >= 0;
    return w;
  }

  // A non-stream object, from its header to "endobj"; returns where the
  // copy goes on as it stands.
  int64_t value(const obj_entry& e, int64_t gen) {
    string_rewriter w = rewriter(e, e.endobj_pos, gen);
    w.walk(e.hdr_pos, e.endobj_pos);
    return e.endobj_pos;
  }

  // A stream object, from its header to the end of its data.
  int64_t stream(const obj_entry& e, int64_t gen) {
    const char* t = d->data;
    const sec_method m = stream_method(t, e, rec);
    unsigned char* data = reinterpret_cast<unsigned char*>(d->data + e.data_pos);
    const int64_t raw = e.data_end - e.data_pos;
    int64_t n = raw;
    if (m != sec_method::none) {
      n = sec_decrypt(key, m, e.num, gen, data, static_cast<size_t>(raw), data);
      if (n < 0) n = raw;
    }
    // The dictionary with the new /Length first and its top-level /Length
    // taken out.
    int64_t old_from = -1, old_to = -1;
    walk_top(t, e.dict_end, e.dict_pos, [&](int64_t k, int64_t ke, int64_t, int64_t ve) {
      if (!key_is(t, k, ke, "Length", 6)) return false;
      old_from = k;
      old_to = ve;
      return true;
    });
    string_rewriter w = rewriter(e, e.dict_end, gen);
    w.walk(e.hdr_pos, e.dict_pos + 2);
    char length[40];
    const int l = fmt_snprintf(length, sizeof length, "/Length %ld ", static_cast<long>(n));
    out.put(length, l);
    if (old_from >= 0) {
      w.walk(e.dict_pos + 2, old_from);
      w.walk(old_to, e.dict_end);
    } else {
      w.walk(e.dict_pos + 2, e.dict_end);
    }
    out.put(t + e.dict_end, e.data_pos - e.dict_end);  // "stream" and its end of line
    out.put(d->data + e.data_pos, n);
    return e.data_end;
  }
};

}  // namespace

char* build_decrypted_copy(doc* d, const encrypt_record& rec, const sec_file_key& key, int64_t root,
                           int64_t info, int64_t* size) {
  const objvec& v = d->obj_index;
  std::vector<uint32_t> order(v.count);
  for (uint32_t i = 0; i < v.count; i++) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return v.items[a].hdr_pos < v.items[b].hdr_pos; });

  copy_out out;
  out.room(static_cast<uint64_t>(d->size) + static_cast<uint64_t>(d->size) / 16 + 4096);
  copier cp{d, rec, key, out};
  const char* t = d->data;
  // Everything before `done` is in the copy. An object whose header lies
  // there is inside one already written (damaged files nest them) and has
  // gone to the copy with it.
  int64_t done = 0;
  for (uint32_t i : order) {
    const obj_entry& e = v.items[i];
    if (e.hdr_pos < done || e.in_objstm) continue;
    out.put(t + done, e.hdr_pos - done);
    if (e.num == rec.obj ||
        (e.is_stream && top_name_is(t, e.dict_end, e.dict_pos, "Type", "XRef"))) {
      done = std::max(e.end_pos, e.hdr_pos);
      continue;
    }
    const int64_t gen = header_generation(t, d->size, e.hdr_pos);
    done = e.is_stream ? cp.stream(e, gen) : cp.value(e, gen);
  }
  out.put(t + done, d->size - done);

  char trailer[160];
  int l = fmt_snprintf(trailer, sizeof trailer, "\nxref\ntrailer\n<<");
  const int64_t xref = static_cast<int64_t>(out.len) + 1;
  if (root > 0)
    l += fmt_snprintf(trailer + l, sizeof trailer - l, " /Root %ld 0 R", static_cast<long>(root));
  if (info > 0)
    l += fmt_snprintf(trailer + l, sizeof trailer - l, " /Info %ld 0 R", static_cast<long>(info));
  l += fmt_snprintf(trailer + l, sizeof trailer - l, " >>\nstartxref\n%ld\n%%%%EOF\n",
                    static_cast<long>(xref));
  out.put(trailer, l);
  if (out.failed) return nullptr;
  char* copy = out.data;
  *size = static_cast<int64_t>(out.len);
  out.data = nullptr;
  return copy;
}

}  // namespace quorvel
