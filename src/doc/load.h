// Loading a PDF file into a doc: reading the file, the trailer information,
// the object index (scanned from the bytes, not taken from the
// cross-reference data), the catalog and the page list.
#pragma once

#include <cstdint>

#include "doc/doc.h"

namespace quorvel {

// How a file is opened.
struct load_options {
  const char* password = nullptr;  // for encrypted input, UTF-8; null for the empty one
  // Threads for building the index: 0 chooses by the machine and the file's
  // size (a small file never starts one), 1 uses the calling thread only, N
  // at most N. The document loaded is the same whatever the choice.
  int32_t threads = 0;
  // The caller writes the document, which needs its page tree: a catalog
  // that names none fails the load with "the document catalog names no page
  // tree: <name>" instead of the warning a count gets.
  bool need_page_tree = false;
};

// Fills *d from the file at path. Returns 0, or -1 with the message in the
// last-error text. *d may hold partly built data either way; the caller
// releases it with doc_free() in every case.
//
// An encrypted file (an /Encrypt entry in the trailer information) is opened
// with the empty password or opt.password and replaced, before it is
// indexed, by a decrypted copy of its bytes (doc/decrypt.h): d->data then
// holds plain PDF text, d->encrypted stays 1, and nothing after loading
// needs to know. Otherwise it fails with "encrypted PDF: a password is
// required: <name>", "encrypted PDF: wrong password: <name>" or "encrypted
// PDFs with this security handler are not supported: <name>".
int doc_load(const char* path, doc* d, const load_options& opt = load_options{});

// The same from bytes already in memory: takes ownership of data (allocated
// with malloc, size bytes, size >= 1). `name` stands for the file in
// messages. doc_load() reads the file and hands its bytes on to this.
int doc_load_bytes(doc* d, char* data, int64_t size, const char* name,
                   const load_options& opt = load_options{});

// Where the trailer information keeps what decryption needs to read: byte
// positions in doc::data of the value of /Encrypt (a reference or an inline
// dictionary) and of /ID, -1 when there is none. They come from the trailer
// that decides the other values: the last trailer holding the key among
// those of a cross-reference table (a linearized file has /Encrypt only in
// its first-page trailer), the newest section holding it along a chain of
// cross-reference streams.
struct trailer_refs {
  int64_t encrypt = -1;
  int64_t id = -1;
  // A file that has lost the trailer naming its encryption dictionary (cut
  // away with the end of the file): the object that is plainly that
  // dictionary, found by what it holds, and the position of its "<<" (it
  // may be cut short itself); -1 when none was looked for or found.
  int64_t found_obj = -1;
  int64_t found_dict = -1;
};

// Reads /Root, /Info and /Encrypt from the trailer information found through
// the last "startxref" (cross-reference tables and their trailers, chains of
// cross-reference streams) into trailer_root, trailer_info and encrypted,
// and the positions of /Encrypt and /ID into *refs when it is given.
void read_trailer_info(doc* d, trailer_refs* refs = nullptr);

// Builds and checks the object index: scan for object headers, stream
// extents, objects inside stream data dropped, object streams expanded, one
// definition kept per number, then the checks. Returns 0, or -1 with the
// message set (`name` is the path for the message). A file holding an object
// whose positions an index entry cannot record (one object of more than
// 4 GiB, see obj_entry) is refused: "object N is larger than 4 GiB, which is
// not supported: <name>".
// How the index is built: on how many threads, and in pieces of what size
// (0: chosen from the input). The index never depends on them; tests make
// the pieces tiny to cut the file at every kind of place.
struct index_work {
  int32_t threads = 1;        // the calling thread included
  int64_t chunk_bytes = 0;    // bytes of the file per piece of the header scan
  int64_t chunk_entries = 0;  // entries per piece of the steps after it
};

int build_object_index(doc* d, const char* name, const index_work& w = index_work{});

// The first steps of build_object_index() alone: the objects written in the
// file itself, with their stream extents, those inside stream data dropped.
// Object streams stay in the index unexpanded and every definition of a
// number is kept, in index order. Decryption reads the file through this
// index before the real one can be built. Returns how many streams' /Length
// could not be resolved from the objects written outside object streams.
int64_t index_file_objects(doc* d, const index_work& w = index_work{});

// The header scan's readings of one object, for a reader that knows where
// an object starts and reads it as the scan would (the output check):
// - header_before: «num gen obj» read backwards from the keyword "obj" at p.
//   Returns the object number (>= 1) and sets *hdr to its first digit and
//   *gen to the generation (65536 for any beyond 65535), or returns -1.
// - stream_data_start: where the data of a stream whose keyword "stream" is
//   at k starts (after its line end).
// - end_by_length: where the data of a stream starting at data_pos ends
//   when it claims len bytes: there, when the keyword "endstream" follows
//   (after any space bytes); -1 otherwise.
// - endobj_after_dict: the "endobj" of a dictionary that starts at q and
//   closes at `close` (-1: does not), given the first "endobj" after q;
//   next(e) gives the first after e. A string of the dictionary may spell
//   the word ("(see endobj)"): the object then ends at the first "endobj"
//   after the close. One inside the dictionary outside its strings means
//   that the dictionary ran on into later objects (a damaged file): that
//   first one is kept.
int64_t header_before(const char* t, int64_t p, int64_t* hdr, int64_t* gen);
int64_t stream_data_start(const char* t, int64_t n, int64_t k);
int64_t end_by_length(const char* t, int64_t n, int64_t data_pos, int64_t len);
bool in_literal_string(const char* t, int64_t from, int64_t end, int64_t h);
template <class Next>
int64_t endobj_after_dict(const char* t, int64_t q, int64_t close, int64_t endobj, Next next) {
  if (close < 0 || endobj < 0 || endobj > close) return endobj;
  int64_t e = endobj;
  while (e >= 0 && e < close) {
    if (!in_literal_string(t, q, close, e)) return endobj;
    e = next(e);
  }
  return e;
}

// Chooses the catalog and the information object and lists the pages.
// Returns 0, or -1 with the message set: "the document catalog is missing:
// <name>" when neither the trailer's /Root nor any object of the index is a
// catalog, or the page-tree message. Page-tree nodes whose /Count is wrong
// are noted in d->page_counts, with a warning each. A catalog that names no
// page tree is a warning ("the file has no readable pages"), or with
// need_page_tree the failure "the document catalog names no page tree:
// <name>".
int resolve_catalog_and_pages(doc* d, const char* name, bool need_page_tree = false);

// The number of pages below page-tree node `node` when its /Count says
// otherwise (d.page_counts); -1 when its /Count is right or it is no node.
int64_t fixed_page_count(const doc& d, int64_t node);

// Appends the pages of the subtree at `node` to d->pages; `visited` has
// max_obj + 1 flags. -1 when the subtree is broken, 0 when a /Pages node
// yields no kids, otherwise positive. Each /Pages node whose /Count is not
// the number of pages below it is appended to d->page_counts. `strict` reads
// the tree as other readers do, for a document that is written: every node
// and page a dictionary, each by its own /Type, every node one whose entries
// can be walked to its close, every kid a reference «N G R» (parse_kids()),
// and the subtree's top a /Pages node, never a page.
int64_t resolve_pages(doc* d, int64_t node, uint8_t* visited, bool strict = false);

// Reads the /Kids array of the document's entry e into out (at most cap
// numbers). Returns the count stored, or -1 when the entry has no dictionary
// span or no /Kids key followed by an array. Each element that starts with a
// digit is read leniently (see read_ref_element()), or with `strict` as a
// whole reference «N G R»: one that is not, or an array that does not close,
// gives kKidsUnread.
constexpr int64_t kKidsUnread = -2;
int64_t parse_kids(const doc& d, const obj_entry* e, int64_t* out, int64_t cap,
                   bool strict = false);

}  // namespace quorvel
