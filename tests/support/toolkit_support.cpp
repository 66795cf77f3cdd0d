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
  e.set_data_pos(static_cast<int64_t>(file->size()));
  *file += data;
  e.set_data_end(static_cast<int64_t>(file->size()));
  *file += "\nendstream\n";
  e.set_endobj(static_cast<int64_t>(file->size()));
  *file += "endobj\n";
  return e;
}

}  // namespace qtest
