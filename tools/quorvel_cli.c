/* quorvel - command-line front end of libquorvel.
 *
 * The tool uses the shared library's public header only, like any other
 * caller. Its conventions (see quorvel_flatten_help below and quorvel.1):
 * "-" is standard input or output; pipes and devices are read to their end;
 * failures print "quorvel: <message>" (the library's message, which carries
 * the system's reason where the system gave one); warnings print
 * "quorvel: warning: <text>"; exit
 * status 0 done, 1 failure, 2 usage error, 3 done with warnings. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "output_pages.h"
#include "quorvel.h"

enum { STATUS_OK = 0, STATUS_FAILED = 1, STATUS_USAGE = 2, STATUS_WARNINGS = 3 };

/* Standard input, a pipe or a device is read into memory up to this size
   (the library itself limits what a run may use relative to the input). */
#define STREAM_LIMIT_MIB 2048u

#define FLATTEN_USAGE                                 \
  "usage: quorvel flatten [OPTIONS] INPUT OUTPUT\n"   \
  "       quorvel flatten [OPTIONS] -o DIR FILE...\n" \
  "       quorvel flatten [OPTIONS] -o DIR --files-from=LIST\n"
#define COUNT_USAGE                                                    \
  "usage: quorvel count [--password=PW | --password-file=FILE] [-q]\n" \
  "                     [--warning-exit-0] [--files-from=LIST [-0]] FILE...\n"

static const char usage_text[] =
    "usage: quorvel flatten [OPTIONS] INPUT OUTPUT\n"
    "       quorvel flatten [OPTIONS] -o DIR FILE...\n"
    "       quorvel count [--password=PW] FILE...\n"
    "       quorvel help [flatten|count] | --help | --version\n";

/* What a usage error shows: the usage of the command being read. */
static const char* g_usage = usage_text;
static const char* g_usage_hint = "Try 'quorvel help' for more.\n";

static const char exit_status_text[] =
    "Exit status: 0 done, 1 failure (in a batch: any file failed), 2 usage\n"
    "error, 3 done but with warnings (the input was damaged and repaired).\n";

static const char general_help[] =
    "\n"
    "Flatten the form fields and annotations of PDF files into their pages.\n"
    "\n"
    "Commands:\n"
    "  flatten   draw field and annotation appearances into the page content\n"
    "            and remove the interactive objects (quorvel help flatten)\n"
    "  count     print the number of form fields and annotations of files\n"
    "  help      print this text, or a command's: quorvel help flatten\n"
    "\n"
    "INPUT \"-\" reads standard input and OUTPUT \"-\" writes standard output.\n"
    "Messages, warnings and progress go to standard error. An argument @FILE\n"
    "(before any --) stands for the lines of FILE, one argument a line.\n"
    "\n";

static const char flatten_help[] = FLATTEN_USAGE
    "\n"
    "Writes OUTPUT, a PDF file in which the appearances of INPUT's form fields\n"
    "and annotations are drawn into the page content and the interactive\n"
    "objects are removed. INPUT \"-\" reads standard input (a pipe or device is\n"
    "read to its end too); OUTPUT \"-\" writes standard output. OUTPUT may be\n"
    "INPUT itself: a file is replaced only once the new one is complete.\n"
    "With -o, every FILE is flattened into DIR under its own name, several\n"
    "files at once, and a summary follows.\n"
    "\n"
    "Options:\n"
    "  --mode=all|forms|annotations\n"
    "                        what to flatten (default all)\n"
    "  --keep-links          leave link annotations interactive\n"
    "  --pages=RANGES        only these pages, e.g. 3, 1-3,7 or 5- (default all)\n"
    "  --no-generate         draw stored appearances only, never one made from\n"
    "                        a field's value\n"
    "  --compress            compress the streams written and leave out objects\n"
    "                        nothing uses any more (the default)\n"
    "  --no-compress         write the exact, uncompressed form\n"
    "  --object-streams      pack objects into object streams (PDF 1.5 output)\n"
    "  --password=PW         password of an encrypted input\n"
    "  --password-file=FILE  the password is the first line of FILE\n"
    "  --no-verify           publish OUTPUT without reading it back and checking\n"
    "                        it first (for callers that check outputs themselves)\n"
    "  --unsafe-in-place     when no temporary file can be made beside OUTPUT,\n"
    "                        rewrite OUTPUT in place (not safe: a failure or a\n"
    "                        kill can destroy it)\n"
    "  -o, --output-dir=DIR  flatten each FILE into DIR (made when missing)\n"
    "  --files-from=LIST     with -o: the files are also the lines of LIST\n"
    "                        (\"-\": standard input), one path a line\n"
    "  -0, --null            the paths of LIST end with a NUL byte, not a line end\n"
    "  --report=FILE         write a line of JSON per file to FILE (\"-\": standard\n"
    "                        output): input, output, status, message, warnings,\n"
    "                        counts, pages, bytes and seconds\n"
    "  -j, --jobs=N          files flattened at once (default: the number of\n"
    "                        processors); for a single file, the threads the\n"
    "                        run may use\n"
    "  -q, --quiet           print failures only\n"
    "  -v, --verbose         say what was flattened: fields, annotations, pages\n"
    "  --warning-exit-0      exit 0 rather than 3 when there were warnings\n"
    "  -h, --help            print this text\n"
    "\n"
    "Option values may follow as --pages=1-3 or as --pages 1-3. An argument\n"
    "@FILE stands for the lines of FILE, one argument a line.\n"
    "\n";

static const char count_help[] = COUNT_USAGE
    "\n"
    "Prints the number of terminal form fields and of annotation references\n"
    "of each FILE (\"-\" reads standard input): \"fields: N\" and\n"
    "\"annotations: M\" for one file, \"FILE: fields: N, annotations: M\" per\n"
    "file for several. --files-from=LIST adds the paths of LIST, one a line\n"
    "(with -0, each ending with a NUL byte); \"-\" reads it from standard input.\n"
    "\n";

/* ---------------------------------------------------------------------------
 * Small helpers: memory, growable texts
 * ------------------------------------------------------------------------- */

static void out_of_memory(void) {
  fputs("quorvel: out of memory\n", stderr);
  exit(STATUS_FAILED);
}

static void* xrealloc(void* p, size_t n) {
  void* q = realloc(p, n ? n : 1);
  if (!q) out_of_memory();
  return q;
}

static char* xstrdup(const char* s) {
  size_t n = strlen(s) + 1;
  return memcpy(xrealloc(NULL, n), s, n);
}

/* A growable NUL-terminated string; a zeroed record is the empty text. */
struct text {
  char* s;
  size_t len, cap;
};

static void text_add(struct text* t, const char* s, size_t n) {
  if (t->len + n + 1 > t->cap) {
    size_t cap = t->cap ? t->cap : 64;
    while (cap < t->len + n + 1) cap *= 2;
    t->s = xrealloc(t->s, cap);
    t->cap = cap;
  }
  memcpy(t->s + t->len, s, n);
  t->len += n;
  t->s[t->len] = '\0';
}

