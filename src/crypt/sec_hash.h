// sec_hash: the password hash of the revision 5 and 6 security handlers.
//
// Revision 5 hashes password, salt and user data once with SHA-256.
// Revision 6 starts from that digest and runs rounds of AES-128-CBC
// encryption of the password, the current digest and the user data repeated
// 64 times, each followed by SHA-256, SHA-384 or SHA-512 of the ciphertext
// (chosen by the ciphertext itself); it stops after round 64 once the last
// ciphertext byte is no greater than the round number minus 32, so after 287
// rounds at the most.
#pragma once

#include <cstddef>

namespace quorvel {

constexpr size_t kSecMaxPassword = 127;  // password bytes the hash uses
constexpr size_t kSecSalt = 8;           // salt bytes
constexpr size_t kSecUserData = 48;      // the /U value the owner hash adds

// The 32-byte hash of revision 5 (revision == 5) or 6 (any other value) for
// the first min(pw_len, 127) password bytes, an 8-byte salt and the first
// min(udata_len, 48) bytes of user data (none for the user password, the
// 48 bytes of /U for the owner password). pw and udata may be null when
// their length is 0.
void sec_hash(int revision, const unsigned char* pw, size_t pw_len,
              const unsigned char salt[kSecSalt], const unsigned char* udata, size_t udata_len,
              unsigned char out[32]);

}  // namespace quorvel
