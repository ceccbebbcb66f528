#include "display/pcx.h"

namespace pcx {

HeaderInfo ParseHeader(const uint8_t header[kHeaderSize]) {
  HeaderInfo h;
  h.manufacturer = header[kManufacturerOffset];
  h.version = header[kVersionOffset];
  h.encoding = header[kEncodingOffset];
  h.bits_per_pixel = header[kBitsPerPixelOffset];
  h.xmin = ReadLeS16(header + kXMinOffset);
  h.ymin = ReadLeS16(header + kYMinOffset);
  h.xmax = ReadLeS16(header + kXMaxOffset);
  h.ymax = ReadLeS16(header + kYMaxOffset);
  for (int i = 0; i < kColours; ++i) {
    for (int c = 0; c < 3; ++c) h.palette[i][c] = header[kPaletteOffset + 3 * i + c];
  }
  h.planes = header[kPlanesOffset];
  h.bytes_per_line = ReadLe16(header + kBytesPerLineOffset);
  return h;
}

}  // namespace pcx