static void text_addf(struct text* t, const char* fmt, ...) {
  char small[256];
  va_list ap;
  int n;
  va_start(ap, fmt);
  n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if ((size_t)n < sizeof small) {
    text_add(t, small, (size_t)n);
    return;
  }
  {
    char* big = xrealloc(NULL, (size_t)n + 1);
    va_start(ap, fmt);
    vsnprintf(big, (size_t)n + 1, fmt, ap);
    va_end(ap);
    text_add(t, big, (size_t)n);
    free(big);
  }
}

static const char* text_str(const struct text* t) { return t->s ? t->s : ""; }

static void text_free(struct text* t) {
  free(t->s);
  t->s = NULL;
  t->len = t->cap = 0;
}

/* Replaces every occurrence of `from` (not empty) in t by `to`. */
static void text_replace(struct text* t, const char* from, const char* to) {
  struct text r = {0};
  const char* p = text_str(t);
  const char* hit;
  size_t from_len = strlen(from);
  if (!from_len || !strstr(p, from)) return;
  while ((hit = strstr(p, from)) != NULL) {
    text_add(&r, p, (size_t)(hit - p));
    text_add(&r, to, strlen(to));
    p = hit + from_len;
  }
  text_add(&r, p, strlen(p));
  text_free(t);
  *t = r;
}

static const char* plural(long n) { return n == 1 ? "" : "s"; }

/* ---------------------------------------------------------------------------
 * Input that is not a regular file: held in a memory file the library can
 * open by path (/proc/self/fd/N), or in a temporary file when there is none
 * ------------------------------------------------------------------------- */

struct spool {
  int fd;        /* -1: none */
  uint64_t size; /* bytes in it */
  char path[PATH_MAX];
  int unlink_path; /* a temporary file of ours, removed on close */
};

static void spool_init(struct spool* sp) {
  sp->fd = -1;
  sp->size = 0;
  sp->path[0] = '\0';
  sp->unlink_path = 0;
}

static void spool_close(struct spool* sp) {
  if (sp->fd >= 0) close(sp->fd);
  if (sp->unlink_path) unlink(sp->path);
  spool_init(sp);
}

/* Creates an empty spool. Returns 0 or an errno value. */
static int spool_create(struct spool* sp) {
  const char* tmp = getenv("TMPDIR");
  spool_init(sp);
  sp->fd = memfd_create("quorvel", MFD_CLOEXEC);
  if (sp->fd >= 0) {
    snprintf(sp->path, sizeof sp->path, "/proc/self/fd/%d", sp->fd);
    if (access(sp->path, R_OK) == 0) return 0;
    close(sp->fd); /* no /proc: a named temporary file instead */
  }
  if (!tmp || !*tmp) tmp = "/tmp";
  snprintf(sp->path, sizeof sp->path, "%s/quorvel-input-XXXXXX", tmp);
  sp->fd = mkstemp(sp->path);
  if (sp->fd < 0) {
    int err = errno;
    spool_init(sp);
    return err;
  }
  sp->unlink_path = 1;
  return 0;
}

static int write_all(int fd, const void* data, size_t len) {
  const char* p = data;
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    len -= (size_t)n;
  }
  return 0;
}

/* Results of spool_fill besides 0 and errno values. */
#define SPOOL_TOO_LARGE (-1)
#define SPOOL_WRITE_FAILED (-2)

/* Copies fd to its end into sp. Returns 0, the read's errno value,
   SPOOL_TOO_LARGE, or SPOOL_WRITE_FAILED (errno in *write_err). */
static int spool_fill(struct spool* sp, int fd, int* write_err) {
  const size_t chunk = 1u << 16;
  const uint64_t limit = (uint64_t)STREAM_LIMIT_MIB << 20;
  char* buf = xrealloc(NULL, chunk);
  int rc = 0;
  for (;;) {
    ssize_t n = read(fd, buf, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errno;
      break;
    }
    if (n == 0) break;
    if (sp->size + (uint64_t)n > limit) {
      rc = SPOOL_TOO_LARGE;
      break;
    }
    *write_err = write_all(sp->fd, buf, (size_t)n);
    if (*write_err) {
      rc = SPOOL_WRITE_FAILED;
      break;
    }
    sp->size += (uint64_t)n;
  }
  free(buf);
  return rc;
}

/* A spool holding the bytes len at data (output counted for --verbose). */
static int spool_bytes(struct spool* sp, const void* data, size_t len) {
  int err = spool_create(sp);
  if (!err) err = write_all(sp->fd, data, len);
  if (err) spool_close(sp);
  sp->size = len;
  return err;
}

/* ---------------------------------------------------------------------------
 * Settings of a flatten or count call
 * ------------------------------------------------------------------------- */

struct settings {
  quorvel_options opt;
  char* password;            /* owned copy behind opt.password */
  const char* password_file; /* read once the whole command line is read */
  int quiet, verbose, warning_exit_0;
  long jobs; /* 0 when not given */
  const char* out_dir;
  const char* files_from; /* a list of paths, "-" standard input */
  int null_separated;     /* its paths end with NUL bytes (-0) */
  const char* report_path;
  FILE* report;
  const char** files;
  int nfiles, files_cap;
  struct text list; /* the bytes of files_from, cut into paths of files */
  int report_err;   /* the first error writing the report */
};

/* Prints a help text with the exit statuses after it. */
static int show_help(const char* text) {
  fputs(text, stdout);
  fputs(exit_status_text, stdout);
  return STATUS_OK;
}

static void settings_init(struct settings* s, int argc) {
  memset(s, 0, sizeof *s);
  quorvel_options_init(&s->opt);
  s->files_cap = argc + 1;
  s->files = xrealloc(NULL, sizeof *s->files * (size_t)s->files_cap);
}

static void settings_free(struct settings* s) {
  free(s->password);
  free(s->files);
  text_free(&s->list);
}

static void add_file(struct settings* s, const char* path) {
  if (s->nfiles == s->files_cap) {
    s->files_cap *= 2;
    s->files = xrealloc(s->files, sizeof *s->files * (size_t)s->files_cap);
  }
  s->files[s->nfiles++] = path;
}

/* Takes a as a file when it is one ("-" is; so is everything after "--",
   which is itself taken). Returns 1 when a was taken. */
static int take_file(struct settings* s, const char* a, int* only_files) {
  if (*only_files || a[0] != '-' || strcmp(a, "-") == 0) {
    add_file(s, a);
    return 1;
  }
  if (strcmp(a, "--") == 0) {
    *only_files = 1;
    return 1;
  }
  return 0;
}

static int usage_error(const char* fmt, ...) {
  if (fmt) {
    va_list ap;
    fputs("quorvel: ", stderr);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
  }
  fputs(g_usage, stderr);
  fputs(g_usage_hint, stderr);
  return STATUS_USAGE;
}

/* Matches argv[*i] against an option taking a value, given as "--name=V",
   "--name V", or for a short form "-x V" / "-xV". Returns 1 with *value set
   (and *i moved past a separate value), 0 when argv[*i] is another option,
   -1 when the value is missing. */
static int option_value(int argc, char** argv, int* i, const char* name, const char* short_name,
                        const char** value) {
  const char* a = argv[*i];
  size_t n = strlen(name);
  if (strncmp(a, name, n) == 0 && a[n] == '=') {
    *value = a + n + 1;
    return 1;
  }
  if (short_name && strncmp(a, short_name, 2) == 0 && a[2]) {
    *value = a + 2;
    return 1;
  }
  if (strcmp(a, name) != 0 && !(short_name && strcmp(a, short_name) == 0)) return 0;
  if (*i + 1 >= argc) return -1;
  *value = argv[++*i];
  return 1;
}

