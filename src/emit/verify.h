// The check of a finished output before it is published. The new file is
// read back from the bytes just written (the temporary file, or the memory
// block) as the loader's own index scan reads it (taking the file's
// cross-reference data as a shortcut only where that is proved to give the
// scan's reading), and checked against what the writer meant to write and
// what the input held:
// - the trailer's /Root is a catalog dictionary whose page tree reaches
//   exactly the pages written, every node with a right /Count;
// - every page's /Contents names streams that decode as well as the
//   input's did, and a page keeps as much content as its input page had;
// - every name the writer's own content draws with (on the pages, and in
//   the Form XObjects it generates) resolves through the resources;
// - every reference of every object a reader reaches names a written
//   object, except in exact output one that named nothing in the input
//   already, or an object the flattening removed (PDF reads either as null;
//   compact output writes null for them);
// - the cross-reference table or stream says exactly where each object is:
//   offsets, generations, object-stream members.
// The input itself is released before the check (the check holds the output
// piece by piece, never beside the whole input); what the check needs of it
// is gathered first into an output_expect.
#pragma once

#include <cstdint>
#include <vector>

#include "doc/doc.h"
#include "doc/stream_content.h"
#include "emit/crew.h"
#include "emit/output_file.h"
#include "syntax/budget.h"

namespace quorvel {

// How one page of the input must come out.
struct page_expect {
  int64_t obj = 0;         // the page object's number in the output
  int64_t own_stream = 0;  // the content stream the writer made for it (output number), 0: none
  int64_t drawings = 0;    // bytes of the writer's drawings at the end of that stream
  int64_t content = -1;    // the input page's content in bytes (see expect_input), -1: unknown
  uint8_t worst = 3;       // how its worst content stream read: 0 best, 3 (unknown) worst
  // The input page's content as the writer read it when it rebuilt the page
  // (bytes, -1: not read), and the worst of its streams.
  int64_t read = -1;
  uint8_t read_worst = 3;
};

struct output_expect {
  bool renumbered = false;  // compact output: every reference must name a written object
  int64_t first_added = 0;  // exact output: the numbers the writer gave its own objects start here
  // Exact output: the input's objects the output must hold (those the
  // flattening keeps), and their generations.
  std::vector<uint8_t> input_kept;
  std::vector<uint16_t> input_gen;
  std::vector<page_expect> pages;  // in page order, as many as the input has
  std::vector<int64_t> generated;  // the Form XObjects the writer generated (output numbers)
  // Where the check may cut the file into pieces: per stretch of the file,
  // the first position a written object starts at (-1: none).
  std::vector<int64_t> starts;
};

// Notes that a written object starts at output position pos.
void note_object_start(output_expect* ex, int64_t pos);

// Notes how the writer read a page's input content streams (in order; `over`:
// one passed the budget), so that expect_input() need not read them again.
void note_content_read(page_expect* pe, const std::vector<stream_content>& streams, bool over);

// Fills in the input's part of *ex from the input document: which of its
// objects the output must hold (exact output: those `omit`, when given,
// does not flag) and what each page's content measures (what the writer
// read of it, when it read the streams that PDF's rules name). ex->pages must have
// one slot per page of d. Runs on the check's threads; the result does not
// depend on them. The content limit is what the budget has room for.
void expect_input(const doc& d, const uint8_t* omit, output_expect* ex, crew& threads,
                  const mem_budget* budget);

// The threads for the check of an output of `bytes` bytes from an input of
// `input_bytes`, for a request of `threads` (0: chosen by the sizes).
int32_t check_threads(int32_t threads, int64_t input_bytes, int64_t bytes);

// Checks the output (`out.len` bytes). Returns 0, or -1 with "output check
// failed: <what>" set. Runs on the check's threads (started once for
// expect_input() and this); the verdict and its message do not depend on
// them.
int verify_output(const output_bytes& out, const output_expect& ex, crew& threads,
                  const mem_budget* budget);

// For tests, on the calling thread: whether the check may read outputs from
// their own cross-reference data (it may until told otherwise; otherwise it
// reads them by the loader's scan), and whether the last check did.
void set_check_by_table(bool allowed);
bool last_check_by_table();

}  // namespace quorvel
