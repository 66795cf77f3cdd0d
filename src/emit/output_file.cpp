#include "emit/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "syntax/error.h"
#include "syntax/fmt.h"
#include "syntax/vec.h"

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

// The directory part of a path ("." when it has none).
std::string dir_of(const std::string& p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string base_of(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The longest file name the directory takes.
size_t name_max(const std::string& dir) {
  long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<size_t>(n) : 255;
}

// Creates a new named temporary file beside target; returns its descriptor
// and fills *tmp_path, or -1 with errno set. The name is recognisably ours,
// ".<name>.quorvel-XXXXXXXX.tmp", with <name> cut so that the whole fits the
// directory's name limit whenever the output name does.
int create_named_temp(const std::string& target, std::string* tmp_path) {
  std::string dir = dir_of(target);
  std::string base = base_of(target);
  const char kTail[] = ".quorvel-00000000.tmp";
  size_t room = name_max(dir);
  size_t keep = room > sizeof kTail ? room - sizeof kTail : 0;  // the leading '.' counted
  if (base.size() > keep) base.resize(keep);
  unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761u ^
                       static_cast<unsigned long>(std::time(nullptr)) ^
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tmp_path));
  for (int attempt = 0; attempt < 100; attempt++) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    char suffix[32];
    fmt_snprintf(suffix, sizeof suffix, ".quorvel-%08lx.tmp", (seed >> 16) & 0xffffffffu);
    std::string candidate = dir + "/." + base + suffix;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *tmp_path = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// An unnamed temporary file in the directory of target, or -1 when the file
// system cannot make one (or /proc, through which it is linked in, is
// missing).
int create_unnamed_temp(const std::string& target) {
#ifdef O_TMPFILE
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  return ::open(dir_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)target;
  return -1;
#endif
}

int open_direct(output_sink* s, const char* path) {
  s->fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (s->fd < 0) {
    set_error("cannot write %s", s->to->path);
    return -1;
  }
  s->direct = true;
  return 0;
}

}  // namespace

int sink_open(output_sink* s, const output_target& to) {
  s->to = &to;
  if (!to.path) return 0;  // memory
  // Where the bytes must end up: a symbolic link is replaced at its target,
  // so the link itself survives the run.
  s->target = to.path;
  struct stat lst;
  bool exists = ::lstat(to.path, &lst) == 0;
  if (exists && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(to.path, nullptr);
    if (!real) return open_direct(s, to.path);  // dangling: creates the target
    s->target = real;
    std::free(real);
  }
  struct stat st;
  exists = ::stat(s->target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return open_direct(s, to.path);

  s->fd = create_unnamed_temp(s->target);
  s->unnamed = s->fd >= 0;
  if (s->fd < 0) s->fd = create_named_temp(s->target, &s->tmp_path);
  if (s->fd < 0) {
    int err = errno;
    // A writable file in a directory we may not create files in can only
    // be rewritten in place, which a failure or a kill would leave damaged:
    // done only when the caller asked for it.
    if (to.unsafe_in_place && exists && ::access(s->target.c_str(), W_OK) == 0)
      return open_direct(s, s->target.c_str());
    if (!exists) {
      set_error("cannot write %s", to.path);  // nothing there to keep
      return -1;
    }
    set_error("cannot create a temporary file in %s: %s", dir_of(s->target).c_str(),
              std::strerror(err));
    return -1;
  }
  if (exists) {
    // The replacement keeps the mode (and, where permitted, the owner) of
    // the file it replaces.
    ::fchmod(s->fd, st.st_mode & 07777);
    if (::fchown(s->fd, st.st_uid, st.st_gid) != 0) {
      // Not permitted for an ordinary user; the file then belongs to the caller.
    }
  }
  return 0;
}

int sink_write(output_sink* s, const char* data, uint64_t n) {
  if (!s->to->path) {
    // Output held in memory is part of what the run holds.
    if (s->budget && !budget_take(s->budget, n)) {
      budget_exceeded(s->budget, "the output passes %llu bytes",
                      static_cast<unsigned long long>(s->written + n));
      set_error("input needs more memory than allowed: %s", s->budget->what);
      return -1;
    }
    if (!vec_reserve(&s->memory, &s->memory_cap, s->written + n, uint64_t{1} << 16)) {
      set_error("out of memory");
      return -1;
    }
    std::memcpy(s->memory + s->written, data, static_cast<size_t>(n));
    s->written += n;
    return 0;
  }
  if (!write_all(s->fd, data, n)) {
    set_error("short write to %s", s->to->path);
    return -1;
  }
  s->written += n;
  return 0;
}

int sink_commit(output_sink* s) {
  const output_target& to = *s->to;
  if (!to.path) {
    // The block is handed over as it is: the caller releases it.
    if (!s->memory) s->memory = static_cast<char*>(std::malloc(1));
    if (!s->memory) {
      set_error("out of memory");
      return -1;
    }
    *to.mem = s->memory;
    *to.mem_len = s->written;
    if (s->budget) budget_give(s->budget, s->written);
    s->memory = nullptr;
    s->memory_cap = 0;
    return 0;
  }
  // A crash of the machine must not leave an empty file at the path: the
  // bytes reach the disk before the name points at them.
  if (!s->direct && ::fsync(s->fd) != 0) {
    sink_abort(s);
    set_error("close error on %s", to.path);
    return -1;
  }
  if (s->unnamed) {
    // Linked in under a temporary name first: a name that exists cannot be
    // linked over, only renamed over.
    char proc[64];
    fmt_snprintf(proc, sizeof proc, "/proc/self/fd/%d", s->fd);
    for (int attempt = 0; attempt < 100 && s->tmp_path.empty(); attempt++) {
      std::string candidate;
      int probe = create_named_temp(s->target, &candidate);
      if (probe < 0) break;
      ::close(probe);
      ::unlink(candidate.c_str());
      if (::linkat(AT_FDCWD, proc, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
        s->tmp_path = candidate;
      else if (errno != EEXIST)
        break;
    }
    if (s->tmp_path.empty()) {
      sink_abort(s);
      set_error("cannot write %s", to.path);
      return -1;
    }
  }
  int fd = s->fd;
  s->fd = -1;
  if (::close(fd) != 0) {
    sink_abort(s);
    set_error("close error on %s", to.path);
    return -1;
  }
  if (s->direct) return 0;
  if (::rename(s->tmp_path.c_str(), s->target.c_str()) != 0) {
    sink_abort(s);
    set_error("cannot write %s", to.path);
    return -1;
  }
  s->tmp_path.clear();
  return 0;
}

output_sink::~output_sink() { sink_abort(this); }

void sink_abort(output_sink* s) {
  std::free(s->memory);
  s->memory = nullptr;
  if (s->fd >= 0) ::close(s->fd);
  s->fd = -1;
  if (!s->tmp_path.empty()) ::unlink(s->tmp_path.c_str());
  s->tmp_path.clear();
}

}  // namespace quorvel
