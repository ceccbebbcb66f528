#pragma once
// PNG files for the whole suite: screen snapshots, rendered pictures and printer pages out,
// pictures to import in.
//
// Writing goes to a temporary file beside the target which is renamed over it only when it is
// complete, so a failed write never leaves a half-written PNG (or destroys the old one).
// Reading never crashes on a damaged file: every failure has a message that names the file and
// what is wrong with it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace pc {

// 8-bit RGB, three bytes per pixel, rows top to bottom without padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

// One palette index per pixel (8 bits), rows top to bottom without padding.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;                  // width * height
  std::vector<std::array<uint8_t, 3>> palette;  // 1..256 entries of 8-bit RGB
};

// What `ReadPng` found. A palette PNG keeps its indices (so a picture import can keep the
// colour numbers); every other PNG is expanded to 8-bit RGBA.
struct PngImage {
  int width = 0;
  int height = 0;
  bool indexed = false;
  std::vector<uint8_t> pixels;                  // indexed: width * height; else width * height * 4
  std::vector<std::array<uint8_t, 3>> palette;  // indexed only
};

// Larger images are refused on reading, before any pixel memory is taken: no picture of this
// suite comes near it, and a forged header must not make us allocate gigabytes.
constexpr int kPngMaxSide = 8192;
constexpr size_t kPngMaxFileBytes = 64u * 1024 * 1024;

Status WritePngRgb(const std::string& path, const RgbImage& image);
Status WritePngIndexed(const std::string& path, const IndexedImage& image);
Result<PngImage> ReadPng(const std::string& path);

// The same in memory; `what` names the data in error messages (a file name, say). A side above
// `max_side` (at most kPngMaxSide) is refused from the header, before any pixel memory is
// taken, with a message naming the size.
Result<std::vector<uint8_t>> EncodePngRgb(const RgbImage& image);
Result<std::vector<uint8_t>> EncodePngIndexed(const IndexedImage& image);
Result<PngImage> DecodePng(const uint8_t* data, size_t size, const std::string& what,
                           int max_side = kPngMaxSide);

}  // namespace pc
