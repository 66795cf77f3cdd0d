/* A C caller of libquorvel: every exported function, called through the
   shared library and the public header only. Exits 0 when all answers are
   the documented ones. argv[1] is a directory to write a scratch file to. */
#include <stdio.h>
#include <string.h>

#include "quorvel.h"

/* Runs the library's C functions in sequence and compares each answer with a fixed expectation.
   Every comparison goes through check, which reports a mismatch and lets the run continue, so one
   run can show several failures; the shared failure count decides the exit status. The order
   matters: the empty-error check comes before any failing call, and the output is counted after it
   is written. */
static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s (last error: \"%s\")\n", what, quorvel_last_error());
    failures++;
  }
}

/* Holds no form and one annotation without an appearance, hence the expected counts of 0 and 1. */
static const char minimal_pdf[] =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>\nendobj\n"
    "4 0 obj\n<< /Type /Annot /Subtype /Square /Rect [10 10 100 100] >>\nendobj\n"
    "trailer\n<< /Root 1 0 R >>\n%%EOF\n";

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : ".";
  char in_path[4096], out_path[4096];
  const char* first;
  FILE* f;
  static const unsigned char empty_block[4] = {0x78, 0x9C, 0x03, 0x00};
  unsigned char out[16];
  /* Starts nonzero so that the later zero shows the decoder stored a length. */
  uint64_t out_len = 99;
  /* Two rows of a filter byte (2, Up) plus three data bytes. The row above the first counts as
     zeros, giving 1 2 3; the second adds that row to 1 1 1, giving 2 3 4. Results are packed
     without filter bytes. */
  unsigned char rows[8] = {2, 1, 2, 3, 2, 1, 1, 1};

  snprintf(in_path, sizeof in_path, "%s/c_api_in.pdf", dir);
  snprintf(out_path, sizeof out_path, "%s/c_api_out.pdf", dir);

  first = quorvel_last_error();
  check(first != NULL && first[0] == '\0', "last error starts empty");
  check(quorvel_init() == 1, "quorvel_init returns 1");

  check(quorvel_all(NULL, NULL) == -1, "quorvel_all(NULL, NULL) fails");
  check(strcmp(quorvel_last_error(), "NULL input path") == 0, "NULL input path message");
  check(quorvel_last_error() == first, "last error pointer is stable");
  quorvel_cleanup();
  check(quorvel_last_error()[0] == '\0', "cleanup empties the last error");

  check(quorvel_field_count("/nonexistent/quorvel.pdf") == -1, "count of a missing file fails");
  check(strncmp(quorvel_last_error(), "cannot open ", 12) == 0, "cannot open message");

  f = fopen(in_path, "wb");
  check(f != NULL, "scratch input can be written");
  if (f) {
    /* The size less one leaves out the string's terminating NUL. */
    fwrite(minimal_pdf, 1, sizeof minimal_pdf - 1, f);
    fclose(f);
    check(quorvel_field_count(in_path) == 0, "no fields");
    check(quorvel_annotation_count(in_path) == 1, "one annotation");
    check(quorvel_forms(in_path, out_path) == 0, "quorvel_forms writes");
    check(quorvel_annotations(in_path, out_path) == 0, "quorvel_annotations writes");
    check(quorvel_all(in_path, out_path) == 0, "quorvel_all writes");
    /* All three writers share this path, so this count sees only the output of quorvel_all. */
    check(quorvel_annotation_count(out_path) == 0, "flattened output has no annotations");
  }

  check(inflate_decompress(empty_block, sizeof empty_block, out, sizeof out, &out_len) == 0,
        "inflate_decompress of an empty final block");
  check(out_len == 0, "empty block decodes to nothing");
  check(inflate_png_unfilter(rows, sizeof rows, 3) == 0, "inflate_png_unfilter");
  check(
      rows[0] == 1 && rows[1] == 2 && rows[2] == 3 && rows[3] == 2 && rows[4] == 3 && rows[5] == 4,
      "two Up rows unfiltered");

  if (failures == 0) printf("c_api_program: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
