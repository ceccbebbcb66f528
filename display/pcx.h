#pragma once
// PCX images as the picture store keeps them: the 128-byte header, and our own writer for
// 16-colour pictures (1 bit per pixel in 4 planes, run-length encoded, version 5 with the
// 16-colour palette in the header).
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
#include <string>
#include <vector>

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
constexpr uint8_t kRunFlag = 0xC0;   // both top bits set: a run
constexpr uint8_t kMaxRun = 63;      // the low 6 bits

constexpr int kColours = 16;
using Rgb = std::array<uint8_t, 3>;
using Palette16 = std::array<Rgb, kColours>;

inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t ReadLeS16(const uint8_t* p) { return int16_t(ReadLe16(p)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void WriteLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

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

// A 16-colour picture: one colour index 0..15 per pixel, rows top to bottom.
struct Picture16 {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height
  Palette16 palette{};

  Picture16() = default;
  Picture16(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint8_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
  void Set(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * width + x] = c & 0x0F;
  }
};

// Largest side our writer accepts: a PCX coordinate is 16 bits signed.
constexpr int kMaxSide = 32767;

// The screen a stored picture is shown on: the display draws its top-left 640 x 480 pixels.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// A 16-colour PCX is stored as it is up to this many bytes a plane line: the display decodes a
// scan line of 4 planes into its line buffer of 4001 bytes, so a plane line of 1000 bytes (8000
// pixels) is the most that still lands whole. Sizes from a header are checked against it before
// anything is allocated.
constexpr int kMaxStoredBytesPerLine = 1000;
constexpr int kMaxStoredWidth = 8 * kMaxStoredBytesPerLine;
// Largest side of an image that is converted (decoded whole, then written by our writer): far
// more than the screen shows, small enough that its pixels fit in a few megabytes.
constexpr int kMaxConvertSide = 2048;

// Encodes `picture` as a version 5 PCX: 1 bit per pixel, 4 planes, run-length encoded; each
// plane's row is encoded on its own (no run crosses a plane or a row), and bits beyond the width
// are 0. Returns false with a message when the picture cannot be written (empty, too large,
// pixel values above 15).
bool EncodePcx16(const Picture16& picture, std::vector<uint8_t>& out, std::string* error);

// Pictures of at most 16 colours from decoded image pixels (as a PNG reader gives them).
// Indexed: when every index used is below 16 the indices are kept, so the colour numbers a
// painter chose survive; otherwise the colours used are numbered in order of first use.
// RGBA: the colours (alpha ignored) are numbered in order of first use. More than 16 distinct
// colours are refused with a message giving the count.
bool PictureFromIndexed(int width, int height, const std::vector<uint8_t>& indices,
                        const std::vector<Rgb>& palette, Picture16& out, std::string* error);
bool PictureFromRgba(int width, int height, const std::vector<uint8_t>& rgba, Picture16& out,
                     std::string* error);

// Checks that `data` is a PCX the display can show as it is: manufacturer 10, run-length
// encoding, 1 bit per pixel in 4 planes, a width that fits its bytes per line, at most
// `kMaxStoredBytesPerLine` bytes a plane line, and a top row (ymin) on the screen. On refusal
// the message says what the file is and what is needed.
bool CheckPcx16(const uint8_t* data, size_t size, std::string* error);

// Decodes the part of a 16-colour PCX (as `CheckPcx16` accepts) that the screen shows: at most
// its first 640 columns, and its rows from the top row (ymin) down to screen row 479. Rows below
// are never read, so the memory and time taken are bounded by the screen whatever the header
// claims. Rows whose data is missing are 0, and `complete_rows` (when given) tells how many of
// the decoded rows the data filled. Used by tools and tests; the display decodes through its own
// reader.
bool DecodePcx16(const uint8_t* data, size_t size, Picture16& out, std::string* error,
                 int* complete_rows = nullptr);

// --- other images, for converting ---------------------------------------------------------------

// An image as decoded from a file of another kind: palette indices (one byte a pixel, with a
// palette of up to 256 colours) or 8-bit RGBA (four bytes a pixel), rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  bool indexed = false;
  std::vector<uint8_t> pixels;
  std::vector<Rgb> palette;  // indexed only
};

// `PictureFromIndexed` or `PictureFromRgba`, as the image is.
bool PictureFromImage(const Image& image, Picture16& out, std::string* error);

// What a file is, from its first bytes, for messages: "a PNG image", "a GIF image", "an empty
// file", ...
std::string DescribeFile(const uint8_t* data, size_t size);

// What kind of PCX the header describes, for messages: "a 256-colour PCX image (8 bits per
// pixel, 1 plane)".
std::string DescribePcx(const HeaderInfo& h);

// Decodes any PCX of at most 16 colours' worth of bits or with a palette to choose them from:
// 1, 2 or 4 bits a pixel in 1 plane, 1 bit a pixel in 1 to 4 planes, 8 bits a pixel in 1 plane
// (the 256-colour palette at the end of the file) or in 3 or 4 planes (red, green, blue and
// alpha). Rows whose data is missing are 0 and counted in `complete_rows`. Sides above
// `kMaxConvertSide` are refused, before anything is allocated, with a message naming the size.
bool DecodeAnyPcx(const uint8_t* data, size_t size, Image& out, std::string* error,
                  int* complete_rows = nullptr);

}  // namespace pcx
