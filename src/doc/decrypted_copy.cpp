#include "doc/decrypted_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes.h"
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
constexpr int64_t kSignatureDepth = 4;

// Decrypts strings and stream data in place. AES-256 uses the file key for
// every object, so its key schedule is expanded once rather than per
// string and stream as sec_decrypt() would.
struct decryptor {
  const sec_file_key* key;
  bool aes256_ready = false;
  aes_dec_key aes256;

  explicit decryptor(const sec_file_key& k) : key(&k) {
    aes256_ready = k.len == 32 && aes_dec_init(&aes256, k.bytes, 32);
  }
  // The plaintext length, or -1 when the key cannot serve the method.
  int64_t run(sec_method m, int64_t num, int64_t gen, unsigned char* p, size_t n) const {
    if (m == sec_method::aes256 && aes256_ready)
      return static_cast<int64_t>(aes_cbc_decrypt_pdf(&aes256, p, n, p));
    return sec_decrypt(*key, m, num, gen, p, n, p);
  }
};

// The bytes the rewriting of an object with signatures stops at: those
// that may start a string and those that matter to dictionaries and keys.
struct stop_bytes {
  bool kind[256] = {};
  stop_bytes() {
    for (unsigned char c : {'(', '<', '>', '/'}) kind[c] = true;
  }
};
const stop_bytes kStops;

// The next position at or after p of one byte value in a text, remembered:
// the copy walks the file forward, so one search answers every question up
// to its hit, and the whole walk costs one pass per byte value. Stream data,
// decrypted in place on the way, is never walked: a hit remembered there
// lies beyond every text asked about before the data, and a question from
// after the data searches again.
struct byte_cursor {
  const char* t;
  int64_t len;
  char c;
  int64_t from = -2;  // start of the last search; -2 before the first
  int64_t hit = -1;   // its answer, -1 for none

  int64_t next(int64_t p) {
    if (from == -2 || p < from || (hit >= 0 && p > hit)) {
      from = p;
      const void* h = p < len ? std::memchr(t + p, c, static_cast<size_t>(len - p)) : nullptr;
      hit = h ? static_cast<const char*>(h) - t : -1;
    }
    return hit;
  }
};

// Where strings may start: the next '(' or '<'.
struct string_starts {
  byte_cursor paren, angle;
  int64_t next(int64_t p, int64_t to) {
    int64_t a = paren.next(p), b = angle.next(p);
    int64_t q = a < 0 ? b : b < 0 ? a : std::min(a, b);
    return q < 0 || q > to ? to : q;
  }
};

// Copies an object's text to the copy with every string decrypted. The text
// may be given in consecutive pieces (walk() called again from where the
// last call stopped or further on); its dictionaries are followed across
// them, so that a /Contents string can be told to be a signature's. What
// lies between strings goes to the copy in one piece.
struct string_rewriter {
  copy_out* out;
  const char* t;
  int64_t lim;  // end of the object's text, for the signature questions
  const decryptor* dec;
  string_starts* starts;
  sec_method method;
  int64_t num, gen;
  bool signatures;                // the object's text names /ByteRange somewhere
  int64_t depth = 0;              // dictionaries open (a file of nothing but "<<" has many)
  uint32_t signature_levels = 0;  // bit n: the dictionary open at depth n has /ByteRange
  int64_t contents_depth = -1;    // depth of a /Contents key just passed; -1 when none
  std::string bytes;              // the string being decrypted

  void walk(int64_t p, int64_t to) {
    int64_t copied = p;
    while (p < to) {
      int64_t q = p;
      if (signatures) {
        while (q < to && !kStops.kind[static_cast<unsigned char>(t[q])]) q++;
      } else {
        q = starts->next(p, to);
      }
      if (q >= to) break;
      if (contents_depth >= 0 && skip_ws(t, p, q) < q) contents_depth = -1;
      const bool pair = q + 1 < to && t[q + 1] == t[q];
      if (t[q] == '(' || (t[q] == '<' && !pair)) {
        p = string_at(q, to, &copied);
      } else if (t[q] == '/') {
        p = name_token_end(t, to, q);
        contents_depth = key_is(t, q, p, "Contents", 8) ? depth : -1;
      } else {
        // "<<", ">>" or a lone '>'.
        if (pair && t[q] == '<' && signatures) open_dict(q);
        if (pair && t[q] == '>' && signatures) close_dict();
        p = q + (pair ? 2 : 1);
      }
    }
    out->put(t + copied, to - copied);
  }

  void open_dict(int64_t q) {
    contents_depth = -1;
    if (++depth > kSignatureDepth) return;
    const uint32_t bit = uint32_t{1} << depth;
    signature_levels &= ~bit;
    if (top_level_key(t, lim, q, "ByteRange") >= 0) signature_levels |= bit;
  }

