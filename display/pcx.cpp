#include "display/pcx.h"

#include <algorithm>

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

// Appends one plane row, run-length encoded. A single byte that looks like a run marker must be
// written as a run of one, or the reader would take it for a count.
static void EncodeRow(const uint8_t* row, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < n) {
    const uint8_t v = row[i];
    size_t run = 1;
    while (i + run < n && row[i + run] == v && run < kMaxRun) ++run;
    if (run > 1 || v >= kRunFlag) {
      out.push_back(uint8_t(kRunFlag | run));
    }
    out.push_back(v);
    i += run;
  }
}

bool EncodePcx16(const Picture16& picture, std::vector<uint8_t>& out, std::string* error) {
  auto fail = [&](const std::string& m) {
    if (error) *error = m;
    return false;
  };
  if (picture.width < 1 || picture.height < 1) return fail("the picture is empty");
  if (picture.width > kMaxSide || picture.height > kMaxSide) {
    return fail("the picture is larger than 32767 pixels on a side");
  }
  if (picture.pixels.size() != size_t(picture.width) * picture.height) {
    return fail("the picture's pixel count does not match its size");
  }
  for (uint8_t p : picture.pixels) {
    if (p >= kColours) return fail("a pixel uses a colour above 15");
  }

  // Bytes per line is kept even, as PCX readers expect.
  const size_t used_bytes = (size_t(picture.width) + 7) / 8;
  const size_t bpl = (used_bytes + 1) & ~size_t(1);

  out.assign(kHeaderSize, 0);
  uint8_t* h = out.data();
  h[kManufacturerOffset] = kManufacturer;
  h[kVersionOffset] = kVersionWithPalette;
  h[kEncodingOffset] = kEncodingRle;
  h[kBitsPerPixelOffset] = 1;
  WriteLe16(h + kXMinOffset, 0);
  WriteLe16(h + kYMinOffset, 0);
  WriteLe16(h + kXMaxOffset, uint16_t(picture.width - 1));
  WriteLe16(h + kYMaxOffset, uint16_t(picture.height - 1));
  WriteLe16(h + kHDpiOffset, 96);
  WriteLe16(h + kVDpiOffset, 96);
  for (int i = 0; i < kColours; ++i) {
    for (int c = 0; c < 3; ++c) h[kPaletteOffset + 3 * i + c] = picture.palette[i][c];
  }
  h[kPlanesOffset] = 4;
  WriteLe16(h + kBytesPerLineOffset, uint16_t(bpl));
  WriteLe16(h + kPaletteTypeOffset, 1);
  WriteLe16(h + kScreenWidthOffset, 640);
  WriteLe16(h + kScreenHeightOffset, 480);

  std::vector<uint8_t> row(bpl);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* src = &picture.pixels[size_t(y) * picture.width];
    for (int plane = 0; plane < 4; ++plane) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < picture.width; ++x) {
        if (src[x] & (1 << plane)) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
      EncodeRow(row.data(), bpl, out);
    }
  }
  return true;
}

static bool CheckSize(int width, int height, size_t have, size_t per_pixel, std::string* error) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    if (error) {
      *error = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
               "; needed: 1 to 32767 pixels on a side";
    }
    return false;
  }
  if (have != size_t(width) * height * per_pixel) {
    if (error) *error = "the image's pixel data does not match its size";
    return false;
  }
  return true;
}

static bool TooManyColours(size_t count, std::string* error) {
  if (error) {
    *error = "the image has " + std::to_string(count) +
             " colours; needed: at most 16 (reduce it to a 16-colour palette first)";
  }
  return false;
}

bool PictureFromIndexed(int width, int height, const std::vector<uint8_t>& indices,
                        const std::vector<Rgb>& palette, Picture16& out, std::string* error) {
  if (!CheckSize(width, height, indices.size(), 1, error)) return false;
  uint8_t highest = 0;
  for (uint8_t i : indices) highest = std::max(highest, i);
  if (highest >= palette.size()) {
    if (error) *error = "the image uses a colour index beyond its palette";
    return false;
  }
  out = Picture16(width, height);
  if (highest < kColours) {
    out.pixels = indices;
    for (size_t i = 0; i < palette.size() && i < size_t(kColours); ++i) out.palette[i] = palette[i];
    return true;
  }
  // Renumber the colours in use; equal palette entries share one number.
  std::vector<Rgb> used;
  for (size_t p = 0; p < indices.size(); ++p) {
    const Rgb c = palette[indices[p]];
    auto it = std::find(used.begin(), used.end(), c);
    if (it == used.end()) {
      used.push_back(c);
      if (used.size() > size_t(kColours)) {
        // Count them all for the message.
        for (size_t q = p + 1; q < indices.size(); ++q) {
          const Rgb d = palette[indices[q]];
          if (std::find(used.begin(), used.end(), d) == used.end()) used.push_back(d);
        }
        return TooManyColours(used.size(), error);
      }
      it = used.end() - 1;
    }
    out.pixels[p] = uint8_t(it - used.begin());
  }
  for (size_t i = 0; i < used.size(); ++i) out.palette[i] = used[i];
  return true;
}

