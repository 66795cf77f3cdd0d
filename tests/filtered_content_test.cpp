// Whole runs on pages and appearances whose streams use filters other than
// plain Flate: every filter the library decodes arrives decoded in the new
// content, a filter it cannot decode is never spliced in as stored bytes,
// and Flate data without a final block keeps what it holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "quorvel.h"
#include "support/filter_encoders.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"

namespace {

const std::string kContent = "0 0 1 rg 10 10 50 50 re f BT /F1 12 Tf 20 80 Td (filtered) Tj ET";

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// zlib data ended with a sync flush and no final block, as form fillers
// write it.
std::string sync_flushed(const std::string& data) {
  z_stream z{};
  deflateInit(&z, 6);
  std::string out(data.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// One page whose content stream 5 has the given dictionary entries and
// data, with a square annotation to flatten.
std::string page_with_content(const std::string& dict, const std::string& data) {
  qtest::PdfBuilder b = qtest::one_page_builder(
      {"", "", " /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> /Annots [10 0 R]"});
  b.raw("5 0 obj\n<<" + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
        "\nendstream\nendobj\n");
  b.obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(10, "<< /Type /Annot /Subtype /Square /Rect [100 100 150 150] >>");
  return b.build("/Root 1 0 R");
}

std::string flatten(const std::string& pdf, bool valid_input = true) {
  std::string in = qtest::write_temp(pdf, "filtered.pdf");
  std::string out = in + ".out.pdf";
  EXPECT_EQ(quorvel_all(in.c_str(), out.c_str()), 0) << quorvel_last_error();
  if (valid_input) {
    EXPECT_EQ(qtest::qpdf_problems(out), "");
  }
  return qtest::read_file(out);
}

TEST(FilteredContent, EveryDecodedFilterArrivesDecoded) {
  qtest::predictor_shape shape{3, 8, 7};
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
  } cases[] = {
      {"ASCIIHex", " /Filter /ASCIIHexDecode", qtest::ascii_hex_encode(kContent)},
      {"ASCII85", " /Filter /ASCII85Decode", qtest::ascii85_encode(kContent)},
      {"LZW", " /Filter /LZWDecode", qtest::lzw_encode(kContent)},
      {"LZW early change 0", " /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>",
       qtest::lzw_encode(kContent, {0})},
      {"RunLength", " /Filter /RunLengthDecode", qtest::run_length_encode(kContent)},
      {"chain", " /Filter [/ASCII85Decode /FlateDecode]",
       qtest::ascii85_encode(qtest::zlib_compress(kContent))},
      {"PNG predictor",
       " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 7 >>",
       qtest::zlib_compress(qtest::png_predict(kContent, shape, {0, 1, 2, 3, 4}))},
      {"TIFF predictor",
       " /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 7 >>",
       qtest::zlib_compress(qtest::tiff_predict(kContent, shape))},
      {"sync flush, no final block", " /Filter /FlateDecode", sync_flushed(kContent)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = flatten(page_with_content(c.dict, c.data));
    EXPECT_TRUE(has(out, "stream\nq\n" + kContent)) << out;
  }
}

TEST(FilteredContent, UndecodableContentKeepsItsOwnStreams) {
  // An image filter in a content stream: the page keeps stream 5 as it is,
  // between a stream that saves the graphics state and one that restores it
  // before the drawings.
  // (The stand-in image data is no real JPEG, so qpdf is not asked.)
  std::string out =
      flatten(page_with_content(" /Filter /DCTDecode", "\xFF\xD8 not decoded"), false);
  qtest::ParsedOutput p = qtest::parse_output(out);
  const std::string& page = p.bodies[3];
  size_t at = page.find("/Contents [");
  ASSERT_NE(at, std::string::npos) << page;
  std::vector<int64_t> nums;
  for (size_t i = at + 11; i < page.size() && page[i] != ']';) {
    if (page[i] >= '0' && page[i] <= '9') {
      nums.push_back(std::atoll(page.c_str() + i));
      i = page.find(" R", i) + 2;
    } else {
      i++;
    }
  }
  ASSERT_EQ(nums.size(), 3u) << page;
  EXPECT_EQ(nums[1], 5);
  EXPECT_TRUE(has(p.bodies[nums[0]], "stream\nq\n"));
  EXPECT_TRUE(has(p.bodies[nums[2]], "stream\n\nQ\n"));
  EXPECT_TRUE(has(p.bodies[nums[2]], " re"));  // the square's drawing
  EXPECT_TRUE(has(p.bodies[5], "/Filter /DCTDecode"));
  EXPECT_FALSE(has(out, "stream\nq\n\xFF\xD8"));
}

}  // namespace
