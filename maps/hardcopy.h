#pragma once
// Screen hardcopy on a 9-pin dot-matrix printer in bit-image graphics (ESC/P of 9-pin printers).
//
// Byte stream, for a screen of W = GetMaxX() + 1 columns and H = GetMaxY() + 1 rows:
//
//   OFFSET              SIZE  DESCRIPTION
//   0                   3     1B 33 18: line spacing 24/216 inch, the height of one band
//   3 + k * (W + 6)     5     1B 2A 04 nL nH: bit image, mode 4, n = W columns (band k = 0..H/8-1)
//   8 + k * (W + 6)     W     column bytes of band k: rows 8k..8k+7, top row bit 7
//   8 + k * (W + 6) + W 1     0A: line feed
//   3 + (H/8) * (W + 6) 2     1B 32: line spacing back to 1/6 inch
//   5 + (H/8) * (W + 6) 1     0C: form feed
//
// For 640 x 480: 3 + 60 * 646 + 3 = 38 766 bytes.
#include <cstddef>
#include <cstdint>

// Prints the whole screen; with `invert` every column byte is complemented, so that pixels of
// colour 0 print as dots. The viewport in force before the call is in force again afterwards.
void Hardcopy(bool invert);

namespace hardcopy {
constexpr size_t kBandRows = 8;
constexpr uint8_t kBitImageMode = 4;  // ESC * 4: 72 dots per inch
constexpr size_t StreamSize(size_t width, size_t height) {
  return 3 + (height / kBandRows) * (5 + width + 1) + 3;
}
static_assert(StreamSize(640, 480) == 38766);
}  // namespace hardcopy
