// Screen hardcopy: the screen in bands of 8 rows, one bit-image line per band.
#include "maps/hardcopy.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/graph.h"

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kBandSpacing216ths = 24;  // 8 needle rows, so consecutive bands touch

// The 8 pixels of one band in column x; the band's top row is the top needle, bit 7.
uint8_t ColumnByte(int x, int top) {
  uint8_t byte = 0;
  for (int r = 0; r < static_cast<int>(hardcopy::kBandRows); ++r) {
    if (GetPixel(x, top + r) != 0) byte |= static_cast<uint8_t>(0x80 >> r);
  }
  return byte;
}

}  // namespace

void Hardcopy(bool invert) {
  ViewPortType saved;
  GetViewSettings(saved);
  const int max_x = GetMaxX();
  const int max_y = GetMaxY();
  SetViewPort(0, 0, max_x, max_y, false);

  PrintByte(kEsc);
  PrintByte('3');
  PrintByte(kBandSpacing216ths);
  const int columns = max_x + 1;
  const int bands = (max_y + 1) / static_cast<int>(hardcopy::kBandRows);
  for (int band = 0; band < bands; ++band) {
    PrintByte(kEsc);
    PrintByte('*');
    PrintByte(hardcopy::kBitImageMode);
    PrintByte(static_cast<uint8_t>(columns % 256));
    PrintByte(static_cast<uint8_t>(columns / 256));
    for (int x = 0; x < columns; ++x) {
      const uint8_t byte = ColumnByte(x, band * static_cast<int>(hardcopy::kBandRows));
      PrintByte(invert ? static_cast<uint8_t>(~byte) : byte);
    }
    PrintByte(kLineFeed);
  }
  PrintByte(kEsc);
  PrintByte('2');
  PrintByte(kFormFeed);

  SetViewPort(saved.left, saved.top, saved.right, saved.bottom, saved.clip != 0);
}