/* The switches of a command, which take no value: "--compress=yes" is
   refused as such, not as an unknown option. */
static const char* const flatten_switches[] = {
    "--keep-links", "--no-generate", "--compress", "--no-compress",    "--object-streams",
    "--no-verify",  "--quiet",       "--verbose",  "--warning-exit-0", "--unsafe-in-place",
    "--help",       "--null",        NULL};
static const char* const count_switches[] = {"--quiet", "--warning-exit-0", "--help", "--null",
                                             NULL};

static int unknown_option(const char* a, const char* const* switches) {
  const char* eq = strchr(a, '=');
  for (; eq && *switches; switches++)
    if (strlen(*switches) == (size_t)(eq - a) && strncmp(a, *switches, (size_t)(eq - a)) == 0)
      return usage_error("%s takes no value", *switches);
  return usage_error("unknown option %s", a);
}

/* Reads a whole file ("-": standard input) into t. Returns 0 or an errno
   value. */
static int read_whole(const char* path, struct text* t) {
  int fd = strcmp(path, "-") == 0 ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
  char buf[65536];
  int err = 0;
  if (fd < 0) return errno;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    text_add(t, buf, (size_t)n);
  }
  if (fd != STDIN_FILENO) close(fd);
  return err;
}

/* Cuts the bytes of t into entries ending with sep (or the end), in place,
   and calls take for each one that is not empty. With sep '\n' a line's
   "\r" before it is dropped. Returns -1 when t holds a NUL byte and sep is
   not NUL (the names would be cut short), else 0. */
static int split_entries(struct text* t, char sep, void (*take)(void*, const char*), void* arg) {
  char* p = t->s;
  char* end;
  if (!p) return 0; /* nothing read */
  end = p + t->len;
  if (sep != '\0' && memchr(p, '\0', t->len)) return -1;
  while (p < end) {
    char* q = memchr(p, sep, (size_t)(end - p));
    if (!q) q = end;
    *q = '\0';
    if (sep == '\n' && q > p && q[-1] == '\r') q[-1] = '\0';
    if (*p) take(arg, p);
    p = q + 1;
  }
  return 0;
}

static void take_listed_file(void* s, const char* path) { add_file(s, path); }

/* Standard input can be read once: two of the password file, the list of
   files and an input cannot both be "-". */
static int stdin_clash(const struct settings* s) {
  const char* users[3];
  int n = 0, k;
  if (s->password_file && strcmp(s->password_file, "-") == 0) users[n++] = "the password file";
  if (s->files_from && strcmp(s->files_from, "-") == 0) users[n++] = "the list of files";
  for (k = 0; k < s->nfiles; k++)
    if (strcmp(s->files[k], "-") == 0) {
      users[n++] = "an input";
      break;
    }
  if (n < 2) return 0;
  usage_error("standard input cannot be both %s and %s", users[0], users[1]);
  return 1;
}

static int read_password_file(const char* path, struct settings* s);

/* What the command line names besides itself, read once it is all read:
   the list of files and the password file. Returns -1 when all is well,
   else the exit status. */
static int read_named_files(struct settings* s) {
  if (stdin_clash(s)) return STATUS_USAGE;
  if (s->files_from) {
    int err = read_whole(s->files_from, &s->list);
    const char* name = strcmp(s->files_from, "-") == 0 ? "on standard input" : s->files_from;
    if (err) {
      fprintf(stderr, "quorvel: cannot read the list of files %s: %s\n", name, strerror(err));
      return STATUS_FAILED;
    }
    if (split_entries(&s->list, s->null_separated ? '\0' : '\n', take_listed_file, s) != 0)
      return usage_error(
          "the list of files %s holds NUL bytes: give -0 for a list of paths "
          "that end with NUL",
          name);
    if (stdin_clash(s)) return STATUS_USAGE;
  }
  if (s->password_file && read_password_file(s->password_file, s) != 0) return STATUS_FAILED;
  return -1;
}

/* Reads the first line of a password file ("-": standard input). */
static int read_password_file(const char* path, struct settings* s) {
  FILE* f = strcmp(path, "-") == 0 ? stdin : fopen(path, "r");
  struct text line = {0};
  int c;
  if (!f) {
    fprintf(stderr, "quorvel: cannot open password file %s: %s\n", path, strerror(errno));
    return -1;
  }
  while ((c = getc(f)) != EOF && c != '\n') {
    char ch = (char)c;
    text_add(&line, &ch, 1);
  }
  if (line.len && line.s[line.len - 1] == '\r') line.s[--line.len] = '\0';
  if (f != stdin) fclose(f);
  free(s->password);
  s->password = xstrdup(text_str(&line));
  text_free(&line);
  return 0;
}

/* Page selections as the library reads them: numbers from 1, "a-b" with
   b >= a, "a-" to the end, separated by commas, blanks allowed. Checked here
   so that a bad selection is a usage error before any file is touched. */
static const char* page_selection_problem(const char* p) {
  long first, last;
  char* end;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p < '0' || *p > '9') return "expected a page number from 1 on";
    first = strtol(p, &end, 10);
    if (first < 1) return "pages are numbered from 1";
    p = end;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '-') {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      if (*p >= '0' && *p <= '9') {
        last = strtol(p, &end, 10);
        if (last < first) return "a range must run upwards";
        p = end;
      }
    }
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) return NULL;
    if (*p != ',') return "expected a comma between ranges";
    p++;
  }
}

/* Reads the password options shared by flatten and count. Returns 1 when
   argv[*i] was one (0 not one, -1 a usage error was printed). */
static int password_option(int argc, char** argv, int* i, struct settings* s, int* status) {
  const char* v;
  int r = option_value(argc, argv, i, "--password", NULL, &v);
  if (r == 1) {
    free(s->password);
    s->password = xstrdup(v);
    s->password_file = NULL; /* the later of the two holds */
    return 1;
  }
  if (r == 0) r = option_value(argc, argv, i, "--password-file", NULL, &v);
  if (r == 1) {
    s->password_file = v;
    return 1;
  }
  if (r < 0) {
    *status = usage_error("%s needs a value", argv[*i]);
    return -1;
  }
  return 0;
}

/* ---------------------------------------------------------------------------
 * One file: where it is read from, the run, what is reported
 * ------------------------------------------------------------------------- */

/* The library's counts of a file, or -1 each when it cannot be counted. */
struct counts {
  int32_t fields, annotations;
};

struct job {
  const char* input;
  char* output; /* a path, or "-" */
  int failed;
  struct text message;  /* the failure */
  struct text warnings; /* one warning per line */
  struct text report;   /* the --verbose line */
  /* For --report (-1: not known). */
  struct counts before, after;
  long pages;
  long long bytes_in, bytes_out;
  double seconds;
  long long code; /* the library's error code of the failure, -1 none */
};

/* Where a run reads from: the path itself, or a spool of the bytes of
   standard input, a pipe or a device, or an open file whose bytes the
   run needs in memory (output to standard output). */
