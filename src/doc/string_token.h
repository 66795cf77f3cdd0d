// String tokens of PDF text: the bytes a literal «(...)» or hexadecimal
// «<...>» string stands for, and bytes written back as a string token.
//
// Decryption needs both directions: the values of the encryption dictionary
// and every encrypted string are read as bytes, and the decrypted bytes are
// written into the plain copy of the file as a token again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

// The end (one past the closing delimiter) of the string token at pos in
// t[0, len): a literal string (balanced parentheses, backslash escapes) or
// a hexadecimal string that is not a dictionary's "<<". -1 when no string
// starts at pos or it does not close before len.
int64_t string_token_end(const char* t, int64_t len, int64_t pos);

// Replaces *out by the bytes of the string token at pos and returns its
// end, or returns -1 (out cleared) like string_token_end(). Literal
// strings: \n \r \t \b \f \( \) \\ and \ddd (one to three octal digits) are
// their bytes, a backslash before an end of line continues the line, a
// backslash before any other byte is dropped, an unescaped CR or CR LF is
// one LF. Hexadecimal strings: each two hexadecimal digits are one byte,
// other bytes are passed over, an odd last digit is followed by 0.
int64_t read_string_token(const char* t, int64_t len, int64_t pos, std::string* out);

// The most bytes write_string_token() writes for n bytes.
inline size_t string_token_room(size_t n) { return 2 * n + 2; }

// Writes the n bytes at s as one string token to out (string_token_room(n)
// bytes of room) and returns its length. The token is a literal string,
// with (, ) and \ escaped and CR written as \r so that it reads back
// unchanged, unless the bytes hold "obj": the file scanner looks for that
// keyword everywhere, strings included, so such bytes are written as a
// hexadecimal string.
size_t write_string_token(const unsigned char* s, size_t n, char* out);

}  // namespace quorvel
