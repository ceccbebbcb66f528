#pragma once
// The netpbm image formats, read for picture import: PBM (bitmaps), PGM (grey maps) and PPM
// (colour), each plain (numbers as text) or raw (binary samples).
//
//   MAGIC  FORMAT      SAMPLES
//   P1     plain PBM   "0"/"1" per pixel, 1 is black
//   P2     plain PGM   a decimal grey value per pixel, 0..maxval
//   P3     plain PPM   three decimal values per pixel: red, green, blue
//   P4     raw PBM     8 pixels a byte, most significant bit first, each row padded to a byte
//   P5     raw PGM     one sample a pixel: a byte when maxval < 256, else two, big-endian
//   P6     raw PPM     three samples a pixel, sized as for P5
//
// The header is the magic, then width, height and (except for PBM) maxval as decimal numbers,
// separated by white space, with "#" comments to the end of a line; a single white-space
// character separates the header from raw samples. Only the first image of a file is read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pictures/pcx_codec.h"

namespace netpbm {

// True when `data` starts like a netpbm image of the kinds above ("P1".."P6").
bool LooksLikeNetpbm(const uint8_t* data, size_t size);

// "a raw PPM image" and the like, for messages.
std::string Describe(const uint8_t* data, size_t size);

// Decodes the first image into 8-bit RGBA (samples scaled from 0..maxval to 0..255). Sides
// above `max_side` are refused, before anything is allocated, with a message naming the size; so
// are damaged headers, samples above maxval and data that ends before the last pixel.
pc::Result<pcx::Image> Decode(const uint8_t* data, size_t size, int max_side);

}  // namespace netpbm
