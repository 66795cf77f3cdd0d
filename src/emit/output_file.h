// Where the output goes: a file replaced only once the new one is complete,
// a pipe or device written directly, or a block of memory handed to the
// caller. The writer hands the output over in pieces as it is produced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "syntax/budget.h"
#include "syntax/buf.h"

namespace quorvel {

struct background_writer;

// The destination of a run: a path, or memory (*mem receives a malloc'd
// block of *mem_len bytes on success).
struct output_target {
  const char* path = nullptr;
  char** mem = nullptr;
  uint64_t* mem_len = nullptr;
  bool unsafe_in_place = false;  // allow rewriting the file in place (not atomic)
};

// The bytes of a finished output, for a check before it is published: in
// memory (`mem`), or in the temporary file (`fd`, open for reading), `len`
// bytes either way.
struct output_bytes {
  const char* mem = nullptr;
  int fd = -1;
  uint64_t len = 0;
};

// A check of the finished output: 0 to publish it, -1 (its message set) to
// abandon it.
using output_check = std::function<int(const output_bytes&)>;

// An open destination. For a regular file (new, or existing, possibly the
// input itself) the bytes go to a temporary file in the same directory:
// unnamed (O_TMPFILE) where the file system allows it, so that a killed run
// leaves nothing behind, else named ".<name>.quorvel-XXXXXXXX.tmp" (the name
// shortened to fit the name limit); it is synced and renamed over the path
// only when complete, keeping the permission bits of the file it replaces.
// A symbolic link is followed and its target replaced. A path that is no
// regular file (a pipe, a device) is written directly.
struct output_sink {
  int fd = -1;
  bool direct = false;     // writing straight into the path
  bool unnamed = false;    // fd is an O_TMPFILE file, linked in at commit
  std::string target;      // the path the output ends up at
  std::string tmp_path;    // the named temporary, "" when none
  char* memory = nullptr;  // the bytes, for a memory target (malloc'd, handed over)
  uint64_t memory_cap = 0;
  const output_target* to = nullptr;
  uint64_t written = 0;
  mem_budget* budget = nullptr;  // a memory target's bytes count against it (when set)
  // A file's pieces handed on by sink_hand() may be written on a thread of
  // the sink's own, started with the first piece that is not the last one.
  bool background = false;
  std::unique_ptr<background_writer> bg;
  bool write_failed = false;  // a piece was not written: the output is lost
  // Called by sink_commit() once every piece is written and before anything
  // at the path changes (set before sink_open()). A pipe or device cannot
  // be read back: with a check, its output is held in memory and written
  // only once the check has passed.
  output_check check;

  output_sink();
  output_sink(const output_sink&) = delete;
  output_sink& operator=(const output_sink&) = delete;
  ~output_sink();  // abandons what was not committed (an exception on the way)
};

// Opens the destination. Returns 0, or -1 with "cannot write %s: <reason>",
// "cannot create a temporary file in %s: <reason>" set. (<reason>: the
// system's words for errno, in every message here.)
int sink_open(output_sink* s, const output_target& to);

// Hands n more bytes on. Returns 0, or -1 with "short write to %s: <reason>"
// set.
int sink_write(output_sink* s, const char* data, uint64_t n);

// Hands the content of b on and leaves b empty (its handed count advanced),
// ready to be filled again. With background writing, a file's piece is
// written on the sink's thread while the caller goes on: b's storage goes
// with it and b gets a free block back, after waiting for the piece before
// when that is still being written. Otherwise the piece is written (or, for
// memory, copied) at once. `last`: no piece follows (a run whose output
// fits one piece never starts the thread). Returns 0, or -1 with "short
// write to %s: <reason>" set; a background piece's failure shows at a later
// hand or at the latest at sink_commit(). After a failure the pieces handed
// on are dropped and -1 is returned, the first message standing.
int sink_hand(output_sink* s, buf* b, bool last);

// Completes the output: waits for the pieces still being written, runs the
// check (when set), syncs the file and puts it in place, or hands the memory
// over. Returns 0, or -1 with "short write to %s", "close error on %s" or
// "cannot write %s" set (each followed by ": <reason>"), or the check's
// message; then nothing at the path has changed (except on the direct paths)
// and no temporary file is left.
int sink_commit(output_sink* s);

// Abandons an output: the pieces not yet written are dropped and the
// temporary file is removed. Safe after a commit.
void sink_abort(output_sink* s);

// For tests: while set on the calling thread, every output it commits is
// first handed to `tamper` whole (after the last piece is written, before
// the check), which may change it at will; the changed bytes are what the
// check reads and what is published. An empty function stops it.
void set_output_tamper(std::function<void(std::string* bytes)> tamper);

}  // namespace quorvel
