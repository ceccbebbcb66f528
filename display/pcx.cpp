/*
 * Unpacks the raw header bytes into a HeaderInfo, field by field at fixed offsets, and rejects
 * nothing, so callers must check the values.
 */
#include "display/pcx.h"

#include "platform/bytes.h"

namespace pcx {

HeaderInfo ParseHeader(const uint8_t header[kHeaderSize]) {
  HeaderInfo h;
  h.manufacturer = header[kManufacturerOffset];
  h.version = header[kVersionOffset];
  h.encoding = header[kEncodingOffset];
  h.bits_per_pixel = header[kBitsPerPixelOffset];
  h.xmin = pc::LoadS16(header + kXMinOffset);
  h.ymin = pc::LoadS16(header + kYMinOffset);
  h.xmax = pc::LoadS16(header + kXMaxOffset);
  h.ymax = pc::LoadS16(header + kYMaxOffset);
  for (int i = 0; i < kColours; ++i) {
    // Entry i starts at byte 16 + 3 * i; colour 15 takes bytes 61 to 63.
    for (int c = 0; c < 3; ++c) h.palette[i][c] = header[kPaletteOffset + 3 * i + c];
  }
  h.planes = header[kPlanesOffset];
  h.bytes_per_line = pc::LoadU16(header + kBytesPerLineOffset);
  return h;
}

}  // namespace pcx
