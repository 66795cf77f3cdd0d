#include "support/encrypted_corpus.h"

#include <map>

#include "support/whole_run_support.h"

namespace qtest {

const char kPasswordRequired[] = "encrypted PDF: a password is required: ";
const char kUnsupportedHandler[] = "encrypted PDFs with this security handler are not supported: ";

namespace {

// The encrypted files of the corpus that do not open with the empty
// password: those with a user password (their projects' tests supply it,
// the notes name it), and those whose security handler is not the standard
// one of revisions 2 to 6.
const std::map<std::string, const char*>& refusals() {
  static const std::map<std::string, const char*> m = {
      {"hexapdf/bothpwd-arc4-128bit-V2.pdf", kPasswordRequired},
      {"hexapdf/bothpwd-arc4-40bit-V1.pdf", kPasswordRequired},
      {"hexapdf/userpwd-arc4-128bit-V2.pdf", kPasswordRequired},
      {"hexapdf/userpwd-arc4-40bit-V1.pdf", kPasswordRequired},
      {"itext-java/PdfEncryptionTest/encryptedDocumentWithFormFields.pdf", kPasswordRequired},
      {"pdfbox/PasswordSample-256bit.pdf", kPasswordRequired},
      {"pdfium/encrypted.pdf", kPasswordRequired},
      {"py-pdf-sample-files/libreoffice-writer-password.pdf", kPasswordRequired},
      {"pypdf/r6-both-passwords.pdf", kPasswordRequired},
      {"qpdf/enc-R2,V1,U=view,O=master.pdf", kPasswordRequired},
      {"qpdf/enc-XI-R6,V5,U=view,O=master.pdf", kPasswordRequired},
      // Revision 7 with AES-GCM, a handler of another standard.
      {"itext-java/StandardHandlerUsingAesGcmTest/encryptedDocument.pdf", kUnsupportedHandler},
      // The public-key security handler (/Filter /Adobe.PubSec).
      {"pdfbox/AESkeylength128.pdf", kUnsupportedHandler},
  };
  return m;
}

std::string notes_password(const std::string& notes) {
  const std::string lead = "opening with password '";
  size_t a = notes.find(lead);
  if (a == std::string::npos) return "";
  a += lead.size();
  size_t b = notes.find('\'', a);
  return b == std::string::npos ? "" : notes.substr(a, b - a);
}

}  // namespace

std::vector<EncryptedCorpusFile> encrypted_corpus(const std::string& dir) {
  std::vector<EncryptedCorpusFile> out;
  for (const CorpusFile& f : read_manifest(dir)) {
    if (!f.encrypted) continue;
    auto r = refusals().find(f.path);
    out.push_back({f.path, notes_password(f.notes), r == refusals().end() ? nullptr : r->second});
  }
  return out;
}

}  // namespace qtest
