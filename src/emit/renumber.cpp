#include "emit/renumber.h"

#include <cstring>

#include "syntax/dict_walk.h"
#include "syntax/fmt.h"
#include "syntax/scan.h"

namespace quorvel {

namespace {

bool is_regular(unsigned char c) { return !is_pdf_ws(c) && !is_delim(c); }
// Whitespace and the delimiters that open nothing to skip: kept as they are.
bool is_plain(unsigned char c) {
  return is_pdf_ws(c) || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}';
}

// End of the run of bytes from p on that pass `keep`.
template <class F>
size_t run_end(const char* t, size_t len, size_t p, F keep) {
  while (p < len && keep(static_cast<unsigned char>(t[p]))) p++;
  return p;
}

size_t digits_end(const char* t, size_t len, size_t p) {
  return run_end(t, len, p, [](unsigned char c) { return is_digit(c); });
}
size_t ws_end(const char* t, size_t len, size_t p) {
  return run_end(t, len, p, [](unsigned char c) { return is_pdf_ws(c); });
}

// The value of the digits t[from, to); numbers too long to be an object
// number read as -1.
int64_t digits_value(const char* t, size_t from, size_t to) {
  if (to - from > 18) return -1;
  int64_t v = 0;
  for (size_t i = from; i < to; i++) v = v * 10 + (t[i] - '0');
  return v;
}

// End of the literal string that opens at p: nested parentheses balance,
// a backslash escapes the byte after it; len when it is not closed.
size_t literal_string_end(const char* t, size_t len, size_t p) {
  int depth = 0;
  for (; p < len; p++) {
    const char c = t[p];
    if (c == '\\') {
      p++;
    } else if (c == '(') {
      depth++;
    } else if (c == ')' && --depth == 0) {
      return p + 1;
    }
  }
  return len;
}

// End of the reference whose object number starts at p, a digit that begins
// a token: «N ws G ws R», the R standing alone; or «N ws GR» (*glued set),
// which the loader reads as a reference too, as some readers do, so that
// the number it names must be the one written. 0 when there is none.
size_t ref_end(const char* t, size_t len, size_t p, size_t* number_end, bool* glued) {
  const size_t n = digits_end(t, len, p);
  if (n == len || is_regular(static_cast<unsigned char>(t[n]))) return 0;
  const size_t g = ws_end(t, len, n);
  const size_t ge = digits_end(t, len, g);
  if (g == n || ge == g || ge == len) return 0;
  const size_t r = ws_end(t, len, ge);
  if (r == len || t[r] != 'R') return 0;
  if (r + 1 < len && is_regular(static_cast<unsigned char>(t[r + 1]))) return 0;
  *number_end = n;
  *glued = r == ge;
  return r + 1;
}

// The reference to new number m (0: none), as the output writes it; `glued`
// keeps the R against the generation, so that the text never grows.
size_t format_ref(char* out, int64_t m, bool glued) {
  if (m <= 0) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  char* e = fmt_int(out, m);
  if (glued) {
    std::memcpy(e, " 0R", 3);
    return static_cast<size_t>(e - out) + 3;
  }
  std::memcpy(e, " 0 R", 4);
  return static_cast<size_t>(e - out) + 4;
}

bool is_keyword(const char* t, size_t from, size_t to, const char* kw) {
  const size_t n = std::strlen(kw);
  return to - from == n && std::memcmp(t + from, kw, n) == 0;
}

// Whether the text is inside the array of a /Contents or /Kids entry: a
// list of objects (a page's content streams, the kids of a page-tree node
// or a field) in which readers reject an element that is null, so a
// reference to an object that is not written is left out there instead.
struct object_list {
  bool after_key = false;  // the last token was the name /Contents or /Kids
  bool inside = false;     // after that key's '[', before its ']'

  void name(const char* t, size_t from, size_t to) {
    after_key = is_keyword(t, from, to, "/Contents") || is_keyword(t, from, to, "/Kids");
  }
  // Any other token, or the plain bytes t[from, to).
  void token() { after_key = false; }
  void plain(const char* t, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
      const char c = t[i];
      if (is_pdf_ws(static_cast<unsigned char>(c))) continue;
      // An array nested in the list ends it: such a list is none of those.
      inside = c == '[' && after_key;
      after_key = false;
    }
  }
};

