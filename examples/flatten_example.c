/* Flatten a PDF file with libquorvel: count what it holds, flatten it with
 * options, report warnings, and count again.
 *
 *   flatten_example INPUT OUTPUT
 *
 * Build against an installed library with
 *   cc flatten_example.c $(pkg-config --cflags --libs quorvel)
 * and run it on the shipped sample:
 *   ./a.out samples/sample.pdf flat.pdf */
#include <quorvel.h>
#include <stdio.h>

static int count(const char* path, const char* what) {
  int32_t fields = 0, annotations = 0;
  if (quorvel_count(path, NULL, &fields, &annotations) != 0) {
    fprintf(stderr, "cannot count %s: %s\n", path, quorvel_last_error());
    return -1;
  }
  printf("%s: %d fields, %d annotations\n", what, (int)fields, (int)annotations);
  return 0;
}

int main(int argc, char** argv) {
  quorvel_options opt;
  int32_t nwarnings = 0;
  const char* warnings;

  if (argc != 3) {
    fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  printf("libquorvel %s\n", quorvel_version());
  if (count(argv[1], "before") != 0) return 1;

  /* Start from the defaults, then change what you need. */
  quorvel_options_init(&opt);
  opt.mode = QUORVEL_MODE_ALL; /* fields and annotations */
  opt.compress = 1;            /* smaller output */
  if (quorvel_flatten(argv[1], argv[2], &opt) != 0) {
    fprintf(stderr, "flatten failed: %s\n", quorvel_last_error());
    return 1;
  }
  /* A damaged input is flattened as far as it goes; the warnings say what
     was repaired, one per line. */
  warnings = quorvel_last_warnings(&nwarnings);
  if (nwarnings > 0) fprintf(stderr, "%d warnings:\n%s\n", (int)nwarnings, warnings);

  return count(argv[2], "after") == 0 ? 0 : 1;
}
