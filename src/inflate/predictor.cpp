/*
 * Undoes PNG and TIFF prediction on the tail of a string, in place. undo_predictor() checks the
 * parameters, turns them into a row_shape and hands the bytes to undo_png() or undo_tiff(). The
 * PNG path drops a type byte per row, so it compacts as it goes and resizes the string at the end;
 * the TIFF path keeps the length and picks a row routine by sample width. The check has to come
 * first: with a row size of 0 the TIFF loop would not advance.
 */
#include "inflate/predictor.h"

#include "inflate/png_rows.h"

namespace quorvel {

namespace {

struct row_shape {
  uint64_t row_bytes;
  uint64_t pixel_bytes;
  uint64_t samples;  // per row
  unsigned colors;
  unsigned bits;
};

// Both byte counts round up. For 3 colors of 4 bits in 5 columns: 15 samples, 60 bits, so 8 bytes
// per row, and 12 bits, so 2 bytes per pixel.
row_shape shape_of(const predictor_params& p) {
  const uint64_t colors = static_cast<uint64_t>(p.colors);
  const uint64_t bits = static_cast<uint64_t>(p.bits_per_component);
  const uint64_t samples = colors * static_cast<uint64_t>(p.columns);
  return {(samples * bits + 7) / 8, (colors * bits + 7) / 8, samples, static_cast<unsigned>(colors),
          static_cast<unsigned>(bits)};
}

decode_status undo_png(const row_shape& s, std::string* data, size_t from) {
  unsigned char* const base = reinterpret_cast<unsigned char*>(&(*data)[from]);
  const uint64_t len = data->size() - from;
  const uint64_t rb = s.row_bytes;
  // Row i is read from i * (rb + 1) and written to i * rb, never ahead of
  // what it reads (see png_rows.h).
  uint64_t rows = 0, in = 0;
  decode_status result = decode_status::ok;
  while (in < len) {
    const unsigned type = base[in];
    if (type > 4) {
      result = decode_status::damaged;
      break;
    }
    // Is 0 when the type byte is the last byte of the data.
    uint64_t n = len - in - 1;
    if (n >= rb) {
      n = rb;
    } else {
      result = decode_status::truncated;
    }
    unsigned char* out = base + rows * rb;
    // A row is followed by another only if it was whole, so the row above always has its full rb
    // bytes at out - rb.
    png_unfilter_row(type, base + in + 1, out, rows ? out - rb : nullptr, n, s.pixel_bytes);
    rows++;
    in += rb + 1;
    // With rb 4 and 12 bytes, the third row starts at 10 and has n = 1: the string keeps 2 * 4 + 1
    // = 9 bytes.
    if (n < rb) {
      data->resize(from + (rows - 1) * rb + n);
      return result;
    }
  }
  // Also reached from a bad type byte; what lies past the compacted rows is stale input.
  data->resize(from + rows * rb);
  return result;
}

// 8-bit samples: a byte gets the byte `colors` before it added.
void tiff_row_8(unsigned char* row, uint64_t n, unsigned colors) {
  for (uint64_t x = colors; x < n; x++)
    row[x] = static_cast<unsigned char>(row[x] + row[x - colors]);
}

// An odd last byte of a cut row is no whole sample and stays as it is. The casts drop the carry:
// 0xFFFF + 0x0002 is stored as 0x0001.
void tiff_row_16(unsigned char* row, uint64_t n, unsigned colors) {
  const uint64_t samples = n / 2;
  for (uint64_t i = colors; i < samples; i++) {
    unsigned char* v = row + 2 * i;
    const unsigned char* left = v - 2 * colors;
    const unsigned sum = (unsigned{v[0]} << 8 | v[1]) + (unsigned{left[0]} << 8 | left[1]);
    v[0] = static_cast<unsigned char>(sum >> 8);
    v[1] = static_cast<unsigned char>(sum);
  }
}

// 1-, 2- and 4-bit samples, packed from the most significant bit: sample i
// sits at bit i * bits of the row, and the sample `colors` before it has
// already been undone in place.
void tiff_row_packed(unsigned char* row, uint64_t samples, unsigned colors, unsigned bits) {
  const unsigned mask = (1u << bits) - 1;
  // For 2-bit samples, sample 5 starts at bit 10, which is bit 2 of byte 1, so its shift is 8 - 2
  // - 2 = 4.
  const auto shift_of = [bits](uint64_t i) {
    return 8 - bits - static_cast<unsigned>(i * bits % 8);
  };
  for (uint64_t i = colors; i < samples; i++) {
    const uint64_t left = i - colors;
    const unsigned a = (row[left * bits / 8] >> shift_of(left)) & mask;
    unsigned char* byte = row + i * bits / 8;
    const unsigned shift = shift_of(i);
    const unsigned v = ((*byte >> shift) + a) & mask;
    *byte = static_cast<unsigned char>((*byte & ~(mask << shift)) | v << shift);
  }
}

decode_status undo_tiff(const row_shape& s, std::string* data, size_t from) {
  unsigned char* const base = reinterpret_cast<unsigned char*>(&(*data)[from]);
  const uint64_t len = data->size() - from;
  for (uint64_t at = 0; at < len; at += s.row_bytes) {
    const uint64_t n = len - at < s.row_bytes ? len - at : s.row_bytes;
    unsigned char* row = base + at;
    if (s.bits == 8) {
      tiff_row_8(row, n, s.colors);
    } else if (s.bits == 16) {
      tiff_row_16(row, n, s.colors);
    } else {
      // Padding bits must not count as samples: three 1-bit samples fill one byte, where whole is
      // 8 but only 3 are undone. In a cut row whole can be the smaller one.
      const uint64_t whole = n * 8 / s.bits;
      tiff_row_packed(row, whole < s.samples ? whole : s.samples, s.colors, s.bits);
    }
  }
  return len % s.row_bytes ? decode_status::truncated : decode_status::ok;
}

}  // namespace

bool predictor_params_valid(const predictor_params& p) {
  if (p.predictor == 1) return true;
  if (p.predictor != 2 && (p.predictor < 10 || p.predictor > 15)) return false;
  if (p.colors < 1 || p.colors > 256 || p.columns < 1) return false;
  const int64_t bpc = p.bits_per_component;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return false;
  // Bounded first so that the product cannot overflow.
  if (static_cast<uint64_t>(p.columns) > kMaxPredictorRow * 8) return false;
  // At most 2^33 columns, 2^8 colors and 2^4 bits make 2^45 bits, well inside 64 bits.
  return shape_of(p).row_bytes <= kMaxPredictorRow;
}

decode_status undo_predictor(const predictor_params& p, std::string* data, size_t from) {
  if (!predictor_params_valid(p)) return decode_status::bad_params;
  if (p.predictor == 1 || from >= data->size()) return decode_status::ok;
  const row_shape s = shape_of(p);
  return p.predictor == 2 ? undo_tiff(s, data, from) : undo_png(s, data, from);
}

}  // namespace quorvel
