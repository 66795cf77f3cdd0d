// Test support: the encrypted files of the corpus, what opening them
// without a password gives, and the password the manifest's notes name.
#pragma once

#include <string>
#include <vector>

namespace qtest {

// The messages an encrypted file is refused with (the file's path follows).
extern const char kPasswordRequired[];    // "encrypted PDF: a password is required: "
extern const char kUnsupportedHandler[];  // "encrypted PDFs with this security handler ..."

struct EncryptedCorpusFile {
  std::string path;      // relative to the corpus
  std::string password;  // the one the notes name ("measured after opening with password
                         // 'X'"), "" when the notes name none
  const char* refusal;   // the message without a password; null when the empty password
                         // opens the file
};

// The rows of dir's manifest marked encrypted, in manifest order. Every
// file that the list of refusals in encrypted_corpus.cpp does not name is
// expected to open with the empty password.
std::vector<EncryptedCorpusFile> encrypted_corpus(const std::string& dir);

}  // namespace qtest