bool PictureFromRgba(int width, int height, const std::vector<uint8_t>& rgba, Picture16& out,
                     std::string* error) {
  if (!CheckSize(width, height, rgba.size(), 4, error)) return false;
  out = Picture16(width, height);
  std::vector<Rgb> used;
  size_t extra = 0;  // distinct colours beyond 16, counted for the message only (capped)
  std::vector<Rgb> beyond;
  for (size_t p = 0; p < out.pixels.size(); ++p) {
    const Rgb c = {rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2]};
    auto it = std::find(used.begin(), used.end(), c);
    if (it != used.end()) {
      out.pixels[p] = uint8_t(it - used.begin());
      continue;
    }
    if (used.size() < size_t(kColours)) {
      used.push_back(c);
      out.pixels[p] = uint8_t(used.size() - 1);
      continue;
    }
    if (beyond.size() < 4096 && std::find(beyond.begin(), beyond.end(), c) == beyond.end()) {
      beyond.push_back(c);
      ++extra;
    }
  }
  if (extra > 0) {
    if (beyond.size() >= 4096) {
      if (error) *error = "the image has more than 4000 colours; needed: at most 16";
      return false;
    }
    return TooManyColours(used.size() + extra, error);
  }
  for (size_t i = 0; i < used.size(); ++i) out.palette[i] = used[i];
  return true;
}

static std::string Describe(const uint8_t* data, size_t size) {
  auto starts = [&](const char* magic, size_t n) {
    return size >= n && std::equal(magic, magic + n, reinterpret_cast<const char*>(data));
  };
  if (starts("\x89PNG", 4)) return "a PNG image";
  if (starts("GIF8", 4)) return "a GIF image";
  if (starts("BM", 2)) return "a BMP image";
  if (starts("\xFF\xD8\xFF", 3)) return "a JPEG image";
  if (size == 0) return "an empty file";
  return "not a PCX image";
}

bool CheckPcx16(const uint8_t* data, size_t size, std::string* error) {
  auto fail = [&](const std::string& m) {
    if (error) *error = m;
    return false;
  };
  const std::string need = "; needed: a 16-colour PCX (1 bit per pixel, 4 planes, run-length)";
  if (size < kHeaderSize || data[kManufacturerOffset] != kManufacturer) {
    return fail("the file is " + Describe(data, size) + need);
  }
  const HeaderInfo h = ParseHeader(data);
  if (h.encoding != kEncodingRle) {
    return fail("the file is a PCX image without run-length encoding (encoding " +
                std::to_string(h.encoding) + ")" + need);
  }
  if (h.bits_per_pixel != 1 || h.planes != 4) {
    return fail("the file is a PCX image of " + std::to_string(h.bits_per_pixel) +
                " bit(s) per pixel in " + std::to_string(h.planes) + " plane(s)" + need);
  }
  if (h.Width() < 1 || h.Height() < 1) {
    return fail("the PCX header gives an empty picture (" + std::to_string(h.Width()) + " x " +
                std::to_string(h.Height()) + ")");
  }
  if (size_t(h.bytes_per_line) * 8 < size_t(h.Width())) {
    return fail("the PCX header's bytes per line (" + std::to_string(h.bytes_per_line) +
                ") are too few for its width of " + std::to_string(h.Width()) + " pixels");
  }
  if (size == kHeaderSize) return fail("the PCX file holds a header but no image data");
  return true;
}

bool DecodePcx16(const uint8_t* data, size_t size, Picture16& out, std::string* error,
                 int* complete_rows) {
  if (!CheckPcx16(data, size, error)) return false;
  const HeaderInfo h = ParseHeader(data);
  const size_t bpl = h.bytes_per_line;
  const size_t total = bpl * 4;
  out = Picture16(h.Width(), h.Height());
  out.palette = h.palette;
  std::vector<uint8_t> line(total);
  size_t pos = kHeaderSize;
  if (complete_rows) *complete_rows = 0;
  for (int y = 0; y < out.height; ++y) {
    std::fill(line.begin(), line.end(), 0);
    size_t fill = 0;
    while (fill < total && pos < size) {
      uint8_t b = data[pos++];
      size_t count = 1;
      if (b >= kRunFlag) {
        count = b & kMaxRun;
        if (pos >= size) break;
        b = data[pos++];
      }
      // A run reaching past the line is cut at the line's end, as the display does.
      const size_t n = std::min(count, total - fill);
      std::fill_n(line.begin() + fill, n, b);
      fill += count;
    }
    if (fill >= total && complete_rows) *complete_rows = y + 1;
    for (int x = 0; x < out.width; ++x) {
      uint8_t c = 0;
      for (int plane = 0; plane < 4; ++plane) {
        if (line[plane * bpl + (x >> 3)] & (0x80 >> (x & 7))) c |= uint8_t(1 << plane);
      }
      out.pixels[size_t(y) * out.width + x] = c;
    }
  }
  return true;
}

}  // namespace pcx
