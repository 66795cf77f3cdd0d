// Test support: extra objects given as (number, body) pairs, where a body
// written "STREAM:<data>" stands for a stream object with that data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/pdf_builder.h"

namespace qtest {

using Members = std::vector<std::pair<int64_t, std::string>>;

// Adds the members to b in order: plain objects, and streams (their
// dictionary entries `stream_dict`) for the bodies that start "STREAM:".
void add_members(PdfBuilder* b, const Members& members, const std::string& stream_dict = "");

}  // namespace qtest
