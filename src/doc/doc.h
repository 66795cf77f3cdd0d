// The document model: a loaded PDF file held whole in memory, the index of
// the objects found in it, its pages, and the heap blocks it owns.
//
// Nothing is parsed into a tree. Every later step reads an object's text in
// place, through the byte offsets its index entry records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/budget.h"

namespace quorvel {

// The largest object number a PDF may use, and the numbers from which on a
// number read from the file is taken to be too large to read: the index
// keeps numbers up to the first; those between the two are kept aside
// (doc::far_objs).
constexpr int64_t kLargestObjectNumber = 8388607;
constexpr int64_t kUnreadableNumber = int64_t{1} << 40;

// One indexed object. Every position is a byte offset into doc::data, and -1
// means "none". Members of object streams have every position -1 and carry
// their text instead.
//
// An index holds one entry per object, so the entry is kept to 40 bytes: the
// header position (or, for a member, its text), the object number, then the
// five other positions as 32-bit distances from the header, one value of
// which stands for "none". end_pos is not stored: it is endobj_pos + 6, or
// endobj_pos itself for an object that ends at the next object's header.
// The fields are read through the accessors, which answer exactly what the
// positions recorded were, and written through the setters the loader uses.
// A zero-filled entry (obj_entry{}) reads 0 for every position and number.
//
// A position more than 4 GiB - 2 bytes past its own header (a single object
// that large) cannot be recorded: the setter records the farthest position
// it can describe instead, marks the entry unfit() and returns false. The
// loader refuses a file holding such an object (see build_object_index()),
// so the positions of a loaded document are always the real ones.
struct obj_entry {
  // The farthest distance from the header that an entry can record.
  static constexpr int64_t kMaxSpan = int64_t{UINT32_MAX} - 1;

  int64_t num() const { return num_; }   // object number, at least 1
  uint16_t gen() const { return gen_; }  // generation number (0 to 65535); 0 for members
  bool is_stream() const { return (flags_ & kStream) != 0; }
  bool in_objstm() const { return (flags_ & kMember) != 0; }  // member of an object stream
  // A position could not be recorded (see above).
  bool unfit() const { return (flags_ & kUnfit) != 0; }
  // The header's generation is beyond 65535, which gen() reads then: no
  // reference to the object can be written as the file writes it.
  bool gen_beyond() const { return (flags_ & kGenBeyond) != 0; }

  // First digit of the header «num gen obj»; -1 for members.
  int64_t hdr_pos() const { return in_objstm() ? -1 : at_.hdr; }
  // The '<' opening the body when it starts with '<'; else -1.
  int64_t dict_pos() const { return in_objstm() ? -1 : pos(off_[kDictPos]); }
  // Streams: the keyword "stream" after the dictionary.
  int64_t dict_end() const { return pos(off_[kDictEnd]); }
  // Streams: first byte of the stream data.
  int64_t data_pos() const { return pos(off_[kDataPos]); }
  // Streams: one past the last byte of the stream data.
  int64_t data_end() const { return pos(off_[kDataEnd]); }
  // The keyword "endobj"; -1 when none and for members. (An object whose
  // own "endobj" lies beyond the next object's header ends at that header:
  // endobj_pos and end_pos then both name it.)
  int64_t endobj_pos() const { return pos(off_[kEndobj]); }
  // endobj_pos + 6, or endobj_pos for an object ended at a header; -1 when none.
  int64_t end_pos() const {
    const int64_t e = endobj_pos();
    return e >= 0 && (flags_ & kEndAfterKeyword) ? e + 6 : e;
  }
  // Members: their text inside an arena block (not NUL-terminated); else null.
  const char* text() const { return in_objstm() ? at_.text : nullptr; }
  // Members: length of text (a member holds at most 1 MiB); else 0.
  int32_t text_len() const { return in_objstm() ? static_cast<int32_t>(off_[kDictPos]) : 0; }

