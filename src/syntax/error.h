// The last-error text: the message of the calling thread's last failure,
// which every failing step of the library fills through set_error() and that
// callers read with quorvel_last_error(). Each thread has its own, so runs
// on several threads never see each other's messages.
#pragma once

namespace quorvel {

constexpr int kErrSize = 1024;

// Zero-initialised for every thread, so it starts as "". Always
// NUL-terminated, at most kErrSize - 1 characters.
extern thread_local char g_err[kErrSize];

// Replaces the last-error text with the printf-style formatted message, cut
// at 1023 characters. The arguments may point into g_err itself (the wrapping
// steps format "input: %s" from the previous text).
void set_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// As set_error(), for a failure the system reported with errno value err:
// the message is followed by ": " and the system's words for err
// ("cannot write out.pdf: No space left on device"). An err of 0 adds
// nothing.
void set_system_error(int err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Empties the last-error text.
void clear_error();

}  // namespace quorvel
