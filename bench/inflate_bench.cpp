// Decoding speed of inflate_decompress, and of flate_decode (the document's
// reading, which grows a string as it decodes), next to the system zlib's
// inflate() and, where the benchmarks were built with it, the system
// libdeflate, on data of the kind PDF files compress: page content streams
// (text and path operators with their numbers), prose, object-stream
// dictionaries and images, all compressed by zlib at its default level.
//
// Sets of streams, each stream decoded by one call:
// - content 64 KiB: 256 streams of 64 KiB of page content and text;
// - text 4 MiB: 16 streams of 4 MiB of page content and prose;
// - images: scanned forms (grey, PNG Up rows), photographs (RGB, PNG Sub
//   rows) and charts (RGB, unfiltered), 1 to 4 MiB each;
// - 1 KiB: 20,000 streams of 1 KiB (appearance streams, small pages, object
//   streams, annotation text), where the set-up of each call counts most;
//   two in five have fixed Huffman codes, about the share of fixed blocks
//   among the corpus's streams of under 2 KiB (the others have their own);
// - small mix: 20,000 streams of 100 bytes to 4 KiB.
// zlib gets its cheapest way to decode many streams: one z_stream,
// inflateReset() + inflate() per stream. libdeflate decodes the DEFLATE data
// inside each zlib stream (libdeflate_deflate_decompress), which is the work
// inflate_decompress does: neither verifies the Adler-32 trailer.
//
// After the table (Google Benchmark; --benchmark_filter picks rows) come the
// goals, timed apart from it: every decoder passes over the whole set in
// turn, the order rotated each round, for --goal_rounds rounds (default 9),
// and the medians are compared:
// - on every set of streams of 64 KiB and more, each of our two readings is
//   at least as fast as libdeflate (skipped, with a note, when the
//   benchmarks were built without it);
// - on 1 KiB streams, each of our readings is at least 1.4 times as fast as
//   zlib.
// --goals_only skips the table; --no_goals skips the goals.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "inflate/flate.h"
#include "quorvel.h"

#ifdef QUORVEL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

using bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// Realistic data
// ---------------------------------------------------------------------------

// Words in Zipf-like frequencies: common English words first, then made-up
// ones for the long tail of a real vocabulary.
class vocabulary {
 public:
  vocabulary() {
    static const char* const common[] = {
        "the",      "of",        "and",      "to",           "a",         "in",        "is",
        "that",     "for",       "it",       "as",           "was",       "with",      "be",
        "by",       "on",        "not",      "he",           "this",      "are",       "or",
        "his",      "from",      "at",       "which",        "but",       "have",      "an",
        "had",      "they",      "you",      "were",         "their",     "one",       "all",
        "we",       "can",       "her",      "has",          "there",     "been",      "if",
        "more",     "when",      "will",     "would",        "who",       "so",        "no",
        "form",     "field",     "page",     "document",     "signature", "date",      "name",
        "address",  "number",    "account",  "agreement",    "section",   "total",     "amount",
        "payment",  "tax",       "income",   "information",  "required",  "applicant", "please",
        "complete", "following", "must",     "year",         "under",     "may",       "any",
        "other",    "such",      "shall",    "each",         "provided",  "before",    "after",
        "within",   "days",      "notice",   "party",        "parties",   "terms",     "conditions",
        "company",  "state",     "county",   "city",         "code",      "phone",     "email",
        "office",   "use",       "only",     "part",         "line",      "enter",     "check",
        "box",      "attach",    "schedule", "instructions", "report",    "period",    "value",
        "rate",     "balance",   "credit",   "federal",      "return",    "employer",  "employee",
        "benefits", "insurance", "policy",   "coverage",     "claim",     "medical",   "service",
        "services", "provider",  "patient",  "record",       "records"};
    for (const char* w : common) words_.push_back(w);
    std::mt19937 rng(77);
    static const char* const syl[] = {"ra",   "ti",  "on", "mer", "cal",  "pro", "vi",    "ded",
                                      "ment", "al",  "ex", "pen", "se",   "con", "tract", "ing",
                                      "de",   "ter", "mi", "na",  "tion", "ly",  "re",    "sta"};
    while (words_.size() < 3000) {
      std::string w;
      const unsigned n = 1 + rng() % 4;
      for (unsigned i = 0; i < n; i++) w += syl[rng() % (sizeof syl / sizeof *syl)];
      words_.push_back(w);
    }
    std::vector<double> weights(words_.size());
    for (size_t r = 0; r < weights.size(); r++) weights[r] = 1.0 / static_cast<double>(r + 2);
    pick_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  }
  const std::string& word(std::mt19937& rng) { return words_[pick_(rng)]; }

