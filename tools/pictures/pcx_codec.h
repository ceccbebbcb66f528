#pragma once
// Our own writer of 16-colour PCX pictures (1 bit per pixel in 4 planes, run-length encoded,
// version 5 with the 16-colour palette in the header), the checks and decoders of PCX files, and
// the conversion of other images into 16-colour pictures. The header layout is in display/pcx.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/pcx.h"
#include "platform/status.h"

namespace pcx {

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

// Largest side of an image that is converted (decoded whole, then written by our writer): far
// more than the screen shows, small enough that its pixels fit in a few megabytes.
constexpr int kMaxConvertSide = 2048;

// Encodes `picture` as a version 5 PCX: 1 bit per pixel, 4 planes, run-length encoded; each
// plane's row is encoded on its own (no run crosses a plane or a row), and bits beyond the width
// are 0. A failure says why the picture cannot be written (empty, too large, pixel values above
// 15).
pc::Result<std::vector<uint8_t>> EncodePcx16(const Picture16& picture);

// Pictures of at most 16 colours from decoded image pixels (as a PNG reader gives them).
// Indexed: when every index used is below 16 the indices are kept, so the colour numbers a
// painter chose survive; otherwise the colours used are numbered in order of first use.
// RGBA: the colours (alpha ignored) are numbered in order of first use. More than 16 distinct
// colours are refused with a message giving the count.
pc::Result<Picture16> PictureFromIndexed(int width, int height, const std::vector<uint8_t>& indices,
                                         const std::vector<Rgb>& palette);
pc::Result<Picture16> PictureFromRgba(int width, int height, const std::vector<uint8_t>& rgba);

// Checks that `data` is a PCX the display can show as it is: manufacturer 10, run-length
// encoding, 1 bit per pixel in 4 planes, a width that fits its bytes per line, at most
// `kMaxStoredBytesPerLine` bytes a plane line, and a top row (ymin) on the screen. A refusal
// says what the file is and what is needed.
pc::Status CheckPcx16(const uint8_t* data, size_t size);

// Decodes the part of a 16-colour PCX (as `CheckPcx16` accepts) that the screen shows: at most
// its first 640 columns, and its rows from the top row (ymin) down to screen row 479. Rows below
// are never read, so the memory and time taken are bounded by the screen whatever the header
// claims. Rows whose data is missing are 0, and `complete_rows` (when given) tells how many of
// the decoded rows the data filled. Used by tools and tests; the display decodes through its own
// reader.
pc::Result<Picture16> DecodePcx16(const uint8_t* data, size_t size, int* complete_rows = nullptr);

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
pc::Result<Picture16> PictureFromImage(const Image& image);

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
pc::Result<Image> DecodeAnyPcx(const uint8_t* data, size_t size, int* complete_rows = nullptr);

}  // namespace pcx
