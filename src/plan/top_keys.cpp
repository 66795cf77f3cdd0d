/*
 * Turns one dictionary into a table of key and value offsets and answers lookups from it.
 * top_keys_read() fills the table, object_keys_read() keeps the tables of a few recently asked
 * objects, and the tk_ readers go through tk_next(). The offsets point into the caller's text,
 * which is not copied and must outlive the table. After a failed walk the flat flag makes
 * tk_next() search the text instead.
 */
#include "plan/top_keys.h"

#include <cstring>

#include "syntax/dict.h"
#include "syntax/dict_walk.h"
#include "syntax/ref.h"
#include "syntax/scan.h"

namespace quorvel {

void top_keys_read(const char* text, int64_t len, int64_t start, top_keys* out) {
  out->text = text;
  out->len = len;
  out->start = start;
  out->entries.clear();
  int r = walk_top(text, len, start, [&](int64_t p, int64_t pe, int64_t v, int64_t ve) {
    out->entries.push_back({p, static_cast<int32_t>(pe - p - 1), v, ve});
    return false;
  });
  out->flat = r < 0;
}

const top_keys* object_keys_read(const doc& d, int64_t num, object_keys* cache) {
  object_keys::slot* oldest = &cache->slots[0];
  for (object_keys::slot& s : cache->slots) {
    if (s.num == num) {
      s.used = ++cache->clock;
      return &s.keys;
    }
    // The smallest stamp marks the slot to overwrite: with 5, 2, 7 and 3 it is the second. Unused
    // slots hold 0 and go first.
    if (s.used < oldest->used) oldest = &s;
  }
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  dict_span s;
  // Failure returns before the chosen slot is touched, so a missing object pushes out no table.
  if (!e || !entry_span(d.data, d.size, e, &s)) return nullptr;
  top_keys_read(s, &oldest->keys);
  oldest->num = num;
  oldest->used = ++cache->clock;
  return &oldest->keys;
}

namespace {

// The value after the key whose '/' is at p: from the first byte that is no
// whitespace to where the value ends.
key_value value_after_key(const char* t, int64_t len, int64_t p, size_t k) {
  int64_t v = skip_ws(t, p + 1 + static_cast<int64_t>(k), len);
  if (v >= len) return {-1, -1, -1};
  int64_t ve = value_end(t, len, v);
  if (ve <= v) return {-1, -1, -1};
  return {p, v, ve};
}

}  // namespace

key_value tk_next(const top_keys& k, const char* key, int64_t after) {
  if (!k.text) return {-1, -1, -1};
  const size_t n = std::strlen(key);
  if (k.flat) {
    // `after` is where the previous value began, so resuming one byte later steps over the slash
    // of a name value that equals the key.
    int64_t from = after < k.start ? k.start : after + 1;
    int64_t p = find_name(k.text, k.len, from, k.len, key);
    return p < 0 ? key_value{-1, -1, -1} : value_after_key(k.text, k.len, p, n);
  }
  // The length and the first letter tell most keys apart before the bytes
  // are compared.
  for (const top_keys::entry& e : k.entries)
    if (static_cast<size_t>(e.key_len) == n && e.pos > after &&
        (n == 0 || k.text[e.key + 1] == key[0]) && std::memcmp(k.text + e.key + 1, key, n) == 0)
      return {e.key, e.pos, e.end};
  return {-1, -1, -1};
}

key_value tk_get(const top_keys& k, const char* key) { return tk_next(k, key, -1); }

int64_t tk_int(const top_keys& k, const char* key, int64_t fallback) {
  key_value v = tk_get(k, key);
  if (!v.found()) return fallback;
  int64_t p = v.pos;
  bool neg = false;
  if (k.text[p] == '-' || k.text[p] == '+') {
    neg = k.text[p] == '-';
    p++;
  }
  if (p >= v.end || !is_digit(at(k.text, p))) return fallback;
  int64_t r = 0;
  while (p < v.end && is_digit(at(k.text, p))) {
    // Digits are no longer added once r reaches 2^50, which keeps it below about 1.13e16 and clear
    // of overflow; the loop still consumes them for the end test below.
    if (r < (int64_t{1} << 50)) r = r * 10 + (k.text[p] - '0');
    p++;
  }
  // A reference or a real number is no integer.
  if (p < v.end) return fallback;
  return neg ? -r : r;
}

int64_t tk_ref(const top_keys& k, const char* key) {
  key_value v = tk_get(k, key);
  if (!v.found()) return -1;
  int64_t p = v.pos;
  int64_t n = read_ref(k.text, v.end, &p);
  return n > 0 ? n : -1;
}

int64_t tk_positive_int(const top_keys& k, const char* key) {
  // Entries that hold no positive integer are passed over: «/Parent null /Parent 12 0 R» gives 12.
  for (key_value v = tk_get(k, key); v.found(); v = tk_next(k, key, v.pos)) {
    if (!is_digit(at(k.text, v.pos))) continue;
    int64_t q = v.pos;
    int64_t n = parse_int_at(k.text, v.end, &q);
    if (n > 0) return n;
  }
  return -1;
}

bool tk_name_is(const top_keys& k, const char* key, const char* value) {
  key_value v = tk_get(k, key);
  if (!v.found() || k.text[v.pos] != '/') return false;
  size_t n = std::strlen(value);
  return static_cast<size_t>(v.end - v.pos - 1) == n &&
         std::memcmp(k.text + v.pos + 1, value, n) == 0;
}

// No reference is followed: a value written «5 0 R» is not true here.
bool tk_true(const top_keys& k, const char* key) {
  key_value v = tk_get(k, key);
  return v.found() && v.end - v.pos == 4 && std::memcmp(k.text + v.pos, "true", 4) == 0;
}

}  // namespace quorvel