 private:
  std::vector<std::string> words_;
  std::discrete_distribution<size_t> pick_;
};

vocabulary& vocab() {
  static vocabulary v;
  return v;
}

std::string number(std::mt19937& rng, unsigned max, unsigned decimals) {
  char buf[32];
  const unsigned whole = rng() % max;
  if (decimals == 0 || rng() % 3 == 0) {
    std::snprintf(buf, sizeof buf, "%u", whole);
  } else if (decimals == 1) {
    std::snprintf(buf, sizeof buf, "%u.%u", whole, static_cast<unsigned>(rng() % 10));
  } else {
    std::snprintf(buf, sizeof buf, "%u.%02u", whole, static_cast<unsigned>(rng() % 100));
  }
  return buf;
}

// Prose: sentences of Zipf-distributed words, paragraphs.
void add_prose(std::mt19937& rng, std::string& d, size_t n) {
  const size_t end = d.size() + n;
  while (d.size() < end) {
    const unsigned words = 5 + rng() % 20;
    for (unsigned i = 0; i < words; i++) {
      std::string w = vocab().word(rng);
      if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
      d += w;
      if (i + 1 < words) d += rng() % 9 == 0 ? ", " : " ";
    }
    d += rng() % 6 == 0 ? ".\n\n" : ". ";
  }
  d.resize(end);
}

// A line of text for a Tj or TJ operand.
std::string text_run(std::mt19937& rng) {
  std::string t;
  const unsigned words = 1 + rng() % 9;
  for (unsigned i = 0; i < words; i++) {
    if (i) t += ' ';
    t += vocab().word(rng);
  }
  return t;
}

// Page content: text objects, paths, colours, transformations, as a page
// description program writes them.
void add_content(std::mt19937& rng, std::string& d, size_t n) {
  const size_t end = d.size() + n;
  while (d.size() < end) {
    switch (rng() % 6) {
      case 0:
      case 1: {  // a text object of a few lines
        d += "BT\n/F" + std::to_string(1 + rng() % 4) + " " + number(rng, 24, 1) + " Tf\n";
        d += number(rng, 16, 1) + " TL\n";
        d += number(rng, 540, 2) + " " + number(rng, 760, 2) + " Td\n";
        const unsigned lines = 1 + rng() % 6;
        for (unsigned i = 0; i < lines; i++) {
          if (rng() % 3) {
            d += "(" + text_run(rng) + ") Tj\nT*\n";
          } else {
            d += "[(" + text_run(rng) + ") " + std::to_string(static_cast<int>(rng() % 60) - 30) +
                 " (" + text_run(rng) + ")] TJ\n";
          }
        }
        d += "ET\n";
        break;
      }
      case 2: {  // a stroked path
        d += "q\n" + number(rng, 2, 2) + " " + number(rng, 2, 2) + " " + number(rng, 2, 2) +
             " RG\n" + number(rng, 3, 1) + " w\n";
        d += number(rng, 612, 2) + " " + number(rng, 792, 2) + " m\n";
        const unsigned segs = 1 + rng() % 5;
        for (unsigned i = 0; i < segs; i++) {
          if (rng() % 4 == 0) {
            for (int k = 0; k < 3; k++)
              d += number(rng, 612, 2) + " " + number(rng, 792, 2) + (k < 2 ? " " : " c\n");
          } else {
            d += number(rng, 612, 2) + " " + number(rng, 792, 2) + " l\n";
          }
        }
        d += rng() % 2 ? "S\nQ\n" : "h\nS\nQ\n";
        break;
      }
      case 3:  // a filled rectangle
        d += number(rng, 2, 3) + " g\n" + number(rng, 612, 2) + " " + number(rng, 792, 2) + " " +
             number(rng, 300, 2) + " " + number(rng, 40, 2) + " re\nf\n";
        break;
      case 4:  // a placed form or image
        d += "q\n1 0 0 1 " + number(rng, 612, 2) + " " + number(rng, 792, 2) + " cm\n/" +
             (rng() % 2 ? "Fm" : "Im") + std::to_string(rng() % 20) + " Do\nQ\n";
        break;
      default:  // state changes
        d += "/GS" + std::to_string(rng() % 3) + " gs\n" + number(rng, 2, 2) + " " +
             number(rng, 2, 2) + " " + number(rng, 2, 2) + " rg\n";
        break;
    }
  }
  d.resize(end);
}

