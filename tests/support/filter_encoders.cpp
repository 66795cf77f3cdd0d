/*
 * Turns plain bytes into the encoded forms that PDF stream filters undo: LZW, ASCII85, hexadecimal
 * and run-length data, and rows prepared by the PNG and TIFF predictors. Each function takes its
 * whole input and returns a new string, with no state kept between calls. Predictor output is not
 * yet compressed and can be passed on to a compressor; both predictors take their row size from
 * predictor_shape. The text and run-length encoders close with an end mark, LZW only when its
 * options ask for one.
 */
#include "support/filter_encoders.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace qtest {

namespace {

// Writes codes most significant bit first.
struct code_writer {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  // The code must fit in width bits, or it would spill into bits already waiting. At most 7 wait
  // between calls, so 12 more fit easily. Writing 256 in 9 bits puts out 0x80 and keeps one zero
  // bit.
  void put(unsigned code, int width) {
    bits = bits << width | code;
    count += width;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(bits >> count));
    }
    bits &= (1u << count) - 1;
  }
  std::string finish() {
    if (count) out.push_back(static_cast<char>(bits << (8 - count)));
    return out;
  }
};

}  // namespace

// The width rule as the format states it: the first code of 10 bits follows
// the creation of table entry 511 (early change) or 512 (none), and so on
// for 11 and 12 bits; never more than 12.
std::string lzw_encode(const std::string& data, const lzw_options& o) {
  code_writer w;
  std::map<std::string, unsigned> table;
  unsigned next = 258;
  const auto width = [&] {
    // With early change 1, the width becomes 10 once next is 512; with 0, once it is 513.
    const int last_made = static_cast<int>(next) - 1;
    int bits = 9;
    while (bits < 12 && last_made >= (1 << bits) - o.early_change) bits++;
    return bits;
  };
  const auto clear = [&] {
    // The clear code still has the width of the old table, so it is written before the reset.
    w.put(256, width());
    table.clear();
    next = 258;
  };
  const auto code_of = [&](const std::string& s) {
    return s.size() == 1 ? static_cast<unsigned char>(s[0]) : table.at(s);
  };
  if (o.leading_clear) clear();
  std::string cur;
  for (const char c : data) {
    // The string in cur always has a code. For "aaa", 97 is written and "aa" becomes 258; cur then
    // grows to "aa", and 258 follows after the loop.
    std::string longer = cur + c;
    if (cur.empty() || table.count(longer)) {
      cur = longer;
      continue;
    }
    w.put(code_of(cur), width());
    if (next < 4096) table[longer] = next++;
    if (next == 4096 && o.clear_when_full) clear();
    cur = std::string(1, c);
  }
  if (!cur.empty()) w.put(code_of(cur), width());
  if (o.end_code) {
    // The decoder makes the entry for the last code before it reads the
    // end code, so the width follows that entry too.
    if (!cur.empty() && next < 4096) next++;
    w.put(257, width());
  }
  return w.finish();
}

std::string ascii85_encode(const std::string& data) {
  std::string out;
  size_t line = 0;
  const auto put = [&](char c) {
    out.push_back(c);
    if (++line == 75) {
      out.push_back('\n');
      line = 0;
    }
  };
  for (size_t i = 0; i < data.size(); i += 4) {
    const size_t n = data.size() - i < 4 ? data.size() - i : 4;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; k++)
      v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
    // Only a full group may become z. A last group of n bytes takes n + 1 digits, so a single zero
    // byte is written as "!!".
    if (n == 4 && v == 0) {
      put('z');
      continue;
    }
    char digits[5];
    for (int k = 4; k >= 0; k--) {
      digits[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    for (size_t k = 0; k < n + 1; k++) put(digits[k]);
  }
  return out + "~>";
}

std::string ascii_hex_encode(const std::string& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : data) {
    const unsigned char c = static_cast<unsigned char>(ch);
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out + ">";
}

std::string run_length_encode(const std::string& data) {
  std::string out, literal;
  const auto flush = [&] {
    for (size_t i = 0; i < literal.size(); i += 128) {
      const size_t n = literal.size() - i < 128 ? literal.size() - i : 128;
      out.push_back(static_cast<char>(n - 1));
      out.append(literal, i, n);
    }
    literal.clear();
  };
  for (size_t i = 0; i < data.size();) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) run++;
    // A pair costs two bytes as a run too, so it joins the literals. Lengths 3 to 128 give 254
    // down to 129, which leaves 128 free as the end mark. Waiting literals go out first to keep
    // the order.
    if (run >= 3) {
      flush();
      out.push_back(static_cast<char>(257 - run));
      out.push_back(data[i]);
    } else {
      literal.append(data, i, run);
    }
    i += run;
  }
  flush();
  out.push_back(static_cast<char>(128));
  return out;
}

