// sec_handler: the password check of the PDF standard security handler,
// revisions 2 to 6, which yields the file key every string and stream of an
// encrypted file is decrypted with (see sec_object.h for that step).
//
// These are pure functions on values the caller has already read from the
// file: the /Encrypt dictionary's entries, the first string of the trailer's
// /ID, and the crypt methods the caller resolved from /CF, /StmF and /StrF.
// Nothing here parses PDF syntax, allocates or keeps state.
//
// The work is bounded whatever the values: only the first bytes of each
// entry that a revision uses are read (a password too: 32 bytes for
// revisions 2 to 4, 127 for 5 and 6), and each check is a fixed number of
// hash and cipher steps (the revision 6 hash stops after 287 rounds at the
// most). Values no revision can use give a failure code, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

// How a string or stream is encrypted, as the caller resolves it: /Identity
// is none, /V2 is rc4, /AESV2 aes128, /AESV3 aes256 (the caller reads the
// methods of /V 5 files as aes256, the one cipher of that version). With /V
// 1 or 2 (no crypt filters) both are rc4.
enum class sec_method : uint8_t { none, rc4, aes128, aes256 };

// The handler's parameters, as read from the file. Byte strings hold the
// decoded string values (hexadecimal and literal strings alike).
struct sec_params {
  int64_t v = 0;                     // /V: 1, 2, 4 or 5 are known
  int64_t r = 0;                     // /R: 2 to 6 are known
  int64_t length = 40;               // /Length in bits (40 when absent); see below
  std::string o, u;                  // /O and /U
  std::string oe, ue, perms;         // /OE, /UE, /Perms (revisions 5 and 6)
  int64_t p = 0;                     // /P; its low 32 bits count, so -4 and 4294967292 agree
  std::string id0;                   // the first string of the trailer's /ID ("" if none)
  bool encrypt_metadata = true;      // /EncryptMetadata
  sec_method stm = sec_method::rc4;  // the method of streams (/StmF)
  sec_method str = sec_method::rc4;  // the method of strings (/StrF)
};

// The outcome of a password check. Only user and owner are successes; every
// other value says why the file cannot be opened.
enum class sec_status : uint8_t {
  user,            // the password is the user password
  owner,           // the password is the owner password
  wrong_password,  // the parameters are usable, the password matches neither
  bad_revision,    // /R is not 2 to 6
  bad_version,     // /V is not 1, 2, 4 or 5
  bad_key_length,  // /Length gives no key size the revision allows (see below)
  bad_method,      // an unknown method, or AES-256 before revision 5
  bad_o,           // /O shorter than the revision needs (32 bytes; 48 for 5 and 6)
  bad_u,           // /U shorter than needed (32 for revision 2, 16 for 3 and 4, 48)
  bad_oe,          // /OE shorter than 32 bytes (revisions 5 and 6)
  bad_ue,          // /UE shorter than 32 bytes (revisions 5 and 6)
};

// A short lower-case description of a status, for error messages; never null.
const char* sec_status_text(sec_status s);

inline bool sec_ok(sec_status s) { return s == sec_status::user || s == sec_status::owner; }

// What the /Perms check of revisions 5 and 6 found. /Perms repeats /P and
// /EncryptMetadata under the file key; a mismatch means the permissions were
// edited, not that the key is wrong (the password check has proved the key),
// so it is reported and does not make the check fail.
enum class sec_perms : uint8_t {
  not_used,  // revisions 2 to 4 have no /Perms, or the check failed earlier
  valid,     // /Perms decrypts to "adb" with the same /P and /EncryptMetadata
  missing,   // /Perms absent or shorter than 16 bytes
  mismatch,  // /Perms decrypts to something else
};

// The file key: 5 to 16 bytes for revisions 2 to 4, 32 for 5 and 6.
struct sec_file_key {
  unsigned char bytes[32];
  size_t len;
};

struct sec_auth {
  sec_status status;
  sec_file_key key;  // valid when sec_ok(status); len 0 otherwise
  sec_perms perms;
};

// Checks a password, first as the user password, then as the owner password,
// and returns the file key on success. The empty password is "" (len 0);
// password may be null when len is 0.
//
// The password is UTF-8 text. Revisions 2 to 4 hash its bytes as given and,
// when they differ, its PDFDocEncoding form (what the file's writer stored
// for non-ASCII text); revisions 5 and 6 take its first 127 bytes, without
// the SASLprep normalisation (an ASCII password or one typed in normalised
// form, the usual case, is not affected).
//
// Key size (revisions 3 and 4): /Length bits, a multiple of 8 from 40 to 128;
// a value from 5 to 16 is taken as bytes (crypt filters of this handler give
// their length so). Revision 2 always uses 5 bytes, revisions 5 and 6 always
// 32. AES-128 needs an object key of 16 bytes, so with an aes128 method the
// file key must be at least 11 bytes (88 bits).
//
// The checks run in this order and the first failing one is returned:
// revision, version, methods, key length, /O, /U, /OE, /UE; then the
// password.
sec_auth sec_authenticate(const sec_params& p, const char* password, size_t len);

}  // namespace quorvel
