// Opening an encrypted file: the password check and the switch to the
// decrypted copy of its bytes (doc/decrypted_copy.h), so that every later
// step reads plain PDF text.
#pragma once

#include "doc/doc.h"
#include "doc/load.h"

namespace quorvel {

// For a document whose trailer information names /Encrypt (d->encrypted,
// with refs from read_trailer_info()), or that has lost that trailer but
// not its encryption dictionary (refs.found_dict), and whose index is still
// empty or holds what index_file_objects() found: reads
// the standard security handler's record, checks the empty password and
// then opt.password (each as user and as owner password), and replaces
// d->data by the decrypted copy, with trailer_root and trailer_info read
// again from it and the index left empty for build_object_index().
//
// Returns 0 on success, and also when the file holds no object at all (the
// index check then says that it is no PDF). Returns -1 with the message,
// `name` standing for the file:
//   "encrypted PDF: a password is required: <name>" (the empty password
//   does not open it and none was given),
//   "encrypted PDF: wrong password: <name>" (the given one does not either),
//   "encrypted PDFs with this security handler are not supported: <name>"
//   (no readable /Encrypt dictionary, a /Filter other than /Standard, an
//   unknown revision, version or crypt method, values no revision can use),
//   "encrypted PDF: its encryption dictionary is cut short, so it cannot be
//   decrypted: <name>" (one found without a trailer that the end of the
//   file cuts),
//   "encrypted PDF: the trailer that holds its /ID is missing, so it cannot
//   be decrypted: <name>" (see first_id_lost()),
//   "out of memory".
int decrypt_document(doc* d, const trailer_refs& refs, const char* name, const load_options& opt);

}  // namespace quorvel
