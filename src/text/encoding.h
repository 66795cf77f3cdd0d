// Character encodings of PDF text: PDFDocEncoding and WinAnsiEncoding, the
// decoding of text strings (UTF-16BE, UTF-8 or PDFDocEncoding) and of UTF-8
// given by callers.
//
// Code points are uint32_t. Every decoder writes into a caller's array in
// the manner of snprintf: it returns the number of code points of the whole
// text and stores the first min(that, cap) of them, so a call with cap 0
// (out may then be null) measures. None allocates, and the work is linear in
// the input's length whatever the bytes. No decoder gives more code points
// than it reads bytes, so an array of n entries always suffices for n input
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// What a decoder gives for bytes that stand for no character.
constexpr uint32_t kTxtReplacement = 0xFFFD;

// The character of a PDFDocEncoding byte. The undefined bytes 0x7F, 0x9F
// and 0xAD give kTxtReplacement. The bytes below 0x18 are the control
// characters of the same value (the encoding defines only tab, LF and CR
// among them; the others are kept, as viewers keep them, so that a caller
// sees what the bytes were).
uint32_t txt_pdfdoc_decode(unsigned char b);

// The PDFDocEncoding byte of a character, or -1 when the encoding has none.
// The inverse of txt_pdfdoc_decode on the bytes it defines.
int txt_pdfdoc_encode(uint32_t cp);

// The WinAnsiEncoding byte that draws a character, or -1 when there is none:
// U+0020..U+007E and U+00A0..U+00FF are their own byte, the 27 characters of
// 0x80..0x9F (Euro, quotes, dashes, bullet, trademark, Scaron, OE, ...) their
// Windows-1252 byte. Control characters (U+0000..U+001F, U+007F..U+009F)
// have no glyph in the encoding and give -1.
int txt_winansi_encode(uint32_t cp);

// Decodes the bytes of a PDF text string (its escapes already resolved):
// - FE FF: UTF-16BE. A high surrogate followed by a low one is one
//   character; any other surrogate, and a final odd byte, give
//   kTxtReplacement. (FF FE, UTF-16LE, which some writers produce, is read
//   the same way.)
// - EF BB BF: UTF-8, as txt_utf8_decode.
// - otherwise: PDFDocEncoding, one character per byte.
// The byte-order mark gives no character. In the Unicode forms a language
// escape (ESC, a short tag of ASCII letters, digits or "-", ESC) gives none
// either; an ESC that starts no such sequence is kept.
size_t txt_text_decode(const char* s, size_t n, uint32_t* out, size_t cap);

// Decodes n bytes of UTF-8. A sequence that is not well-formed (a stray
// continuation byte, C0, C1, F5..FF, an overlong form, a surrogate, a value
// past U+10FFFF, a truncated sequence) gives one kTxtReplacement per maximal
// ill-formed part, as Unicode recommends, and decoding resumes at the first
// byte that does not belong to it.
size_t txt_utf8_decode(const char* s, size_t n, uint32_t* out, size_t cap);

// txt_utf8_decode of a NUL-terminated string (a password, a value a caller
// gives); a null s is the empty string.
size_t txt_utf8_decode_cstr(const char* s, uint32_t* out, size_t cap);

// Writes the UTF-8 form of a character to out (room for 4 bytes) and returns
// its length, 1..4. A surrogate or a value past U+10FFFF is written as
// U+FFFD.
size_t txt_utf8_encode(uint32_t cp, char out[4]);

}  // namespace quorvel