// Object-stream members: annotation and field dictionaries.
void add_objects(std::mt19937& rng, std::string& d, size_t n) {
  static const char* const types[] = {"/Tx", "/Btn", "/Ch", "/Sig"};
  const size_t end = d.size() + n;
  unsigned obj = 10 + rng() % 500;
  while (d.size() < end) {
    d += "<< /Type /Annot /Subtype /Widget /FT " + std::string(types[rng() % 4]) + " /T (" +
         vocab().word(rng) + std::to_string(rng() % 100) + ") /Rect [" + number(rng, 612, 2) + " " +
         number(rng, 792, 2) + " " + number(rng, 612, 2) + " " + number(rng, 792, 2) +
         "] /F 4 /P " + std::to_string(3 + rng() % 40) + " 0 R /DA (/Helv " +
         std::to_string(rng() % 14) + " Tf 0 g) /MK << /BC [0 0 1] >> /AP << /N " +
         std::to_string(obj++) + " 0 R >> >>\n";
  }
  d.resize(end);
}

// ---------------------------------------------------------------------------
// Images, with their rows filtered as a PDF writer stores them
// ---------------------------------------------------------------------------

// A scanned form: grey, near-white paper with scanner noise and lines of
// dark glyph strokes; each row PNG Up filtered after its type byte, as an
// image stored with /Predictor 15.
std::string scan_image(std::mt19937& rng, unsigned w, unsigned h) {
  std::vector<unsigned char> px(size_t{w} * h);
  for (unsigned char& p : px) p = static_cast<unsigned char>(rng() % 8 ? 250 : 244 + rng() % 12);
  for (unsigned top = 120; top + 24 < h - 120; top += 36 + rng() % 12) {
    if (rng() % 5 == 0) continue;  // a blank line
    unsigned x = 100 + rng() % 60;
    const unsigned right = w - 100 - rng() % 400;
    while (x + 16 < right) {
      const unsigned gw = 7 + rng() % 8;
      if (rng() % 6 == 0) {  // a space between words
        x += gw;
        continue;
      }
      const unsigned strokes = 2 + rng() % 3;
      for (unsigned s = 0; s < strokes; s++) {
        const bool vertical = rng() % 2;
        const unsigned x0 = x + rng() % gw, y0 = top + rng() % 20;
        const unsigned n = vertical ? 6 + rng() % 14 : 3 + rng() % gw;
        for (unsigned k = 0; k < n; k++) {
          const unsigned xx = vertical ? x0 : x0 + k, yy = vertical ? y0 + k : y0;
          if (xx < w && yy < h) {
            px[size_t{yy} * w + xx] = static_cast<unsigned char>(20 + rng() % 40);
            if (xx + 1 < w)
              px[size_t{yy} * w + xx + 1] = static_cast<unsigned char>(90 + rng() % 60);
          }
        }
      }
      x += gw + 2;
    }
  }
  std::string d;
  d.reserve(size_t{w + 1} * h);
  for (unsigned y = 0; y < h; y++) {
    d += '\2';
    for (unsigned x = 0; x < w; x++) {
      const unsigned char above = y ? px[size_t{y - 1} * w + x] : 0;
      d += static_cast<char>(px[size_t{y} * w + x] - above);
    }
  }
  return d;
}

