// aes: the AES block cipher (FIPS 197) with 128-, 192- and 256-bit keys, and
// the CBC mode around it.
//
// PDF files use AES-128 and AES-256 in CBC mode to encrypt strings and
// streams (the "AESV2" and "AESV3" crypt methods, the IV stored in front of
// the data, PKCS#5 padding at its end); the revision 5 and 6 security
// handlers decrypt their file key with AES-256 and a zero IV, and the
// revision 6 hash encrypts with AES-128 in CBC mode, so both directions are
// here. The cipher is table based (one 32-bit lookup per byte and round),
// which makes decrypting a large stream cheap without any processor
// extension.
//
// A key is expanded once into a schedule and then used for any number of
// blocks. Encryption and decryption schedules are distinct types, so one
// cannot be handed to the other direction. Nothing here allocates; every
// function is safe on any length of data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

constexpr size_t kAesBlock = 16;  // block and IV bytes

// Expanded key schedules: the round keys, as 4*(rounds+1) big-endian words.
struct aes_enc_key {
  uint32_t rk[60];
  int rounds;  // 10, 12 or 14
};
struct aes_dec_key {
  uint32_t rk[60];  // in decryption order, for the equivalent inverse cipher
  int rounds;
};

// Expands a 16-, 24- or 32-byte key. Returns false, leaving *k as it was,
// for any other length.
bool aes_enc_init(aes_enc_key* k, const unsigned char* key, size_t key_len);
bool aes_dec_init(aes_dec_key* k, const unsigned char* key, size_t key_len);

// Encrypts or decrypts one 16-byte block. out may be in.
void aes_encrypt_block(const aes_enc_key* k, const unsigned char in[kAesBlock],
                       unsigned char out[kAesBlock]);
void aes_decrypt_block(const aes_dec_key* k, const unsigned char in[kAesBlock],
                       unsigned char out[kAesBlock]);

// CBC encryption of the whole blocks of n bytes at in, chained from iv, to
// out, without padding. Returns the bytes written: n rounded down to a
// multiple of 16 (a trailing partial block is neither read nor written).
// out may be in but must not otherwise overlap it.
size_t aes_cbc_encrypt(const aes_enc_key* k, const unsigned char iv[kAesBlock],
                       const unsigned char* in, unsigned char* out, size_t n);

// CBC decryption of the whole blocks of n bytes at in, chained from iv, to
// out; no padding is removed. Returns the bytes written: n rounded down to a
// multiple of 16 (a trailing partial block is neither read nor written).
// out may be in, or start before it: each ciphertext block is read before
// the plaintext block that could overwrite it is written.
size_t aes_cbc_decrypt(const aes_dec_key* k, const unsigned char iv[kAesBlock],
                       const unsigned char* in, unsigned char* out, size_t n);

// Decrypts data in the form PDF stores it: the first 16 bytes are the IV,
// the rest CBC ciphertext whose plaintext ends in PKCS#5 padding. Writes the
// plaintext to out, which needs room for n - 16 bytes (for n >= 16) and may
// be in (the plaintext then starts where the IV was). Returns its length:
// - n < 16: 0, nothing written (there is not even an IV);
// - otherwise the whole blocks after the IV are decrypted and a trailing
//   partial block (damaged data) is dropped;
// - if the last decrypted block ends in valid padding (a last byte p of 1 to
//   16 and the final p bytes all equal to p) those p bytes are removed;
//   otherwise every decrypted byte is kept, since a damaged end is more
//   useful to the reader than nothing.
size_t aes_cbc_decrypt_pdf(const aes_dec_key* k, const unsigned char* in, size_t n,
                           unsigned char* out);

}  // namespace quorvel
