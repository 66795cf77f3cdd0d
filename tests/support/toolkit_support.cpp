/*
 * Writes object text and its index entry in step: each position is the size of the string just
 * before the matching piece is appended. Positions therefore count from the start of the string,
 * and several objects can follow one another in it. Both append functions start from blank_entry()
 * and set only what applies to their kind of object.
 */
#include "support/toolkit_support.h"

namespace qtest {

quorvel::obj_entry blank_entry(int64_t num) {
  quorvel::obj_entry e{};
  e.set_num(num);
  e.set_header(-1);
  return e;
}

quorvel::obj_entry append_object(std::string* file, int64_t num, const std::string& body) {
  quorvel::obj_entry e = blank_entry(num);
  e.set_header(static_cast<int64_t>(file->size()));
  *file += std::to_string(num) + " 0 obj\n";
  if (!body.empty() && body[0] == '<') e.set_dict_pos(static_cast<int64_t>(file->size()));
  *file += body + "\n";
  e.set_endobj(static_cast<int64_t>(file->size()));
  *file += "endobj\n";
  return e;
}

quorvel::obj_entry append_stream_object(std::string* file, int64_t num, const std::string& dict,
                                        const std::string& data) {
  quorvel::obj_entry e = blank_entry(num);
  e.set_stream(true);
  e.set_header(static_cast<int64_t>(file->size()));
  *file += std::to_string(num) + " 0 obj\n";
  e.set_dict_pos(static_cast<int64_t>(file->size()));
  *file += dict + "\n";
  e.set_dict_end(static_cast<int64_t>(file->size()));
  *file += "stream\n";
  // For object 5 in an empty string, with dictionary "<<>>" and data "abc": dict_pos 8, dict_end
  // 13, data_pos 20, data_end 23, endobj 34.
  e.set_data_pos(static_cast<int64_t>(file->size()));
  *file += data;
  e.set_data_end(static_cast<int64_t>(file->size()));
  *file += "\nendstream\n";
  e.set_endobj(static_cast<int64_t>(file->size()));
  *file += "endobj\n";
  return e;
}

// Length and presence of the texts are compared first, so memcmp() only sees two texts of equal
// length.
bool same_entry(const quorvel::obj_entry& e, const quorvel::obj_entry& f) {
  return e.num() == f.num() && e.gen() == f.gen() && e.hdr_pos() == f.hdr_pos() &&
         e.dict_pos() == f.dict_pos() && e.dict_end() == f.dict_end() &&
         e.data_pos() == f.data_pos() && e.data_end() == f.data_end() &&
         e.endobj_pos() == f.endobj_pos() && e.end_pos() == f.end_pos() &&
         e.is_stream() == f.is_stream() && e.in_objstm() == f.in_objstm() &&
         e.unfit() == f.unfit() && e.text_len() == f.text_len() &&
         (e.text() == nullptr) == (f.text() == nullptr) &&
         (!e.text() || std::memcmp(e.text(), f.text(), static_cast<size_t>(e.text_len())) == 0);
}

}  // namespace qtest
