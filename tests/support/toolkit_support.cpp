#include "support/toolkit_support.h"

namespace qtest {

quorvel::obj_entry blank_entry(int64_t num) {
  quorvel::obj_entry e{};
  e.num = num;
  e.hdr_pos = e.dict_pos = e.dict_end = e.data_pos = e.data_end = -1;
  e.endobj_pos = e.end_pos = -1;
  return e;
}

quorvel::obj_entry append_object(std::string* file, int64_t num, const std::string& body) {
  quorvel::obj_entry e = blank_entry(num);
  e.hdr_pos = static_cast<int64_t>(file->size());
  *file += std::to_string(num) + " 0 obj\n";
  if (!body.empty() && body[0] == '<') e.dict_pos = static_cast<int64_t>(file->size());
  *file += body + "\n";
  e.endobj_pos = static_cast<int64_t>(file->size());
  *file += "endobj\n";
  e.end_pos = e.endobj_pos + 6;
  return e;
}

quorvel::obj_entry append_stream_object(std::string* file, int64_t num, const std::string& dict,
                                        const std::string& data) {
  quorvel::obj_entry e = blank_entry(num);
  e.is_stream = 1;
  e.hdr_pos = static_cast<int64_t>(file->size());
  *file += std::to_string(num) + " 0 obj\n";
  e.dict_pos = static_cast<int64_t>(file->size());
  *file += dict + "\n";
  e.dict_end = static_cast<int64_t>(file->size());
  *file += "stream\n";
  e.data_pos = static_cast<int64_t>(file->size());
  *file += data;
  e.data_end = static_cast<int64_t>(file->size());
  *file += "\nendstream\n";
  e.endobj_pos = static_cast<int64_t>(file->size());
  *file += "endobj\n";
  e.end_pos = e.endobj_pos + 6;
  return e;
}

}  // namespace qtest