// A photograph: RGB, smooth shapes with sensor noise; rows PNG Sub filtered.
std::string photo_image(std::mt19937& rng, unsigned w, unsigned h) {
  std::normal_distribution<double> noise(0.0, 3.0);
  const double fx = 20 + rng() % 30, fy = 30 + rng() % 40;
  std::string d;
  d.reserve(size_t{3 * w + 1} * h);
  std::vector<unsigned char> row(size_t{3} * w);
  for (unsigned y = 0; y < h; y++) {
    for (unsigned x = 0; x < w; x++) {
      for (unsigned c = 0; c < 3; c++) {
        const double v = 128 + 60 * std::sin(x / fx + y / fy + c) +
                         40 * std::cos(x / (fy * 0.7) - y / (fx * 1.3) + 2.0 * c) + noise(rng);
        row[3 * x + c] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, v)));
      }
    }
    d += '\1';
    for (size_t i = 0; i < row.size(); i++)
      d += static_cast<char>(row[i] - (i >= 3 ? row[i - 3] : 0));
  }
  return d;
}

// A chart or screenshot: RGB, white with grid lines, bars and rules of flat
// colour; unfiltered.
std::string chart_image(std::mt19937& rng, unsigned w, unsigned h) {
  std::vector<unsigned char> px(size_t{3} * w * h, 255);
  const auto fill = [&](unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint32_t rgb) {
    for (unsigned y = y0; y < y1 && y < h; y++)
      for (unsigned x = x0; x < x1 && x < w; x++)
        for (unsigned c = 0; c < 3; c++)
          px[(size_t{y} * w + x) * 3 + c] = static_cast<unsigned char>(rgb >> (16 - 8 * c));
  };
  for (unsigned y = 0; y < h; y += 50) fill(0, y, w, y + 1, 0xdddddd);
  for (unsigned x = 0; x < w; x += 50) fill(x, 0, x + 1, h, 0xdddddd);
  for (unsigned x = 80; x + 30 < w; x += 40 + rng() % 30) {
    const unsigned top = 60 + rng() % (h - 160);
    fill(x, top, x + 24, h - 60, static_cast<uint32_t>(rng() & 0xffffff));
  }
  fill(60, h - 60, w - 20, h - 58, 0x000000);
  fill(60, 20, 62, h - 58, 0x000000);
  return std::string(px.begin(), px.end());
}

