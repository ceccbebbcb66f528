// Build-time converter: a gzip-compressed PSF console font (version 1 or 2, 8 pixels wide,
// 16 rows, at least 256 glyphs in code page 437 order) to a C++ source file defining
//   const uint8_t pc::kConsoleFont8x16[256][16];
// one byte per glyph row, bit 7 the leftmost pixel.
//
// Usage: zim_psf_to_cpp FONT.psf.gz OUTPUT.cpp
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace {

// PSF1 header:                    PSF2 header (little-endian 32-bit words):
// OFFSET SIZE                     OFFSET SIZE
//   0     2  magic 36h 04h          0     4  magic 72h B5h 4Ah 86h
//   2     1  mode (bit 0: 512)      4     4  version
//   3     1  bytes per glyph        8     4  header size
//                                  12     4  flags
//                                  16     4  glyph count
//                                  20     4  bytes per glyph
//                                  24     4  height
//                                  28     4  width
constexpr size_t kPsf1HeaderSize = 4;
constexpr size_t kPsf2MinHeaderSize = 32;
constexpr int kGlyphs = 256;
constexpr int kRows = 16;

int Fail(const std::string& text) {
  std::fprintf(stderr, "zim_psf_to_cpp: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: zim_psf_to_cpp FONT.psf.gz OUTPUT.cpp");
  gzFile in = gzopen(argv[1], "rb");
  if (in == nullptr) return Fail(std::string("cannot open ") + argv[1]);
  std::vector<uint8_t> data;
  uint8_t buffer[16384];
  int n;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  gzclose(in);
  if (n < 0) return Fail(std::string("cannot decompress ") + argv[1]);

  size_t glyph_offset = 0, glyph_bytes = 0, glyph_count = 0;
  if (data.size() >= kPsf1HeaderSize && data[0] == 0x36 && data[1] == 0x04) {
    glyph_offset = kPsf1HeaderSize;
    glyph_bytes = data[3];
    glyph_count = (data[2] & 1) ? 512 : 256;
  } else if (data.size() >= kPsf2MinHeaderSize && pc::LoadU32(data.data()) == 0x864AB572u) {
    if (pc::LoadU32(data.data() + 28) != 8) return Fail("font is not 8 pixels wide");
    glyph_offset = pc::LoadU32(data.data() + 8);
    glyph_count = pc::LoadU32(data.data() + 16);
    glyph_bytes = pc::LoadU32(data.data() + 20);
  } else {
    return Fail(std::string(argv[1]) + " is not a PSF font");
  }
  if (glyph_bytes != kRows) return Fail("font is not 16 rows high");
  if (glyph_count < kGlyphs) return Fail("font has fewer than 256 glyphs");
  if (data.size() < glyph_offset + kGlyphs * glyph_bytes) return Fail("font file is truncated");

  FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return Fail(std::string("cannot create ") + argv[2]);
  std::fprintf(out,
               "// Generated at build time from %s; do not edit.\n"
               "#include \"platform/render/console_font.h\"\n\n"
               "namespace pc {\n\nconst uint8_t kConsoleFont8x16[256][16] = {\n",
               argv[1]);
  for (int g = 0; g < kGlyphs; ++g) {
    std::fprintf(out, "  {");
    for (int r = 0; r < kRows; ++r) {
      std::fprintf(out, "0x%02X%s", data[glyph_offset + g * glyph_bytes + r],
                   r + 1 < kRows ? "," : "");
    }
    std::fprintf(out, "},  // %02X\n", g);
  }
  std::fprintf(out, "};\n\n}  // namespace pc\n");
  if (std::fclose(out) != 0) return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
