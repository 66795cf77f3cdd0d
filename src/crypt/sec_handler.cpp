// The standard security handler's password checks.
//
// Revisions 2 to 4: the file key is an MD5 digest of the padded password,
// /O, /P, the file identifier (and, in revision 4 without metadata
// encryption, four 0xFF bytes), rehashed 50 times from revision 3 on. The
// user password is right when RC4 under that key turns the padding string
// (revision 2), or the MD5 of padding and identifier put through 20 RC4
// passes with the key XORed with the pass number (revisions 3 and 4), into
// /U. The owner password gives, by the same digests, the RC4 key under which
// /O holds the padded user password, which is then checked as above.
//
// Revisions 5 and 6: /U and /O hold a 32-byte hash, an 8-byte validation
// salt and an 8-byte key salt. The password is right when its hash with the
// validation salt (and, for the owner, /U) equals the first 32 bytes; its
// hash with the key salt is then the AES-256 key that decrypts /UE or /OE
// (CBC, zero IV, no padding) into the file key.
#include "crypt/sec_handler.h"

#include <cstring>

#include "crypt/aes.h"
#include "crypt/md5.h"
#include "crypt/rc4.h"
#include "crypt/sec_hash.h"
#include "crypt/sec_password.h"

namespace quorvel {
namespace {

constexpr unsigned char kPadding[kSecPaddedPassword] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

constexpr size_t kHashLen = 32;  // the hash part of /U and /O, revisions 5 and 6
constexpr size_t kWrappedKey = 32;

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

bool method_known(sec_method m) {
  return m == sec_method::none || m == sec_method::rc4 || m == sec_method::aes128 ||
         m == sec_method::aes256;
}

// The file key length of revisions 3 and 4 in bytes, or 0 when /Length
// gives none.
size_t key_bytes_r34(int64_t length) {
  if (length >= 5 && length <= 16) return static_cast<size_t>(length);
  if (length < 40 || length > 128 || length % 8) return 0;
  return static_cast<size_t>(length / 8);
}

// The checks that do not involve the password: the failure, or wrong_password
// as "nothing against the parameters" with the file key length in *key_len.
sec_status check_params(const sec_params& p, size_t* key_len) {
  if (p.r < 2 || p.r > 6) return sec_status::bad_revision;
  if (p.v != 1 && p.v != 2 && p.v != 4 && p.v != 5) return sec_status::bad_version;
  if (!method_known(p.stm) || !method_known(p.str)) return sec_status::bad_method;
  const bool aes128 = p.stm == sec_method::aes128 || p.str == sec_method::aes128;
  const bool aes256 = p.stm == sec_method::aes256 || p.str == sec_method::aes256;
  if (p.r <= 4) {
    if (aes256) return sec_status::bad_method;
    *key_len = p.r == 2 ? 5 : key_bytes_r34(p.length);
    if (*key_len == 0 || (aes128 && *key_len < 11)) return sec_status::bad_key_length;
    if (p.o.size() < kSecPaddedPassword) return sec_status::bad_o;
    if (p.u.size() < (p.r == 2 ? kSecPaddedPassword : 16)) return sec_status::bad_u;
    return sec_status::wrong_password;
  }
  *key_len = 32;
  if (p.o.size() < kSecUserData) return sec_status::bad_o;
  if (p.u.size() < kSecUserData) return sec_status::bad_u;
  if (p.oe.size() < kWrappedKey) return sec_status::bad_oe;
  if (p.ue.size() < kWrappedKey) return sec_status::bad_ue;
  return sec_status::wrong_password;
}

// ---------------------------------------------------------------------------
// Revisions 2 to 4
// ---------------------------------------------------------------------------

void pad_password(const unsigned char* pw, size_t n, unsigned char out[kSecPaddedPassword]) {
  if (n > kSecPaddedPassword) n = kSecPaddedPassword;
  if (n) std::memcpy(out, pw, n);
  std::memcpy(out + n, kPadding, kSecPaddedPassword - n);
}

// The file key for a padded user password.
void file_key_r4(const sec_params& p, const unsigned char padded[kSecPaddedPassword], size_t n,
                 unsigned char key[kMd5Size]) {
  md5_ctx c;
  md5_init(&c);
  md5_update(&c, padded, kSecPaddedPassword);
  md5_update(&c, p.o.data(), kSecPaddedPassword);
  const uint32_t perms = static_cast<uint32_t>(p.p);
  const unsigned char pb[4] = {
      static_cast<unsigned char>(perms), static_cast<unsigned char>(perms >> 8),
      static_cast<unsigned char>(perms >> 16), static_cast<unsigned char>(perms >> 24)};
  md5_update(&c, pb, 4);
  md5_update(&c, p.id0.data(), p.id0.size());
  if (p.r >= 4 && !p.encrypt_metadata) {
    static constexpr unsigned char kAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    md5_update(&c, kAll, 4);
  }
  md5_final(&c, key);
  if (p.r >= 3)
    for (int i = 0; i < 50; ++i) md5(key, n, key);
}

// RC4 over data in place: once under the key (revision 2), or 20 times
// under the key XORed with the pass number, 0 to 19 to encrypt or 19 down to
// 0 (down) to undo that.
void rc4_passes(const sec_params& p, const unsigned char* key, size_t n, unsigned char* data,
                size_t len, bool down) {
  if (p.r == 2) {
    rc4(key, n, data, data, len);
    return;
  }
  for (int pass = 0; pass < 20; ++pass) {
    const int x = down ? 19 - pass : pass;
    unsigned char k[kMd5Size];
    for (size_t i = 0; i < n; ++i) k[i] = key[i] ^ static_cast<unsigned char>(x);
    rc4(k, n, data, data, len);
  }
}

// Whether a padded password is the user password; on success the file key
// is in *out.
bool user_r4(const sec_params& p, const unsigned char padded[kSecPaddedPassword], size_t n,
             sec_file_key* out) {
  unsigned char key[kMd5Size];
  file_key_r4(p, padded, n, key);
  unsigned char check[kSecPaddedPassword];
  size_t check_len;
  if (p.r == 2) {
    std::memcpy(check, kPadding, kSecPaddedPassword);
    check_len = kSecPaddedPassword;
  } else {
    md5_ctx c;
    md5_init(&c);
    md5_update(&c, kPadding, kSecPaddedPassword);
    md5_update(&c, p.id0.data(), p.id0.size());
    md5_final(&c, check);
    check_len = kMd5Size;
  }
  rc4_passes(p, key, n, check, check_len, false);
  if (std::memcmp(check, p.u.data(), check_len) != 0) return false;
  std::memcpy(out->bytes, key, n);
  out->len = n;
  return true;
}

// Whether a padded password is the owner password: it gives the key that
// turns /O back into the padded user password.
bool owner_r4(const sec_params& p, const unsigned char padded[kSecPaddedPassword], size_t n,
              sec_file_key* out) {
  unsigned char key[kMd5Size];
  md5(padded, kSecPaddedPassword, key);
  if (p.r >= 3)
    for (int i = 0; i < 50; ++i) md5(key, kMd5Size, key);
  unsigned char user[kSecPaddedPassword];
  std::memcpy(user, p.o.data(), kSecPaddedPassword);
  rc4_passes(p, key, n, user, kSecPaddedPassword, true);
  return user_r4(p, user, n, out);
}

sec_status authenticate_r4(const sec_params& p, const char* password, size_t len, size_t n,
                           sec_file_key* out) {
  // The password as given, then its PDFDocEncoding form when that differs.
  unsigned char forms[2][kSecPaddedPassword];
  pad_password(reinterpret_cast<const unsigned char*>(password), len, forms[0]);
  unsigned char doc[kSecPaddedPassword];
  const int doc_len = sec_password_pdfdoc(password, len, doc);
  int count = 1;
  if (doc_len >= 0) {
    pad_password(doc, static_cast<size_t>(doc_len), forms[1]);
    if (std::memcmp(forms[0], forms[1], kSecPaddedPassword) != 0) count = 2;
  }
  for (int i = 0; i < count; ++i)
    if (user_r4(p, forms[i], n, out)) return sec_status::user;
  for (int i = 0; i < count; ++i)
    if (owner_r4(p, forms[i], n, out)) return sec_status::owner;
  return sec_status::wrong_password;
}

// ---------------------------------------------------------------------------
// Revisions 5 and 6
// ---------------------------------------------------------------------------

// Checks the password against one of /U (udata null) or /O (udata = /U) and
// unwraps the file key from /UE or /OE on success.
bool check_r6(const sec_params& p, const unsigned char* pw, size_t pw_len, const std::string& entry,
              const std::string& wrapped, const unsigned char* udata, sec_file_key* out) {
  const unsigned char* e = bytes_of(entry);
  const size_t ud_len = udata ? kSecUserData : 0;
  const int rev = static_cast<int>(p.r);
  unsigned char h[32];
  sec_hash(rev, pw, pw_len, e + kHashLen, udata, ud_len, h);
  if (std::memcmp(h, e, kHashLen) != 0) return false;
  sec_hash(rev, pw, pw_len, e + kHashLen + kSecSalt, udata, ud_len, h);
  aes_dec_key k;
  aes_dec_init(&k, h, 32);
  static constexpr unsigned char kZeroIv[kAesBlock] = {};
  aes_cbc_decrypt(&k, kZeroIv, bytes_of(wrapped), out->bytes, kWrappedKey);
  out->len = 32;
  return true;
}

sec_perms check_perms(const sec_params& p, const sec_file_key& key) {
  if (p.perms.size() < kAesBlock) return sec_perms::missing;
  aes_dec_key k;
  aes_dec_init(&k, key.bytes, 32);
  unsigned char b[kAesBlock];
  aes_decrypt_block(&k, bytes_of(p.perms), b);
  const uint32_t perms = static_cast<uint32_t>(p.p);
  for (int i = 0; i < 4; ++i)
    if (b[i] != static_cast<unsigned char>(perms >> (8 * i))) return sec_perms::mismatch;
  if (b[8] != (p.encrypt_metadata ? 'T' : 'F')) return sec_perms::mismatch;
  if (b[9] != 'a' || b[10] != 'd' || b[11] != 'b') return sec_perms::mismatch;
  return sec_perms::valid;
}

sec_status authenticate_r6(const sec_params& p, const char* password, size_t len,
                           sec_file_key* out) {
  const unsigned char* pw = reinterpret_cast<const unsigned char*>(password);
  const size_t pw_len = len < kSecMaxPassword ? len : kSecMaxPassword;
  if (check_r6(p, pw, pw_len, p.u, p.ue, nullptr, out)) return sec_status::user;
  if (check_r6(p, pw, pw_len, p.o, p.oe, bytes_of(p.u), out)) return sec_status::owner;
  return sec_status::wrong_password;
}

}  // namespace

const char* sec_status_text(sec_status s) {
  static const char* const kText[] = {
      "user password",
      "owner password",
      "wrong password",
      "unsupported security handler revision",
      "unsupported encryption version",
      "unusable encryption key length",
      "crypt method not usable with this revision",
      "owner entry /O too short",
      "user entry /U too short",
      "owner key entry /OE too short",
      "user key entry /UE too short",
  };
  static_assert(sizeof kText / sizeof kText[0] == static_cast<size_t>(sec_status::bad_ue) + 1,
                "one text per status");
  const size_t i = static_cast<size_t>(s);
  return i < sizeof kText / sizeof kText[0] ? kText[i] : "unknown security handler status";
}

sec_auth sec_authenticate(const sec_params& p, const char* password, size_t len) {
  sec_auth a{};
  a.perms = sec_perms::not_used;
  if (!password) len = 0;
  size_t key_len = 0;
  a.status = check_params(p, &key_len);
  if (a.status != sec_status::wrong_password) return a;
  a.status = p.r <= 4 ? authenticate_r4(p, password, len, key_len, &a.key)
                      : authenticate_r6(p, password, len, &a.key);
  if (!sec_ok(a.status)) {
    a.key = sec_file_key{};
    return a;
  }
  if (p.r >= 5) a.perms = check_perms(p, a.key);
  return a;
}

}  // namespace quorvel