// A zlib stream at the default level; Z_FIXED as strategy gives fixed
// Huffman codes, as many writers use for short streams.
bytes compress(const std::string& data, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, strategy) != Z_OK) std::abort();
  bytes out(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct stream_set {
  const char* name = "";
  std::vector<std::string> plain;
  std::vector<bytes> packed;
  uint64_t plain_bytes = 0, packed_bytes = 0, largest = 0;
  void add(std::string data, int strategy = Z_DEFAULT_STRATEGY) {
    packed.push_back(compress(data, strategy));
    plain_bytes += data.size();
    packed_bytes += packed.back().size();
    largest = std::max<uint64_t>(largest, data.size());
    plain.push_back(std::move(data));
  }
};

// Page content and a document's worth of mixed text, alternately.
std::string mixed_text(std::mt19937& rng, size_t size, size_t i) {
  std::string d;
  d.reserve(size);
  if (i % 2 == 0) {
    add_content(rng, d, size);  // a page of content, text and paths
  } else {
    while (d.size() < size) {
      const size_t n = std::min<size_t>(size - d.size(), 4096 + rng() % 65536);
      if (rng() % 3) {
        add_prose(rng, d, n);
      } else {
        add_content(rng, d, n);
      }
    }
  }
  return d;
}

stream_set make_content_64k() {
  stream_set s;
  std::mt19937 rng(64);
  for (size_t i = 0; i < 256; i++) s.add(mixed_text(rng, 64u << 10, i));
  return s;
}

stream_set make_text_4m() {
  stream_set s;
  std::mt19937 rng(2024);
  for (size_t i = 0; i < 16; i++) s.add(mixed_text(rng, 4u << 20, i));
  return s;
}

stream_set make_images() {
  stream_set s;
  std::mt19937 rng(7);
  for (int i = 0; i < 2; i++) {
    s.add(scan_image(rng, 1700, 2200));
    s.add(photo_image(rng, 1024, 768));
    s.add(chart_image(rng, 1200, 900));
  }
  return s;
}

// Small streams of the kinds a PDF file holds many of.
std::string small_stream(std::mt19937& rng, size_t n) {
  std::string d;
  const unsigned kind = rng() % 4;
  if (kind < 2) {
    add_content(rng, d, n);  // appearance streams and small pages
  } else if (kind == 2) {
    add_objects(rng, d, n);  // object streams
  } else {
    add_prose(rng, d, n);  // text of annotations and metadata
  }
  return d;
}

stream_set make_small_1k() {
  stream_set s;
  std::mt19937 rng(1024);
  for (size_t i = 0; i < 20000; i++)
    s.add(small_stream(rng, 1024), i % 5 < 2 ? Z_FIXED : Z_DEFAULT_STRATEGY);
  return s;
}

stream_set make_small_mix() {
  stream_set s;
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> log_size(std::log(100.0), std::log(4096.0));
  for (size_t i = 0; i < 20000; i++)
    s.add(small_stream(rng, static_cast<size_t>(std::exp(log_size(rng)))));
  return s;
}

enum set_id { kContent64k, kText4m, kImages, kSmall1k, kSmallMix, kSets };
const char* const kSetNames[kSets] = {"content 64 KiB", "text 4 MiB", "images", "1 KiB",
                                      "small mix"};

const stream_set& data_set(int id) {
  static stream_set sets[kSets];
  static bool made[kSets] = {};
  if (!made[id]) {
    switch (id) {
      case kContent64k:
        sets[id] = make_content_64k();
        break;
      case kText4m:
        sets[id] = make_text_4m();
        break;
      case kImages:
        sets[id] = make_images();
        break;
      case kSmall1k:
        sets[id] = make_small_1k();
        break;
      default:
        sets[id] = make_small_mix();
        break;
    }
    sets[id].name = kSetNames[id];
    made[id] = true;
  }
  return sets[id];
}

// ---------------------------------------------------------------------------
// The decoders, one call per stream
// ---------------------------------------------------------------------------

// Decodes one stream into out (at most cap bytes); false when it did not
// decode whole. *n is the decoded size.
using decode_fn =
    std::function<bool(const bytes& src, unsigned char* out, uint64_t cap, uint64_t* n)>;

struct decoder {
  const char* name;
  decode_fn decode;
  bool counting;  // measures the size only
};

bool ours(const bytes& src, unsigned char* out, uint64_t cap, uint64_t* n) {
  return inflate_decompress(src.data(), src.size(), out, cap, n) == 0;
}

bool ours_counting(const bytes& src, unsigned char*, uint64_t, uint64_t* n) {
  return inflate_decompress(src.data(), src.size(), reinterpret_cast<unsigned char*>(UINTPTR_MAX),
                            0, n) == 0;
}

// flate_decode into one string cleared per stream, as a caller with a
// scratch string does; the bytes are then where every reading leaves them.
struct stream_reader {
  std::string s;
  bool run(const bytes& src, unsigned char* out, uint64_t cap, uint64_t* n) {
    s.clear();
    const std::string_view in(reinterpret_cast<const char*>(src.data()), src.size());
    if (quorvel::flate_decode(in, &s, cap) != quorvel::decode_status::ok) return false;
    *n = s.size();
    // The check needs the bytes in out; the timed passes skip the copy.
    if (out) std::memcpy(out, s.data(), s.size());
    return true;
  }
};

struct zlib_decoder {
  z_stream zs{};
  zlib_decoder() {
    if (inflateInit(&zs) != Z_OK) std::abort();
  }
  ~zlib_decoder() { inflateEnd(&zs); }
  zlib_decoder(const zlib_decoder&) = delete;
  zlib_decoder& operator=(const zlib_decoder&) = delete;
  bool run(const bytes& src, unsigned char* out, uint64_t cap, uint64_t* n) {
    if (inflateReset(&zs) != Z_OK) return false;
    zs.next_in = const_cast<unsigned char*>(src.data());
    zs.avail_in = static_cast<uInt>(src.size());
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(cap);
    const int rc = inflate(&zs, Z_FINISH);
    *n = zs.total_out;
    return rc == Z_STREAM_END;
  }
};

#ifdef QUORVEL_HAVE_LIBDEFLATE
struct libdeflate_decoder {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  libdeflate_decoder() {
    if (!d) std::abort();
  }
  ~libdeflate_decoder() { libdeflate_free_decompressor(d); }
  libdeflate_decoder(const libdeflate_decoder&) = delete;
  libdeflate_decoder& operator=(const libdeflate_decoder&) = delete;
  // The DEFLATE data between the two header bytes and the Adler-32 trailer.
  bool run(const bytes& src, unsigned char* out, uint64_t cap, uint64_t* n) {
    if (src.size() < 6) return false;
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress(d, src.data() + 2, src.size() - 6, out, cap, &got);
    *n = got;
    return r == LIBDEFLATE_SUCCESS;
  }
};
#endif

enum decoder_id { kOurs, kOursStream, kOursCounting, kZlib, kLibdeflate, kDecoders };

const char* const kDecoderNames[kDecoders] = {"quorvel", "quorvel_stream", "quorvel_counting",
                                              "zlib", "libdeflate"};

constexpr bool have_libdeflate() {
#ifdef QUORVEL_HAVE_LIBDEFLATE
  return true;
#else
  return false;
#endif
}

// A fresh instance of a decoder (each keeps its own state).
struct decoder_instance {
  stream_reader reader;
  zlib_decoder zlib;
#ifdef QUORVEL_HAVE_LIBDEFLATE
  libdeflate_decoder libdeflate;
#endif
  bool run(int id, const bytes& src, unsigned char* out, uint64_t cap, uint64_t* n) {
    switch (id) {
      case kOurs:
        return ours(src, out, cap, n);
      case kOursStream:
        return reader.run(src, out, cap, n);
      case kOursCounting:
        return ours_counting(src, out, cap, n);
      case kZlib:
        return zlib.run(src, out, cap, n);
#ifdef QUORVEL_HAVE_LIBDEFLATE
      case kLibdeflate:
        return libdeflate.run(src, out, cap, n);
#endif
      default:
        return false;
    }
  }
};

// Every stream decodes to its data (only to its size when counting).
bool check_all(const stream_set& set, std::vector<unsigned char>& out, decoder_instance& d,
               int id) {
  for (size_t i = 0; i < set.packed.size(); i++) {
    uint64_t n = 0;
    const std::string& want = set.plain[i];
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want.size()), 0);
    if (!d.run(id, set.packed[i], out.data(), out.size(), &n) || n != want.size() ||
        (id != kOursCounting && std::memcmp(out.data(), want.data(), n) != 0))
      return false;
  }
  return true;
}

