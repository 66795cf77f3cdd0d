// buf: the growable, always NUL-terminated byte buffer that holds every text
// the library produces (the output file, page contents, inflated streams).
//
// A zero-initialised buf is a valid empty buffer without storage. Storage is
// taken lazily by the first reservation (1 MiB, or less when a buffer
// without storage carries a smaller first capacity in `cap`: see
// buf_small()), then doubled as needed up to 1 GiB. A buffer reports trouble only through its own
// state: after a failed growth it is "failed" (no storage, len 0) and stays so, and every later
// append does nothing, so the owner finds it empty at the end instead of a
// text that silently lost its middle.
#pragma once

#include <cstdint>

namespace quorvel {

constexpr uint64_t kBufFirstCap = 1ull << 20;    // 1 MiB
constexpr uint64_t kBufMaxRequest = 1ull << 28;  // 256 MiB in one request
constexpr uint64_t kBufMaxCap = 1ull << 30;      // 1 GiB in all

struct buf {
  char* data;       // heap storage, null while empty or failed; owner frees it
  uint64_t len;     // content bytes, not counting the terminating NUL
  uint64_t cap;     // bytes allocated at data
  bool failed;      // a growth failed: the buffer stays without storage
  uint64_t handed;  // bytes handed on before the content (by a writer that drains it)
};

// Where the next byte appended lands in the whole text: the bytes handed on
// plus the content.
inline uint64_t buf_pos(const buf* b) { return b->handed + b->len; }

// Makes room for n more content bytes plus the terminating NUL. Returns
// nothing: the caller tests data afterwards and skips its write when it is
// null. A request over 256 MiB, or one that would need more than 1 GiB in
// all, is a failed growth. A request that fits the current capacity never
// moves the storage; one that needs growth moves it at most once.
void buf_reserve(buf* b, uint64_t n);

// Appends the bytes of the NUL-terminated string s (without its NUL).
void buf_str(buf* b, const char* s);

// Appends n raw bytes, which may contain NUL.
void buf_bytes(buf* b, const void* src, uint64_t n);

// Releases the storage and returns the buffer to the empty state.
void buf_free(buf* b);

// An empty buffer whose first reservation takes only `first` bytes (at
// least 1, less than 1 MiB): for the many short texts of a run (one page's
// drawings, one appearance), which would otherwise each take and give back
// a megabyte, making the allocator ask the system for memory again and
// again.
inline buf buf_small(uint64_t first) {
  buf b{};
  b.cap = first > 0 ? first : 1;
  return b;
}

// A buf released when it leaves scope: the owner of the scratch and content
// buffers that live only during one step.
struct scoped_buf {
  buf b{};
  scoped_buf() = default;
  scoped_buf(const scoped_buf&) = delete;
  scoped_buf& operator=(const scoped_buf&) = delete;
  ~scoped_buf() { buf_free(&b); }
};

}  // namespace quorvel