  void set_num(int64_t num) { num_ = num; }
  void set_gen(uint16_t gen) { gen_ = gen; }
  void set_gen_beyond() { flags_ = static_cast<uint8_t>(flags_ | kGenBeyond); }
  void set_stream(bool stream) {
    flags_ = static_cast<uint8_t>(stream ? flags_ | kStream : flags_ & ~kStream);
  }
  // Makes the entry an object written in the file, its header at hdr (-1:
  // none), every other position none (and no flag but is_stream()).
  void set_header(int64_t hdr) {
    flags_ = static_cast<uint8_t>(flags_ & kStream);
    at_.hdr = hdr;
    for (uint32_t& o : off_) o = kNone;
  }
  // Makes the entry a member of an object stream with this text (len >= 0):
  // every position none.
  void set_member(const char* text, int32_t len) {
    flags_ = static_cast<uint8_t>((flags_ & kStream) | kMember);
    at_.text = text;
    for (uint32_t& o : off_) o = kNone;
    off_[kDictPos] = static_cast<uint32_t>(len);
  }
  // The position setters of an object written in the file (not of a member),
  // each taking a position or -1 for none: true when recorded as given,
  // false when it lies before the header or farther than kMaxSpan past it
  // (see above).
  bool set_dict_pos(int64_t p) { return record(kDictPos, p); }
  bool set_dict_end(int64_t p) { return record(kDictEnd, p); }
  bool set_data_pos(int64_t p) { return record(kDataPos, p); }
  bool set_data_end(int64_t p) { return record(kDataEnd, p); }
  // The keyword "endobj" at p, so that end_pos is p + 6 (-1 when p is -1).
  bool set_endobj(int64_t p) {
    flags_ = static_cast<uint8_t>(flags_ | kEndAfterKeyword);
    return record(kEndobj, p);
  }
  // The object ends at the next object's header at p: endobj_pos and end_pos
  // are both p.
  bool set_end_at_header(int64_t p) {
    flags_ = static_cast<uint8_t>(flags_ & ~kEndAfterKeyword);
    return record(kEndobj, p);
  }

 private:
  enum : uint8_t { kStream = 1, kMember = 2, kEndAfterKeyword = 4, kUnfit = 8, kGenBeyond = 16 };
  enum : uint8_t { kDictPos, kDictEnd, kDataPos, kDataEnd, kEndobj };
  static constexpr uint32_t kNone = UINT32_MAX;

  int64_t pos(uint32_t off) const { return off == kNone ? -1 : at_.hdr + int64_t{off}; }
  bool record(int slot, int64_t p);

