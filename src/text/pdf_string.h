// The bytes a PDF string stands for, from the text between its delimiters.
//
// Both decoders write bytes into a caller's array in the manner of snprintf:
// they return the length of the whole content and store its first
// min(that, cap) bytes, so cap 0 (out may then be null) measures. The
// content is never longer than the body, so n bytes of room always suffice.
// Any bytes are accepted: damaged input gives some content, in linear time,
// and nothing is read outside the n bytes.
#pragma once

#include <cstddef>

namespace quorvel {

// The content of a literal string from its body, the n bytes between the
// outer parentheses (balanced inner parentheses belong to the body):
// - \n \r \t \b \f \( \) \\ are their characters;
// - \ddd with one to three octal digits is that byte (a value above 255
//   loses its high bits);
// - a backslash before an end of line (CR, LF or CR LF) gives nothing, so
//   the string continues on the next line;
// - a backslash before any other byte is dropped and the byte kept, and a
//   backslash that ends the body is dropped;
// - an unescaped CR LF or CR is one LF.
size_t txt_literal_body(const char* s, size_t n, char* out, size_t cap);

// The content of a hexadecimal string from its body, the n bytes between
// "<" and ">": each two hexadecimal digits (either case) are one byte,
// whitespace and any other non-digit byte are passed over, and an odd final
// digit is read as if followed by 0.
size_t txt_hex_body(const char* s, size_t n, char* out, size_t cap);

}  // namespace quorvel
