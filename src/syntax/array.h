// Numeric arrays and rectangles read straight from dictionary text.
//
// The named readers find the key with find_name(); the readers "at" a
// position read the array that starts there. None follows an indirect
// reference, and all read numbers with one decimal reader whose accumulation
// (v = v * 10 + digit, then digit * weight with weight *= 0.1) defines the
// values exactly. It can differ in the last bits from a correctly rounded
// conversion; that difference is accepted, so it must not be replaced.
#pragma once

#include <cstdint>

namespace quorvel {

// The one decimal reader: optional sign, integer digits, then '.' and
// fraction digits, read as far as that pattern fits from *pos, which moves
// past what was read. No exponent, no rounding beyond the accumulation.
double read_decimal(const char* t, int64_t len, int64_t* pos);

// Fills out[0..max) with the numbers of the first /key in [start, len) whose
// value begins with '['. Every number up to the first ']' is collected in
// order, whatever stands between them. Returns the count stored (0..max), or
// -1 when no occurrence has an array value. Slots past the count keep their
// old contents. max must be at least 1.
int array_named(const char* t, int64_t len, int64_t start, const char* key, double* out, int max);

// array_named() of the array whose '[' is at pos: the count stored, or -1
// when no '[' stands there.
int array_numbers_at(const char* t, int64_t len, int64_t pos, double* out, int max);

// A rectangle as its lower-left corner and its size.
struct xywh {
  double x, y, w, h;
};

// Reads the first /key in [start, len) that holds a rectangle [x1 y1 x2 y2]
// with two distinct x and two distinct y values. Any two opposite corners
// are accepted: x and y are the smaller coordinates, w and h the (positive)
// differences. The four values must be numbers: an array that ends, or holds
// anything else, before its fourth value is unusable, and the next occurrence
// is tried. Returns 1 with *out set, 0 with it untouched.
// (Note: start before len.)
int box_xywh_named(const char* t, int64_t start, int64_t len, const char* key, xywh* out);

// The rectangle of the array whose '[' is at pos, by the rules of
// box_xywh_named(): 1 with *out set, 0 (untouched) when no usable rectangle
// stands there.
int box_xywh_at(const char* t, int64_t len, int64_t pos, xywh* out);

}  // namespace quorvel