  union {
    int64_t hdr;       // objects in the file
    const char* text;  // members
  } at_;
  int64_t num_;
  uint32_t off_[5];  // distance from the header, kNone for none; a member's length in [0]
  uint16_t gen_;
  uint8_t flags_;
};
static_assert(sizeof(obj_entry) <= 40, "obj_entry grew");

// The object index: a growable array (first capacity 128, doubling; cut to
// its count once the loader has built it). Lookup by
// number goes through obj_lookup(), which answers exactly what a linear scan
// from the first entry would (the first entry with that number) from a table
// rebuilt lazily after the index changed.
struct objvec {
  obj_entry* items;
  uint32_t count;
  uint32_t capacity;
  // Lookup table, owned; valid while `stale` is false.
  mutable int32_t* by_num;       // number -> first entry index, -1 when absent
  mutable int64_t by_num_len;    // entries in by_num
  mutable int64_t* sorted_nums;  // numbers beyond by_num, sorted, paired with...
  mutable int32_t* sorted_pos;   // ...the position of their first entry
  mutable int64_t sorted_len;
  mutable bool stale;
  // The number of an object whose positions an entry could not record (see
  // obj_entry::kMaxSpan); 0 when none. The loader refuses the file then.
  int64_t unfit_num;
};

struct pageinfo {
  int64_t page_num;  // the page object's number
};

struct pagevec {
  pageinfo* items;
  uint32_t count;
  uint32_t capacity;  // first capacity 64, doubling
};

// Heap blocks owned by the document: the decoded object streams that member
// entries point into. They live until doc_free().
struct arena {
  char** blocks;
  uint32_t count;
  uint32_t capacity;  // first capacity 4, doubling
};

// A page-tree node whose /Count is not the number of pages below it (wrong,
// missing or not a number), and that number: the writer writes it instead.
struct count_fix {
  int64_t node;
  int64_t pages;      // the pages below it, which the writer writes
  int64_t announced;  // its /Count as read, when has_count
  bool has_count;     // false: no /Count, or one that is no integer
};

struct count_fixes {
  count_fix* items;  // sorted by node
  uint32_t count;
  uint32_t capacity;
};

struct doc {
  char* data;            // the whole file, owned; not NUL-terminated
  int64_t size;          // bytes in data
  int64_t trailer_root;  // /Root read from the trailer information; -1 when none
  int64_t trailer_info;  // /Info read from the trailer information; -1 when none
  int32_t encrypted;     // an /Encrypt key was seen in the trailer information
  objvec obj_index;
  quorvel::arena arena;
  pagevec pages;      // in document order
  int64_t root_obj;   // the catalog; -1 until chosen
  int64_t info_obj;   // the information dictionary; -1 when none
  int64_t max_obj;    // highest object number in the finished index; 0 when none
  mem_budget budget;  // the run's memory budget, set from the input's size
  // Objects numbered above kLargestObjectNumber (and below
  // kUnreadableNumber), one definition per number chosen as for the index,
  // sorted by number. They are none of the document's objects and the
  // output never names them; a page whose content one holds gets that
  // content in a new stream instead (see far_lookup()).
  objvec far_objs;
  // The page-tree nodes whose /Count is wrong; none in most files.
  count_fixes page_counts;
};

// Appends a copy of *e; on a failed growth the entry is dropped silently and
// the array keeps its elements.
void objvec_push(objvec* v, const obj_entry* e);
// Appends a page the same way.
void pagevec_push(pagevec* v, const pageinfo* p);
// Obtains an n-byte block owned by the arena; null when it cannot be obtained
// or the block list cannot grow.
char* arena_alloc(arena* a, size_t n);

// Releases one block of the arena before the document ends (a decoded
// object stream whose members were copied out).
void arena_drop(arena* a, const char* block);

// Marks the lookup table stale; every change of the index's order or content
// made outside objvec_push() must call it.
void objvec_touch(objvec* v);
// Releases the storage of the index and of its lookup table.
void objvec_free(objvec* v);

// The first entry with number num in index order, or null.
const obj_entry* obj_lookup(const objvec* v, int64_t num);
// Position of that entry in items, or -1.
int64_t obj_lookup_pos(const objvec* v, int64_t num);

// The object numbered num that the document keeps aside (doc::far_objs),
// or null.
const obj_entry* far_lookup(const doc& d, int64_t num);

// The generation of object num as indexed; 0 when it is not in the index.
int64_t gen_of(const objvec* v, int64_t num);

// The dictionary span of an entry: the one window in which every part of the
// library reads an object's dictionary. For a member (text, 0, text_len); for
// an entry without a dictionary there is no span; otherwise (data, dict_pos,
// end) with end = dict_end when positive, else endobj_pos when positive, else
// the file size. Name searches use the span's end as text length and bound.
struct dict_span {
  const char* text;
  int64_t start;
  int64_t end;
};
bool entry_span(const char* data, int64_t size, const obj_entry* e, dict_span* out);

// The window of an object's value when it is not a dictionary (an array, a
// number, ...): a member's whole text, or for a file object the bytes from
// just after its keyword "obj" to its "endobj" (the end of the file when
// there is none). False for an object with a dictionary or without a header.
bool value_window(const char* data, int64_t size, const obj_entry* e, dict_span* out);

// 1 when the entry's dictionary has /Type /Page, 2 for /Type /Pages, else 0.
// For a member the caller passes its text and length (otherwise ignored).
int obj_type(const char* data, int64_t size, const obj_entry* e, const char* mtext, int64_t mlen);

// Releases the file bytes, every arena block, the index, the objects kept
// aside, the page list and the /Count corrections, and zero-fills the
// document. Safe on a
// zero-filled or partly loaded document.
void doc_free(doc* d);

}  // namespace quorvel