// renumber_text() from read position r on, the text so far kept up to w
// (w <= r).
size_t renumber_from(char* t, size_t len, size_t r, size_t w, const renumbering& m) {
  // Moves t[r, to) down to w.
  auto keep = [&](size_t to) {
    if (w != r) std::memmove(t + w, t + r, to - r);
    w += to - r;
    r = to;
  };
  object_list list;
  while (r < len) {
    const unsigned char c = static_cast<unsigned char>(t[r]);
    if (is_plain(c)) {
      const size_t e = run_end(t, len, r + 1, is_plain);
      list.plain(t, r, e);
      keep(e);
    } else if (c == '(') {
      list.token();
      keep(literal_string_end(t, len, r));
    } else if (c == '%') {
      keep(run_end(t, len, r, [](unsigned char b) { return b != '\n' && b != '\r'; }));
    } else if (c == '/') {
      const size_t e = run_end(t, len, r + 1, is_regular);
      list.name(t, r, e);
      keep(e);
    } else {
      list.token();
      // A regular token: a reference when it is the digits of one, else kept
      // whole (so that digits inside it are never taken for a number).
      size_t number_end = 0;
      bool glued = false;
      const size_t ref = is_digit(c) ? ref_end(t, len, r, &number_end, &glued) : 0;
      if (ref > 0) {
        char text[kFmtIntMax + 4];
        const int64_t old = digits_value(t, r, number_end);
        const int64_t now = old < 0 ? 0 : m.map(old);
        const size_t k = now <= 0 && list.inside ? 0 : format_ref(text, now, glued);
        std::memcpy(t + w, text, k);  // k <= ref - r: never reaches unread text
        w += k;
        r = ref;
        continue;
      }
      const size_t e = run_end(t, len, r + 1, is_regular);
      if (is_keyword(t, r, e, "stream") || is_keyword(t, r, e, "endobj")) break;
      keep(e);
    }
  }
  keep(len);
  return w;
}

}  // namespace

renumbering number_written(const std::vector<uint8_t>& written) {
  renumbering m;
  m.to.assign(written.size(), 0);
  uint32_t next = 1;
  for (size_t i = 1; i < written.size(); i++)
    if (written[i]) m.to[i] = next++;
  m.shift = static_cast<int64_t>(written.size()) - next;
  return m;
}

size_t renumber_text(char* t, size_t len, const renumbering& m) {
  return renumber_from(t, len, 0, 0, m);
}

int64_t renumber_written_object(buf* out, uint64_t at, const renumbering& m) {
  if (!out->data || at < out->handed || at >= buf_pos(out)) return -1;
  char* t = out->data + (at - out->handed);
  const size_t len = static_cast<size_t>(buf_pos(out) - at);
  // «N G obj»
  const size_t n = digits_end(t, len, 0);
  const size_t g = ws_end(t, len, n);
  const size_t ge = digits_end(t, len, g);
  const size_t o = ws_end(t, len, ge);
  if (n == 0 || g == n || ge == g || o == ge || o + 3 > len || std::memcmp(t + o, "obj", 3) != 0)
    return -1;
  const int64_t old = digits_value(t, 0, n);
  const int64_t now = old < 0 ? 0 : m.map(old);
  if (now <= 0) return -1;
  char head[kFmtIntMax + 8];
  char* e = fmt_int(head, now);
  std::memcpy(e, " 0 obj", 6);
  const size_t head_len = static_cast<size_t>(e - head) + 6;  // <= o + 3
  std::memcpy(t, head, head_len);
  const size_t lost = len - renumber_from(t, len, o + 3, head_len, m);
  out->len -= lost;
  out->data[out->len] = '\0';
  return static_cast<int64_t>(lost);
}

void renumber_table(object_table* t, const renumbering& m) {
  // Row i moves to row m.map(i) <= i: taken in ascending order, every row
  // is read before a later one can land on it.
  int64_t highest = 0;
  for (int64_t i = 1; i <= t->highest(); i++) {
    const size_t from = static_cast<size_t>(i);
    const bool written = t->written(i);
    const int64_t k = written ? m.map(i) : 0;
    const int64_t offset = t->offsets[from];
    const int64_t stream = t->stream_holding(from);
    const uint32_t index = t->packed ? t->index_in[from] : 0;
    t->offsets[from] = -1;
    t->gens[from] = 0;
    if (t->packed) {
      t->stream_of[from] = 0;
      t->index_in[from] = 0;
    }
    if (k <= 0) continue;
    const size_t to = static_cast<size_t>(k);
    t->offsets[to] = offset;
    if (t->packed) {
      t->stream_of[to] = stream > 0 ? m.map(stream) : 0;
      t->index_in[to] = index;
    }
    if (k > highest) highest = k;
  }
  const size_t size = static_cast<size_t>(highest) + 1;
  t->offsets.resize(size);
  t->gens.resize(size);
  if (t->packed) {
    t->stream_of.resize(size);
    t->index_in.resize(size);
  }
}

}  // namespace quorvel
