// Writing the finished output file without ever leaving a damaged one.
#pragma once

#include <cstdint>

namespace quorvel {

// Writes len bytes to path. A regular file (new, or existing, possibly the
// input itself) is replaced only once the new bytes are completely on disk:
// they go to a temporary file in the same directory, which is renamed over
// the path, keeping the permission bits of the file it replaces. A symbolic
// link is followed and its target replaced. A path that is no regular file (a
// pipe, a device) is written directly. Returns 0, or -1 with "cannot write
// %s", "short write to %s" or "close error on %s" set for path; after a
// failure nothing at the path has changed (except on the direct paths).
int write_output_file(const char* path, const char* data, uint64_t len);

}  // namespace quorvel
