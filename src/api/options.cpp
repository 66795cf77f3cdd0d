#include "api/options.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "syntax/error.h"

namespace quorvel {

namespace {

// Whether the caller's record, `size` bytes long, holds the field that ends
// at `end` bytes from its start.
bool has_field(const quorvel_options* opt, size_t end) { return opt->size >= end; }

// The offset just past field f. A 4-byte field at offset 8 ends at 12, so a record of size 12
// holds it and one of size 11 does not.
#define QV_FIELD_END(f) (offsetof(quorvel_options, f) + sizeof(quorvel_options::f))

bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

// Reads a page number (>= 1) at *p, which moves past it.
bool read_page_number(const char** p, int64_t* out) {
  const char* q = *p;
  if (!is_digit_char(*q)) return false;
  int64_t v = 0;
  while (is_digit_char(*q)) {
    // Tested before multiplying, so v * 10 plus a digit cannot overflow int64_t; numbers near the
    // limit are refused rather than wrapped.
    if (v > INT64_MAX / 10 - 10) return false;
    v = v * 10 + (*q++ - '0');
  }
  if (v < 1) return false;
  *out = v;
  *p = q;
  return true;
}

}  // namespace

// "1-3, 7-" gives {1, 3} and {7, INT64_MAX}. Ranges keep their written order and are neither
// merged nor checked for overlap.
int parse_pages(const char* text, std::vector<page_range>* out, std::string* why) {
  out->clear();
  const char* p = text;
  auto skip_blanks = [&] {
    while (*p == ' ' || *p == '\t') p++;
  };
  skip_blanks();
  // Blank text is accepted and leaves the list empty, but a trailing comma as in "1," fails,
  // because the loop then expects another number.
  if (!*p) return 0;
  for (;;) {
    skip_blanks();
    page_range r{0, 0};
    if (!read_page_number(&p, &r.first)) {
      *why = std::string("page selection \"") + text + "\": expected a page number from 1 on";
      return -1;
    }
    r.last = r.first;
    skip_blanks();
    if (*p == '-') {
      p++;
      skip_blanks();
      if (!*p || *p == ',') {
        // An open range such as "5-" has no upper end here, since the page count is not known to
        // this function.
        r.last = INT64_MAX;
      } else if (!read_page_number(&p, &r.last) || r.last < r.first) {
        *why = std::string("page selection \"") + text + "\": a range must run upwards";
        return -1;
      }
    }
    out->push_back(r);
    skip_blanks();
    if (!*p) return 0;
    if (*p != ',') {
      *why = std::string("page selection \"") + text + "\": unexpected \"" + p + "\"";
      return -1;
    }
    p++;
  }
}

int read_options(const quorvel_options* opt, int32_t default_mode, run_options* out) {
  *out = run_options{};
  out->plan.mode = default_mode;
  if (!opt) return 0;
  if (!has_field(opt, QV_FIELD_END(mode))) {
    set_error("invalid options: size %u is smaller than the first field",
              static_cast<unsigned>(opt->size));
    return -1;
  }
  if (opt->mode != QUORVEL_MODE_ALL && opt->mode != QUORVEL_MODE_FORMS &&
      opt->mode != QUORVEL_MODE_ANNOTATIONS) {
    set_error("invalid options: unknown mode %d", static_cast<int>(opt->mode));
    return -1;
  }
  out->plan.mode = opt->mode;
  if (has_field(opt, QV_FIELD_END(keep_links))) out->plan.keep_links = opt->keep_links != 0;
  if (has_field(opt, QV_FIELD_END(pages)) && opt->pages) {
    std::string why;
    if (parse_pages(opt->pages, &out->plan.pages, &why) != 0) {
      set_error("invalid options: %s", why.c_str());
      return -1;
    }
  }
  if (has_field(opt, QV_FIELD_END(no_generate))) out->plan.generate = opt->no_generate == 0;
  if (has_field(opt, QV_FIELD_END(compress))) out->compress = opt->compress != 0;
  if (has_field(opt, QV_FIELD_END(object_streams)))
    out->object_streams = out->compress && opt->object_streams != 0;
  if (has_field(opt, QV_FIELD_END(password)) && opt->password) out->password = opt->password;
  if (has_field(opt, QV_FIELD_END(threads))) {
    if (opt->threads < 0) {
      set_error("invalid options: threads %d is negative", static_cast<int>(opt->threads));
      return -1;
    }
    out->threads = opt->threads;
  }
  if (has_field(opt, QV_FIELD_END(unsafe_in_place)))
    out->unsafe_in_place = opt->unsafe_in_place != 0;
  // A record too short to hold it comes from a program older than the
  // check: it is checked all the same.
  if (has_field(opt, QV_FIELD_END(verify))) out->verify = opt->verify != 0;
  return 0;
}

}  // namespace quorvel
