/* quorvel - command-line front end of libquorvel.
 *
 *   quorvel flatten [--mode all|forms|annotations] INPUT OUTPUT
 *   quorvel count INPUT
 *   quorvel --help | --version
 *
 * Failures print "quorvel: " and the library's last-error text to standard
 * error and exit 1; usage errors exit 2. "-" is an ordinary file name. */
#include <stdio.h>
#include <string.h>

#include "quorvel.h"

static const char usage_text[] =
    "usage: quorvel flatten [--mode all|forms|annotations] INPUT OUTPUT\n"
    "       quorvel count INPUT\n"
    "       quorvel --help | --version\n";

static const char help_text[] =
    "\n"
    "Flatten the form fields and annotations of a PDF file into its pages.\n"
    "\n"
    "  flatten   write OUTPUT, a PDF 1.4 file in which the appearances of\n"
    "            INPUT's form fields and/or annotations are drawn into the\n"
    "            page content and the interactive objects are removed\n"
    "            --mode all          fields and annotations (default)\n"
    "            --mode forms        form fields only\n"
    "            --mode annotations  annotations only\n"
    "  count     print the number of terminal form fields and of\n"
    "            annotation references of INPUT\n"
    "\n"
    "OUTPUT may be INPUT itself; it is replaced only when the new file is\n"
    "complete.\n";

static int usage_error(const char* why) {
  if (why) fprintf(stderr, "quorvel: %s\n", why);
  fputs(usage_text, stderr);
  return 2;
}

static int fail(void) {
  fprintf(stderr, "quorvel: %s\n", quorvel_last_error());
  return 1;
}

static int cmd_flatten(int argc, char** argv) {
  const char* mode = "all";
  const char* paths[2];
  int npaths = 0, i, rc;
  for (i = 0; i < argc; i++) {
    if (strcmp(argv[i], "--mode") == 0) {
      if (i + 1 >= argc) return usage_error("--mode needs a value");
      mode = argv[++i];
    } else if (strncmp(argv[i], "--mode=", 7) == 0) {
      mode = argv[i] + 7;
    } else if (strcmp(argv[i], "--") == 0) {
      for (i++; i < argc; i++) {
        if (npaths == 2) return usage_error("too many arguments");
        paths[npaths++] = argv[i];
      }
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      fprintf(stderr, "quorvel: unknown option %s\n", argv[i]);
      return usage_error(NULL);
    } else {
      if (npaths == 2) return usage_error("too many arguments");
      paths[npaths++] = argv[i];
    }
  }
  if (npaths != 2) return usage_error("flatten needs INPUT and OUTPUT");
  if (strcmp(mode, "all") == 0) {
    rc = quorvel_all(paths[0], paths[1]);
  } else if (strcmp(mode, "forms") == 0) {
    rc = quorvel_forms(paths[0], paths[1]);
  } else if (strcmp(mode, "annotations") == 0) {
    rc = quorvel_annotations(paths[0], paths[1]);
  } else {
    fprintf(stderr, "quorvel: unknown mode %s\n", mode);
    return usage_error(NULL);
  }
  return rc == 0 ? 0 : fail();
}

static int cmd_count(int argc, char** argv) {
  int32_t fields, annots;
  if (argc != 1) return usage_error("count needs exactly one INPUT");
  fields = quorvel_field_count(argv[0]);
  if (fields < 0) return fail();
  annots = quorvel_annotation_count(argv[0]);
  if (annots < 0) return fail();
  printf("fields: %ld\nannotations: %ld\n", (long)fields, (long)annots);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage_error(NULL);
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    fputs(usage_text, stdout);
    fputs(help_text, stdout);
    return 0;
  }
  if (strcmp(argv[1], "--version") == 0) {
    printf("quorvel %s\n", QUORVEL_VERSION_STRING);
    return 0;
  }
  if (strcmp(argv[1], "flatten") == 0) return cmd_flatten(argc - 2, argv + 2);
  if (strcmp(argv[1], "count") == 0) return cmd_count(argc - 2, argv + 2);
  fprintf(stderr, "quorvel: unknown command %s\n", argv[1]);
  return usage_error(NULL);
}