struct source {
  const char* name;     /* for messages */
  const char* lib_path; /* the path the library reads */
  struct spool sp;
  long long size; /* bytes, -1 not known */
};

static void set_message(struct text* msg, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  text_free(msg);
  text_add(msg, buf, strlen(buf));
}

/* Spools fd into src. Returns 0, or -1 with msg set. */
static int source_spool(struct source* src, int fd, struct text* msg) {
  int write_err = 0, rc = spool_create(&src->sp);
  if (rc) {
    set_message(msg, "input: cannot hold %s: %s", src->name, strerror(rc));
    return -1;
  }
  rc = spool_fill(&src->sp, fd, &write_err);
  if (rc == SPOOL_TOO_LARGE)
    set_message(msg, "input: %s is larger than %u MiB; give it as a file", src->name,
                STREAM_LIMIT_MIB);
  else if (rc == SPOOL_WRITE_FAILED)
    set_message(msg, "input: cannot hold %s: %s", src->name, strerror(write_err));
  else if (rc)
    set_message(msg, "input: read error on %s: %s", src->name, strerror(rc));
  if (rc) return -1;
  src->lib_path = src->sp.path;
  return 0;
}

/* Prepares the input. need_fd: the run works on the bytes in memory (output
   to standard output), so a regular file is opened too. */
static int source_open(const char* input, int need_fd, struct source* src, struct text* msg) {
  struct stat st;
  int fd, rc;
  spool_init(&src->sp);
  src->name = input;
  src->lib_path = input;
  src->size = -1;
  if (strcmp(input, "-") == 0) {
    src->name = "standard input";
    rc = source_spool(src, STDIN_FILENO, msg);
    src->size = (long long)src->sp.size;
    return rc;
  }
  if (stat(input, &st) == 0) {
    /* A directory is refused here, in the library's words (which name it
       as the input already: no "input: " before them). */
    if (S_ISDIR(st.st_mode)) {
      set_message(msg, "input is a directory: %s", input);
      return -1;
    }
    src->size = S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
    if (S_ISREG(st.st_mode) && !need_fd) return 0;
  } else if (!need_fd) {
    return 0; /* the library names what is wrong with the path */
  }
  fd = open(input, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    set_message(msg, "input: cannot open %s: %s", input, strerror(errno));
    return -1;
  }
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    src->sp.fd = fd;
    src->sp.size = (uint64_t)st.st_size;
    src->size = (long long)st.st_size;
    return 0;
  }
  rc = source_spool(src, fd, msg);
  close(fd);
  src->size = rc == 0 ? (long long)src->sp.size : -1;
  return rc;
}

/* Flattens the source into standard output. Returns 0, or -1 with msg set
   (msg empty: the library's last error tells). */
static int flatten_to_stdout(const struct source* src, const quorvel_options* opt, struct text* msg,
                             struct spool* out_copy, struct job* stats) {
  static const char no_bytes = 0;
  const void* in = &no_bytes;
  void* out = NULL;
  size_t out_len = 0;
  int rc, err;
  if (src->sp.size > 0) {
    in = mmap(NULL, (size_t)src->sp.size, PROT_READ, MAP_PRIVATE, src->sp.fd, 0);
    if (in == MAP_FAILED) {
      set_message(msg, "input: read error on %s: %s", src->name, strerror(errno));
      return -1;
    }
  }
  rc = quorvel_flatten_mem(in, (size_t)src->sp.size, &out, &out_len, opt);
  if (src->sp.size > 0) munmap((void*)in, (size_t)src->sp.size);
  if (rc != 0) return -1;
  err = write_all(STDOUT_FILENO, out, out_len);
  if (!err && out_copy) spool_bytes(out_copy, out, out_len);
  if (!err && stats) {
    stats->bytes_out = (long long)out_len;
    stats->pages = output_pages_of_bytes(out, out_len);
  }
  quorvel_free(out);
  if (err) {
    set_message(msg, "cannot write standard output: %s", strerror(err));
    return -1;
  }
  return 0;
}

static struct counts count_of(const char* path, const quorvel_options* opt) {
  struct counts c = {-1, -1};
  if (quorvel_count(path, opt, &c.fields, &c.annotations) != 0) c.fields = c.annotations = -1;
  return c;
}

static void verbose_report(struct job* j, const quorvel_options* opt, struct counts before,
                           struct counts after) {
  const char* out_name = strcmp(j->output, "-") == 0 ? "standard output" : j->output;
  const char* in_name = strcmp(j->input, "-") == 0 ? "standard input" : j->input;
  text_addf(&j->report, "%s -> %s: ", in_name, out_name);
  if (before.fields < 0 || after.fields < 0) {
    text_addf(&j->report, "flattened (%s not counted)", before.fields < 0 ? "input" : "output");
  } else {
    long f = (long)before.fields - after.fields, a = (long)before.annotations - after.annotations;
    text_addf(&j->report, "%ld field%s and %ld annotation%s flattened", f, plural(f), a, plural(a));
    if (after.fields || after.annotations)
      text_addf(&j->report, ", %ld field%s and %ld annotation%s left", (long)after.fields,
                plural(after.fields), (long)after.annotations, plural(after.annotations));
  }
  if (opt->pages && *opt->pages)
    text_addf(&j->report, ", pages %s", opt->pages);
  else
    text_addf(&j->report, ", all pages");
}

/* Names the input by what the user gave in a library text about it. */
static void name_input(struct text* t, const struct source* src) {
  if (src->lib_path != src->name && strcmp(src->lib_path, src->name) != 0)
    text_replace(t, src->lib_path, src->name);
  text_replace(t, "<memory>", src->name);
}

/* The library's message of the failure just reported on this thread,
   naming the input as the user gave it. The loader's "input is a
   directory: X" names the input already: a run's "input: " before it is
   left out. */
static void library_message(struct text* msg, const struct source* src) {
  const char* e = quorvel_last_error();
  static const char doubled[] = "input: input ";
  if (strncmp(e, doubled, sizeof doubled - 1) == 0) e += 7;
  text_add(msg, e, strlen(e));
  name_input(msg, src);
}

static double seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The size and pages of a regular output file (left -1 otherwise). */
static void output_stats(struct job* j) {
  struct stat st;
  int fd = open(j->output, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    j->bytes_out = (long long)st.st_size;
    j->pages = output_pages_of_file(fd, (uint64_t)st.st_size);
  }
  close(fd);
}

/* Flattens one file; everything it has to say is left in j. Safe to run on
   several threads at once (the library's texts belong to the calling
   thread). */