size_t predictor_shape::row_bytes() const {
  // Rounded up to whole bytes: 3 colors of 4 bits in 3 columns are 36 bits, so 5 bytes.
  return (static_cast<size_t>(colors) * bits_per_component * columns + 7) / 8;
}

size_t predictor_shape::pixel_bytes() const {
  return (static_cast<size_t>(colors) * bits_per_component + 7) / 8;
}

std::string png_predict(const std::string& data, const predictor_shape& s,
                        const std::vector<int>& types) {
  const size_t rb = s.row_bytes(), bpp = s.pixel_bytes();
  const auto at = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(data[i])); };
  std::string out;
  for (size_t row = 0, start = 0; start < data.size(); row++, start += rb) {
    // The types repeat over the rows, so the list must not be empty.
    const int type = types[row % types.size()];
    out.push_back(static_cast<char>(type));
    const size_t n = data.size() - start < rb ? data.size() - start : rb;
    for (size_t x = 0; x < n; x++) {
      // Neighbours are read from the plain data, which is what a decoder has rebuilt by then;
      // those outside the image count as 0.
      const int a = x >= bpp ? at(start + x - bpp) : 0;
      const int b = row ? at(start - rb + x) : 0;
      const int c = row && x >= bpp ? at(start - rb + x - bpp) : 0;
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      if (type == 3) pred = (a + b) / 2;
      if (type == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to a, then b. With a = 10, b = 20 and c = 12, p is 18 and the distances are 8, 2
        // and 6, so b is taken.
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out.push_back(static_cast<char>(at(start + x) - pred));
    }
  }
  return out;
}

std::string tiff_predict(const std::string& data, const predictor_shape& s) {
  const size_t rb = s.row_bytes();
  const int bits = s.bits_per_component;
  const unsigned mask = (1u << bits) - 1;
  std::string out = data;
  for (size_t start = 0; start < data.size(); start += rb) {
    const size_t n = data.size() - start < rb ? data.size() - start : rb;
    // Leaves out the padding bits at the end of a row and any incomplete last sample; both stay as
    // copied.
    const size_t samples = std::min<size_t>(n * 8 / bits, size_t{1} * s.colors * s.columns);
    const auto get = [&](const std::string& d, size_t i) -> unsigned {
      const size_t bit = i * bits;
      if (bits == 16)
        return static_cast<unsigned char>(d[start + bit / 8]) << 8 |
               static_cast<unsigned char>(d[start + bit / 8 + 1]);
      const unsigned byte = static_cast<unsigned char>(d[start + bit / 8]);
      return (byte >> (8 - bits - bit % 8)) & mask;
    };
    for (size_t i = s.colors; i < samples; i++) {
      // Differences come from data, since out is already changed to the left. The 4-bit samples 3
      // and 5 in 0x35 give 0x32; 5 followed by 3 wraps to 14.
      const unsigned v = (get(data, i) - get(data, i - s.colors)) & mask;
      const size_t bit = i * bits;
      if (bits == 16) {
        out[start + bit / 8] = static_cast<char>(v >> 8);
        out[start + bit / 8 + 1] = static_cast<char>(v);
      } else {
        const unsigned shift = 8 - bits - bit % 8;
        unsigned char& byte = reinterpret_cast<unsigned char&>(out[start + bit / 8]);
        byte = static_cast<unsigned char>((byte & ~(mask << shift)) | v << shift);
      }
    }
  }
  return out;
}

}  // namespace qtest