  void close_dict() {
    contents_depth = -1;
    if (depth == 0) return;
    if (depth <= kSignatureDepth) signature_levels &= ~(uint32_t{1} << depth);
    depth--;
  }

  // Rewrites the string token at q (what precedes it from *copied on goes
  // to the copy first) and returns its end. An unclosed string is left to
  // go to the copy as it stands, with what follows it.
  int64_t string_at(int64_t q, int64_t to, int64_t* copied) {
    const int64_t e = string_token_end(t, to, q);
    if (e < 0) return to;
    const bool signature = contents_depth == depth && depth >= 1 && depth <= kSignatureDepth &&
                           (signature_levels >> depth & 1);
    contents_depth = -1;
    if (signature || method == sec_method::none) return e;
    read_string_token(t, e, q, &bytes);
    auto* b = reinterpret_cast<unsigned char*>(&bytes[0]);
    const int64_t n = dec->run(method, num, gen, b, bytes.size());
    if (n < 0) return e;
    out->put(t + *copied, q - *copied);
    char* r = out->room(string_token_room(static_cast<size_t>(n)));
    if (r) out->len += write_string_token(b, static_cast<size_t>(n), r);
    *copied = e;
    return e;
  }
};

// What the copy needs from a stream's dictionary, read in one walk over its
// top-level entries: the /Type name and where the /Length entry lies.
struct stream_facts {
  const char* type = "";  // the /Type name without '/', not terminated
  int64_t type_len = 0;
  int64_t length_from = -1, length_to = -1;  // the «/Length value» entry
  bool crypt_filter = false;                 // /Filter names /Crypt

  bool type_is(const char* name) const {
    return static_cast<size_t>(type_len) == std::strlen(name) &&
           std::memcmp(type, name, static_cast<size_t>(type_len)) == 0;
  }
};

stream_facts read_stream_facts(const char* t, const obj_entry& e) {
  stream_facts f;
  walk_top(t, e.dict_end(), e.dict_pos(), [&](int64_t k, int64_t ke, int64_t v, int64_t ve) {
    if (key_is(t, k, ke, "Type", 4) && t[v] == '/') {
      f.type = t + v + 1;
      f.type_len = ve - v - 1;
    } else if (key_is(t, k, ke, "Length", 6) && f.length_from < 0) {
      f.length_from = k;
      f.length_to = ve;
    } else if (key_is(t, k, ke, "Filter", 6)) {
      f.crypt_filter = find_name(t, ve, v, ve, "Crypt") >= 0;
    }
    return false;
  });
  return f;
}

// The method a stream's data is encrypted with.
sec_method stream_method(const char* t, const obj_entry& e, const stream_facts& f,
                         const encrypt_record& rec) {
  if (!rec.params.encrypt_metadata && f.type_is("Metadata")) return sec_method::none;
  const int64_t end = e.dict_end();
  if (f.crypt_filter) {
    // The stream's own crypt filter decides: /Identity (the default) leaves
    // it as it is, a filter of /CF by its method.
    char* name = dict_name_value(t, end, e.dict_pos(), "Name");
    sec_method m = sec_method::none;
    for (const named_crypt_filter& c : rec.filters)
      if (name && c.name == name) m = c.method;
    std::free(name);
    return m;
  }
  if (f.type_is("EmbeddedFile")) return rec.eff;
  return rec.params.stm;
}