static void run_job(const struct settings* s, struct job* j) {
  struct source src;
  struct spool out_copy;
  const int to_stdout = strcmp(j->output, "-") == 0;
  const int counted = s->verbose || s->report;
  const double start = seconds_now();
  const char* text;
  int rc;
  spool_init(&out_copy);
  if (source_open(j->input, to_stdout, &src, &j->message) != 0) {
    j->failed = 1;
    j->seconds = seconds_now() - start;
    return;
  }
  j->bytes_in = src.size;
  if (counted) j->before = count_of(src.lib_path, &s->opt);
  if (to_stdout)
    rc = flatten_to_stdout(&src, &s->opt, &j->message, counted ? &out_copy : NULL,
                           s->report ? j : NULL);
  else
    rc = quorvel_flatten(src.lib_path, j->output, &s->opt);
  if (rc != 0) {
    j->failed = 1;
    /* The library's words (and, once it reports them, its error code, read
       here into j->code on the same thread) of the failure just reported. */
    if (!j->message.len) library_message(&j->message, &src);
  } else {
    text = quorvel_last_warnings(NULL);
    text_add(&j->warnings, text, strlen(text));
    name_input(&j->warnings, &src);
    if (counted) {
      if (to_stdout)
        j->after = out_copy.fd >= 0 ? count_of(out_copy.path, NULL) : j->after;
      else
        j->after = count_of(j->output, NULL);
    }
    if (s->verbose) verbose_report(j, &s->opt, j->before, j->after);
    if (s->report && !to_stdout) output_stats(j);
  }
  spool_close(&out_copy);
  spool_close(&src.sp);
  j->seconds = seconds_now() - start;
}

/* --- The report: one line of JSON per file -------------------------------- */

/* Writes s as a JSON string. Valid UTF-8 is written as it is; a byte that
   is not part of a valid sequence (a file name in another encoding) as
   \udcXX, as Python decodes such names (os.fsdecode), so that a reader gets
   the name's bytes back. */
static void json_string(FILE* f, const char* s) {
  const unsigned char* p = (const unsigned char*)s;
  putc('"', f);
  while (*p) {
    unsigned c = *p;
    int n = c < 0x80                 ? 1
            : c >= 0xC2 && c <= 0xDF ? 2
            : c >= 0xE0 && c <= 0xEF ? 3
            : c >= 0xF0 && c <= 0xF4 ? 4
                                     : 0;
    int k, ok = n > 0;
    for (k = 1; ok && k < n; k++) ok = (p[k] & 0xC0) == 0x80;
    /* Overlong forms, surrogates and code points past U+10FFFF. */
    if (ok && n == 3 && ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))) ok = 0;
    if (ok && n == 4 && ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))) ok = 0;
    if (!ok) {
      fprintf(f, "\\u%04x", 0xDC00 + c);
      p++;
    } else if (n > 1) {
      fwrite(p, 1, (size_t)n, f);
      p += n;
    } else {
      const char* esc = c == '"'    ? "\\\""
                        : c == '\\' ? "\\\\"
                        : c == '\n' ? "\\n"
                        : c == '\r' ? "\\r"
                        : c == '\t' ? "\\t"
                        : c == '\b' ? "\\b"
                        : c == '\f' ? "\\f"
                                    : NULL;
      if (esc)
        fputs(esc, f);
      else if (c < 0x20)
        fprintf(f, "\\u%04x", c);
      else
        putc((int)c, f);
      p++;
    }
  }
  putc('"', f);
}

static void json_number(FILE* f, long long v) {
  if (v < 0)
    fputs("null", f);
  else
    fprintf(f, "%lld", v);
}

/* The error code of a failed job for the report: -1 (null) as long as the
   library reports no codes. */
static long long job_error_code(const struct job* j) { return j->code; }

/* The exit status a failure gives, flattening or counting: the one place
   that maps a failure (its error code, -1 as long as the library reports
   none) to the tool's statuses. */
static int failure_status(long long code) {
  (void)code;
  return STATUS_FAILED;
}

/* Writes the report's line of a job; returns 0 or the errno value of a
   failed write. */
static int report_line(FILE* f, const struct job* j) {
  const char* w = text_str(&j->warnings);
  int first = 1;
  long long fields = -1, annotations = -1;
  if (j->before.fields >= 0 && j->after.fields >= 0) {
    fields = (long long)j->before.fields - j->after.fields;
    annotations = (long long)j->before.annotations - j->after.annotations;
  }
  fputs("{\"input\": ", f);
  json_string(f, j->input);
  fputs(", \"output\": ", f);
  json_string(f, j->output);
  fprintf(f, ", \"status\": \"%s\", \"error_code\": ",
          j->failed         ? "failed"
          : j->warnings.len ? "warnings"
                            : "ok");
  json_number(f, j->failed ? job_error_code(j) : -1);
  fputs(", \"message\": ", f);
  if (j->failed)
    json_string(f, text_str(&j->message));
  else
    fputs("null", f);
  fputs(", \"warnings\": [", f);
  while (*w) {
    const char* nl = strchr(w, '\n');
    size_t n = nl ? (size_t)(nl - w) : strlen(w);
    if (n) {
      struct text one = {0};
      text_add(&one, w, n);
      fputs(first ? "" : ", ", f);
      json_string(f, one.s);
      text_free(&one);
      first = 0;
    }
    w += n + (nl ? 1 : 0);
  }
  fputs("], \"fields_flattened\": ", f);
  json_number(f, j->failed ? -1 : fields);
  fputs(", \"annotations_flattened\": ", f);
  json_number(f, j->failed ? -1 : annotations);
  fputs(", \"fields_left\": ", f);
  json_number(f, j->failed ? -1 : j->after.fields);
  fputs(", \"annotations_left\": ", f);
  json_number(f, j->failed ? -1 : j->after.annotations);
  fputs(", \"pages\": ", f);
  json_number(f, j->failed ? -1 : j->pages);
  fputs(", \"bytes_in\": ", f);
  json_number(f, j->bytes_in);
  fputs(", \"bytes_out\": ", f);
  json_number(f, j->failed ? -1 : j->bytes_out);
  fprintf(f, ", \"seconds\": %.3f}\n", j->seconds);
  return fflush(f) == 0 ? 0 : errno;
}

/* Prints the warning lines of a text, each as "quorvel: warning: ...". */
static void print_warnings(const char* prefix, const char* w) {
  while (*w) {
    const char* nl = strchr(w, '\n');
    size_t n = nl ? (size_t)(nl - w) : strlen(w);
    if (n) fprintf(stderr, "quorvel: warning: %s%.*s\n", prefix, (int)n, w);
    w += n + (nl ? 1 : 0);
  }
}

/* ---------------------------------------------------------------------------
 * Many files: workers take the next file until none is left
 * ------------------------------------------------------------------------- */

struct batch {
  const struct settings* s;
  struct job* jobs;
  int* order; /* the jobs in the order they are taken */
  int njobs;
  int next, done, failed;
  int progress;   /* print a progress line (standard error is a terminal) */
  int report_err; /* the first error writing the report */
  pthread_mutex_t lock;
};

static void* batch_worker(void* arg) {
  struct batch* b = arg;
  for (;;) {
    int k;
    pthread_mutex_lock(&b->lock);
    k = b->next < b->njobs ? b->order[b->next++] : -1;
    pthread_mutex_unlock(&b->lock);
    if (k < 0) return NULL;
    /* A job that failed before it started (a clash of names) is not run. */
    if (!b->jobs[k].failed) run_job(b->s, &b->jobs[k]);
    pthread_mutex_lock(&b->lock);
    b->done++;
    if (b->jobs[k].failed) b->failed++;
    /* A line as each file is done: a long batch's report grows as it goes,
       and says what was done when the batch is stopped. */
    if (b->s->report) {
      int err = report_line(b->s->report, &b->jobs[k]);
      if (!b->report_err) b->report_err = err;
    }
    if (b->progress)
      fprintf(stderr, "\rquorvel: %d of %d file%s, %d failed\033[K", b->done, b->njobs,
              plural(b->njobs), b->failed);
    pthread_mutex_unlock(&b->lock);
  }
}

