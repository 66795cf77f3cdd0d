#include "emit/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "syntax/error.h"
#include "syntax/fmt.h"
#include "syntax/vec.h"

namespace quorvel {

namespace {

// Writes all bytes, retrying partial writes and interruptions; false with
// errno set when they cannot all be written.
bool write_all(int fd, const char* data, uint64_t len) {
  while (len > 0) {
    size_t chunk = len > (1u << 30) ? (1u << 30) : static_cast<size_t>(len);
    ssize_t n = ::write(fd, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // nothing taken and no reason given
      errno = EIO;
      return false;
    }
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
    // Open for reading too: the finished output is read back before it is
    // published.
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
  return ::open(dir_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
  (void)target;
  return -1;
#endif
}

// Pieces waiting for the background writer besides the one it is writing:
// none, so that the output held in memory is two pieces, the one being
// written and the one being filled. Writing a piece takes less time than
// filling one, so the filler rarely waits.
constexpr size_t kPiecesWaiting = 0;

}  // namespace

// The thread that writes a file's pieces in the order they were handed on.
// A piece's storage stays in the queue until it is written, then waits in
// `spare` for the filler to take it back.
struct background_writer {
  struct piece {
    char* data;
    uint64_t len;
    uint64_t cap;
  };
  int fd = -1;
  bool start_sync = false;  // a file synced at the end: written back piece by piece
  uint64_t offset = 0;      // where the next piece goes (start_sync)
  std::mutex m;
  std::condition_variable work_cv, space_cv;
  std::deque<piece> queue;  // front: being written
  std::vector<piece> spare;
  bool stop = false;     // no more pieces come: end once the queue is written
  bool abandon = false;  // the output is dropped: write nothing more
  bool failed = false;   // a write failed; later pieces are not written
  int err = 0;           // the system's reason for the failure
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      work_cv.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;
      piece p = queue.front();
      const bool write = !failed && !abandon;
      lock.unlock();
      const bool ok = !write || write_all(fd, p.data, p.len);
      const int write_err = ok ? 0 : errno;
      if (ok && write && start_sync) {
        // The disk starts taking the piece now, so that the sync at the end
        // has little left to wait for.
        ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(p.len),
                          SYNC_FILE_RANGE_WRITE);
        offset += p.len;
      }
      lock.lock();
      if (!ok) {
        failed = true;
        err = write_err;
      }
      queue.pop_front();
      spare.push_back(p);
      space_cv.notify_all();
    }
  }

  // Ends the thread once what it holds is written (or, abandoning, at once).
  void finish(bool drop) {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
      if (drop) abandon = true;
    }
    work_cv.notify_all();
    if (thread.joinable()) thread.join();
  }

  ~background_writer() {
    finish(true);
    for (const piece& p : queue) std::free(p.data);
    for (const piece& p : spare) std::free(p.data);
  }
};

