// Numbers in the shortest text that means what the six-decimal form means:
// compact output writes "[0 0 180 18]" where the exact output writes
// "[0.000000 0.000000 180.000000 18.000000]".
#pragma once

#include <string>

#include "syntax/buf.h"
#include "syntax/fmt.h"

namespace quorvel {

// Longest text of short_number().
constexpr int kShortNumberMax = kFmtFixedMax;

// Writes v as "%f" would, less the zeros that end its fraction and a point
// left bare ("180", "0.5", "-2.25"; "0" for what rounds to zero from
// either side), to out (room for kShortNumberMax bytes, no NUL); returns the end.
char* short_number(char* out, double v);

// Appends the n numbers, separated by single blanks: in the short form when
// `short_form`, else as "%f" writes them.
void append_numbers(buf* out, const double* v, int n, bool short_form);
void append_numbers(std::string* out, const double* v, int n, bool short_form);

}  // namespace quorvel