static long processor_count(void) {
  cpu_set_t set;
  long n;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 1;
}

/* Runs every job on up to `workers` threads (the calling one among them). */
static void run_batch(struct batch* b, long workers) {
  pthread_t* threads;
  long started = 0, k;
  if (workers > b->njobs) workers = b->njobs;
  if (workers < 1) workers = 1;
  threads = xrealloc(NULL, sizeof *threads * (size_t)workers);
  pthread_mutex_init(&b->lock, NULL);
  for (k = 1; k < workers; k++)
    if (pthread_create(&threads[started], NULL, batch_worker, b) == 0) started++;
  batch_worker(b);
  for (k = 0; k < started; k++) pthread_join(threads[k], NULL);
  pthread_mutex_destroy(&b->lock);
  free(threads);
  if (b->progress) fputs("\r\033[K", stderr);
}

/* Makes dir and its missing parents. Returns 0 or an errno value. */
static int make_dirs(const char* dir) {
  char* p = xstrdup(dir);
  char* q = p;
  int err = 0;
  struct stat st;
  for (;;) {
    while (*q == '/') q++;
    q = strchr(q, '/');
    if (q) *q = '\0';
    if (mkdir(p, 0777) != 0 && errno != EEXIST) err = errno;
    if (!q || err) break;
    *q = '/';
  }
  if (!err && (stat(p, &st) != 0 || !S_ISDIR(st.st_mode))) err = ENOTDIR;
  free(p);
  return err;
}

static const char* base_name(const char* path) {
  size_t n = strlen(path);
  while (n > 1 && path[n - 1] == '/') n--;
  while (n > 0 && path[n - 1] != '/') n--;
  return path + n;
}

/* Input sizes, for sorting the jobs. */
static const off_t* g_sort_sizes;

static int by_size_descending(const void* a, const void* b) {
  int i = *(const int*)a, j = *(const int*)b;
  if (g_sort_sizes[i] != g_sort_sizes[j]) return g_sort_sizes[i] > g_sort_sizes[j] ? -1 : 1;
  return i < j ? -1 : i > j;
}

/* The order in which the workers take the jobs: the largest inputs first,
   so that a long run that starts last does not keep the others waiting at
   the end (the outputs and messages are the same in any order). */
