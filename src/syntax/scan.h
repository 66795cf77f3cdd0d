// Lexical scanning of PDF text held in memory.
//
// A scanned text is a byte pointer with a length; positions are signed 64-bit
// indexes from the start of that pointer (never from a search start), and -1
// means "none". No function reads a byte at or past the given length, none
// allocates, and none writes into the text.
//
// Comments are recognised nowhere: searches find matches inside comments,
// strings and streams like anywhere else, as callers expect.
#pragma once

#include <cstdint>

namespace quorvel {

// Character classes. Bytes 0x80 and above belong to no letter/digit class.
inline bool is_pdf_ws(unsigned char c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_alnum(unsigned char c) { return is_digit(c) || is_letter(c); }
// The bytes that continue a name: letters, digits, '+', '-', '_'. A name
// therefore ends at '#', '.', '/', whitespace and the delimiters.
inline bool is_name_char(unsigned char c) {
  return is_alnum(c) || c == '+' || c == '-' || c == '_';
}

// The byte at position i as an unsigned value, for the classes above.
inline unsigned char at(const char* t, int64_t i) { return static_cast<unsigned char>(t[i]); }

// First position at or after pos whose byte is not whitespace; len if none;
// pos itself when pos >= len. (Note: position before length.)
int64_t skip_ws(const char* t, int64_t pos, int64_t len);

// Position just past the one value that starts exactly at pos (dictionary,
// hexadecimal or literal string, array, name, number or indirect reference
// «N G R», keyword); -1 when no value starts there.
int64_t skip_pdf_value(const char* t, int64_t len, int64_t pos);

// Position of the first whole-word occurrence of kw at or after max(start, 0):
// neither the byte before it (at absolute position p - 1) nor the byte after
// it is a letter or digit. -1 when none.
int64_t find_kw(const char* t, int64_t len, int64_t start, const char* kw);

// 1 when kw occurs at pos as a whole word, else 0. (Position before length.)
int kw_at(const char* t, int64_t pos, int64_t len, const char* kw);

// Reads an optionally negative decimal integer at *pos, whitespace first
// skipped; on success stores the position after the last digit. Returns -1
// (position unchanged) when there is none; callers treat every negative
// result as "no number". '+' is not accepted. A number beyond the range of
// int64_t reads as INT64_MAX (INT64_MIN when negative), never wrapped round.
int64_t parse_int_at(const char* t, int64_t len, int64_t* pos);

// Like parse_int_at, but accepts '+' and always moves *pos forward on failure
// (past one stray byte, except an 'R', where it stays), so that a caller that
// reads a sequence of integers makes progress over junk.
int64_t read_int_adv(const char* t, int64_t end, int64_t* pos);

}  // namespace quorvel
