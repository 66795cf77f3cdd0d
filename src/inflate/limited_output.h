// Helpers the byte-oriented decoders of this folder share: appending to the
// caller's string without passing the call's limit, and the whitespace set
// of PDF, which the text encodings skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

// NUL, TAB, LF, FF, CR and SPACE.
inline bool is_pdf_space(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The most a decoder reserves in advance from a guess of its output size.
constexpr uint64_t kMostExpected = 64ull << 20;

// The caller's string and the bytes it may still receive in this call.
//
// The limit also holds while the string grows: a growing string copies
// itself into new storage while its old storage is still held, so once this
// call's output is large (kMostExpected and more), a growth that would hold
// more than limit bytes at once counts as reaching the limit. (Below that
// size the copy is small enough to be left out of the count.)
class limited_output {
 public:
  limited_output(std::string* out, uint64_t limit)
      : out_(out), room_(limit), limit_(limit), base_(out->size()) {}

  // Reserves for an expected size, never beyond the limit nor kMostExpected
  // (damaged data may end long before its guess): for well-formed data of
  // ordinary size the string then grows once.
  void expect(uint64_t n) {
    if (n > room_) n = room_;
    if (n > kMostExpected) n = kMostExpected;
    out_->reserve(out_->size() + static_cast<size_t>(n));
  }

  // Appends one byte; false (nothing appended) when the limit is reached.
  bool put(unsigned char c) {
    if (room_ == 0 || !growth_fits(1)) return false;
    out_->push_back(static_cast<char>(c));
    room_--;
    return true;
  }

  // Appends n bytes, or as many as the limit allows; false when that was
  // fewer than n.
  bool put(const unsigned char* p, size_t n) {
    const size_t take = n <= room_ ? n : static_cast<size_t>(room_);
    if (!growth_fits(take)) return false;
    out_->append(reinterpret_cast<const char*>(p), take);
    room_ -= take;
    return take == n;
  }

  // Appends n copies of c, or as many as the limit allows; false when that
  // was fewer than n.
  bool fill(size_t n, unsigned char c) {
    const size_t take = n <= room_ ? n : static_cast<size_t>(room_);
    if (!growth_fits(take)) return false;
    out_->append(take, static_cast<char>(c));
    room_ -= take;
    return take == n;
  }

  // Makes n more bytes at the end of the string and returns them to be
  // written, or null (nothing changed) when they would pass the limit.
  unsigned char* extend(size_t n) {
    if (n > room_ || !growth_fits(n)) return nullptr;
    const size_t at = out_->size();
    out_->resize(at + n);
    room_ -= n;
    return reinterpret_cast<unsigned char*>(&(*out_)[at]);
  }

 private:
  // Whether n more bytes can be appended with the string's old and new
  // storage held together within the limit (always, without a growth).
  bool growth_fits(size_t n) const {
    const size_t size = out_->size();
    if (n <= out_->capacity() - size) return true;
    const uint64_t mine = size - base_;
    return mine < kMostExpected || 2 * mine + n <= limit_;
  }

  std::string* out_;
  uint64_t room_;
  uint64_t limit_;
  size_t base_;
};

}  // namespace quorvel
