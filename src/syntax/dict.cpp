#include "syntax/dict.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "syntax/dict_walk.h"
#include "syntax/heap_text.h"
#include "syntax/ref.h"
#include "syntax/scan.h"
#include "syntax/scan_internal.h"

namespace quorvel {

namespace {

// Ends a value name for dict_name_value: wider than the name characters, so
// that '#', '.', '%' and high bytes belong to the value.
inline bool ends_name_value(unsigned char c) {
  return c <= ' ' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
         c == ']';
}

}  // namespace

int64_t find_name(const char* t, int64_t tlen, int64_t start, int64_t end, const char* key) {
  int64_t limit = end < tlen ? end : tlen;
  int64_t k = static_cast<int64_t>(std::strlen(key));
  int64_t p = start < 0 ? 0 : start;
  // The '/' and all k key bytes must fit below limit, which also keeps the memcmp in range. With k
  // = 2 and limit = 10 the last '/' tried is at 7, the last byte memchr is given.
  while (p + 1 + k <= limit) {
    const void* hit = std::memchr(t + p, '/', static_cast<size_t>(limit - k - p));
    if (!hit) return -1;
    p = static_cast<const char*>(hit) - t;
    if (std::memcmp(t + p + 1, key, static_cast<size_t>(k)) == 0 &&
        (p + 1 + k == limit || !is_name_char(at(t, p + 1 + k))))
      return p;
    p++;
  }
  return -1;
}

// A copy of [src, src + n) without NUL bytes, which the copy's readers would
// take for its end: inside a literal string a NUL becomes the escape \000 (or
// just 000 after a backslash that escapes it), elsewhere it is whitespace and
// becomes a blank. The PDF meaning of the text is unchanged.
char* text_copy_without_nuls(const char* src, int64_t n) {
  int64_t nuls = 0;
  for (const char* p = src;
       (p = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(src + n - p)))) !=
       nullptr;
       p++)
    nuls++;
  if (nuls == 0) return heap_copy(src, n);
  // A NUL grows from one byte to at most four, hence three extra bytes for each, plus the
  // terminator.
  char* s = static_cast<char*>(std::malloc(static_cast<size_t>(n + 3 * nuls) + 1));
  if (!s) return nullptr;
  int64_t o = 0;
  int depth = 0;        // nesting of literal-string parentheses
  bool escape = false;  // the previous byte was an escaping backslash
  for (int64_t i = 0; i < n; i++) {
    char c = src[i];
    if (c == '\0') {
      if (depth == 0) {
        s[o++] = ' ';
      } else {
        // An escaping backslash is already in the copy. Adding another would give \\000, which
        // reads as a literal backslash followed by three digits.
        if (!escape) s[o++] = '\\';
        std::memcpy(s + o, "000", 3);
        o += 3;
      }
      escape = false;
      continue;
    }
    s[o++] = c;
    // Parentheses count only when unescaped, so \) does not end the string, and a stray ')'
    // outside a string cannot push depth below 0.
    if (depth > 0) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '(') {
        depth++;
      } else if (c == ')') {
        depth--;
      }
    } else if (c == '(') {
      depth = 1;
    }
  }
  s[o] = '\0';
  return s;
}

char* dict_text_at(const char* t, int64_t len, int64_t pos) {
  if (pos < 0 || pos + 1 >= len || t[pos] != '<' || t[pos + 1] != '<') return nullptr;
  int64_t e = skip_dictionary(t, len, pos);
  if (e < 0) return nullptr;
  return text_copy_without_nuls(t + pos, e - pos);
}

int64_t find_dict_close(const char* t, int64_t pos, int64_t end) {
  int64_t depth = 0;
  int64_t i = pos < 0 ? 0 : pos;
  while (i < end) {
    unsigned char c = at(t, i);
    if (c == '<' || c == '>') {
      if (i + 1 >= end) return -1;
      if (at(t, i + 1) != c) {
        i++;
        continue;
      }
      // In <</A<</B 1>>>> depth goes 1, 2, then 1 at offset 10 and 0 at offset 12, so 12 is
      // returned.
      if (c == '<') {
        depth++;
      } else if (--depth == 0) {
        return i;
      }
      i += 2;
    } else if (c == '(') {
      // Strings are passed over whole, so that << or >> inside one does not change the depth.
      int64_t e = skip_literal_string(t, end, i);
      if (e < 0 || e >= end) return -1;  // the string must end before end
      i = e;
    } else {
      i++;
    }
  }
  return -1;
}

char* dict_append_before_close(char* text, const char* addition) {
  if (!text) return text;
  size_t n = std::strlen(text);
  if (n < 2 || text[n - 2] != '>' || text[n - 1] != '>') return text;
  size_t a = std::strlen(addition);
  char* s = static_cast<char*>(std::malloc(n + a + 1));
  if (!s) return text;
  std::memcpy(s, text, n - 2);
  std::memcpy(s + n - 2, addition, a);
  // The three bytes are ">>" and its NUL, which fill the n + a + 1 bytes exactly.
  std::memcpy(s + n - 2 + a, ">>", 3);
  std::free(text);
  return s;
}

namespace {

// The end of the removable entry whose key «/key» (k bytes after the '/')
// starts at j in text[0, n): the end of its value, when only SPACE, TAB, LF
// and CR separate the two and the value ends; -1 otherwise.
int64_t removable_entry_end(const char* text, int64_t n, int64_t j, int64_t k) {
  int64_t q = j + 1 + k;
  if (q >= n || is_name_char(at(text, q))) return -1;
  while (q < n && (text[q] == ' ' || text[q] == '\t' || text[q] == '\n' || text[q] == '\r')) q++;
  if (q >= n) return -1;
  return skip_pdf_value(text, n, q);
}

// Where the removal of an entry whose key starts at j begins: with the
// blank or tab before it.
int64_t removal_start(const char* text, int64_t j) {
  return (j > 0 && (text[j - 1] == ' ' || text[j - 1] == '\t')) ? j - 1 : j;
}

}  // namespace

