/*
 * Moves finished objects from the end of the output buffer into a pending object stream, which is
 * compressed and appended when it is full or when objstm_finish() is called. Taking an object cuts
 * it off the buffer and changes its table entry from an offset to a stream number and an index.
 * The last, partly filled stream needs a closing objstm_finish() once no more objects are taken.
 */
#include "emit/object_streams.h"

#include <cstring>

#include "deflate/deflate.h"
#include "emit/draw_ctx.h"
#include "syntax/fmt.h"

namespace quorvel {

namespace {

// A reader finds a member by parsing its stream's whole header and inflating
// up to it, so streams stay moderate; 200 small dictionaries already fill the
// compressor's window many times over.
constexpr uint32_t kMaxMembers = 200;
constexpr size_t kMaxBodyBytes = size_t{1} << 20;

constexpr char kEndObj[] = "\nendobj\n";
constexpr size_t kEndObjLen = sizeof kEndObj - 1;

}  // namespace

objstm_packer objstm_start(object_table* t, int64_t first_num) {
  objstm_packer p;
  p.table = t;
  p.next_num = first_num;
  return p;
}

void objstm_take(objstm_packer* p, buf* out, int64_t num) {
  object_table& t = *p->table;
  if (p->failed || out->failed || !out->data || num < 1 || num > t.highest()) return;
  const size_t n = static_cast<size_t>(num);
  if (t.offsets[n] < 0 || t.gens[n] != 0) return;
  if (static_cast<uint64_t>(t.offsets[n]) < out->handed) return;  // already handed on
  // Table offsets count from the start of the output, the buffer's from what was handed on: offset
  // 5000 with 4096 bytes handed is at 904.
  const uint64_t start = static_cast<uint64_t>(t.offsets[n]) - out->handed;
  const char* obj = out->data + start;
  const uint64_t len = out->len - start;
  // «num 0 obj\n» value «\nendobj\n», exactly as the writer lays it out.
  const char* eol = static_cast<const char*>(std::memchr(obj, '\n', len));
  // A stream object ends the same way and would pass this test, so callers must not give one.
  if (!eol || len < kEndObjLen || std::memcmp(obj + len - kEndObjLen, kEndObj, kEndObjLen) != 0)
    return;
  const uint64_t body_start = static_cast<uint64_t>(eol - obj) + 1;
  if (body_start + kEndObjLen > len) return;

  if (p->current == 0) {
    p->current = p->next_num++;
    t.grow(p->current);
  }
  char pair[48];
  const int64_t shown = p->renum ? p->renum->map(num) : num;
  // The offset counts from the first body and is read before this one is added: after a single
  // 30-byte body and its newline, member 15 gets «15 31 ».
  int k = fmt_snprintf(pair, sizeof pair, "%lld %llu ", static_cast<long long>(shown),
                       static_cast<unsigned long long>(p->bodies.size()));
  p->offsets.append(pair, static_cast<size_t>(k));
  p->bodies.append(obj + body_start, len - kEndObjLen - body_start);
  p->bodies.push_back('\n');
  t.offsets[n] = -1;
  t.stream_of[n] = p->current;
  t.index_in[n] = p->members++;
  out->len = start;
  out->data[out->len] = '\0';
  if (p->members >= kMaxMembers || p->bodies.size() >= kMaxBodyBytes) objstm_finish(p, out);
}

void objstm_finish(objstm_packer* p, buf* out) {
  if (p->current == 0) return;
  std::string text;
  text.reserve(p->offsets.size() + p->bodies.size());
  text = p->offsets;
  text += p->bodies;
  std::string packed;
  if (deflate_compress(text.data(), text.size(), deflate_level_default, &packed) != 0) {
    // The flag stays set, so later takes leave their objects in the buffer.
    p->failed = true;
  } else {
    begin_object(out, p->table, p->current, 0, p->renum ? p->renum->map(p->current) : 0);
    draw_ctx c{out};
    em_sn(&c, "<< /Type /ObjStm /N %lu /First %llu /Filter /FlateDecode /Length %llu >>\nstream\n",
          static_cast<unsigned long>(p->members),
          static_cast<unsigned long long>(p->offsets.size()),
          static_cast<unsigned long long>(packed.size()));
    buf_bytes(out, packed.data(), packed.size());
    buf_str(out, "\nendstream\nendobj\n");
  }
  // Reset after a failure too, so a repeated finish writes nothing.
  p->current = 0;
  p->members = 0;
  p->offsets.clear();
  p->bodies.clear();
}

}  // namespace quorvel
