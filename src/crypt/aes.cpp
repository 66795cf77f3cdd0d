// AES with 32-bit lookup tables, in the usual form: each round of
// SubBytes + ShiftRows + MixColumns is four lookups per column in tables
// that hold the S-box output already multiplied by the MixColumns
// coefficients; decryption runs the equivalent inverse cipher (FIPS 197
// section 5.3.5), whose round keys are passed through InvMixColumns at
// expansion time so that its rounds have the same shape.
//
// The tables are computed by the compiler from the field arithmetic, so
// there is neither a page of hexadecimal constants to get wrong nor a
// start-up initialisation to race on.
#include "crypt/aes.h"

#include <cstring>

namespace quorvel {
namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p ^= a;
    const bool carry = a & 0x80;
    a = static_cast<uint8_t>(a << 1);
    if (carry) a ^= 0x1b;
    b >>= 1;
  }
  return p;
}

constexpr uint8_t rotl8(uint8_t x, int s) { return static_cast<uint8_t>(x << s | x >> (8 - s)); }
constexpr uint32_t rotr32(uint32_t x, int s) { return x >> s | x << (32 - s); }
constexpr uint32_t word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}

struct tables {
  uint8_t sbox[256] = {};
  uint8_t inv_sbox[256] = {};
  uint32_t te[4][256] = {};  // te[r][x] = te[0][x] rotated right by 8r bits
  uint32_t td[4][256] = {};
};

constexpr tables make_tables() {
  tables t;
  // Powers of the generator 3 give every non-zero element; its inverse is
  // the power with the negated exponent.
  uint8_t exp[255] = {};
  uint8_t log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = gmul(x, 3);
  }
  for (int v = 0; v < 256; ++v) {
    const uint8_t inv = v ? exp[(255 - log[v]) % 255] : 0;
    const uint8_t s = static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^
                                           rotl8(inv, 4) ^ 0x63);
    t.sbox[v] = s;
    t.inv_sbox[s] = static_cast<uint8_t>(v);
  }
  for (int v = 0; v < 256; ++v) {
    const uint8_t s = t.sbox[v];
    const uint8_t i = t.inv_sbox[v];
    const uint32_t e = word(gmul(s, 2), s, s, gmul(s, 3));
    const uint32_t d = word(gmul(i, 14), gmul(i, 9), gmul(i, 13), gmul(i, 11));
    for (int r = 0; r < 4; ++r) {
      t.te[r][v] = r ? rotr32(e, 8 * r) : e;
      t.td[r][v] = r ? rotr32(d, 8 * r) : d;
    }
  }
  return t;
}

constexpr tables kT = make_tables();

inline uint32_t load_be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void store_be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline uint8_t b0(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
inline uint8_t b1(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
inline uint8_t b2(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t b3(uint32_t w) { return static_cast<uint8_t>(w); }

inline uint32_t sub_word(uint32_t w) {
  return word(kT.sbox[b0(w)], kT.sbox[b1(w)], kT.sbox[b2(w)], kT.sbox[b3(w)]);
}

// FIPS 197 section 5.2. Returns the number of rounds, 0 for a bad length.
int expand(uint32_t rk[60], const unsigned char* key, size_t key_len) {
  if (key_len != 16 && key_len != 24 && key_len != 32) return 0;
  const int nk = static_cast<int>(key_len / 4);
  const int rounds = nk + 6;
  const int words = 4 * (rounds + 1);
  for (int i = 0; i < nk; ++i) rk[i] = load_be32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    uint32_t t = rk[i - 1];
    if (i % nk == 0) {
      t = sub_word(rotr32(t, 24)) ^ uint32_t(rcon) << 24;
      rcon = gmul(rcon, 2);
    } else if (nk > 6 && i % nk == 4) {
      t = sub_word(t);
    }
    rk[i] = rk[i - nk] ^ t;
  }
  return rounds;
}

// One column of a full round: byte j of the column comes from word j of the
// arguments (see full_col for which words those are).
inline uint32_t round_col(const uint32_t (&t)[4][256], uint32_t a, uint32_t b, uint32_t c,
                          uint32_t d) {
  return t[0][b0(a)] ^ t[1][b1(b)] ^ t[2][b2(c)] ^ t[3][b3(d)];
}

// One column of the last round, which has no MixColumns: S-box bytes only.
inline uint32_t last_col(const uint8_t (&box)[256], uint32_t a, uint32_t b, uint32_t c,
                         uint32_t d) {
  return word(box[b0(a)], box[b1(b)], box[b2(c)], box[b3(d)]);
}

// Column c of a round takes byte j from column c + j * Step: Step 1 is
// ShiftRows (encryption), Step 3, that is c - j, its inverse. The indexes
// are constants, so the state stays in registers.
template <int Step, int C>
inline uint32_t full_col(const uint32_t (&t)[4][256], const uint32_t x[4]) {
  return round_col(t, x[C], x[(C + Step) & 3], x[(C + 2 * Step) & 3], x[(C + 3 * Step) & 3]);
}
template <int Step, int C>
inline uint32_t final_col(const uint8_t (&box)[256], const uint32_t x[4]) {
  return last_col(box, x[C], x[(C + Step) & 3], x[(C + 2 * Step) & 3], x[(C + 3 * Step) & 3]);
}

// The rounds of either direction over the state s.
template <int Step>
void run_rounds(const uint32_t (&t)[4][256], const uint8_t (&box)[256], const uint32_t* rk,
                int rounds, uint32_t s[4]) {
  uint32_t x[4] = {s[0] ^ rk[0], s[1] ^ rk[1], s[2] ^ rk[2], s[3] ^ rk[3]};
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    const uint32_t y0 = full_col<Step, 0>(t, x) ^ rk[0];
    const uint32_t y1 = full_col<Step, 1>(t, x) ^ rk[1];
    const uint32_t y2 = full_col<Step, 2>(t, x) ^ rk[2];
    const uint32_t y3 = full_col<Step, 3>(t, x) ^ rk[3];
    x[0] = y0;
    x[1] = y1;
    x[2] = y2;
    x[3] = y3;
  }
  rk += 4;
  s[0] = final_col<Step, 0>(box, x) ^ rk[0];
  s[1] = final_col<Step, 1>(box, x) ^ rk[1];
  s[2] = final_col<Step, 2>(box, x) ^ rk[2];
  s[3] = final_col<Step, 3>(box, x) ^ rk[3];
}

void encrypt_words(const aes_enc_key* k, uint32_t s[4]) {
  run_rounds<1>(kT.te, kT.sbox, k->rk, k->rounds, s);
}

void decrypt_words(const aes_dec_key* k, uint32_t s[4]) {
  run_rounds<3>(kT.td, kT.inv_sbox, k->rk, k->rounds, s);
}

inline void load_block(const unsigned char* p, uint32_t s[4]) {
  for (int i = 0; i < 4; ++i) s[i] = load_be32(p + 4 * i);
}
inline void store_block(unsigned char* p, const uint32_t s[4]) {
  for (int i = 0; i < 4; ++i) store_be32(p + 4 * i, s[i]);
}

}  // namespace

