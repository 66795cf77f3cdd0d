#include "emit/xref.h"

#include <cstring>
#include <string>

#include "deflate/deflate.h"
#include "emit/draw_ctx.h"
#include "syntax/fmt.h"

namespace quorvel {

namespace {

void write_trailer_refs(draw_ctx* c, const object_table& t, const trailer_fields& tr) {
  em_sn(c, " /Root %lld %lld R", static_cast<long long>(tr.root),
        static_cast<long long>(tr.root_gen));
  if (tr.info > 0 && t.written(tr.info))
    em_sn(c, " /Info %lld %lld R", static_cast<long long>(tr.info),
          static_cast<long long>(tr.info_gen));
}

// Writes v as exactly `width` decimal digits, zero-padded, at p (v must fit).
void put_digits(char* p, int width, uint64_t v) {
  for (int i = width - 1; i >= 0; i--) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Bytes needed to hold v, at least one.
int width_of(uint64_t v) {
  int w = 1;
  while (w < 8 && (v >> (8 * w)) != 0) w++;
  return w;
}

void put_be(std::string* row, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; i--) row->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

void write_xref_table(buf* out, const object_table& t, const trailer_fields& tr,
                      const std::function<void()>& flush) {
  const int64_t n = t.highest();
  const int64_t xref_pos = static_cast<int64_t>(buf_pos(out));
  draw_ctx c{out};
  em_sn(&c, "xref\n0 %ld\n0000000000 65535 f \n", static_cast<long>(n + 1));
  // «oooooooooo ggggg n \n»: the digits are written straight in, as this
  // loop runs once per object.
  char entry[21];
  for (int64_t i = 1; i <= n; i++) {
    if (t.offsets[i] >= 0 && t.offsets[i] <= 9999999999) {
      std::memcpy(entry, "0000000000 00000 n \n", 21);
      put_digits(entry, 10, static_cast<uint64_t>(t.offsets[i]));
      put_digits(entry + 11, 5, t.gens[i]);
    } else if (t.offsets[i] >= 0) {
      // An offset past ten digits cannot be said in a table entry; written
      // as printf would, it at least keeps its digits.
      fmt_snprintf(entry, sizeof entry, "%010ld %05d n \n", static_cast<long>(t.offsets[i]),
                   static_cast<int>(t.gens[i]));
    } else {
      std::memcpy(entry, "0000000000 65535 f \n", 21);
    }
    buf_bytes(out, entry, 20);
    // Handed on every 4,096 entries (80 KB), so that a table of a million
    // objects never makes the output buffer grow past its piece.
    if ((i & 0xFFF) == 0 && flush) flush();
  }
  em_sn(&c, "trailer\n<< /Size %ld", static_cast<long>(n + 1));
  write_trailer_refs(&c, t, tr);
  em_sn(&c, " >>\nstartxref %ld", static_cast<long>(xref_pos));
  buf_str(out, "\n%%EOF\n");
}

bool write_xref_stream(buf* out, object_table* t, const trailer_fields& tr) {
  const int64_t self = t->highest() + 1;
  t->grow(self);
  // Readers that bound object numbers by the file's size, as a cheap guard
  // against hostile files (ours among them), must still read a small packed
  // file whose numbers are high: a comment line makes up the difference.
  if (static_cast<int64_t>(buf_pos(out)) <= self) {
    std::string pad(static_cast<size_t>(self - static_cast<int64_t>(buf_pos(out))) + 2, ' ');
    pad.front() = '%';
    pad.back() = '\n';
    buf_bytes(out, pad.data(), pad.size());
  }
  const int64_t xref_pos = static_cast<int64_t>(buf_pos(out));
  t->offsets[static_cast<size_t>(self)] = xref_pos;
  const int64_t n = t->highest();

  // Entries: type 0 free, 1 at an offset, 2 in an object stream; the second
  // field wide enough for the largest offset or stream number, the third
  // for a generation or a member index.
  uint64_t widest = static_cast<uint64_t>(xref_pos);
  for (int64_t i = 1; i <= n; i++) {
    const int64_t holder = t->stream_holding(static_cast<size_t>(i));
    if (holder > 0 && static_cast<uint64_t>(holder) > widest)
      widest = static_cast<uint64_t>(holder);
  }
  const int w2 = width_of(widest);
  const int w3 = 2;
  const size_t row = static_cast<size_t>(1 + w2 + w3);

  // Rows go through the PNG "Up" predictor: each row is stored as its
  // difference to the row above, so the runs of near-equal offsets become
  // runs of small bytes that compress well.
  std::string rows, prev(row, '\0'), cur;
  rows.reserve(static_cast<size_t>(n + 1) * (row + 1));
  cur.reserve(row);
  for (int64_t i = 0; i <= n; i++) {
    cur.clear();
    const size_t k = static_cast<size_t>(i);
    if (i > 0 && t->offsets[k] >= 0) {
      cur.push_back(1);
      put_be(&cur, static_cast<uint64_t>(t->offsets[k]), w2);
      put_be(&cur, t->gens[k], w3);
    } else if (i > 0 && t->stream_holding(k) > 0) {
      cur.push_back(2);
      put_be(&cur, static_cast<uint64_t>(t->stream_of[k]), w2);
      put_be(&cur, t->index_in[k], w3);
    } else {
      cur.push_back(0);
      put_be(&cur, 0, w2);
      put_be(&cur, i == 0 ? 65535 : 0, w3);
    }
    rows.push_back(2);
    for (size_t j = 0; j < row; j++) rows.push_back(static_cast<char>(cur[j] - prev[j]));
    prev.swap(cur);
  }
  std::string packed;
  if (deflate_compress(rows.data(), rows.size(), deflate_level_default, &packed) != 0) return false;

  draw_ctx c{out};
  em_sn(&c,
        "%lld 0 obj\n<< /Type /XRef /Size %lld /W [1 %d %d] /Filter /FlateDecode "
        "/DecodeParms << /Columns %d /Predictor 12 >>",
        static_cast<long long>(self), static_cast<long long>(n + 1), w2, w3, static_cast<int>(row));
  write_trailer_refs(&c, *t, tr);
  em_sn(&c, " /Length %llu >>\nstream\n", static_cast<unsigned long long>(packed.size()));
  buf_bytes(out, packed.data(), packed.size());
  em_sn(&c, "\nendstream\nendobj\nstartxref\n%lld", static_cast<long long>(xref_pos));
  buf_str(out, "\n%%EOF\n");
  return true;
}

}  // namespace quorvel
