// The top-level entries of one dictionary, walked once: an annotation or a
// field is asked a dozen questions (/F, /Rect, /AP, /FT, /V, /DA, ...), and
// each must be answered by the dictionary's own entry, never by a key of the
// same name inside a nested dictionary (/AA << /F 139 0 R >>, /MK << /R 90
// >>) or an action. Walking the dictionary once and answering every question
// from the table keeps that as cheap as one flat search.
#pragma once

#include <cstdint>
#include <vector>

#include "doc/doc.h"

namespace quorvel {

// Where one entry lies: its key's '/' at `key`, its value [pos, end) in the
// text. pos is -1 for "no such entry".
struct key_value {
  int64_t key;
  int64_t pos;
  int64_t end;
  bool found() const { return pos >= 0; }
};

struct top_keys {
  struct entry {
    int64_t key;       // the '/' of the key
    int32_t key_len;   // its length without the '/'
    int64_t pos, end;  // its value
  };
  const char* text = nullptr;
  int64_t len = 0;
  int64_t start = 0;
  // The dictionary could not be walked (a malformed value): every question
  // is answered by the first /key anywhere after its start, as the flat
  // search always did.
  bool flat = false;
  std::vector<entry> entries;  // in dictionary order; kept between reads
};

// Walks the dictionary that starts at `start` (after whitespace) in
// text[0, len) into *out.
void top_keys_read(const char* text, int64_t len, int64_t start, top_keys* out);

// The same for a dictionary span.
inline void top_keys_read(const dict_span& s, top_keys* out) {
  top_keys_read(s.text, s.end, s.start, out);
}

// The entries of the objects' dictionaries read last, kept while the same
// objects are asked for again: a widget's field is read by the widget test
// and again for the entries the widget inherits, and the widgets of a page
// share their ancestors. The document does not change while it is planned.
struct object_keys {
  static constexpr int kSlots = 4;
  struct slot {
    int64_t num = -1;   // the object whose entries `keys` holds; -1 for none
    uint64_t used = 0;  // when it was last asked for: the oldest is read over
    top_keys keys;
  };
  slot slots[kSlots];
  uint64_t clock = 0;
};

// The entries of object num's dictionary (the first entry of the index with
// that number), read into *cache unless it holds them already; null when
// the object is missing or has no dictionary. The answer stays valid until
// kSlots other objects have been asked for.
const top_keys* object_keys_read(const doc& d, int64_t num, object_keys* cache);

// The value of the dictionary's own /key (key without its slash); not found
// when the dictionary has no such entry. A value that cannot be delimited
// (possible only for the flat answers) is not found either.
key_value tk_get(const top_keys& k, const char* key);

// The value of the next /key entry whose value lies after position `after`
// (a dictionary may hold a key twice: pass the pos of the previous answer);
// tk_get() is tk_next() after -1.
key_value tk_next(const top_keys& k, const char* key, int64_t after);

// The integer value of /key (a plain integer, optionally negative), or
// `fallback` when absent or not an integer.
int64_t tk_int(const top_keys& k, const char* key, int64_t fallback);

// The object number of /key's value when it is a reference «N G R» (or «N
// R»); -1 otherwise.
int64_t tk_ref(const top_keys& k, const char* key);

// The first /key entry whose value starts with a positive integer (a
// reference's object number or a plain number), or -1.
int64_t tk_positive_int(const top_keys& k, const char* key);

// Whether /key's value is the name /value (value without its slash).
bool tk_name_is(const top_keys& k, const char* key, const char* value);

// Whether /key's value is the keyword true.
bool tk_true(const top_keys& k, const char* key);

}  // namespace quorvel
