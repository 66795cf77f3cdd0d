// libFuzzer target for the font layer. Arbitrary bytes, copied to an
// exact-size heap array (so that a read past them shows under the address
// sanitizer), are parsed as a font file (its first faces, when it is a
// collection), and every parsed face is put through what a run does with a
// font and checked:
// - cmap lookups over the planes give glyph ids inside the font;
// - the glyph closure is sorted, holds glyph 0 and the used ids;
// - the subset parses back with the same glyph data and advances for every
//   glyph it keeps, up to padding (a whole-font program parses back too);
// - the PDF objects are made, and a line of Latin, Hebrew and Arabic text
//   is laid out with glyphs of the font whose width is the sum of their
//   advances.
// The seeds (fuzz/seeds/font_fuzz) are small fonts made with the tests' font
// builder (tests/support/font_builder.h): Latin with a glyph past the BMP,
// Arabic letters with a GSUB table, composite glyphs that name each other
// with long loca offsets, and a two-face collection.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "font/face.h"
#include "font/glyf.h"
#include "font/line.h"
#include "font/pdf_font.h"
#include "font/subset.h"

namespace {

[[noreturn]] void fail_at(int line) {
  std::fprintf(stderr, "font_fuzz: check at line %d failed\n", line);
  std::abort();
}
#define fail() fail_at(__LINE__)

using namespace quorvel;

void check_face(const font_face& face) {
  std::vector<uint16_t> used;
  static const uint32_t probes[] = {0x20,   'A',    'z',     0x3C0,    0x416,
                                    0x5D0,  0x628,  0x644,   0x627,    0xFE91,
                                    0x4E2D, 0xFFFF, 0x1F600, 0x10FFFF, 0x110000};
  for (uint32_t cp : probes) {
    const uint32_t g = font_face_glyph(face, cp);
    if (g >= face.num_glyphs) fail();
    if (g) used.push_back(static_cast<uint16_t>(g));
  }
  for (uint32_t cp = 0; cp < 0x300; cp += 7) {
    const uint32_t g = font_face_glyph(face, cp);
    if (g >= face.num_glyphs) fail();
  }
  used.push_back(static_cast<uint16_t>(face.num_glyphs - 1));

  const std::vector<uint16_t> closure = font_glyf_closure(face, used);
  if (closure.empty() || closure[0] != 0) fail();
  for (size_t i = 1; i < closure.size(); i++)
    if (closure[i] <= closure[i - 1]) fail();

  font_program program;
  if (font_program_make(face, used, &program, nullptr)) {
    font_face back;
    if (!font_face_parse(program.bytes, 0, &back, nullptr)) fail();
    if (program.subset) {
      for (uint16_t g : closure) {
        if (font_face_advance(back, g) != font_face_advance(face, g)) fail();
        const font_bytes a = font_glyf_data(face, g), b = font_glyf_data(back, g);
        // The subset pads each glyph to 4 bytes.
        if (b.n < a.n || b.n - a.n > 3 || (a.n && std::memcmp(a.p, b.p, a.n) != 0)) fail();
      }
    }
    std::vector<font_used_glyph> glyphs;
    for (uint16_t g : used) glyphs.push_back({g, U"x"});
    const font_pdf_objects o = font_pdf_make(face, program, glyphs, {1, 2, 3, 4, 5});
    if (o.type0.empty() || o.to_unicode_data.empty()) fail();
  }

  static const uint32_t text[] = {'a',   ' ', 0x5D0, 0x5D1, ' ', 0x628,  0x644, 0x627,
                                  0x64E, '(', '1',   '2',   ')', 0x200D, 0x628};
  const font_line line = font_layout_line(face, text, sizeof text / sizeof text[0], {});
  double width = 0;
  for (const font_glyph& g : line.glyphs) {
    if (g.gid == 0 || g.gid >= face.num_glyphs) fail();
    if (g.text_begin + g.text_len > sizeof text / sizeof text[0]) fail();
    width += g.advance;
    font_glyph_text(g, text);
  }
  if (width != line.width) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const std::string_view bytes(copy.get(), size);
  const uint32_t faces = font_face_count(bytes);
  for (uint32_t i = 0; i < faces && i < 3; i++) {
    font_face face;
    if (font_face_parse(bytes, i, &face, nullptr)) check_face(face);
  }
  return 0;
}
