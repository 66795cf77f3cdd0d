// The texts of a font's 'name' table: family, style and PostScript names.
#pragma once

#include <cstdint>
#include <string>

#include "font/reader.h"

namespace quorvel {

// The text of name id name_id in a 'name' table, as UTF-8, or "" when the
// table has no readable record of that id. Among the records of the id it
// takes Windows Unicode (platform 3, encoding 1 or 10) in US English first,
// then any Windows Unicode record, then the Unicode platform (0), then
// Macintosh Roman (1, 0: only its ASCII characters, others become "?").
// Records whose text lies outside the table are passed over. Linear in the
// table's size; pure.
std::string font_name_read(font_bytes table, uint16_t name_id);

// A PostScript name reduced to what a PDF name holds without escapes:
// printable ASCII without spaces, the delimiters ()<>[]{}/% and '#'; at most
// 63 characters. Pure.
std::string font_name_postscript(const std::string& name);

}  // namespace quorvel