void strip_dict_entry(char* text, const char* key) {
  int64_t n = static_cast<int64_t>(std::strlen(text));
  int64_t k = static_cast<int64_t>(std::strlen(key));
  // The dictionary's own entries, in order: a key of a nested dictionary
  // (/PieceInfo << /X << /Contents (abc) >> >>) or a name used as a value
  // belongs to another dictionary and is copied as it stands.
  struct cut {
    int64_t from, to;
  };
  std::vector<cut> cuts;
  int walked = walk_top(text, n, 0, [&](int64_t p, int64_t pe, int64_t, int64_t) {
    if (!key_is(text, p, pe, key, static_cast<size_t>(k))) return false;
    int64_t e = removable_entry_end(text, n, p, k);
    if (e > p) cuts.push_back(cut{removal_start(text, p), e});
    return false;
  });
  if (cuts.empty() && walked < 0) {
    // A text that cannot be walked before the key is met (a dictionary cut
    // short, a malformed value): the first removable /key anywhere goes.
    for (int64_t j = 0; j + k + 1 <= n; j++) {
      if (text[j] != '/' || std::memcmp(text + j + 1, key, static_cast<size_t>(k)) != 0) continue;
      int64_t e = removable_entry_end(text, n, j, k);
      if (e < 0) continue;
      cuts.push_back(cut{removal_start(text, j), e});
      break;
    }
  }
  // From the last to the first, so that the earlier positions stay valid.
  for (size_t i = cuts.size(); i-- > 0;) {
    std::memmove(text + cuts[i].from, text + cuts[i].to, static_cast<size_t>(n - cuts[i].to + 1));
    n -= cuts[i].to - cuts[i].from;
  }
}

char* dict_name_value(const char* t, int64_t len, int64_t start, const char* key) {
  int64_t k = static_cast<int64_t>(std::strlen(key));
  for (int64_t p = find_name(t, len, start, len, key); p >= 0;
       p = find_name(t, len, p + 1, len, key)) {
    int64_t q = skip_ws(t, p + 1 + k, len);
    if (q >= len || t[q] != '/') continue;
    int64_t e = q + 1;
    while (e < len && !ends_name_value(at(t, e))) e++;
    return heap_copy(t + q + 1, e - q - 1);
  }
  return nullptr;
}

int text_has_subtype(const char* t, int64_t len, int64_t start, const char* value) {
  static const char kKey[] = "Subtype";
  const int64_t k = sizeof kKey - 1;
  int64_t v = static_cast<int64_t>(std::strlen(value));
  for (int64_t p = find_name(t, len, start, len, kKey); p >= 0;
       p = find_name(t, len, p + 1, len, kKey)) {
    int64_t q = skip_ws(t, p + 1 + k, len);
    if (q + 1 >= len || t[q] != '/') continue;
    if (q + 1 + v > len || std::memcmp(t + q + 1, value, static_cast<size_t>(v)) != 0) continue;
    // Only a following alphanumeric byte rejects the match; a value that ends exactly at len is
    // accepted.
    if (q + 1 + v < len && is_alnum(at(t, q + 1 + v))) continue;
    return 1;
  }
  return 0;
}

int64_t first_ref_in(const char* t, int64_t len, int64_t start) {
  int64_t q = start < 0 ? 0 : start;
  while (q + 1 < len) {
    const void* hit = std::memchr(t + q, '/', static_cast<size_t>(len - 1 - q));
    if (!hit) return -1;
    q = static_cast<const char*>(hit) - t;
    int64_t i = q + 1;
    while (i < len && is_name_char(at(t, i))) i++;
    i = skip_ws(t, i, len);
    int64_t n = read_ref(t, len, &i);
    if (n >= 0) return n;
    // Moves past this '/' only, so a name standing as the value is tried next as a key of its own.
    q++;
  }
  return -1;
}

int64_t top_level_key(const char* t, int64_t len, int64_t dict_start, const char* key) {
  size_t k = std::strlen(key);
  int64_t found = -1;
  int r = walk_top(t, len, dict_start, [&](int64_t p, int64_t pe, int64_t, int64_t) {
    if (!key_is(t, p, pe, key, k)) return false;
    found = p;
    return true;
  });
  if (r == 1) return found;
  // The dictionary closed properly, so the key is truly absent. A flat search here could return a
  // nested key, such as B in <</A<</B 1>>>>.
  if (r == 0) return -1;
  return find_name(t, len, dict_start, len, key);
}

// Replaces text[from, to) by ins. Takes ownership of text and returns the
// text to use from now on: the new one, or text itself unchanged when memory
// runs out.
char* text_splice(char* text, int64_t from, int64_t to, const char* ins) {
  size_t n = std::strlen(text);
  size_t a = std::strlen(ins);
  size_t f = static_cast<size_t>(from), t = static_cast<size_t>(to);
  // Needs 0 <= from <= to <= n. Replacing [2, 4) of "abcdef" by "X" gives 6 - 2 + 1 = 5
  // characters, "abXef", plus the NUL that the last memcpy brings along.
  char* s = static_cast<char*>(std::malloc(n - (t - f) + a + 1));
  if (!s) return text;
  std::memcpy(s, text, f);
  std::memcpy(s + f, ins, a);
  std::memcpy(s + f + a, text + t, n - t + 1);
  std::free(text);
  return s;
}

}  // namespace quorvel
