#include "emit/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "syntax/error.h"
#include "syntax/fmt.h"

namespace quorvel {

namespace {

// Writes all bytes, retrying partial writes and interruptions.
bool write_all(int fd, const char* data, uint64_t len) {
  while (len > 0) {
    size_t chunk = len > (1u << 30) ? (1u << 30) : static_cast<size_t>(len);
    ssize_t n = ::write(fd, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    len -= static_cast<uint64_t>(n);
  }
  return true;
}

// Writes straight into the path, as for pipes and devices.
int write_direct(const char* path, const char* data, uint64_t len) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    set_error("cannot write %s", path);
    return -1;
  }
  if (!write_all(fd, data, len)) {
    ::close(fd);
    set_error("short write to %s", path);
    return -1;
  }
  if (::close(fd) != 0) {
    set_error("close error on %s", path);
    return -1;
  }
  return 0;
}

// The directory part of a path ("." when it has none).
std::string dir_of(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// Creates a new temporary file beside target; returns its descriptor and
// fills *tmp_path, or -1.
int create_temp_beside(const std::string& target, std::string* tmp_path) {
  std::string dir = dir_of(target);
  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761u ^
                       static_cast<unsigned long>(std::time(nullptr)) ^
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tmp_path));
  for (int attempt = 0; attempt < 100; attempt++) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    char suffix[32];
    fmt_snprintf(suffix, sizeof suffix, ".%08lx.tmp", (seed >> 16) & 0xffffffffu);
    std::string candidate = dir + "/." + base + suffix;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *tmp_path = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

int write_output_file(const char* path, const char* data, uint64_t len) {
  // Where the bytes must end up: a symbolic link is replaced at its target,
  // so the link itself survives the run.
  std::string target = path;
  struct stat lst;
  bool exists = ::lstat(path, &lst) == 0;
  if (exists && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(path, nullptr);
    if (!real) return write_direct(path, data, len);  // dangling: creates the target
    target = real;
    std::free(real);
  }
  struct stat st;
  exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return write_direct(path, data, len);

  std::string tmp;
  int fd = create_temp_beside(target, &tmp);
  if (fd < 0) {
    // A writable file in a directory we may not create files in: the only
    // way left is to rewrite the file itself.
    if (exists && errno == EACCES && ::access(target.c_str(), W_OK) == 0)
      return write_direct(target.c_str(), data, len);
    set_error("cannot write %s", path);
    return -1;
  }
  if (exists) {
    // The replacement keeps the mode (and, where permitted, the owner) of
    // the file it replaces.
    ::fchmod(fd, st.st_mode & 07777);
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not permitted for an ordinary user; the file then belongs to the caller.
    }
  }
  if (!write_all(fd, data, len)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    set_error("short write to %s", path);
    return -1;
  }
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    set_error("close error on %s", path);
    return -1;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    set_error("cannot write %s", path);
    return -1;
  }
  return 0;
}

}  // namespace quorvel
