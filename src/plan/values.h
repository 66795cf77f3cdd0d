// Reading single values of a dictionary entry: strings, numbers, names and
// number arrays, written directly or as a reference to an object that holds
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doc/doc.h"
#include "plan/top_keys.h"

namespace quorvel {

// One value: text[pos, end). `entry` is the object it was read from when a
// reference was followed (null for a direct value).
struct pdf_value {
  const char* text = nullptr;
  int64_t pos = -1;
  int64_t end = -1;
  const obj_entry* entry = nullptr;
  bool found() const { return text != nullptr && pos >= 0 && pos < end; }
};

// The value of /key in the dictionary k.
pdf_value value_of(const top_keys& k, const char* key);

// The value itself, or, when it is a reference «N G R», the value of object
// N (one reference followed; a stream object gives its dictionary, with
// `entry` set). Not found when the object is missing or holds no value.
pdf_value resolve(const doc& d, const pdf_value& v);

// The dictionary a value is (after resolve()): its span, or false.
bool value_dict(const doc& d, const pdf_value& v, dict_span* out);

// The bytes of a string value, literal «(...)» or hexadecimal «<...>»; a
// stream value gives its decoded data (a text stream). False for any other
// value.
bool value_bytes(const doc& d, const pdf_value& v, std::string* out);

// A number value (integer or real); false for any other value.
bool value_number(const pdf_value& v, double* out);

// The numbers of an array value, up to max of them into out; -1 when the
// value is no array. Elements that are not numbers end the reading.
int value_numbers(const pdf_value& v, double* out, int max);

// The name a name value holds (without its slash, #-escapes left as they
// are); false for any other value.
bool value_name(const pdf_value& v, std::string* out);

// Whether the value is the name /name.
bool value_is_name(const pdf_value& v, const char* name);

// The characters of a text string's bytes (PDFDocEncoding, UTF-16BE with its
// byte-order mark, or UTF-8 with its mark).
std::vector<uint32_t> decode_text(const std::string& bytes);

}  // namespace quorvel
