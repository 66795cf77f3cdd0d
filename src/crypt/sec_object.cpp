// Per-object keys and the decryption of one string or stream.
#include "crypt/sec_object.h"

#include <cstring>

#include "crypt/aes.h"
#include "crypt/md5.h"
#include "crypt/rc4.h"

namespace quorvel {

size_t sec_object_key(const sec_file_key& key, sec_method m, int64_t num, int64_t gen,
                      unsigned char out[32]) {
  if (m == sec_method::aes256) {
    if (key.len != 32) return 0;
    std::memcpy(out, key.bytes, 32);
    return 32;
  }
  // The none method and values outside the enum leave here, so the code below has only rc4 and
  // aes128 to tell apart.
  if (m != sec_method::rc4 && m != sec_method::aes128) return 0;
  if (key.len == 0 || key.len > sizeof key.bytes) return 0;
  // A 5-byte file key gives a 10-byte object key; from 11 bytes on, the whole 16-byte digest is
  // used.
  const size_t len = key.len + 5 < kMd5Size ? key.len + 5 : kMd5Size;
  if (m == sec_method::aes128 && len < kAesBlock) return 0;
  // Going through unsigned makes the shifts below well defined for negative numbers too; object
  // 0x012345 enters the hash as 45 23 01.
  const uint64_t n = static_cast<uint64_t>(num);
  const uint64_t g = static_cast<uint64_t>(gen);
  const unsigned char tail[9] = {static_cast<unsigned char>(n),
                                 static_cast<unsigned char>(n >> 8),
                                 static_cast<unsigned char>(n >> 16),
                                 static_cast<unsigned char>(g),
                                 static_cast<unsigned char>(g >> 8),
                                 's',
                                 'A',
                                 'l',
                                 'T'};
  md5_ctx c;
  md5_init(&c);
  md5_update(&c, key.bytes, key.len);
  // For rc4 the count of 5 stops before the four salt letters.
  md5_update(&c, tail, m == sec_method::aes128 ? 9 : 5);
  unsigned char digest[kMd5Size];
  md5_final(&c, digest);
  std::memcpy(out, digest, len);
  return len;
}

int64_t sec_decrypt(const sec_file_key& key, sec_method m, int64_t num, int64_t gen,
                    const unsigned char* in, size_t n, unsigned char* out) {
  if (m == sec_method::none) {
    if (n && out != in) std::memmove(out, in, n);
    return static_cast<int64_t>(n);
  }
  unsigned char k[32];
  const size_t k_len = sec_object_key(key, m, num, gen, k);
  // This comes before the first write to out, so a refused key leaves the caller's buffer
  // untouched, even when decrypting in place.
  if (k_len == 0) return -1;
  if (m == sec_method::rc4) {
    rc4(k, k_len, in, out, n);
    return static_cast<int64_t>(n);
  }
  aes_dec_key dk;
  // k_len can only be 16 or 32 here, since sec_object_key refuses shorter aes128 keys.
  aes_dec_init(&dk, k, k_len);
  return static_cast<int64_t>(aes_cbc_decrypt_pdf(&dk, in, n, out));
}

}  // namespace quorvel
