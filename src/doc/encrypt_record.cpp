#include "doc/encrypt_record.h"

#include <cstring>

#include "doc/string_token.h"
#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "syntax/warn.h"

namespace quorvel {

namespace {

// A dictionary's text: t[start, end), its "<<" at start.
struct dict_text {
  const char* t;
  int64_t start;
  int64_t end;
};

// The integer at v; false when none starts there (a negative one counts).
bool int_value(const char* t, int64_t end, int64_t v, int64_t* out) {
  int64_t q = v;
  int64_t x = parse_int_at(t, end, &q);
  // A cursor that has not moved means no integer was read; *out is then untouched, so a malformed
  // entry leaves the caller's default standing.
  if (q == v) return false;
  *out = x;
  return true;
}

// A name value without its '/'; "" when the value is no name.
std::string name_value(const char* t, int64_t v, int64_t ve) {
  // The slash is skipped: for /AESV2 with v = 10 and ve = 16, the five bytes from 11 on are
  // copied.
  return t[v] == '/' ? std::string(t + v + 1, static_cast<size_t>(ve - v - 1)) : std::string();
}

// The method a crypt filter's /CFM names; false for one this library
// cannot apply. /None leaves the data to the security handler's own method:
// *by_handler is set then (and *m is none until the version decides; see
// handler_method()). A filter without /CFM does nothing, as other readers
// take it.
bool cfm_method(const std::string& cfm, sec_method* m, bool* by_handler) {
  static const struct {
    const char* name;
    sec_method method;
  } kMethods[] = {{"", sec_method::none},         {"None", sec_method::none},
                  {"Identity", sec_method::none}, {"V2", sec_method::rc4},
                  {"AESV2", sec_method::aes128},  {"AESV3", sec_method::aes256}};
  for (const auto& k : kMethods)
    if (cfm == k.name) {
      *m = k.method;
      *by_handler = cfm == "None";
      return true;
    }
  return false;
}

// What a crypt filter's method comes to under version v; false when no
// method this library applies can be meant. Version 5 (revisions 5 and 6)
// has one cipher, AES-256 under the file key: a filter that names /AESV2,
// AES-128's method, is read as that, as other readers do (their AES key is
// the 32-byte file key), and so is one that leaves the data to the handler.
// RC4 has no place there. Before version 5 the handler's own method is not
// known (RC4 or AES-128): such data cannot be read truthfully and is
// refused rather than taken for plain text.
bool handler_method(int64_t v, bool by_handler, sec_method* m) {
  if (v >= 5) {
    if (*m == sec_method::rc4) return false;
    if (by_handler || *m == sec_method::aes128) *m = sec_method::aes256;
    return true;
  }
  return !by_handler;
}

// What the reading of one /CF entry found besides its name and method.
struct filter_facts {
  int64_t length = -1;      // its /Length; -1 when it has none
  bool usable = true;       // handler_method() found a method
  bool by_handler = false;  // its /CFM is /None
};

// The entries of /CF: each filter's method under /V `version` (when known)
// into out, and what else was found into facts.
void read_crypt_filters(const dict_text& cf, int64_t version, std::vector<named_crypt_filter>* out,
                        std::vector<filter_facts>* facts) {
  const char* t = cf.t;
  walk_top(t, cf.end, cf.start, [&](int64_t k, int64_t ke, int64_t v, int64_t ve) {
    std::string cfm;
    filter_facts f;
    walk_top(t, ve, v, [&](int64_t fk, int64_t fke, int64_t fv, int64_t fve) {
      if (key_is(t, fk, fke, "CFM", 3)) cfm = name_value(t, fv, fve);
      if (key_is(t, fk, fke, "Length", 6)) int_value(t, fve, fv, &f.length);
      return false;
    });
    sec_method m;
    if (cfm_method(cfm, &m, &f.by_handler)) {
      f.usable = handler_method(version, f.by_handler, &m);
      out->push_back(
          named_crypt_filter{std::string(t + k + 1, static_cast<size_t>(ke - k - 1)), m});
      facts->push_back(f);
    }
    return false;
  });
}

// Finds the dictionary refs.encrypt names, or else the one found without a
// trailer (refs.found_dict).
bool locate(const doc& d, const trailer_refs& refs, dict_text* out, int64_t* obj) {
  int64_t p = refs.encrypt;
  if ((p < 0 || p >= d.size) && refs.found_dict >= 0 && refs.found_dict < d.size) {
    *out = dict_text{d.data, refs.found_dict, d.size};
    *obj = refs.found_obj;
    return true;
  }
  if (p < 0 || p >= d.size) return false;
  if (is_digit(at(d.data, p))) {
    int64_t num = read_ref(d.data, d.size, &p);
    if (num < 1) return false;
    const obj_entry* found = nullptr;
    for (uint32_t i = 0; i < d.obj_index.count; i++) {
      const obj_entry& e = d.obj_index.items[i];
      if (e.num() == num && !e.in_objstm()) found = &e;
    }
    dict_span s;
    if (!found || !entry_span(d.data, d.size, found, &s)) return false;
    *out = dict_text{s.text, s.start, s.end};
    *obj = num;
    return true;
  }
  if (p + 1 >= d.size || d.data[p] != '<' || d.data[p + 1] != '<') return false;
  *out = dict_text{d.data, p, d.size};
  *obj = -1;
  return true;
}

}  // namespace

bool first_id_lost(const doc& d, const trailer_refs& refs) {
  // An /ID whose first string does not end, or that has nothing after its
  // key: the end of the file cut it.
  bool cut = refs.id >= d.size;
  if (refs.id >= 0 && refs.id < d.size && d.data[refs.id] == '[') {
    const int64_t q = skip_ws(d.data, refs.id + 1, d.size);
    cut = q >= d.size ||
          ((d.data[q] == '<' || d.data[q] == '(') && string_token_end(d.data, d.size, q) < 0);
  }
  if (!cut && (refs.found_dict < 0 || refs.id >= 0)) return false;
  dict_text dt;
  int64_t obj = -1;
  if (!locate(d, refs, &dt, &obj)) return false;
  // Revisions 5 and 6 make no use of /ID.
  const int64_t k = find_name(dt.t, dt.end, dt.start, dt.end, "R");
  int64_t r = -1;
  return k < 0 || !int_value(dt.t, dt.end, skip_ws(dt.t, k + 2, dt.end), &r) || r < 5;
}

bool read_encrypt_record(const doc& d, const trailer_refs& refs, encrypt_record* out) {
  *out = encrypt_record{};
  dict_text dt;
  if (!locate(d, refs, &dt, &out->obj)) return false;
  const char* t = dt.t;
  sec_params& p = out->params;
  std::string filter, stmf = "Identity", strf = "Identity", eff;
  bool has_length = false;
  dict_text cf{t, -1, -1};
  int r = walk_top(t, dt.end, dt.start, [&](int64_t k, int64_t ke, int64_t v, int64_t ve) {
    auto is = [&](const char* key) { return key_is(t, k, ke, key, std::strlen(key)); };
    if (is("Filter")) filter = name_value(t, v, ve);
    if (is("V")) int_value(t, ve, v, &p.v);
    if (is("R")) int_value(t, ve, v, &p.r);
    if (is("P")) int_value(t, ve, v, &p.p);
    if (is("Length")) has_length = int_value(t, ve, v, &p.length);
    if (is("O")) read_string_token(t, ve, v, &p.o);
    if (is("U")) read_string_token(t, ve, v, &p.u);
    if (is("OE")) read_string_token(t, ve, v, &p.oe);
    if (is("UE")) read_string_token(t, ve, v, &p.ue);
    if (is("Perms")) read_string_token(t, ve, v, &p.perms);
    if (is("EncryptMetadata")) p.encrypt_metadata = !kw_at(t, v, ve, "false");
    if (is("StmF")) stmf = name_value(t, v, ve);
    if (is("StrF")) strf = name_value(t, v, ve);
    if (is("EFF")) eff = name_value(t, v, ve);
    if (is("CF")) cf = dict_text{t, v, ve};
    return false;
  });
  if (r < 0 || filter != "Standard") return false;

  int64_t q = refs.id;
  if (q >= 0 && q < d.size && d.data[q] == '[')
    read_string_token(d.data, d.size, skip_ws(d.data, q + 1, d.size), &p.id0);

  if (p.v < 4) {
    p.stm = p.str = out->eff = sec_method::rc4;
    return true;
  }
  std::vector<filter_facts> facts;
  if (cf.start >= 0) read_crypt_filters(cf, p.v, &out->filters, &facts);
  // The method of a filter name, and the /Length its filter gives.
  std::vector<bool> told(facts.size());
  auto resolve = [&](const std::string& name, sec_method* m, int64_t* length) {
    if (name == "Identity") {
      *m = sec_method::none;
      return true;
    }
    for (size_t i = 0; i < out->filters.size(); i++)
      if (out->filters[i].name == name) {
        if (!facts[i].usable) return false;
        *m = out->filters[i].method;
        if (facts[i].length >= 0 && *length < 0) *length = facts[i].length;
        if (facts[i].by_handler && !told[i]) {
          told[i] = true;
          add_warning(
              "the crypt filter /%s names no method (/CFM /None): its data is decrypted "
              "with AES-256, the method of encryption version 5",
              name.c_str());
        }
        return true;
      }
    return false;
  };
  int64_t filter_length = -1;
  if (eff.empty()) eff = stmf;
  if (!resolve(stmf, &p.stm, &filter_length) || !resolve(strf, &p.str, &filter_length) ||
      !resolve(eff, &out->eff, &filter_length))
    return false;
  if (!has_length) p.length = filter_length >= 0 ? filter_length : 128;
  return true;
}

}  // namespace quorvel