// One pass over the set; the stream reading leaves its bytes in its string.
void pass(const stream_set& set, std::vector<unsigned char>& out, decoder_instance& d, int id) {
  unsigned char* const to = id == kOursStream ? nullptr : out.data();
  for (const bytes& src : set.packed) {
    uint64_t n = 0;
    d.run(id, src, to, out.size(), &n);
    benchmark::DoNotOptimize(n);
  }
  benchmark::ClobberMemory();
}

std::vector<unsigned char> output_buffer(const stream_set& set) {
  return std::vector<unsigned char>(std::max<uint64_t>(set.largest, 256u << 10));
}

void BM_Inflate(benchmark::State& state, int set_id, int id) {
  const stream_set& set = data_set(set_id);
  std::vector<unsigned char> out = output_buffer(set);
  decoder_instance d;
  if (!check_all(set, out, d, id)) {
    state.SkipWithError("decoded data differ");
    return;
  }
  for (auto _ : state) pass(set, out, d, id);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(set.plain_bytes));
  state.counters["per_stream"] = benchmark::Counter(
      static_cast<double>(set.packed.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(std::to_string(set.packed.size()) + " streams, " +
                 std::to_string(set.plain_bytes >> 10) + " KiB from " +
                 std::to_string(set.packed_bytes >> 10) + " KiB");
}

void register_inflate_benchmarks() {
  for (int s = 0; s < kSets; s++) {
    for (int id = 0; id < kDecoders; id++) {
      if (id == kLibdeflate && !have_libdeflate()) continue;
      if (id == kOursCounting && s != kText4m) continue;
      std::string name = std::string("BM_Inflate/") + kDecoderNames[id] + "/";
      for (const char* c = kSetNames[s]; *c; c++) name += *c == ' ' ? '_' : *c;
      benchmark::RegisterBenchmark(name.c_str(), BM_Inflate, s, id)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

// ---------------------------------------------------------------------------
// Goals
// ---------------------------------------------------------------------------
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds per pass over the set for each decoder: the median of `rounds`
// passes, the decoders taking turns (the order rotated each round) so that a
// change in the machine's load falls on all of them alike. Empty when a
// decoder does not decode the set right.
std::vector<double> timed_passes(const stream_set& set, const std::vector<int>& ids, int rounds) {
  std::vector<unsigned char> out = output_buffer(set);
  decoder_instance d;
  for (int id : ids) {
    if (!check_all(set, out, d, id)) {
      std::printf("  %s: %s does not decode the set right\n", set.name, kDecoderNames[id]);
      return {};
    }
    pass(set, out, d, id);  // warm-up
  }
  std::vector<std::vector<double>> t(ids.size());
  for (int r = 0; r < rounds; r++) {
    for (size_t k = 0; k < ids.size(); k++) {
      const size_t j = (k + static_cast<size_t>(r)) % ids.size();
      const auto start = std::chrono::steady_clock::now();
      pass(set, out, d, ids[j]);
      t[j].push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::vector<double> med;
  for (const auto& v : t) med.push_back(median(v));
  return med;
}

void goal_line(bool measured, bool pass, const std::string& what, const std::string& numbers) {
  std::printf("  [%s] %s: %s\n",
              !measured ? "n/a "
              : pass    ? "PASS"
                        : "FAIL",
              what.c_str(), numbers.c_str());
}

std::string ratio_text(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2fx", x);
  return b;
}

void print_goals(int rounds) {
  std::printf("\nGoals (medians of %d alternating passes over each set; 1 MB = 10^6 bytes)\n",
              rounds);
  const char* const readings[2] = {"inflate_decompress", "flate_decode"};
  for (int s : {kContent64k, kText4m, kImages}) {
    const stream_set& set = data_set(s);
    std::vector<int> ids = {kOurs, kOursStream, kZlib};
    if (have_libdeflate()) ids.push_back(kLibdeflate);
    const std::vector<double> t = timed_passes(set, ids, rounds);
    if (t.empty()) continue;
    std::printf("  %s (%zu streams, %.1f MB from %.1f MB):", set.name, set.packed.size(),
                static_cast<double>(set.plain_bytes) / 1e6,
                static_cast<double>(set.packed_bytes) / 1e6);
    for (size_t k = 0; k < ids.size(); k++)
      std::printf("%s %s %.0f MB/s", k ? "," : "", kDecoderNames[ids[k]],
                  static_cast<double>(set.plain_bytes) / 1e6 / t[k]);
    std::printf("\n");
    for (int r = 0; r < 2; r++) {
      const std::string what = std::string(readings[r]) + " >= libdeflate on " + set.name;
      if (!have_libdeflate()) {
        goal_line(false, false, what, "libdeflate was not found when the benchmarks were built");
        continue;
      }
      const double x = t[3] / t[static_cast<size_t>(r)];
      goal_line(true, x >= 1.0, what, ratio_text(x) + " (zlib " + ratio_text(t[2] / t[r]) + ")");
    }
  }
  const stream_set& small = data_set(kSmall1k);
  std::vector<int> ids = {kOurs, kOursStream, kZlib};
  if (have_libdeflate()) ids.push_back(kLibdeflate);
  const std::vector<double> t = timed_passes(small, ids, rounds);
  if (t.empty()) return;
  const double k = static_cast<double>(small.packed.size());
  std::printf("  %s (%zu streams, %.1f KB each from %.0f bytes on average):", small.name,
              small.packed.size(), static_cast<double>(small.plain_bytes) / k / 1e3,
              static_cast<double>(small.packed_bytes) / k);
  for (size_t i = 0; i < ids.size(); i++)
    std::printf("%s %s %.0f ns", i ? "," : "", kDecoderNames[ids[i]], t[i] / k * 1e9);
  std::printf(" per stream\n");
  for (int r = 0; r < 2; r++) {
    const double x = t[2] / t[static_cast<size_t>(r)];
    goal_line(true, x >= 1.4, std::string(readings[r]) + " >= 1.4x zlib on 1 KiB streams",
              ratio_text(x));
  }
}

}  // namespace

// The PNG unfilter works in place, compacting rows forward as it goes: its
// time must grow linearly with the number of rows (the time per row stays
// flat from 1,000 to 100,000 rows), also when a bad type byte near the end
// makes it move the rest of the data.
void BM_Unfilter(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool bad_last = state.range(1) != 0;
  const int32_t row_bytes = 32;
  std::vector<unsigned char> filtered(static_cast<size_t>(rows) * (row_bytes + 1));
  uint32_t seed = 12345;
  for (int64_t r = 0; r < rows; r++) {
    unsigned char* row = filtered.data() + r * (row_bytes + 1);
    row[0] = static_cast<unsigned char>(r % 5);  // None, Sub, Up, Average, Paeth in turn
    for (int32_t i = 1; i <= row_bytes; i++) {
      seed = seed * 1103515245u + 12345u;
      row[i] = static_cast<unsigned char>(seed >> 16);
    }
  }
  if (bad_last) filtered[static_cast<size_t>(rows - 1) * (row_bytes + 1)] = 9;
  std::vector<unsigned char> work(filtered.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(filtered.begin(), filtered.end(), work.begin());
    state.ResumeTiming();
    benchmark::DoNotOptimize(inflate_png_unfilter(work.data(), work.size(), row_bytes));
  }
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

BENCHMARK(BM_Unfilter)
    ->ArgNames({"rows", "bad_last"})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // The goal options are taken out before Google Benchmark reads the rest.
  int rounds = 9;
  bool table = true, goals = true;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a.rfind("--goal_rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(a.c_str() + 14));
    } else if (a == "--goals_only") {
      table = false;
    } else if (a == "--no_goals") {
      goals = false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  register_inflate_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (table) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (goals) print_goals(rounds);
  return 0;
}