bool aes_enc_init(aes_enc_key* k, const unsigned char* key, size_t key_len) {
  uint32_t rk[60];
  const int rounds = expand(rk, key, key_len);
  if (!rounds) return false;
  std::memcpy(k->rk, rk, sizeof rk);
  k->rounds = rounds;
  return true;
}

bool aes_dec_init(aes_dec_key* k, const unsigned char* key, size_t key_len) {
  uint32_t rk[60];
  const int rounds = expand(rk, key, key_len);
  if (!rounds) return false;
  // The round keys in reverse order; all but the outer two go through
  // InvMixColumns (the S-box lookup cancels the inverse S-box in td).
  for (int r = 0; r <= rounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t w = rk[4 * (rounds - r) + c];
      k->rk[4 * r + c] = r == 0 || r == rounds
                             ? w
                             : round_col(kT.td, sub_word(w), sub_word(w), sub_word(w), sub_word(w));
    }
  }
  k->rounds = rounds;
  return true;
}

void aes_encrypt_block(const aes_enc_key* k, const unsigned char in[kAesBlock],
                       unsigned char out[kAesBlock]) {
  uint32_t s[4];
  load_block(in, s);
  encrypt_words(k, s);
  store_block(out, s);
}

void aes_decrypt_block(const aes_dec_key* k, const unsigned char in[kAesBlock],
                       unsigned char out[kAesBlock]) {
  uint32_t s[4];
  load_block(in, s);
  decrypt_words(k, s);
  store_block(out, s);
}

size_t aes_cbc_encrypt(const aes_enc_key* k, const unsigned char iv[kAesBlock],
                       const unsigned char* in, unsigned char* out, size_t n) {
  const size_t whole = n - n % kAesBlock;
  uint32_t chain[4];
  load_block(iv, chain);
  for (size_t at = 0; at < whole; at += kAesBlock) {
    uint32_t s[4];
    load_block(in + at, s);
    for (int i = 0; i < 4; ++i) chain[i] ^= s[i];
    encrypt_words(k, chain);
    store_block(out + at, chain);
  }
  return whole;
}

size_t aes_cbc_decrypt(const aes_dec_key* k, const unsigned char iv[kAesBlock],
                       const unsigned char* in, unsigned char* out, size_t n) {
  const size_t whole = n - n % kAesBlock;
  uint32_t prev[4];
  load_block(iv, prev);
  for (size_t at = 0; at < whole; at += kAesBlock) {
    uint32_t c[4], s[4];
    load_block(in + at, c);  // read before out + at may overwrite it
    std::memcpy(s, c, sizeof s);
    decrypt_words(k, s);
    for (int i = 0; i < 4; ++i) {
      s[i] ^= prev[i];
      prev[i] = c[i];
    }
    store_block(out + at, s);
  }
  return whole;
}

size_t aes_cbc_decrypt_pdf(const aes_dec_key* k, const unsigned char* in, size_t n,
                           unsigned char* out) {
  if (n < kAesBlock) return 0;
  unsigned char iv[kAesBlock];
  std::memcpy(iv, in, kAesBlock);  // out may be in: keep the IV apart
  size_t len = aes_cbc_decrypt(k, iv, in + kAesBlock, out, n - kAesBlock);
  if (len == 0) return 0;
  const unsigned pad = out[len - 1];
  if (pad == 0 || pad > kAesBlock) return len;
  for (size_t i = len - pad; i < len; ++i)
    if (out[i] != pad) return len;
  return len - pad;
}

}  // namespace quorvel
