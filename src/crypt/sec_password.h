// sec_password: the bytes a password stands for in the revision 2 to 4
// security handlers, which hash text in PDFDocEncoding, while passwords
// reach the library as UTF-8.
#pragma once

#include <cstddef>

namespace quorvel {

constexpr size_t kSecPaddedPassword = 32;  // password bytes revisions 2 to 4 use

// Converts the UTF-8 text at utf8 (n bytes) to PDFDocEncoding, stopping after
// 32 output bytes since those are all the handler uses. Returns the number
// of bytes written to out, or -1 (out then undefined) when the converted
// part is not valid UTF-8 or holds a character PDFDocEncoding has no byte
// for. ASCII text converts to itself.
int sec_password_pdfdoc(const char* utf8, size_t n, unsigned char out[kSecPaddedPassword]);

}  // namespace quorvel
