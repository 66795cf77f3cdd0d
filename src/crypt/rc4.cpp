// RC4: the key-scheduling algorithm, then the pseudo-random generation
// algorithm one byte at a time. The indexes live in locals during a call so
// that the compiler keeps them in registers.
#include "crypt/rc4.h"

namespace quorvel {

bool rc4_init(rc4_state* st, const unsigned char* key, size_t key_len) {
  if (key_len == 0 || key_len > kRc4MaxKey) return false;
  for (int k = 0; k < 256; ++k) st->s[k] = static_cast<unsigned char>(k);
  unsigned j = 0;
  size_t at = 0;
  for (int k = 0; k < 256; ++k) {
    j = (j + st->s[k] + key[at]) & 0xff;
    const unsigned char t = st->s[k];
    st->s[k] = st->s[j];
    st->s[j] = t;
    if (++at == key_len) at = 0;
  }
  st->i = 0;
  st->j = 0;
  return true;
}

void rc4_apply(rc4_state* st, const unsigned char* in, unsigned char* out, size_t n) {
  unsigned char* s = st->s;
  unsigned i = st->i, j = st->j;
  for (size_t k = 0; k < n; ++k) {
    i = (i + 1) & 0xff;
    const unsigned char si = s[i];
    j = (j + si) & 0xff;
    const unsigned char sj = s[j];
    s[i] = sj;
    s[j] = si;
    out[k] = in[k] ^ s[(si + sj) & 0xff];
  }
  st->i = static_cast<unsigned char>(i);
  st->j = static_cast<unsigned char>(j);
}

bool rc4(const unsigned char* key, size_t key_len, const unsigned char* in, unsigned char* out,
         size_t n) {
  rc4_state st;
  if (!rc4_init(&st, key, key_len)) return false;
  rc4_apply(&st, in, out, n);
  return true;
}

}  // namespace quorvel
