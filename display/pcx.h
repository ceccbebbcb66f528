#pragma once
// PCX images as the picture store keeps them: the 128-byte header, its run-length encoding and
// what the display can show of it. Writing and converting pictures is the tools' part
// (tools/pictures/pcx_codec.h).
//
// PCX header (128 bytes, little-endian):
//
//   OFFSET  SIZE  FIELD
//   0       1     manufacturer, always 10
//   1       1     version; 5 carries the 16-colour palette below
//   2       1     encoding, 1 = run-length
//   3       1     bits per pixel of one plane
//   4       2     xmin (signed)
//   6       2     ymin (signed)
//   8       2     xmax (signed), width = xmax - xmin + 1
//   10      2     ymax (signed), height = ymax - ymin + 1
//   12      2     horizontal resolution (dpi)
//   14      2     vertical resolution (dpi)
//   16      48    palette: 16 entries of red, green, blue, 8 bits each
//   64      1     reserved, 0
//   65      1     planes
//   66      2     bytes per line of one plane (unsigned, even in files we write)
//   68      2     palette type, 1 = colour
//   70      2     screen width (pixels)
//   72      2     screen height (pixels)
//   74      54    filler, 0
//
// The encoded image follows the header: every scan line is the bytes of plane 0, then plane 1,
// and so on. A byte with both top bits set (C0h..FFh) is a run: its low 6 bits count how often the
// next byte is repeated; any other byte stands for itself.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pcx {

constexpr size_t kHeaderSize = 128;

constexpr size_t kManufacturerOffset = 0;
constexpr size_t kVersionOffset = 1;
constexpr size_t kEncodingOffset = 2;
constexpr size_t kBitsPerPixelOffset = 3;
constexpr size_t kXMinOffset = 4;
constexpr size_t kYMinOffset = 6;
constexpr size_t kXMaxOffset = 8;
constexpr size_t kYMaxOffset = 10;
constexpr size_t kHDpiOffset = 12;
constexpr size_t kVDpiOffset = 14;
constexpr size_t kPaletteOffset = 16;
constexpr size_t kPaletteSize = 48;
constexpr size_t kPlanesOffset = 65;
constexpr size_t kBytesPerLineOffset = 66;
constexpr size_t kPaletteTypeOffset = 68;
constexpr size_t kScreenWidthOffset = 70;
constexpr size_t kScreenHeightOffset = 72;
static_assert(kPaletteOffset + kPaletteSize == 64);

constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kVersionWithPalette = 5;
constexpr uint8_t kEncodingRle = 1;
constexpr uint8_t kRunFlag = 0xC0;  // both top bits set: a run
constexpr uint8_t kMaxRun = 63;     // the low 6 bits

constexpr int kColours = 16;
using Rgb = std::array<uint8_t, 3>;
using Palette16 = std::array<Rgb, kColours>;

// The header fields, read without judging them.
struct HeaderInfo {
  uint8_t manufacturer = 0;
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bits_per_pixel = 0;
  int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint8_t planes = 0;
  uint16_t bytes_per_line = 0;
  Palette16 palette{};

  int32_t Width() const { return int32_t(xmax) - xmin + 1; }
  int32_t Height() const { return int32_t(ymax) - ymin + 1; }
};
HeaderInfo ParseHeader(const uint8_t header[kHeaderSize]);

// The screen a stored picture is shown on: the display draws its top-left 640 x 480 pixels.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// A 16-colour PCX is stored as it is up to this many bytes a plane line: the display decodes a
// scan line of 4 planes into its line buffer of 4001 bytes, so a plane line of 1000 bytes (8000
// pixels) is the most that still lands whole. Sizes from a header are checked against it before
// anything is allocated.
constexpr int kMaxStoredBytesPerLine = 1000;
constexpr int kMaxStoredWidth = 8 * kMaxStoredBytesPerLine;

}  // namespace pcx
