// The options of a run as the stages take them, read from the caller's
// quorvel_options record.
#pragma once

#include <string>

#include "emit/output_file.h"
#include "plan/plan.h"
#include "quorvel.h"

namespace quorvel {

struct run_options {
  plan_options plan;
  std::string password;          // for encrypted input; "" is the empty password
  bool compress = false;         // compress what the run writes, drop what nothing uses
  bool object_streams = false;   // write object streams and a cross-reference stream
  int32_t threads = 0;           // 0: as many as help; 1: the calling thread only
  bool unsafe_in_place = false;  // rewrite the output in place when no temporary fits
  bool verify = true;            // check the output before it is published
};

// Reads the caller's record (null: the defaults, mode `default_mode`) into
// *out. Only the fields within opt->size are read. Returns 0, or -1 with
// "invalid options: <why>" set.
int read_options(const quorvel_options* opt, int32_t default_mode, run_options* out);

// Parses a page selection "1-3,7,10-" into ranges (an open end runs to the
// last page). Returns 0, or -1 with *why set.
int parse_pages(const char* text, std::vector<page_range>* out, std::string* why);

}  // namespace quorvel
