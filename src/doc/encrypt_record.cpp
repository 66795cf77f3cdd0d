/*
 * Turns a file's encryption dictionary into the parameters and crypt methods that decryption
 * needs. read_encrypt_record() has locate() find the dictionary's text, gathers its top-level
 * entries in one walk, and resolves crypt filter names only after that walk, because entries can
 * come in any order. A false return can leave the record partly filled, so callers must not use it
 * then.
 */
#include "doc/encrypt_record.h"

#include <cstring>

#include "doc/string_token.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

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
// cannot apply. A filter without /CFM does nothing.
bool cfm_method(const std::string& cfm, sec_method* m) {
  static const struct {
    const char* name;
    sec_method method;
  } kMethods[] = {{"", sec_method::none},         {"None", sec_method::none},
                  {"Identity", sec_method::none}, {"V2", sec_method::rc4},
                  {"AESV2", sec_method::aes128},  {"AESV3", sec_method::aes256}};
  for (const auto& k : kMethods)
    if (cfm == k.name) {
      *m = k.method;
      return true;
    }
  return false;
}

// The entries of /CF: each filter's method (when known) and /Length (-1
// when it has none) into out and lengths.
void read_crypt_filters(const dict_text& cf, std::vector<named_crypt_filter>* out,
                        std::vector<int64_t>* lengths) {
  const char* t = cf.t;
  walk_top(t, cf.end, cf.start, [&](int64_t k, int64_t ke, int64_t v, int64_t ve) {
    std::string cfm;
    int64_t length = -1;
    walk_top(t, ve, v, [&](int64_t fk, int64_t fke, int64_t fv, int64_t fve) {
      if (key_is(t, fk, fke, "CFM", 3)) cfm = name_value(t, fv, fve);
      if (key_is(t, fk, fke, "Length", 6)) int_value(t, fve, fv, &length);
      return false;
    });
    sec_method m;
    // A filter with an unknown method is left out without failing the read; that matters only if
    // /StmF, /StrF or /EFF names it. Both vectors grow together, since resolve() uses one index
    // for the two.
    if (cfm_method(cfm, &m)) {
      out->push_back(
          named_crypt_filter{std::string(t + k + 1, static_cast<size_t>(ke - k - 1)), m});
      lengths->push_back(length);
    }
    return false;
  });
}

// Finds the dictionary refs.encrypt names.
bool locate(const doc& d, const trailer_refs& refs, dict_text* out, int64_t* obj) {
  int64_t p = refs.encrypt;
  if (p < 0 || p >= d.size) return false;
  if (is_digit(at(d.data, p))) {
    int64_t num = read_ref(d.data, d.size, &p);
    if (num < 1) return false;
    const obj_entry* found = nullptr;
    // The loop runs on after a match so that the last definition wins, where obj_lookup() would
    // give the first. Members are passed over: object streams are themselves encrypted and cannot
    // be read before the key is known.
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
  // A dictionary written in place has no index entry to bound it, so the end of the file serves as
  // its limit.
  if (p + 1 >= d.size || d.data[p] != '<' || d.data[p + 1] != '<') return false;
  *out = dict_text{d.data, p, d.size};
  *obj = -1;
  return true;
}

}  // namespace

bool read_encrypt_record(const doc& d, const trailer_refs& refs, encrypt_record* out) {
  *out = encrypt_record{};
  dict_text dt;
  if (!locate(d, refs, &dt, &out->obj)) return false;
  const char* t = dt.t;
  sec_params& p = out->params;
  std::string filter, stmf = "Identity", strf = "Identity", eff;
  bool has_length = false;
  // A start of -1 marks that no /CF was seen.
  dict_text cf{t, -1, -1};
  int r = walk_top(t, dt.end, dt.start, [&](int64_t k, int64_t ke, int64_t v, int64_t ve) {
    auto is = [&](const char* key) { return key_is(t, k, ke, key, std::strlen(key)); };
    if (is("Filter")) filter = name_value(t, v, ve);
    if (is("V")) int_value(t, ve, v, &p.v);
    if (is("R")) int_value(t, ve, v, &p.r);
    if (is("P")) int_value(t, ve, v, &p.p);
    // Stays false when the value is no integer, so the fallback at the end applies as if /Length
    // were missing.
    if (is("Length")) has_length = int_value(t, ve, v, &p.length);
    if (is("O")) read_string_token(t, ve, v, &p.o);
    if (is("U")) read_string_token(t, ve, v, &p.u);
    if (is("OE")) read_string_token(t, ve, v, &p.oe);
    if (is("UE")) read_string_token(t, ve, v, &p.ue);
    if (is("Perms")) read_string_token(t, ve, v, &p.perms);
    // Anything but the keyword false counts as true.
    if (is("EncryptMetadata")) p.encrypt_metadata = !kw_at(t, v, ve, "false");
    if (is("StmF")) stmf = name_value(t, v, ve);
    if (is("StrF")) strf = name_value(t, v, ve);
    if (is("EFF")) eff = name_value(t, v, ve);
    if (is("CF")) cf = dict_text{t, v, ve};
    return false;
  });
  if (r < 0 || filter != "Standard") return false;

  // A missing or malformed /ID is no failure: id0 just keeps its initial value.
  int64_t q = refs.id;
  if (q >= 0 && q < d.size && d.data[q] == '[')
    read_string_token(d.data, d.size, skip_ws(d.data, q + 1, d.size), &p.id0);

  // Crypt filters play no part below /V 4, so whatever /CF, /StmF, /StrF and /EFF gave is ignored.
  if (p.v < 4) {
    p.stm = p.str = out->eff = sec_method::rc4;
    return true;
  }
  std::vector<int64_t> lengths;
  if (cf.start >= 0) read_crypt_filters(cf, &out->filters, &lengths);
  // The method of a filter name, and the /Length its filter gives.
  auto resolve = [&](const std::string& name, sec_method* m, int64_t* length) {
    // Tested before the search, so a /CF entry called Identity cannot redefine it.
    if (name == "Identity") {
      *m = sec_method::none;
      return true;
    }
    for (size_t i = 0; i < out->filters.size(); i++)
      if (out->filters[i].name == name) {
        *m = out->filters[i].method;
        // The first length found is kept: if the stream filter has none and the string filter
        // gives 16, the result is 16.
        if (lengths[i] >= 0 && *length < 0) *length = lengths[i];
        return true;
      }
    return false;
  };
  int64_t filter_length = -1;
  // Must wait until the walk is over, as /StmF may follow /EFF or stand alone.
  if (eff.empty()) eff = stmf;
  // The stream filter is resolved first so that its /Length takes precedence over the others.
  if (!resolve(stmf, &p.stm, &filter_length) || !resolve(strf, &p.str, &filter_length) ||
      !resolve(eff, &out->eff, &filter_length))
    return false;
  if (!has_length) p.length = filter_length >= 0 ? filter_length : 128;
  return true;
}

}  // namespace quorvel
