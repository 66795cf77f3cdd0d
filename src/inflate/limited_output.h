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
class limited_output {
 public:
  limited_output(std::string* out, uint64_t limit) : out_(out), room_(limit) {}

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
    if (room_ == 0) return false;
    out_->push_back(static_cast<char>(c));
    room_--;
    return true;
  }

  // Appends n bytes, or as many as the limit allows; false when that was
  // fewer than n.
  bool put(const unsigned char* p, size_t n) {
    const size_t take = n <= room_ ? n : static_cast<size_t>(room_);
    out_->append(reinterpret_cast<const char*>(p), take);
    room_ -= take;
    return take == n;
  }

  // Appends n copies of c, or as many as the limit allows; false when that
  // was fewer than n.
  bool fill(size_t n, unsigned char c) {
    const size_t take = n <= room_ ? n : static_cast<size_t>(room_);
    out_->append(take, static_cast<char>(c));
    room_ -= take;
    return take == n;
  }

  // Makes n more bytes at the end of the string and returns them to be
  // written, or null (nothing changed) when they would pass the limit.
  unsigned char* extend(size_t n) {
    if (n > room_) return nullptr;
    const size_t at = out_->size();
    out_->resize(at + n);
    room_ -= n;
    return reinterpret_cast<unsigned char*>(&(*out_)[at]);
  }

 private:
  std::string* out_;
  uint64_t room_;
};

}  // namespace quorvel
