/* output_pages.c - the number of pages of a PDF file the library wrote.
 *
 * Reads the path the page count lies on: startxref, the cross-reference
 * section (a table, or a stream whose objects may sit in object streams),
 * the trailer's /Root, the catalog's /Pages and that node's /Count. These
 * are the layouts the library writes; the output has been checked by the
 * library before it was published, so this is a reading of a sound file,
 * not a repair of a damaged one: anything unexpected gives -1 ("not
 * known"). Only the pieces on that path are read, never the whole file.
 * Streams are decoded with the library's own exported decoders. */
#define _GNU_SOURCE
#include "output_pages.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quorvel.h"

#define MAX_PIECE (16u << 20)    /* the largest object read */
#define MAX_DECODED (256u << 20) /* the largest stream decoded */
#define MAX_SECTIONS 64
#define MAX_DEPTH 32

enum { OK = 0, BAD = -1, SHORT = -2 }; /* SHORT: the value runs past the piece */

struct source {
  int fd;
  const unsigned char* mem; /* or NULL: read fd */
  uint64_t size;
};

/* Up to n bytes at off (fewer at the end of the file). */
static size_t source_read(const struct source* s, uint64_t off, void* buf, size_t n) {
  size_t got = 0;
  if (off >= s->size) return 0;
  if (n > s->size - off) n = (size_t)(s->size - off);
  if (s->mem) {
    memcpy(buf, s->mem + off, n);
    return n;
  }
  while (got < n) {
    ssize_t r = pread(s->fd, (char*)buf + got, n - got, (off_t)(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  return got;
}

/* Bytes of the file held in memory. */
struct piece {
  unsigned char* p;
  size_t n;
};

static int is_space(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

static int is_delimiter(int c) { return c && strchr("()<>[]{}/%", c) != NULL; }

static int is_regular(int c) { return !is_space(c) && !is_delimiter(c); }

static size_t skip_space(const struct piece* b, size_t i) {
  while (i < b->n) {
    if (b->p[i] == '%') {
      while (i < b->n && b->p[i] != '\r' && b->p[i] != '\n') i++;
    } else if (is_space(b->p[i])) {
      i++;
    } else {
      break;
    }
  }
  return i;
}

/* The end of a run of regular characters from i; SHORT when it reaches the
   end of the piece (the token may go on). */
static int token_end(const struct piece* b, size_t i, size_t* end) {
  while (i < b->n && is_regular(b->p[i])) i++;
  if (i >= b->n) return SHORT;
  *end = i;
  return OK;
}

static int all_digits(const struct piece* b, size_t from, size_t to) {
  size_t k;
  if (from == to) return 0;
  for (k = from; k < to; k++)
    if (b->p[k] < '0' || b->p[k] > '9') return 0;
  return 1;
}

/* The value of the digits from..to (the callers allow at most 15, which
   fit): read within the piece, which, unlike a C string, need not end
   after them. */
static long long digits_value(const unsigned char* p, size_t from, size_t to) {
  long long v = 0;
  for (; from < to; from++) v = v * 10 + (p[from] - '0');
  return v;
}

/* After the integer ending at i: " G R" makes it a reference; *end is then
   past the R. Returns 1 (a reference), 0 (not), or SHORT. */
static int reference_tail(const struct piece* b, size_t i, size_t* end) {
  size_t g = skip_space(b, i), g_end, r;
  if (g >= b->n) return SHORT;
  if (g == i || b->p[g] < '0' || b->p[g] > '9') return 0;
  if (token_end(b, g, &g_end) != OK) return SHORT;
  if (!all_digits(b, g, g_end)) return 0;
  r = skip_space(b, g_end);
  if (r >= b->n) return SHORT;
  if (r == g_end || b->p[r] != 'R') return 0;
  if (r + 1 >= b->n) return SHORT;
  if (is_regular(b->p[r + 1])) return 0;
  *end = r + 1;
  return 1;
}

/* Skips the value at i; *end gets the index after it. */
static int skip_value(const struct piece* b, size_t i, size_t* end, int depth) {
  int r;
  if (depth > MAX_DEPTH) return BAD;
  i = skip_space(b, i);
  if (i >= b->n) return SHORT;
  if (b->p[i] == '<') {
    if (i + 1 >= b->n) return SHORT;
    if (b->p[i + 1] != '<') {
      const unsigned char* close = memchr(b->p + i, '>', b->n - i);
      if (!close) return SHORT;
      *end = (size_t)(close - b->p) + 1;
      return OK;
    }
    i += 2;
    for (;;) {
      i = skip_space(b, i);
      if (i + 1 >= b->n) return SHORT;
      if (b->p[i] == '>' && b->p[i + 1] == '>') {
        *end = i + 2;
        return OK;
      }
      if (b->p[i] != '/') return BAD;
      if ((r = skip_value(b, i, &i, depth + 1)) != OK) return r;
      if ((r = skip_value(b, i, &i, depth + 1)) != OK) return r;
    }
  }
  if (b->p[i] == '[') {
    i++;
    for (;;) {
      i = skip_space(b, i);
      if (i >= b->n) return SHORT;
      if (b->p[i] == ']') {
        *end = i + 1;
        return OK;
      }
      if ((r = skip_value(b, i, &i, depth + 1)) != OK) return r;
    }
  }
  if (b->p[i] == '(') {
    int level = 1;
    i++;
    while (level) {
      if (i >= b->n) return SHORT;
      if (b->p[i] == '\\') {
        i += 2;
        continue;
      }
      if (b->p[i] == '(') level++;
      if (b->p[i] == ')') level--;
      i++;
    }
    *end = i;
    return OK;
  }
  if (b->p[i] == '/') return token_end(b, i + 1, end);
  if (is_delimiter(b->p[i])) return BAD;
  {
    size_t t_end;
    if (token_end(b, i, &t_end) != OK) return SHORT;
    if (all_digits(b, i, t_end)) {
      r = reference_tail(b, t_end, end);
      if (r != 0) return r == 1 ? OK : r;
    }
    *end = t_end;
    return OK;
  }
}

/* The position of the value of key ("/Root") in the dictionary at i. */
static int dict_get(const struct piece* b, size_t i, const char* key, size_t* value) {
  size_t key_len = strlen(key), name_end;
  int r;
  i = skip_space(b, i);
  if (i + 1 >= b->n) return SHORT;
  if (b->p[i] != '<' || b->p[i + 1] != '<') return BAD;
  i += 2;
  for (;;) {
    i = skip_space(b, i);
    if (i + 1 >= b->n) return SHORT;
    if (b->p[i] == '>' && b->p[i + 1] == '>') return BAD; /* not there */
    if (b->p[i] != '/') return BAD;
    if ((r = token_end(b, i + 1, &name_end)) != OK) return r;
    if (name_end - i == key_len && memcmp(b->p + i, key, key_len) == 0) {
      *value = skip_space(b, name_end);
      return *value < b->n ? OK : SHORT;
    }
    if ((r = skip_value(b, name_end, &i, 1)) != OK) return r;
  }
}

/* An integer (or with is_ref, a reference's object number) at i. */
static int read_number(const struct piece* b, size_t i, long long* v, int* is_ref) {
  size_t end, after;
  int r;
  i = skip_space(b, i);
  if ((r = token_end(b, i, &end)) != OK) return r;
  if (!all_digits(b, i, end) || end - i > 15) return BAD;
  *v = digits_value(b->p, i, end);
  r = reference_tail(b, end, &after);
  if (r < 0) return r;
  *is_ref = r;
  return OK;
}

static int dict_number(const struct piece* b, size_t dict, const char* key, long long* v,
                       int* is_ref) {
  size_t at;
  int r = dict_get(b, dict, key, &at);
  return r != OK ? r : read_number(b, at, v, is_ref);
}

static int dict_int(const struct piece* b, size_t dict, const char* key, long long* v) {
  int is_ref, r = dict_number(b, dict, key, v, &is_ref);
  return r != OK ? r : is_ref ? BAD : OK;
}

/* Up to max integers of the array at i; *count gets how many. */
static int read_ints(const struct piece* b, size_t i, long long* out, int max, int* count) {
  *count = 0;
  i = skip_space(b, i);
  if (i >= b->n || b->p[i] != '[') return BAD;
  i++;
  for (;;) {
    size_t end;
    i = skip_space(b, i);
    if (i >= b->n) return SHORT;
    if (b->p[i] == ']') return OK;
    if (token_end(b, i, &end) != OK) return SHORT;
    if (!all_digits(b, i, end) || end - i > 15 || *count >= max) return BAD;
    out[(*count)++] = digits_value(b->p, i, end);
    i = end;
  }
}

/* --- The file ------------------------------------------------------------ */

struct section {
  long long first, count;
  uint64_t table;            /* a table's first row in the file, or 0 */
  const unsigned char* rows; /* a stream's decoded rows (in owner) */
  int w[3];
};

struct file {
  struct source src;
  struct section sections[MAX_SECTIONS]; /* the newest first */
  int nsections;
  unsigned char* owned[MAX_SECTIONS + 2]; /* decoded xref streams, the object stream */
  int nowned;
  long long root;
  long long objstm_num; /* the object stream decoded last, -1 none */
  struct piece objstm;
  long long objstm_n, objstm_first;
};

/* Reads the object num at offset: the piece holding it (to free) and the
   position of its value and of what follows. */
static int read_object(const struct file* f, uint64_t offset, long long num, struct piece* b,
                       size_t* value, size_t* after) {
  size_t want = 4096;
  for (;;) {
    size_t i, end;
    int r = BAD;
    b->p = malloc(want);
    if (!b->p) return BAD;
    b->n = source_read(&f->src, offset, b->p, want);
    i = skip_space(b, 0);
    if (token_end(b, i, &end) == OK && all_digits(b, i, end) && end - i <= 15 &&
        digits_value(b->p, i, end) == num) {
      i = skip_space(b, end);
      if (token_end(b, i, &end) == OK && all_digits(b, i, end)) {
        i = skip_space(b, end);
        if (i + 3 <= b->n && memcmp(b->p + i, "obj", 3) == 0) {
          *value = i + 3;
          r = skip_value(b, *value, after, 0);
        } else {
          r = i + 3 > b->n ? SHORT : BAD;
        }
      } else {
        r = SHORT;
      }
    }
    if (r == OK) return OK;
    free(b->p);
    b->p = NULL;
    if (r != SHORT || b->n < want || want >= MAX_PIECE) return BAD;
    want *= 4;
  }
}

static int resolve(struct file* f, long long num, struct piece* b, size_t* value, int* owned);

/* The decoded data of the stream object num at offset, in a new buffer. */
static int read_stream(struct file* f, uint64_t offset, long long num, struct piece* out,
                       struct piece* dict_piece, size_t* dict) {
  size_t after, at;
  long long length = -1, predictor = 1, columns = 1;
  int is_ref, r, flate = 0;
  unsigned char* raw;
  uint64_t decoded = 0;
  if (read_object(f, offset, num, dict_piece, dict, &after) != OK) return BAD;
  r = dict_number(dict_piece, *dict, "/Length", &length, &is_ref);
  if (r == OK && is_ref) {
    struct piece lb;
    size_t lv;
    int lo, lr;
    r = resolve(f, length, &lb, &lv, &lo);
    if (r == OK) r = read_number(&lb, lv, &length, &lr) == OK && !lr ? OK : BAD;
    if (lo) free(lb.p);
  }
  if (r != OK || length < 0 || (uint64_t)length > MAX_DECODED) return BAD;
  /* "stream" and its end of line. */
  at = skip_space(dict_piece, after);
  if (at + 6 > dict_piece->n || memcmp(dict_piece->p + at, "stream", 6) != 0) return BAD;
  at += 6;
  if (at < dict_piece->n && dict_piece->p[at] == '\r') at++;
  if (at >= dict_piece->n || dict_piece->p[at] != '\n') return BAD;
  at++;
  /* One filter, /FlateDecode, or none; its parameters a direct dictionary. */
  if (dict_get(dict_piece, *dict, "/Filter", &after) == OK) {
    size_t name_at = after, name_end;
    int in_array = dict_piece->p[name_at] == '[';
    if (in_array) name_at = skip_space(dict_piece, name_at + 1);
    if (token_end(dict_piece, name_at + 1, &name_end) != OK || name_end - name_at != 12 ||
        memcmp(dict_piece->p + name_at, "/FlateDecode", 12) != 0)
      return BAD;
    name_end = skip_space(dict_piece, name_end);
    if (in_array && (name_end >= dict_piece->n || dict_piece->p[name_end] != ']')) return BAD;
    flate = 1;
  }
  if (dict_get(dict_piece, *dict, "/DecodeParms", &after) == OK) {
    if (dict_piece->p[after] == '[') after = skip_space(dict_piece, after + 1);
    if (after + 1 >= dict_piece->n || dict_piece->p[after] != '<' ||
        dict_piece->p[after + 1] != '<')
      return BAD;
    if (dict_int(dict_piece, after, "/Predictor", &predictor) != OK) predictor = 1;
    if (dict_int(dict_piece, after, "/Columns", &columns) != OK) columns = 1;
  }
  raw = malloc(length ? (size_t)length : 1);
  if (!raw) return BAD;
  if (source_read(&f->src, offset + at, raw, (size_t)length) != (size_t)length) {
    free(raw);
    return BAD;
  }
  if (!flate) {
    if (predictor != 1) {
      free(raw);
      return BAD;
    }
    out->p = raw;
    out->n = (size_t)length;
    return OK;
  }
  if (inflate_decompress(raw, (uint64_t)length, (unsigned char*)UINTPTR_MAX, MAX_DECODED,
                         &decoded) != 0 ||
      !(out->p = malloc(decoded ? (size_t)decoded : 1))) {
    free(raw);
    return BAD;
  }
  r = inflate_decompress(raw, (uint64_t)length, out->p, decoded, &decoded);
  free(raw);
  out->n = (size_t)decoded;
  if (r == 0 && predictor >= 10 && columns >= 1 && columns < 1 << 20) {
    r = inflate_png_unfilter(out->p, out->n, (int32_t)columns);
    out->n = out->n / ((size_t)columns + 1) * (size_t)columns;
  } else if (r == 0 && predictor != 1) {
    r = -1;
  }
  if (r != 0) {
    free(out->p);
    return BAD;
  }
  return OK;
}

/* Entry num of the cross-reference data: type (0 free, 1 at an offset, 2
   in an object stream) and its two fields. */
static int entry(const struct file* f, long long num, long long* type, long long* f2) {
  int s;
  for (s = 0; s < f->nsections; s++) {
    const struct section* x = &f->sections[s];
    long long k = num - x->first;
    if (k < 0 || k >= x->count) continue;
    if (x->table) {
      char row[20];
      if (source_read(&f->src, x->table + 20 * (uint64_t)k, row, 20) != 20) return BAD;
      if (!all_digits(&(struct piece){(unsigned char*)row, 10}, 0, 10) || row[10] != ' ' ||
          row[16] != ' ' || (row[17] != 'n' && row[17] != 'f'))
        return BAD;
      *type = row[17] == 'n' ? 1 : 0;
      *f2 = digits_value((const unsigned char*)row, 0, 10);
    } else {
      const unsigned char* p = x->rows + (size_t)k * (size_t)(x->w[0] + x->w[1] + x->w[2]);
      uint64_t v[3] = {0, 0, 0};
      int j, c;
      for (j = 0; j < 3; j++)
        for (c = 0; c < x->w[j]; c++) v[j] = v[j] << 8 | *p++;
      if (v[1] > (uint64_t)LLONG_MAX) return BAD;
      /* A type past 2 is a null reference, as a free entry is. */
      *type = !x->w[0] ? 1 : v[0] <= 2 ? (long long)v[0] : 0;
      *f2 = (long long)v[1];
    }
    return OK;
  }
  *type = 0;
  return OK;
}

/* The value of object num: the piece holding it and its position; *owned
   when the piece is the caller's to free. */
static int resolve(struct file* f, long long num, struct piece* b, size_t* value, int* owned) {
  long long type, f2;
  size_t after;
  *owned = 0;
  if (entry(f, num, &type, &f2) != OK) return BAD;
  if (type == 1) {
    if (read_object(f, (uint64_t)f2, num, b, value, &after) != OK) return BAD;
    *owned = 1;
    return OK;
  }
  if (type != 2) return BAD;
  if (f->objstm_num != f2) {
    struct piece d;
    size_t dict;
    long long t, off;
    if (f->objstm_num >= 0) free(f->objstm.p);
    f->objstm_num = -1;
    if (entry(f, f2, &t, &off) != OK || t != 1) return BAD;
    if (read_stream(f, (uint64_t)off, f2, &f->objstm, &d, &dict) != OK) {
      free(d.p);
      return BAD;
    }
    if (dict_int(&d, dict, "/N", &f->objstm_n) != OK ||
        dict_int(&d, dict, "/First", &f->objstm_first) != OK || f->objstm_first < 0 ||
        (uint64_t)f->objstm_first > f->objstm.n) {
      free(d.p);
      free(f->objstm.p);
      return BAD;
    }
    free(d.p);
    f->objstm_num = f2;
  }
  {
    /* The header: pairs of object number and offset from /First. */
    struct piece head = {f->objstm.p, (size_t)f->objstm_first};
    size_t i = 0;
    long long k;
    for (k = 0; k < f->objstm_n; k++) {
      long long pair[2];
      int j;
      for (j = 0; j < 2; j++) {
        size_t end;
        i = skip_space(&head, i);
        if (i >= head.n) return BAD;
        end = i;
        while (end < head.n && head.p[end] >= '0' && head.p[end] <= '9') end++;
        if (end == i || end - i > 15) return BAD;
        pair[j] = digits_value(head.p, i, end);
        i = end;
      }
      if (pair[0] == num) {
        if ((uint64_t)(f->objstm_first + pair[1]) >= f->objstm.n) return BAD;
        *b = f->objstm;
        *value = (size_t)(f->objstm_first + pair[1]);
        return OK;
      }
    }
  }
  return BAD;
}

static int add_section(struct file* f, long long first, long long count, uint64_t table,
                       const unsigned char* rows, const long long* w) {
  struct section* x;
  if (f->nsections >= MAX_SECTIONS || first < 0 || count < 0) return BAD;
  x = &f->sections[f->nsections++];
  x->first = first;
  x->count = count;
  x->table = table;
  x->rows = rows;
  x->w[0] = w ? (int)w[0] : 0;
  x->w[1] = w ? (int)w[1] : 0;
  x->w[2] = w ? (int)w[2] : 0;
  return OK;
}

/* A cross-reference table at offset (after "xref"); *prev gets its
   trailer's /Prev, -1 without one. */
static int read_table(struct file* f, uint64_t offset, long long* prev) {
  uint64_t pos = offset + 4;
  for (;;) {
    unsigned char head[64];
    struct piece b = {head, 0};
    size_t i, end;
    long long first, count;
    b.n = source_read(&f->src, pos, head, sizeof head);
    i = skip_space(&b, 0);
    if (i + 7 <= b.n && memcmp(head + i, "trailer", 7) == 0) {
      struct piece t;
      size_t want = 4096, dict_end;
      int r;
      for (;;) {
        t.p = malloc(want);
        if (!t.p) return BAD;
        t.n = source_read(&f->src, pos + i + 7, t.p, want);
        r = skip_value(&t, 0, &dict_end, 0);
        if (r != SHORT || t.n < want || want >= MAX_PIECE) break;
        free(t.p);
        want *= 4;
      }
      if (r == OK && f->root < 0) {
        long long root;
        int is_ref;
        if (dict_number(&t, 0, "/Root", &root, &is_ref) == OK && is_ref) f->root = root;
      }
      if (r == OK && dict_int(&t, 0, "/Prev", prev) != OK) *prev = -1;
      free(t.p);
      return r == OK ? OK : BAD;
    }
    if (token_end(&b, i, &end) != OK || !all_digits(&b, i, end)) return BAD;
    if (end - i > 15) return BAD;
    first = digits_value(head, i, end);
    i = end;
    while (i < b.n && (head[i] == ' ' || head[i] == '\t')) i++;
    if (token_end(&b, i, &end) != OK || !all_digits(&b, i, end) || end - i > 12) return BAD;
    count = digits_value(head, i, end);
    i = end;
    while (i < b.n && (head[i] == ' ' || head[i] == '\t')) i++;
    if (i < b.n && head[i] == '\r') i++;
    if (i < b.n && head[i] == '\n') i++;
    if (add_section(f, first, count, pos + i, NULL, NULL) != OK) return BAD;
    pos += i + 20 * (uint64_t)count;
  }
}

/* A cross-reference stream, object num at offset. */
static int read_xref_stream(struct file* f, uint64_t offset, long long num, long long* prev) {
  struct piece data, d;
  size_t dict, at;
  long long w[3], index[2 * MAX_SECTIONS], size, root, row;
  int nw, nindex, k, is_ref, r = BAD;
  if (f->nowned >= MAX_SECTIONS) return BAD;
  if (read_stream(f, offset, num, &data, &d, &dict) != OK) {
    free(d.p);
    return BAD;
  }
  f->owned[f->nowned++] = data.p;
  if (dict_get(&d, dict, "/W", &at) != OK || read_ints(&d, at, w, 3, &nw) != OK || nw != 3)
    goto done;
  for (k = 0; k < 3; k++)
    if (w[k] < 0 || w[k] > 8) goto done;
  row = w[0] + w[1] + w[2];
  if (dict_get(&d, dict, "/Index", &at) == OK) {
    if (read_ints(&d, at, index, 2 * MAX_SECTIONS, &nindex) != OK || nindex % 2) goto done;
  } else {
    if (dict_int(&d, dict, "/Size", &size) != OK) goto done;
    index[0] = 0;
    index[1] = size;
    nindex = 2;
  }
  at = 0;
  for (k = 0; k < nindex; k += 2) {
    if (index[k + 1] < 0 || (uint64_t)index[k + 1] * (uint64_t)row > data.n - at) goto done;
    if (add_section(f, index[k], index[k + 1], 0, data.p + at, w) != OK) goto done;
    at += (size_t)(index[k + 1] * row);
  }
  if (f->root < 0 && dict_number(&d, dict, "/Root", &root, &is_ref) == OK && is_ref) f->root = root;
  if (dict_int(&d, dict, "/Prev", prev) != OK) *prev = -1;
  r = OK;
done:
  free(d.p);
  return r;
}

static long page_count(const struct source* src) {
  struct file f;
  unsigned char tail[1024];
  struct piece t = {tail, 0};
  long long offset = -1, prev, count = -1;
  int sections_read = 0, k;
  memset(&f, 0, sizeof f);
  f.src = *src;
  f.root = -1;
  f.objstm_num = -1;
  t.n = source_read(src, src->size > sizeof tail ? src->size - sizeof tail : 0, tail, sizeof tail);
  for (k = (int)t.n - 9; k >= 0; k--) {
    if (memcmp(tail + k, "startxref", 9) == 0) {
      size_t i = skip_space(&t, (size_t)k + 9), end = i;
      while (end < t.n && tail[end] >= '0' && tail[end] <= '9') end++;
      if (end > i && end - i <= 15) offset = digits_value(tail, i, end);
      break;
    }
  }
  while (offset >= 0 && (uint64_t)offset < src->size && sections_read++ < MAX_SECTIONS) {
    unsigned char head[32];
    struct piece h = {head, 0};
    size_t i, end;
    int r;
    h.n = source_read(src, (uint64_t)offset, head, sizeof head);
    i = skip_space(&h, 0);
    if (i + 4 <= h.n && memcmp(head + i, "xref", 4) == 0) {
      r = read_table(&f, (uint64_t)offset + i, &prev);
    } else if (token_end(&h, i, &end) == OK && all_digits(&h, i, end)) {
      r = end - i <= 15 ? read_xref_stream(&f, (uint64_t)offset, digits_value(head, i, end), &prev)
                        : BAD;
    } else {
      r = BAD;
    }
    if (r != OK) goto done;
    offset = prev;
  }
  if (f.root >= 0) {
    struct piece b;
    size_t at;
    int owned, is_ref, has_pages;
    long long pages;
    if (resolve(&f, f.root, &b, &at, &owned) != OK) goto done;
    has_pages = dict_number(&b, at, "/Pages", &pages, &is_ref) == OK && is_ref;
    if (owned) free(b.p);
    if (!has_pages || resolve(&f, pages, &b, &at, &owned) != OK) goto done;
    if (dict_int(&b, at, "/Count", &count) != OK) count = -1;
    if (owned) free(b.p);
  }
done:
  for (k = 0; k < f.nowned; k++) free(f.owned[k]);
  if (f.objstm_num >= 0) free(f.objstm.p);
  return count >= 0 && count <= LONG_MAX ? (long)count : -1;
}

long output_pages_of_file(int fd, uint64_t size) {
  struct source s = {fd, NULL, size};
  return page_count(&s);
}

long output_pages_of_bytes(const void* data, size_t size) {
  struct source s = {-1, data, size};
  return page_count(&s);
}
