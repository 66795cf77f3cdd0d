// Pass-over walks shared by the scanners and the dictionary functions.
#pragma once

#include <cstdint>

namespace quorvel {

// t[pos] is '('. Position after the matching ')' (backslash escapes the next
// byte, parentheses nest); -1 when the text ends first.
int64_t skip_literal_string(const char* t, int64_t len, int64_t pos);

// t[pos], t[pos + 1] are "<<". Position after the matching ">>", counting
// "<<"/">>" pairs and passing over literal strings; -1 when the text ends
// first. Each step needs one byte after the one it examines.
int64_t skip_dictionary(const char* t, int64_t len, int64_t pos);

}  // namespace quorvel
