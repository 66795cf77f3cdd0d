// libFuzzer target for the tool's reader of the pages an output has
// (tools/output_pages.c). It reads what the library wrote, but with
// --no-verify that is whatever the run produced: any bytes must give a count
// or -1, never a read outside them. The bytes are an exact-size heap copy,
// so that an access past them shows under the address sanitizer, and are
// read both from memory and from a file, which must agree.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include "output_pages.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  long from_memory = output_pages_of_bytes(copy.get(), size);
  int fd = memfd_create("output_pages_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  long from_file = done == size ? output_pages_of_file(fd, size) : from_memory;
  close(fd);
  if (from_file != from_memory || from_memory < -1) std::abort();
  return 0;
}
