// sec_object: decrypting the strings and streams of one object with the
// file key that sec_authenticate returned.
//
// Revisions 2 to 4 (and the RC4 and AES-128 methods in general) encrypt each
// object under a key of its own: the MD5 digest of the file key, the low
// three bytes of the object number and the low two of the generation (both
// little-endian) and, for AES, the bytes "sAlT", cut to min(file key + 5, 16)
// bytes. The AES-256 method uses the file key itself for every object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/sec_handler.h"

namespace quorvel {

// Writes the key of object (num, gen) for method m to out and returns its
// length: min(key.len + 5, 16) for rc4 and aes128, 32 for aes256. Returns 0
// (nothing written) when m is none, or when the file key cannot serve m: a
// length outside 1..32 for rc4/aes128, an aes128 object key under 16 bytes
// (a file key under 11 bytes), an aes256 file key that is not 32 bytes, or
// an unknown method. Only the low 24 bits of num and 16 of gen count.
size_t sec_object_key(const sec_file_key& key, sec_method m, int64_t num, int64_t gen,
                      unsigned char out[32]);

// Decrypts the n bytes at in, a string or the raw data of a stream of object
// (num, gen) encrypted with method m, into out, and returns the length of
// the plaintext, which is never more than n:
// - none: the bytes as they are (n);
// - rc4: n bytes;
// - aes128, aes256: the first 16 bytes are the IV; see aes_cbc_decrypt_pdf
//   for data under 16 bytes, a trailing partial block and the padding.
// Returns -1, writing nothing, when the key cannot serve the method (as for
// sec_object_key). out needs room for n bytes and may be in, but must not
// otherwise overlap it. The work is linear in n.
int64_t sec_decrypt(const sec_file_key& key, sec_method m, int64_t num, int64_t gen,
                    const unsigned char* in, size_t n, unsigned char* out);

}  // namespace quorvel