namespace {

// Starts the background writer of s; false when no thread can be had (the
// pieces are then written on the caller's thread).
bool start_background(output_sink* s) {
  std::unique_ptr<background_writer> w(new (std::nothrow) background_writer);
  if (!w) return false;
  w->fd = s->fd;
  w->start_sync = !s->direct;
  try {
    w->thread = std::thread([p = w.get()] { p->run(); });
  } catch (const std::system_error&) {
    return false;
  }
  s->bg = std::move(w);
  return true;
}

// Empties b after its content was handed on (or dropped).
void buf_handed(buf* b) {
  b->handed += b->len;
  b->len = 0;
  if (b->data) b->data[0] = '\0';
}

// Marks a background piece's failure (errno value err), on the caller's
// thread.
int short_write(output_sink* s, int err) {
  s->write_failed = true;
  set_system_error(err, "short write to %s", s->to->path);
  return -1;
}

// Whether the sink holds its bytes in memory: a memory target, or a path
// written directly whose output must pass a check first.
bool held(const output_sink* s) { return !s->to->path || (s->direct && s->check); }

// The tests' tamper hook (set_output_tamper()).
thread_local std::function<void(std::string*)> t_tamper;

// Hands the finished output to the tamper hook and puts back what it
// returns. False when the bytes cannot be read or written back.
bool apply_tamper(output_sink* s) {
  std::string bytes;
  if (held(s)) {
    bytes.assign(s->memory ? s->memory : "", static_cast<size_t>(s->written));
  } else {
    bytes.resize(static_cast<size_t>(s->written));
    if (!bytes.empty() &&
        ::pread(s->fd, &bytes[0], bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      return false;
  }
  t_tamper(&bytes);
  if (held(s)) {
    if (!vec_reserve(&s->memory, &s->memory_cap, bytes.size() + 1, uint64_t{1} << 16)) return false;
    std::memcpy(s->memory, bytes.data(), bytes.size());
  } else if (::ftruncate(s->fd, 0) != 0 ||
             (!bytes.empty() && ::pwrite(s->fd, bytes.data(), bytes.size(), 0) !=
                                    static_cast<ssize_t>(bytes.size()))) {
    return false;
  }
  s->written = bytes.size();
  return true;
}

int open_direct(output_sink* s, const char* path) {
  s->fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (s->fd < 0) {
    set_system_error(errno, "cannot write %s", s->to->path);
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
      set_system_error(err, "cannot write %s", to.path);  // nothing there to keep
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
  if (held(s)) {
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
    set_system_error(errno, "short write to %s", s->to->path);
    return -1;
  }
  s->written += n;
  return 0;
}

int sink_hand(output_sink* s, buf* b, bool last) {
  // After a failure the rest of the output only goes: the message of the
  // first failure stands.
  if (s->write_failed) {
    buf_handed(b);
    return -1;
  }
  if (!b->data || b->len == 0) return 0;
  if (!s->bg && (last || !s->background || held(s) || !start_background(s))) {
    int r = sink_write(s, b->data, b->len);
    if (r != 0) s->write_failed = true;
    buf_handed(b);
    return r;
  }
  background_writer& w = *s->bg;
  background_writer::piece next{nullptr, 0, 0};
  {
    std::unique_lock<std::mutex> lock(w.m);
    w.space_cv.wait(lock, [&] { return w.failed || w.queue.size() <= kPiecesWaiting; });
    if (w.failed) {
      const int err = w.err;
      lock.unlock();
      buf_handed(b);
      return short_write(s, err);
    }
    w.queue.push_back({b->data, b->len, b->cap});
    if (!w.spare.empty()) {
      next = w.spare.back();
      w.spare.pop_back();
    }
  }
  w.work_cv.notify_one();
  s->written += b->len;
  b->handed += b->len;
  b->len = 0;
  if (!next.data) {
    // A block like the one handed on; should none be had, the buffer takes
    // storage again when next appended to.
    next.data = static_cast<char*>(std::malloc(static_cast<size_t>(b->cap)));
    next.cap = next.data ? b->cap : 0;
  }
  b->data = next.data;
  b->cap = next.cap;
  if (b->data) b->data[0] = '\0';
  return 0;
}

int sink_commit(output_sink* s) {
  const output_target& to = *s->to;
  if (s->bg) {
    s->bg->finish(false);
    const bool failed = s->bg->failed;
    const int err = s->bg->err;
    s->bg.reset();
    if (failed) {
      short_write(s, err);
      sink_abort(s);
      return -1;
    }
  }
  if (t_tamper && !apply_tamper(s)) {
    sink_abort(s);
    set_error("short write to %s", to.path ? to.path : "memory");
    return -1;
  }
  if (s->check) {
    output_bytes b;
    b.len = s->written;
    if (held(s))
      b.mem = s->memory ? s->memory : "";
    else
      b.fd = s->fd;
    if (s->check(b) != 0) {
      sink_abort(s);
      return -1;
    }
  }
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
    const int err = errno;
    sink_abort(s);
    set_system_error(err, "close error on %s", to.path);
    return -1;
  }
  if (s->unnamed) {
    // Linked in under a temporary name first: a name that exists cannot be
    // linked over, only renamed over.
    char proc[64];
    fmt_snprintf(proc, sizeof proc, "/proc/self/fd/%d", s->fd);
    int err = EEXIST;  // every name tried was taken
    for (int attempt = 0; attempt < 100 && s->tmp_path.empty(); attempt++) {
      std::string candidate;
      int probe = create_named_temp(s->target, &candidate);
      if (probe < 0) {
        err = errno;
        break;
      }
      ::close(probe);
      ::unlink(candidate.c_str());
      if (::linkat(AT_FDCWD, proc, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        s->tmp_path = candidate;
      } else if (errno != EEXIST) {
        err = errno;
        break;
      }
    }
    if (s->tmp_path.empty()) {
      sink_abort(s);
      set_system_error(err, "cannot write %s", to.path);
      return -1;
    }
  }
  if (held(s)) {
    // A direct path whose output was held for the check gets it now.
    const bool ok = write_all(s->fd, s->memory, s->written);
    const int err = errno;
    if (s->budget) budget_give(s->budget, s->written);
    std::free(s->memory);
    s->memory = nullptr;
    s->memory_cap = 0;
    if (!ok) {
      sink_abort(s);
      set_system_error(err, "short write to %s", to.path);
      return -1;
    }
  }
  int fd = s->fd;
  s->fd = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    sink_abort(s);
    set_system_error(err, "close error on %s", to.path);
    return -1;
  }
  if (s->direct) return 0;
  if (::rename(s->tmp_path.c_str(), s->target.c_str()) != 0) {
    const int err = errno;
    sink_abort(s);
    set_system_error(err, "cannot write %s", to.path);
    return -1;
  }
  s->tmp_path.clear();
  return 0;
}

void set_output_tamper(std::function<void(std::string* bytes)> tamper) {
  t_tamper = std::move(tamper);
}

output_sink::output_sink() = default;
output_sink::~output_sink() { sink_abort(this); }

void sink_abort(output_sink* s) {
  s->bg.reset();  // before the descriptor it writes to goes
  std::free(s->memory);
  s->memory = nullptr;
  if (s->fd >= 0) ::close(s->fd);
  s->fd = -1;
  if (!s->tmp_path.empty()) ::unlink(s->tmp_path.c_str());
  s->tmp_path.clear();
}

}  // namespace quorvel
