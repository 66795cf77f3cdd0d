// The encryption dictionary of a file, read into the values the standard
// security handler works with (crypt/sec_handler.h) and the crypt methods
// of the file's strings and streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypt/sec_handler.h"
#include "doc/doc.h"
#include "doc/load.h"

namespace quorvel {

// A crypt filter of /CF by name, with the method its /CFM gives.
struct named_crypt_filter {
  std::string name;
  sec_method method;
};

struct encrypt_record {
  sec_params params;                        // /StmF and /StrF resolved into stm and str
  sec_method eff = sec_method::rc4;         // embedded file streams (/EFF, else /StmF)
  std::vector<named_crypt_filter> filters;  // every entry of /CF whose method is known
  int64_t obj = -1;                         // the object holding the dictionary; -1 inline
};

// Reads the encryption dictionary that refs.encrypt names (an indirect
// object of d's index, its last definition in index order, or a dictionary
// written in the trailer) and the first string of /ID. Returns false when
// there is none to read, when its /Filter is not /Standard, or when /StmF,
// /StrF or /EFF names a crypt filter that /CF does not define with a known
// /CFM (/None, /Identity, /V2, /AESV2, /AESV3) that the version can apply.
// The values themselves are not judged here: sec_authenticate() does that.
//
// The methods: with /V below 4 everything is RC4; from /V 4 on, /StmF and
// /StrF name a crypt filter of /CF or /Identity (the default, no
// encryption). /V 5 has AES-256 alone: /AESV2 there is read as AES-256
// under the file key, as other readers do, and so is /None (or no /CFM),
// which leaves the data to the handler's own method; /V2 cannot be meant.
// Under /V 4 the handler's own method is not known, so /None cannot be
// applied. The key length is /Length, or without it for /V 4 and 5 the
// /Length of the stream filter (128 bits without one).
bool read_encrypt_record(const doc& d, const trailer_refs& refs, encrypt_record* out);

// Whether the file key cannot be made because the first /ID string it needs
// is lost: the encryption dictionary is not of revision 5 or 6 (the only
// ones that make no use of /ID; a dictionary whose /R cannot be read counts
// as one of the others), and no /ID string that ends is left, either
// because the trailer holding /ID was cut away (the dictionary was found
// without it, refs.found_dict) or because the /ID is cut short. A file whose
// trailer simply has no /ID is not meant: its key is made without one.
bool first_id_lost(const doc& d, const trailer_refs& refs);

}  // namespace quorvel