// Where the AES data of stream e ends. Such data is a 16-byte IV and at
// least one whole block. When the extent the /Length gave is not that, and
// the bytes that would make it so lie between it and "endstream", all of
// them blanks, with the line end before the keyword left over (the /Length
// fell short by data bytes that read as blanks, which the loader took for
// that line end), the data runs to them: the blocks cut off would take the
// end of the content with them, or all of it.
int64_t aes_data_end(const char* t, int64_t size, const obj_entry& e) {
  const int64_t from = e.data_end();
  auto whole = [&](int64_t end) {
    const int64_t n = end - e.data_pos();
    return n >= 32 && n % 16 == 0;
  };
  if (whole(from)) return from;
  const int64_t k = find_kw(t, size, from, "endstream");
  if (k < 0 || k - from > 18) return from;  // a block and a line end at the most
  for (int64_t i = from; i < k; i++)
    if (!is_pdf_ws(at(t, i)) && t[i] != '\v') return from;
  // The line end: CR LF, LF, CR, or none.
  int64_t end = k;
  if (t[k - 1] == '\n')
    end = k - 2 >= from && t[k - 2] == '\r' ? k - 2 : k - 1;
  else if (t[k - 1] == '\r')
    end = k - 1;
  for (int64_t cut : {end, k - 1, k})  // the data's last bytes may be line-end bytes too
    if (cut > from && cut <= k && whole(cut)) return cut;
  return from;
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
  const decryptor& dec;
  copy_out& out;
  string_starts starts;
  std::vector<int64_t> byte_ranges;  // every /ByteRange of the file, in order

  string_rewriter rewriter(const obj_entry& e, int64_t lim, int64_t gen) {
    string_rewriter w;
    w.out = &out;
    w.t = d->data;
    w.lim = lim;
    w.dec = &dec;
    w.starts = &starts;
    w.method = rec.params.str;
    w.num = e.num();
    w.gen = gen;
    auto r = std::lower_bound(byte_ranges.begin(), byte_ranges.end(), e.hdr_pos());
    w.signatures = r != byte_ranges.end() && *r < lim;
    return w;
  }

  // Finds every /ByteRange name of the file at once, so that each object
  // knows whether it may hold a signature without a search of its own.
  void find_byte_ranges() {
    const char* t = d->data;
    const int64_t n = d->size;
    for (int64_t p = 0; p < n; p++) {
      const void* b = std::memchr(t + p, 'B', static_cast<size_t>(n - p));
      if (!b) break;
      p = static_cast<const char*>(b) - t;
      if (p > 0 && t[p - 1] == '/' && p + 9 <= n && std::memcmp(t + p, "ByteRange", 9) == 0 &&
          (p + 9 == n || !is_name_char(static_cast<unsigned char>(t[p + 9]))))
        byte_ranges.push_back(p - 1);
    }
  }

  // A non-stream object, from its header to "endobj"; returns where the
  // copy goes on as it stands.
  int64_t value(const obj_entry& e, int64_t gen) {
    string_rewriter w = rewriter(e, e.endobj_pos(), gen);
    w.walk(e.hdr_pos(), e.endobj_pos());
    return e.endobj_pos();
  }

  // A stream object, from its header to the end of its data.
  int64_t stream(const obj_entry& e, int64_t gen, const stream_facts& f) {
    const char* t = d->data;
    const sec_method m = stream_method(t, e, f, rec);
    unsigned char* data = reinterpret_cast<unsigned char*>(d->data + e.data_pos());
    const int64_t data_end = m == sec_method::aes128 || m == sec_method::aes256
                                 ? aes_data_end(t, d->size, e)
                                 : e.data_end();
    const int64_t raw = data_end - e.data_pos();
    int64_t n = raw;
    if (m != sec_method::none) {
      n = dec.run(m, e.num(), gen, data, static_cast<size_t>(raw));
      if (n < 0) n = raw;
    }
    // The dictionary with the new /Length first and its top-level /Length
    // taken out.
    string_rewriter w = rewriter(e, e.dict_end(), gen);
    w.walk(e.hdr_pos(), e.dict_pos() + 2);
    char length[40];
    const int l = fmt_snprintf(length, sizeof length, "/Length %ld ", static_cast<long>(n));
    out.put(length, l);
    if (f.length_from >= 0) {
      w.walk(e.dict_pos() + 2, f.length_from);
      w.walk(f.length_to, e.dict_end());
    } else {
      w.walk(e.dict_pos() + 2, e.dict_end());
    }
    out.put(t + e.dict_end(), e.data_pos() - e.dict_end());  // "stream" and its end of line
    out.put(d->data + e.data_pos(), n);
    return data_end;
  }
};

}  // namespace

char* build_decrypted_copy(doc* d, const encrypt_record& rec, const sec_file_key& key, int64_t root,
                           int64_t info, int64_t* size) {
  const objvec& v = d->obj_index;
  std::vector<uint32_t> order(v.count);
  for (uint32_t i = 0; i < v.count; i++) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return v.items[a].hdr_pos() < v.items[b].hdr_pos(); });

  copy_out out;
  out.room(static_cast<uint64_t>(d->size) + static_cast<uint64_t>(d->size) / 16 + 4096);
  const decryptor dec(key);
  copier cp{d, rec, dec, out, {}, {}};
  cp.starts = string_starts{{d->data, d->size, '('}, {d->data, d->size, '<'}};
  cp.find_byte_ranges();
  const char* t = d->data;
  // Everything before `done` is in the copy. An object whose header lies
  // there is inside one already written (damaged files nest them) and has
  // gone to the copy with it.
  int64_t done = 0;
  for (uint32_t i : order) {
    const obj_entry& e = v.items[i];
    if (e.hdr_pos() < done || e.in_objstm()) continue;
    out.put(t + done, e.hdr_pos() - done);
    stream_facts f;
    if (e.is_stream()) f = read_stream_facts(t, e);
    if (e.num() == rec.obj || f.type_is("XRef")) {
      done = std::max(e.end_pos(), e.hdr_pos());
      continue;
    }
    const int64_t gen = header_generation(t, d->size, e.hdr_pos());
    done = e.is_stream() ? cp.stream(e, gen, f) : cp.value(e, gen);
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