static int* largest_first(const struct job* jobs, int njobs) {
  int* order = xrealloc(NULL, sizeof *order * (size_t)njobs);
  off_t* sizes = xrealloc(NULL, sizeof *sizes * (size_t)njobs);
  int k;
  for (k = 0; k < njobs; k++) {
    struct stat st;
    order[k] = k;
    sizes[k] = stat(jobs[k].input, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
  }
  g_sort_sizes = sizes;
  qsort(order, (size_t)njobs, sizeof *order, by_size_descending);
  g_sort_sizes = NULL;
  free(sizes);
  return order;
}

/* Whether a message names the input path as a whole: after a blank or at
   the start, before ": " or at the end (so that "cannot write out/a.pdf"
   does not name the input a.pdf). */
static int names_file(const char* message, const char* path) {
  size_t n = strlen(path);
  const char* p = message;
  if (!n) return 0;
  while ((p = strstr(p, path)) != NULL) {
    const char* after = p + n;
    if ((p == message || p[-1] == ' ') && (!*after || strncmp(after, ": ", 2) == 0)) return 1;
    p++;
  }
  return 0;
}

/* Prints what the jobs have to say, in the order the files were given
   (whatever order the threads finished in), and gives the exit status. */
static int report(const struct settings* s, struct job* jobs, int njobs, int batch) {
  int k, failed = 0, warned = 0, status = STATUS_OK;
  for (k = 0; k < njobs; k++) {
    struct job* j = &jobs[k];
    struct text prefix = {0};
    if (batch) text_addf(&prefix, "%s: ", j->input);
    if (j->warnings.len) warned = 1;
    if (!s->quiet) print_warnings(text_str(&prefix), text_str(&j->warnings));
    if (j->report.len && !s->quiet) fprintf(stderr, "quorvel: %s\n", text_str(&j->report));
    if (j->failed) {
      failed++;
      if (status == STATUS_OK) status = failure_status(j->code);
      if (!batch) fprintf(stderr, "quorvel: %s\n", text_str(&j->message));
    }
    text_free(&prefix);
  }
  if (batch) {
    if (!s->quiet)
      fprintf(stderr, "quorvel: %d file%s: %d flattened into %s, %d failed\n", njobs, plural(njobs),
              njobs - failed, s->out_dir, failed);
    /* Each failure names its file once: most messages do already. */
    for (k = 0; k < njobs; k++) {
      const char* msg = text_str(&jobs[k].message);
      if (!jobs[k].failed) continue;
      if (names_file(msg, jobs[k].input))
        fprintf(stderr, "quorvel: failed: %s\n", msg);
      else
        fprintf(stderr, "quorvel: failed: %s: %s\n", jobs[k].input, msg);
    }
  }
  if (failed) return status;
  return warned && !s->warning_exit_0 ? STATUS_WARNINGS : STATUS_OK;
}

/* Output paths of a batch: DIR/<base name>. A name given twice would make
   two runs write one file: the later ones fail instead. */
static void batch_outputs(const struct settings* s, struct job* jobs) {
  int k, m;
  for (k = 0; k < s->nfiles; k++) {
    struct text out = {0};
    size_t n = strlen(s->out_dir);
    text_add(&out, s->out_dir, n);
    if (n && s->out_dir[n - 1] != '/') text_add(&out, "/", 1);
    text_add(&out, base_name(jobs[k].input), strlen(base_name(jobs[k].input)));
    jobs[k].output = out.s;
    for (m = 0; m < k; m++) {
      if (strcmp(jobs[m].output, jobs[k].output) == 0) {
        jobs[k].failed = 1;
        set_message(&jobs[k].message, "%s is already the output of %s", jobs[k].output,
                    jobs[m].input);
        break;
      }
    }
  }
}

/* ---------------------------------------------------------------------------
 * Commands
 * ------------------------------------------------------------------------- */

static int flatten_files(struct settings* s) {
  struct job* jobs;
  struct batch b;
  int k, status, is_batch = s->out_dir != NULL;
  long workers = s->jobs ? s->jobs : processor_count();
  jobs = xrealloc(NULL, sizeof *jobs * (size_t)(s->nfiles ? s->nfiles : 1));
  memset(jobs, 0, sizeof *jobs * (size_t)s->nfiles);
  for (k = 0; k < s->nfiles; k++) {
    static const struct counts not_counted = {-1, -1};
    jobs[k].input = s->files[k];
    jobs[k].before = jobs[k].after = not_counted;
    jobs[k].pages = -1;
    jobs[k].bytes_in = jobs[k].bytes_out = -1;
    jobs[k].code = -1;
  }
  if (is_batch) {
    int err = make_dirs(s->out_dir);
    if (err) {
      fprintf(stderr, "quorvel: cannot create directory %s: %s\n", s->out_dir, strerror(err));
      free(jobs);
      return STATUS_FAILED;
    }
    batch_outputs(s, jobs);
    /* The files run side by side: each run keeps to one thread. */
    if (workers > 1 && s->nfiles > 1) s->opt.threads = 1;
  } else {
    jobs[0].output = xstrdup(s->files[1]);
    s->opt.threads = (int32_t)s->jobs;
  }
  memset(&b, 0, sizeof b);
  b.s = s;
  b.jobs = jobs;
  b.njobs = is_batch ? s->nfiles : 1;
  b.order = largest_first(jobs, b.njobs);
  b.progress = is_batch && !s->quiet && isatty(STDERR_FILENO);
  run_batch(&b, is_batch ? workers : 1);
  s->report_err = b.report_err;
  free(b.order);
  status = report(s, jobs, b.njobs, is_batch);
  for (k = 0; k < b.njobs; k++) {
    free(jobs[k].output);
    text_free(&jobs[k].message);
    text_free(&jobs[k].warnings);
    text_free(&jobs[k].report);
  }
  free(jobs);
  return status;
}

static int cmd_flatten(int argc, char** argv) {
  struct settings s;
  int i, status = STATUS_OK, only_files = 0, compress = 1, object_streams = 0;
  const char* mode = "all";
  const char* v;
  settings_init(&s, argc);
  g_usage = FLATTEN_USAGE;
  g_usage_hint = "Try 'quorvel help flatten' for more.\n";
  for (i = 0; i < argc; i++) {
    const char* a = argv[i];
    int r;
    if (take_file(&s, a, &only_files)) continue;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      status = show_help(flatten_help);
      goto done;
    } else if (strcmp(a, "--keep-links") == 0) {
      s.opt.keep_links = 1;
    } else if (strcmp(a, "--no-generate") == 0) {
      s.opt.no_generate = 1;
    } else if (strcmp(a, "--compress") == 0) {
      compress = 1;
    } else if (strcmp(a, "--no-compress") == 0) {
      compress = 0;
    } else if (strcmp(a, "--object-streams") == 0) {
      object_streams = 1;
    } else if (strcmp(a, "--unsafe-in-place") == 0) {
      s.opt.unsafe_in_place = 1;
    } else if (strcmp(a, "--no-verify") == 0) {
      s.opt.verify = 0;
    } else if (strcmp(a, "-q") == 0 || strcmp(a, "--quiet") == 0) {
      s.quiet = 1;
    } else if (strcmp(a, "-v") == 0 || strcmp(a, "--verbose") == 0) {
      s.verbose = 1;
    } else if (strcmp(a, "--warning-exit-0") == 0) {
      s.warning_exit_0 = 1;
    } else if (strcmp(a, "-0") == 0 || strcmp(a, "--null") == 0) {
      s.null_separated = 1;
    } else if ((r = password_option(argc, argv, &i, &s, &status)) != 0) {
      if (r < 0) goto done;
    } else if ((r = option_value(argc, argv, &i, "--files-from", NULL, &v)) != 0) {
      if (r < 0) goto missing;
      s.files_from = v;
    } else if ((r = option_value(argc, argv, &i, "--report", NULL, &v)) != 0) {
      if (r < 0) goto missing;
      s.report_path = v;
    } else if ((r = option_value(argc, argv, &i, "--mode", NULL, &v)) != 0) {
      if (r < 0) goto missing;
      mode = v;
    } else if ((r = option_value(argc, argv, &i, "--pages", NULL, &v)) != 0) {
      const char* why;
      if (r < 0) goto missing;
      if ((why = page_selection_problem(v)) != NULL) {
        status = usage_error("--pages %s: %s", v, why);
        goto done;
      }
      s.opt.pages = v;
    } else if ((r = option_value(argc, argv, &i, "--output-dir", "-o", &v)) != 0) {
      if (r < 0) goto missing;
      s.out_dir = v;
    } else if ((r = option_value(argc, argv, &i, "--jobs", "-j", &v)) != 0) {
      char* end;
      if (r < 0) goto missing;
      errno = 0;
      s.jobs = strtol(v, &end, 10);
      if (errno || end == v || *end || s.jobs < 1 || s.jobs > 4096) {
        status = usage_error("-j %s: give a number of jobs from 1 to 4096", v);
        goto done;
      }
    } else {
      status = unknown_option(a, flatten_switches);
      goto done;
    }
  }
  if (strcmp(mode, "all") == 0) {
    s.opt.mode = QUORVEL_MODE_ALL;
  } else if (strcmp(mode, "forms") == 0) {
    s.opt.mode = QUORVEL_MODE_FORMS;
  } else if (strcmp(mode, "annotations") == 0) {
    s.opt.mode = QUORVEL_MODE_ANNOTATIONS;
  } else {
    status = usage_error("unknown mode %s (all, forms or annotations)", mode);
    goto done;
  }
  if (object_streams && !compress) {
    status = usage_error("--object-streams needs compression (leave out --no-compress)");
    goto done;
  }
  s.opt.compress = compress;
  s.opt.object_streams = object_streams;
  if (s.files_from && !s.out_dir) {
    status = usage_error("--files-from needs -o DIR");
    goto done;
  }
  if (s.null_separated && !s.files_from) {
    status = usage_error("-0 goes with --files-from");
    goto done;
  }
  if (s.out_dir) {
    if (s.nfiles == 0 && !s.files_from) {
      status = usage_error("flatten -o DIR needs the files to flatten");
      goto done;
    }
  } else if (s.nfiles != 2) {
    status = usage_error(s.nfiles < 2 ? "flatten needs INPUT and OUTPUT (or -o DIR FILE...)"
                                      : "too many files; for many files use -o DIR");
    goto done;
  } else if (s.report_path && strcmp(s.report_path, "-") == 0 && strcmp(s.files[1], "-") == 0) {
    status = usage_error("the report and OUTPUT cannot both be standard output");
    goto done;
  }
  if ((status = read_named_files(&s)) >= 0) goto done;
  s.opt.password = s.password;
  for (i = 0; s.out_dir && i < s.nfiles; i++) {
    if (strcmp(s.files[i], "-") == 0) {
      status = usage_error("standard input cannot go into a directory: give INPUT OUTPUT");
      goto done;
    }
  }
  if (s.report_path) {
    s.report = strcmp(s.report_path, "-") == 0 ? stdout : fopen(s.report_path, "w");
    if (!s.report) {
      fprintf(stderr, "quorvel: cannot write the report %s: %s\n", s.report_path, strerror(errno));
      status = STATUS_FAILED;
      goto done;
    }
  }
  status = flatten_files(&s);
  if (s.report) {
    /* A report that could not be written whole is a failure of the run. */
    int err = s.report_err;
    if ((s.report != stdout ? fclose(s.report) != 0 : fflush(s.report) != 0) && !err) err = errno;
    if (!err && s.report == stdout && ferror(stdout)) err = EIO;
    if (err) {
      fprintf(stderr, "quorvel: cannot write the report %s: %s\n",
              strcmp(s.report_path, "-") == 0 ? "standard output" : s.report_path, strerror(err));
      status = STATUS_FAILED;
    }
  }
  goto done;
missing:
  status = usage_error("%s needs a value", argv[i]);
done:
  settings_free(&s);
  return status;
}

