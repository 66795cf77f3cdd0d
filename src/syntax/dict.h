// Dictionary access by flat byte searches.
//
// PDF dictionaries are never parsed into a tree: a question about one is a
// byte search over its text, and a change to one is a string edit of a heap
// copy of it. Key searches are flat: they match the first name with those
// bytes at any nesting depth and in any role (a key, a nested key, a name
// value, bytes inside a string). Callers bound a search by the range they pass.
//
// Heap texts returned here are NUL-terminated, come from malloc and belong to
// the caller, who releases them with free().
#pragma once

#include <cstdint>

namespace quorvel {

// Position of the '/' of the first name /key in [start, min(end, tlen)) that
// is not a prefix of a longer name; -1 if none.
int64_t find_name(const char* t, int64_t tlen, int64_t start, int64_t end, const char* key);

// New heap copy of the dictionary «<<...>>» that starts exactly at pos; null
// when none starts there, when it does not close before len, or when memory
// runs out. The copy holds no NUL byte, so that its length is its strlen(): a
// NUL inside a literal string (common in UTF-16 text) is written as the escape
// \000, any other NUL (whitespace) as a blank.
char* dict_text_at(const char* t, int64_t len, int64_t pos);

// New heap copy of n bytes of PDF text with every NUL byte rewritten as
// dict_text_at() does (\000 inside literal strings, a blank elsewhere); null
// when memory runs out.
char* text_copy_without_nuls(const char* src, int64_t n);

// Position of the first '>' of the ">>" that closes the first "<<" at or after
// pos; -1 when it does not close before end.
int64_t find_dict_close(const char* t, int64_t pos, int64_t end);

// Inserts addition before the final ">>" of the heap text. Takes ownership of
// text and returns the text to use from now on: a new heap string, or text
// itself when it does not end with ">>" or memory runs out (the addition is
// then lost). Never release the argument yourself.
char* dict_append_before_close(char* text, const char* addition);

// Replaces text[from, to) of the heap text by ins. Takes ownership of text
// and returns the text to use from now on: a new heap string, or text itself
// unchanged when memory runs out.
char* text_splice(char* text, int64_t from, int64_t to, const char* ins);

// Removes, in place, every removable entry «/key value» that the dictionary
// the heap text holds has of its own (its top-level entries: a nested
// dictionary's /key, a name value or a string's bytes stay as they are), each
// with one blank or tab before it. Only SPACE, TAB, LF and CR separate the
// key from its value here. A text that cannot be walked up to a top-level
// /key (a dictionary cut short, a malformed value) loses the first removable
// /key anywhere instead. Leaves the text as it was when no entry is
// removable.
void strip_dict_entry(char* text, const char* key);

// New heap copy (without '/') of the name value of the first /key occurrence
// in [start, len) whose value is a name; null if none. The value name runs to
// the first SPACE, control byte or one of ( ) / < > [ ].
char* dict_name_value(const char* t, int64_t len, int64_t start, const char* key);

// 1 when some /Subtype key in [start, len) has the name value `value` (not a
// prefix of a longer alphanumeric word), else 0.
int text_has_subtype(const char* t, int64_t len, int64_t start, const char* value);

// Object number of the first indirect reference «/Name N G R» or «/Name N R»
// whose '/' is at or after start; -1 if none.
int64_t first_ref_in(const char* t, int64_t len, int64_t start);

}  // namespace quorvel
