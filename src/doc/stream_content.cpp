#include "doc/stream_content.h"

#include "quorvel.h"
#include "syntax/dict.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

// Whether a buffer holding len content bytes can be granted n more.
bool buf_can_grant(const buf* b, uint64_t n) {
  return n <= kBufMaxRequest && (b->data ? b->len : 0) + n + 1 <= kBufMaxCap;
}

// Inflates src into scratch with room for cap bytes. Returns the decoded
// length, or -1 (scratch's length unchanged) when it does not fit or fails.
int64_t inflate_into(const char* src, int64_t n, buf* scratch, uint64_t cap) {
  buf_reserve(scratch, cap);
  if (!scratch->data) return -1;
  uint64_t got = 0;
  int32_t r =
      inflate_decompress(reinterpret_cast<const unsigned char*>(src), static_cast<uint64_t>(n),
                         reinterpret_cast<unsigned char*>(scratch->data + scratch->len), cap, &got);
  return r == 0 ? static_cast<int64_t>(got) : -1;
}

}  // namespace

int64_t indirect_length(const doc& d, int64_t num) {
  const obj_entry* e = obj_lookup(&d.obj_index, num);
  if (!e || e->is_stream || e->hdr_pos < 0) return -1;
  const char* t = d.data;
  const int64_t n = d.size;
  int64_t q = e->hdr_pos;
  if (parse_int_at(t, n, &q) < 0) return -1;
  int64_t r = q;
  if (parse_int_at(t, n, &r) >= 0) q = r;  // the generation
  q = skip_ws(t, q, n);
  if (kw_at(t, q, n, "obj")) q += 3;
  return parse_int_at(t, n, &q);
}

const char* decoded_stream(const obj_entry* e, const char* file, int64_t file_len, buf* scratch,
                           int64_t* out_len) {
  if (!e->is_stream || e->data_pos < 0) return nullptr;
  int64_t data_end = e->data_end < file_len ? e->data_end : file_len;
  int64_t raw = data_end - e->data_pos;
  if (raw <= 0) return nullptr;
  const char* src = file + e->data_pos;
  if (e->dict_pos < 0) {
    *out_len = raw;
    return src;
  }
  int64_t end = e->dict_end > 0 ? e->dict_end : e->endobj_pos > 0 ? e->endobj_pos : file_len;
  if (find_name(file, file_len, e->dict_pos, end, "FlateDecode") < 0) {
    *out_len = raw;
    return src;
  }
  // Most streams fit the estimate of 20 times their stored size; one that
  // compresses better is measured first and decoded again into exactly the
  // room it needs, so that no content is lost for being well compressed.
  uint64_t cap = static_cast<uint64_t>(raw) * 20 + 4096;
  int64_t n = -1;
  if (buf_can_grant(scratch, cap)) n = inflate_into(src, raw, scratch, cap);
  if (n < 0) {
    uint64_t need = 0;
    if (inflate_decompress(reinterpret_cast<const unsigned char*>(src), static_cast<uint64_t>(raw),
                           kInflateCountOnly, 0, &need) != 0)
      return nullptr;
    if (need <= cap && buf_can_grant(scratch, cap)) return nullptr;  // it failed for another reason
    if (!buf_can_grant(scratch, need)) return nullptr;
    n = inflate_into(src, raw, scratch, need);
    if (n < 0) return nullptr;
  }
  const char* out = scratch->data + scratch->len;
  scratch->len += static_cast<uint64_t>(n);
  scratch->data[scratch->len] = '\0';
  *out_len = n;
  return out;
}

}  // namespace quorvel
