#pragma once
// Small hand-made PCX files for the picture tests.
#include <cstdint>
#include <random>
#include <vector>

#include "platform/bytes.h"
#include "tools/pictures/pcx_codec.h"

namespace testpcx {

struct Header {
  uint8_t manufacturer = 10;
  uint8_t version = 5;
  uint8_t encoding = 1;
  int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint8_t planes = 4;
  uint16_t bytes_per_line = 80;
};

// A 128-byte header with the given fields (bits per pixel 1, palette zero), then `data`.
inline std::vector<uint8_t> Make(const Header& h, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f(data);
  f.insert(f.begin(), pcx::kHeaderSize, uint8_t{0});
  f[pcx::kManufacturerOffset] = h.manufacturer;
  f[pcx::kVersionOffset] = h.version;
  f[pcx::kEncodingOffset] = h.encoding;
  f[pcx::kBitsPerPixelOffset] = 1;
  pc::StoreU16(&f[pcx::kXMinOffset], uint16_t(h.xmin));
  pc::StoreU16(&f[pcx::kYMinOffset], uint16_t(h.ymin));
  pc::StoreU16(&f[pcx::kXMaxOffset], uint16_t(h.xmax));
  pc::StoreU16(&f[pcx::kYMaxOffset], uint16_t(h.ymax));
  f[pcx::kPlanesOffset] = h.planes;
  pc::StoreU16(&f[pcx::kBytesPerLineOffset], h.bytes_per_line);
  return f;
}

// `count` copies of `value` as runs of at most 63.
inline void AppendRun(std::vector<uint8_t>& out, size_t count, uint8_t value) {
  while (count > 0) {
    const size_t n = count > 63 ? 63 : count;
    out.push_back(uint8_t(0xC0 | n));
    out.push_back(value);
    count -= n;
  }
}

// A picture of blocks and noise: long runs and short ones, every colour.
inline pcx::Picture16 NoisyPicture(int w, int h, unsigned seed) {
  pcx::Picture16 p(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool noise = ((x / 37) + (y / 23)) % 3 == 0;
      p.Set(x, y, noise ? uint8_t(rng() & 15) : uint8_t(((x / 50) + (y / 40)) & 15));
    }
  }
  for (int i = 0; i < 16; ++i)
    p.palette[i] = {uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i * 3)};
  return p;
}

}  // namespace testpcx
