// The plain copy of an encrypted file: the same bytes with every string and
// stream decrypted, which the loader then indexes as if it were the file.
//
// The copy keeps the file's layout. It is the file's bytes in order, where
// each object (by the index of index_file_objects()) has its strings
// replaced by their decrypted bytes, written as a string token again, and
// a stream its data replaced by the decrypted data, with a /Length entry
// giving the new length as the first entry of its dictionary (the one
// /Length of the dictionary, where the old one could be taken out). Object
// numbers and generations stay as they are; what lies between objects
// (cross-reference tables, old trailers, junk) is copied unchanged; a
// trailer without /Encrypt is appended, so the copy reads as an
// unencrypted file.
//
// Two kinds of object are left out: the encryption dictionary's (every
// definition of its number) and cross-reference streams, whose offsets and
// /Encrypt entry the new trailer replaces. What is not encrypted stays as
// it is: the /Contents string of a dictionary with /ByteRange (a
// signature's bytes), metadata streams when /EncryptMetadata is false,
// streams whose /Crypt filter is /Identity. Object streams are decrypted
// like any stream, and their members then read in plain text from it.
//
// Every byte of the file is read and written once (strings may take twice
// their room), so time and memory are linear in the file's size.
#pragma once

#include <cstdint>

#include "crypt/sec_handler.h"
#include "doc/doc.h"
#include "doc/encrypt_record.h"

namespace quorvel {

// Builds the copy of d->data, whose index holds what index_file_objects()
// found, with the file key of rec. Stream data is decrypted in place in
// d->data on the way, so the file bytes are spent afterwards. root and info
// are the object numbers for the new trailer (-1: none). Returns the copy
// (from malloc, *size bytes), or null when memory runs out.
char* build_decrypted_copy(doc* d, const encrypt_record& rec, const sec_file_key& key, int64_t root,
                           int64_t info, int64_t* size);

}  // namespace quorvel