static int cmd_count(int argc, char** argv) {
  struct settings s;
  int i, k, status = STATUS_OK, only_files = 0, failed = 0, warned = 0, named;
  const char* v;
  settings_init(&s, argc);
  g_usage = COUNT_USAGE;
  g_usage_hint = "Try 'quorvel help count' for more.\n";
  for (i = 0; i < argc; i++) {
    const char* a = argv[i];
    int r;
    if (take_file(&s, a, &only_files)) continue;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      status = show_help(count_help);
      goto done;
    } else if (strcmp(a, "-q") == 0 || strcmp(a, "--quiet") == 0) {
      s.quiet = 1;
    } else if (strcmp(a, "--warning-exit-0") == 0) {
      s.warning_exit_0 = 1;
    } else if (strcmp(a, "-0") == 0 || strcmp(a, "--null") == 0) {
      s.null_separated = 1;
    } else if ((r = password_option(argc, argv, &i, &s, &status)) != 0) {
      if (r < 0) goto done;
    } else if ((r = option_value(argc, argv, &i, "--files-from", NULL, &v)) != 0) {
      if (r < 0) {
        status = usage_error("%s needs a value", a);
        goto done;
      }
      s.files_from = v;
    } else {
      status = unknown_option(a, count_switches);
      goto done;
    }
  }
  if (s.nfiles == 0 && !s.files_from) {
    status = usage_error("count needs a FILE");
    goto done;
  }
  if (s.null_separated && !s.files_from) {
    status = usage_error("-0 goes with --files-from");
    goto done;
  }
  if ((status = read_named_files(&s)) >= 0) goto done;
  s.opt.password = s.password;
  /* One file on the command line prints its counts alone; several, or a
     list, name each file. */
  named = s.nfiles > 1 || s.files_from;
  for (k = 0; k < s.nfiles; k++) {
    struct source src;
    struct text msg = {0};
    struct counts c;
    if (source_open(s.files[k], 0, &src, &msg) != 0) {
      /* Counting messages name the input without the "input: " of a run. */
      const char* m = text_str(&msg);
      fprintf(stderr, "quorvel: %s\n", strncmp(m, "input: ", 7) == 0 ? m + 7 : m);
      text_free(&msg);
      if (!failed) failed = failure_status(-1);
      continue;
    }
    c = count_of(src.lib_path, &s.opt);
    if (c.fields < 0) {
      /* (The library's error code, once it reports them, is read here.) */
      library_message(&msg, &src);
      fprintf(stderr, "quorvel: %s\n", text_str(&msg));
      if (!failed) failed = failure_status(-1);
    } else {
      const char* w = quorvel_last_warnings(NULL);
      struct text warnings = {0}, prefix = {0};
      text_add(&warnings, w, strlen(w));
      name_input(&warnings, &src);
      if (warnings.len) warned = 1;
      if (named) text_addf(&prefix, "%s: ", src.name);
      if (!s.quiet) print_warnings(text_str(&prefix), text_str(&warnings));
      if (!named)
        printf("fields: %ld\nannotations: %ld\n", (long)c.fields, (long)c.annotations);
      else
        printf("%s: fields: %ld, annotations: %ld\n", src.name, (long)c.fields,
               (long)c.annotations);
      text_free(&warnings);
      text_free(&prefix);
    }
    text_free(&msg);
    spool_close(&src.sp);
  }
  status = failed ? failed : warned && !s.warning_exit_0 ? STATUS_WARNINGS : STATUS_OK;
done:
  settings_free(&s);
  return status;
}

static int cmd_help(int argc, char** argv) {
  if (argc == 0) {
    fputs(usage_text, stdout);
    return show_help(general_help);
  }
  if (argc == 1 && strcmp(argv[0], "flatten") == 0) return show_help(flatten_help);
  if (argc == 1 && strcmp(argv[0], "count") == 0) return show_help(count_help);
  return usage_error(
      argc == 1 ? "no help for %s: the commands are flatten and count" : "help takes one command",
      argv[0]);
}

/* The command line with its argument files read in. */
struct arguments {
  char** v;
  int n, cap;
  struct text* files; /* the bytes of the argument files, cut into arguments */
  int nfiles;
};

static void take_argument(void* arg, const char* a) {
  struct arguments* args = arg;
  if (args->n + 1 >= args->cap) {
    args->cap = args->cap ? args->cap * 2 : 16;
    args->v = xrealloc(args->v, sizeof *args->v * (size_t)args->cap);
  }
  args->v[args->n++] = (char*)a;
  args->v[args->n] = NULL;
}

/* Replaces each argument @FILE before "--" by the lines of FILE, one
   argument a line (the lines are taken as they are: an @ in them is no
   argument file). Returns -1, or the exit status after a message. */
static int read_argument_files(int argc, char** argv, struct arguments* args) {
  int k, literal = 0;
  memset(args, 0, sizeof *args);
  for (k = 0; k < argc; k++) {
    struct text* t;
    int err;
    if (k > 0 && strcmp(argv[k], "--") == 0) literal = 1;
    if (k == 0 || literal || argv[k][0] != '@' || !argv[k][1]) {
      take_argument(args, argv[k]);
      continue;
    }
    args->files = xrealloc(args->files, sizeof *args->files * (size_t)(args->nfiles + 1));
    t = &args->files[args->nfiles++];
    memset(t, 0, sizeof *t);
    if ((err = read_whole(argv[k] + 1, t)) != 0) {
      fprintf(stderr, "quorvel: cannot read the argument file %s: %s\n", argv[k] + 1,
              strerror(err));
      return STATUS_FAILED;
    }
    if (split_entries(t, '\n', take_argument, args) != 0)
      return usage_error("the argument file %s holds NUL bytes", argv[k] + 1);
  }
  return -1;
}

static void arguments_free(struct arguments* args) {
  int k;
  for (k = 0; k < args->nfiles; k++) text_free(&args->files[k]);
  free(args->files);
  free(args->v);
}

static int run_command(int argc, char** argv);

int main(int argc, char** argv) {
  struct arguments args;
  int status;
  /* A closed reader of standard output is an error to report, not a
     signal to die of. */
  signal(SIGPIPE, SIG_IGN);
  status = read_argument_files(argc, argv, &args);
  if (status < 0) status = run_command(args.n, args.v);
  arguments_free(&args);
  return status;
}

static int run_command(int argc, char** argv) {
  int status;
  if (argc < 2) return usage_error(NULL);
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) return cmd_help(0, NULL);
  if (strcmp(argv[1], "--version") == 0) {
    printf("quorvel %s (libquorvel %s)\n", QUORVEL_VERSION_STRING, quorvel_version());
    return STATUS_OK;
  }
  if (strcmp(argv[1], "help") == 0) return cmd_help(argc - 2, argv + 2);
  if (strcmp(argv[1], "flatten") == 0) {
    status = cmd_flatten(argc - 2, argv + 2);
  } else if (strcmp(argv[1], "count") == 0) {
    status = cmd_count(argc - 2, argv + 2);
  } else {
    return usage_error("unknown command %s", argv[1]);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "quorvel: cannot write standard output: %s\n", strerror(errno));
    return STATUS_FAILED;
  }
  return status;
}
