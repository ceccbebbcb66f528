/*
 * Packs pictures into planar, run-length encoded rows and unpacks such files again. `EncodePcx16`
 * splits colour numbers into four bit planes and hands each plane row to `EncodeRow`. Both
 * decoders call `DecodeLine` once per scan line; it moves a file position on from the end of the
 * header, so lines must be decoded in order and none skipped. Images with other colour layouts go
 * through `PictureFromImage`, which renumbers their colours or refuses them, but never
 * approximates a colour. No state is kept between calls.
 */
#include "tools/pictures/pcx_codec.h"

#include <algorithm>
#include <string>

#include "platform/bytes.h"

namespace pcx {

// Appends one plane row, run-length encoded. A single byte that looks like a run marker must be
// written as a run of one, or the reader would take it for a count.
static void EncodeRow(const uint8_t* row, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < n) {
    const uint8_t v = row[i];
    // A long stretch is split at `kMaxRun`, the largest count that fits below the marker bits: 100
    // equal bytes become runs of 63 and 37.
    size_t run = 1;
    while (i + run < n && row[i + run] == v && run < kMaxRun) ++run;
    // Five zero bytes become C5 00, a lone 12 (hex) is stored bare, and a lone FF becomes C1 FF,
    // so it takes two bytes.
    if (run > 1 || v >= kRunFlag) {
      out.push_back(uint8_t(kRunFlag | run));
    }
    out.push_back(v);
    i += run;
  }
}

pc::Result<std::vector<uint8_t>> EncodePcx16(const Picture16& picture) {
  if (picture.width < 1 || picture.height < 1) return pc::Failure("the picture is empty");
  if (picture.width > kMaxSide || picture.height > kMaxSide) {
    return pc::Failure("the picture is larger than 32767 pixels on a side");
  }
  if (picture.pixels.size() != size_t(picture.width) * picture.height) {
    return pc::Failure("the picture's pixel count does not match its size");
  }
  // Four planes hold four bits, so a larger value would silently change colour: 17 would be
  // written as 1.
  for (uint8_t p : picture.pixels) {
    if (p >= kColours) return pc::Failure("a pixel uses a colour above 15");
  }

  // Bytes per line is kept even, as PCX readers expect.
  const size_t used_bytes = (size_t(picture.width) + 7) / 8;
  // Rounds up to an even count: 17 pixels use 3 bytes and get 4, while 640 use 80 and keep them.
  // The widest picture gives 4096, which fits the 16-bit header field.
  const size_t bpl = (used_bytes + 1) & ~size_t(1);

  std::vector<uint8_t> out(kHeaderSize, 0);
  // `h` points into `out` and must not be used once rows are appended, because growing the vector
  // can move its storage.
  uint8_t* h = out.data();
  h[kManufacturerOffset] = kManufacturer;
  h[kVersionOffset] = kVersionWithPalette;
  h[kEncodingOffset] = kEncodingRle;
  h[kBitsPerPixelOffset] = 1;
  pc::StoreU16(h + kXMinOffset, 0);
  pc::StoreU16(h + kYMinOffset, 0);
  // The maximum coordinates are inclusive, so a width of 640 is stored as 639.
  pc::StoreU16(h + kXMaxOffset, uint16_t(picture.width - 1));
  pc::StoreU16(h + kYMaxOffset, uint16_t(picture.height - 1));
  pc::StoreU16(h + kHDpiOffset, 96);
  pc::StoreU16(h + kVDpiOffset, 96);
  for (int i = 0; i < kColours; ++i) {
    for (int c = 0; c < 3; ++c) h[kPaletteOffset + 3 * i + c] = picture.palette[i][c];
  }
  h[kPlanesOffset] = 4;
  pc::StoreU16(h + kBytesPerLineOffset, uint16_t(bpl));
  pc::StoreU16(h + kPaletteTypeOffset, 1);
  pc::StoreU16(h + kScreenWidthOffset, 640);
  pc::StoreU16(h + kScreenHeightOffset, 480);

  std::vector<uint8_t> row(bpl);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* src = &picture.pixels[size_t(y) * picture.width];
    for (int plane = 0; plane < 4; ++plane) {
      // The bits below are only ever switched on, so what the previous plane left has to be
      // cleared first. This also keeps the padding bits at 0.
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < picture.width; ++x) {
        // The leftmost pixel is the top bit. Colour 5 at x = 10 sets bit 0x20 of byte 1 in planes
        // 0 and 2.
        if (src[x] & (1 << plane)) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
      EncodeRow(row.data(), bpl, out);
    }
  }
  return out;
}

static pc::Status CheckSize(int width, int height, size_t have, size_t per_pixel) {
  // The sides are tested before they are multiplied, so a negative one never reaches the cast. The
  // exact match on length then lets callers index pixels without further checks.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    return pc::Failure("the image is " + std::to_string(width) + " x " + std::to_string(height) +
                       "; needed: 1 to 32767 pixels on a side");
  }
  if (have != size_t(width) * height * per_pixel) {
    return pc::Failure("the image's pixel data does not match its size");
  }
  return pc::Status();
}

static pc::Status TooManyColours(size_t count) {
  return pc::Failure("the image has " + std::to_string(count) +
                     " colours; needed: at most 16 (reduce it to a 16-colour palette first)");
}

pc::Result<Picture16> PictureFromIndexed(int width, int height, const std::vector<uint8_t>& indices,
                                         const std::vector<Rgb>& palette) {
  if (pc::Status size = CheckSize(width, height, indices.size(), 1); !size.ok()) return size;
  uint8_t highest = 0;
  for (uint8_t i : indices) highest = std::max(highest, i);
  // One test of the highest index makes the palette lookups below valid. An empty palette is
  // refused here too, since even index 0 is beyond it.
  if (highest >= palette.size()) {
    return pc::Failure("the image uses a colour index beyond its palette");
  }
  Picture16 out(width, height);
  // The numbers are copied untouched, so equal palette entries stay separate on this path. Palette
  // entries from 16 on are dropped, as no pixel uses them.
  if (highest < kColours) {
    out.pixels = indices;
    for (size_t i = 0; i < palette.size() && i < size_t(kColours); ++i) out.palette[i] = palette[i];
    return out;
  }
  // Renumber the colours in use; equal palette entries share one number.
  std::vector<Rgb> used;
  for (size_t p = 0; p < indices.size(); ++p) {
    const Rgb c = palette[indices[p]];
    // With distinct colours, indices 200, 7, 200 become 0, 1, 0; if entries 200 and 7 are equal,
    // the three pixels become 0.
    auto it = std::find(used.begin(), used.end(), c);
    if (it == used.end()) {
      used.push_back(c);
      if (used.size() > size_t(kColours)) {
        // Count them all for the message.
        for (size_t q = p + 1; q < indices.size(); ++q) {
          const Rgb d = palette[indices[q]];
          if (std::find(used.begin(), used.end(), d) == used.end()) used.push_back(d);
        }
        return TooManyColours(used.size());
      }
      // Adding to `used` may have moved its storage, so the iterator from the search is no longer
      // valid and is set anew.
      it = used.end() - 1;
    }
    out.pixels[p] = uint8_t(it - used.begin());
  }
  for (size_t i = 0; i < used.size(); ++i) out.palette[i] = used[i];
  return out;
}

pc::Result<Picture16> PictureFromRgba(int width, int height, const std::vector<uint8_t>& rgba) {
  if (pc::Status size = CheckSize(width, height, rgba.size(), 4); !size.ok()) return size;
  Picture16 out(width, height);
  std::vector<Rgb> used;
  size_t extra = 0;  // distinct colours beyond 16, counted for the message only (capped)
  std::vector<Rgb> beyond;
  for (size_t p = 0; p < out.pixels.size(); ++p) {
    // Alpha is left out of the comparison, so pixels that differ in nothing else share one number.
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
    // The cap bounds the linear search, which would become very slow on a photograph. Pixels of
    // these colours keep number 0, but the picture is not returned once one has been found.
    if (beyond.size() < 4096 && std::find(beyond.begin(), beyond.end(), c) == beyond.end()) {
      beyond.push_back(c);
      ++extra;
    }
  }
  if (extra > 0) {
    // At the cap the true count is unknown, so the message gives a lower bound instead of a
    // number; below it, 16 + `extra` is exact.
    if (beyond.size() >= 4096) {
      return pc::Failure("the image has more than 4000 colours; needed: at most 16");
    }
    return TooManyColours(used.size() + extra);
  }
  for (size_t i = 0; i < used.size(); ++i) out.palette[i] = used[i];
  return out;
}

std::string DescribeFile(const uint8_t* data, size_t size) {
  // The length is passed in because the TIFF magics contain a zero byte, where a string length
  // would stop. `size` is tested before any byte is read.
  auto starts = [&](const char* magic, size_t n) {
    return size >= n && std::equal(magic, magic + n, reinterpret_cast<const char*>(data));
  };
  if (size == 0) return "an empty file";
  if (starts("\x89PNG", 4)) return "a PNG image";
  if (starts("GIF8", 4)) return "a GIF image";
  if (starts("BM", 2)) return "a BMP image";
  if (starts("\xFF\xD8\xFF", 3)) return "a JPEG image";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "a TIFF image";
  if (starts("P7", 2)) return "a netpbm PAM image";
  // A PCX is recognised by a single byte, so this weak test comes after the longer magics and also
  // asks for a whole header.
  if (size >= kHeaderSize && data[kManufacturerOffset] == kManufacturer) return "a PCX image";
  return "not an image of a kind known here";
}

pc::Status CheckPcx16(const uint8_t* data, size_t size) {
  const auto fail = [](const std::string& m) { return pc::Failure(m); };
  const std::string need = "; needed: a 16-colour PCX (1 bit per pixel, 4 planes, run-length)";
  if (size < kHeaderSize || data[kManufacturerOffset] != kManufacturer) {
    return fail("the file is " + DescribeFile(data, size) + need);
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
  const std::string size_text = std::to_string(h.Width()) + " x " + std::to_string(h.Height());
  if (h.Width() < 1 || h.Height() < 1) {
    return fail("the PCX header gives an empty picture (" + size_text + ")");
  }
  if (h.Width() > kMaxStoredWidth) {
    return fail("the PCX header gives a picture of " + size_text +
                " pixels; one is stored as it is up to " + std::to_string(kMaxStoredWidth) +
                " pixels wide (the screen shows its top-left 640 x 480)");
  }
  // One bit a pixel: 640 pixels need at least 80 bytes per line.
  if (size_t(h.bytes_per_line) * 8 < size_t(h.Width())) {
    return fail("the PCX header's bytes per line (" + std::to_string(h.bytes_per_line) +
                ") are too few for its width of " + std::to_string(h.Width()) + " pixels");
  }
  if (h.bytes_per_line > kMaxStoredBytesPerLine) {
    return fail("the PCX header's bytes per line (" + std::to_string(h.bytes_per_line) +
                ") are more than the " + std::to_string(kMaxStoredBytesPerLine) +
                " the display decodes for each plane");
  }
  // `DecodePcx16` subtracts `ymin` from the screen height to get its row count, and this range
  // keeps that at 1 or more.
  if (h.ymin < 0 || h.ymin >= kScreenHeight) {
    return fail("the PCX header puts the picture's top row at y = " + std::to_string(h.ymin) +
                "; the screen shows rows 0 to 479");
  }
  // Data that merely ends early is accepted; `DecodePcx16` reports it through `complete_rows`.
  if (size == kHeaderSize) return fail("the PCX file holds a header but no image data");
  return pc::Status();
}

namespace {

// Run-length decoding of one scan line of `total` bytes into `line`, from `data[pos]` on. A run
// reaching past the line is cut at the line's end, as the display does. Returns whether the
// data filled the whole line.
bool DecodeLine(const uint8_t* data, size_t size, size_t& pos, uint8_t* line, size_t total) {
  // Clearing first makes whatever the data does not reach read as 0.
  std::fill_n(line, total, uint8_t{0});
  size_t fill = 0;
  while (fill < total && pos < size) {
    uint8_t b = data[pos++];
    size_t count = 1;
    if (b >= kRunFlag) {
      // A count of 0 is possible: it writes nothing, but its value byte is still consumed, so the
      // loop moves on.
      count = b & kMaxRun;
      // A run marker as the very last byte has no value to repeat, and the line counts as
      // incomplete.
      if (pos >= size) break;
      b = data[pos++];
    }
    const size_t n = std::min(count, total - fill);
    std::fill_n(line + fill, n, b);
    // Adds the full count, not the part written. With 318 of 320 bytes filled, a run of 5 writes 2
    // and leaves `fill` at 323, which ends the line; the other 3 are dropped, not carried into the
    // next line.
    fill += count;
  }
  return fill >= total;
}

}  // namespace

pc::Result<Picture16> DecodePcx16(const uint8_t* data, size_t size, int* complete_rows) {
  if (pc::Status checked = CheckPcx16(data, size); !checked.ok()) return checked;
  const HeaderInfo h = ParseHeader(data);
  const size_t bpl = h.bytes_per_line;
  // The four planes are decoded as one line, so a run that crosses from one plane into the next is
  // read correctly, although our own writer makes none.
  const size_t total = bpl * 4;
  // Only what the screen shows: CheckPcx16 has put ymin on the screen and bounded the line.
  Picture16 out(std::min<int>(h.Width(), kScreenWidth),
                std::min<int>(h.Height(), kScreenHeight - h.ymin));
  out.palette = h.palette;
  std::vector<uint8_t> line(total);
  size_t pos = kHeaderSize;
  if (complete_rows) *complete_rows = 0;
  for (int y = 0; y < out.height; ++y) {
    // The decoding stands left of the `&&` because it must happen even when no count is wanted. A
    // line falls short only when the data has run out, so no later line can be complete and y + 1
    // is a true count.
    if (DecodeLine(data, size, pos, line.data(), total) && complete_rows) *complete_rows = y + 1;
    for (int x = 0; x < out.width; ++x) {
      uint8_t c = 0;
      for (int plane = 0; plane < 4; ++plane) {
        // Planes lie one after another in the line. With 80 bytes per line, x = 10 in plane 2 is
        // bit 0x20 of byte 161.
        if (line[plane * bpl + (x >> 3)] & (0x80 >> (x & 7))) c |= uint8_t(1 << plane);
      }
      out.pixels[size_t(y) * out.width + x] = c;
    }
  }
  return out;
}

// --- other images -------------------------------------------------------------------------------

pc::Result<Picture16> PictureFromImage(const Image& image) {
  return image.indexed ? PictureFromIndexed(image.width, image.height, image.pixels, image.palette)
                       : PictureFromRgba(image.width, image.height, image.pixels);
}

std::string DescribePcx(const HeaderInfo& h) {
  const int bits = h.bits_per_pixel * h.planes;
  std::string kind;
  // Tested first because three or four planes of 8 bits exceed the range below, which also keeps
  // the shift small. Header values are not yet checked when this is called, so any other
  // combination gets the plain wording.
  if (h.bits_per_pixel == 8 && (h.planes == 3 || h.planes == 4)) {
    kind = "a true-colour PCX image";
  } else if (bits >= 1 && bits <= 8) {
    kind = "a " + std::to_string(1 << bits) + "-colour PCX image";
  } else {
    kind = "a PCX image";
  }
  return kind + " (" + std::to_string(h.bits_per_pixel) + " bit(s) per pixel, " +
         std::to_string(h.planes) + " plane(s))";
}

namespace {

// The 16 colours of the EGA's power-on palette: what a PCX without a palette of its own means.
// clang-format off
constexpr Palette16 kEgaColours = {{{0, 0, 0},       {0, 0, 170},     {0, 170, 0},
                                    {0, 170, 170},   {170, 0, 0},     {170, 0, 170},
                                    {170, 85, 0},    {170, 170, 170}, {85, 85, 85},
                                    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},
                                    {255, 255, 255}}};
// clang-format on

constexpr uint8_t kVgaPaletteMarker = 0x0C;  // before the 768 palette bytes at the file's end
constexpr size_t kVgaPaletteBytes = 1 + 256 * 3;
constexpr uint8_t kVersionWithoutPalette = 3;

// The colours of a PCX of `bits` (1..4) bits a pixel: its header palette, unless it has none
// (version 3, or every entry that would be used is the same), then the EGA's colours; two-colour
// pictures fall back to black and white.
std::vector<Rgb> HeaderColours(const HeaderInfo& h, int bits) {
  const size_t n = size_t(1) << bits;
  std::vector<Rgb> colours(h.palette.begin(), h.palette.begin() + n);
  bool all_same = true;
  // Just the first `n` entries count, so a two-colour picture with two equal entries falls back
  // even if later entries differ.
  for (const Rgb& c : colours) all_same = all_same && c == colours[0];
  if (h.version == kVersionWithoutPalette || all_same) {
    // The first two EGA colours are black and blue, which would tint a two-colour picture.
    if (n == 2) return {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    colours.assign(kEgaColours.begin(), kEgaColours.begin() + n);
  }
  return colours;
}

}  // namespace

pc::Result<Image> DecodeAnyPcx(const uint8_t* data, size_t size, int* complete_rows) {
  const auto fail = [](const std::string& m) { return pc::Failure(m); };
  Image out;
  if (size < kHeaderSize || data[kManufacturerOffset] != kManufacturer) {
    return fail("the file is " + DescribeFile(data, size));
  }
  const HeaderInfo h = ParseHeader(data);
  const std::string what = "the file is " + DescribePcx(h);
  if (h.encoding != kEncodingRle) {
    return fail(what + " without run-length encoding (encoding " + std::to_string(h.encoding) +
                ")");
  }
  const int bpp = h.bits_per_pixel;
  const int planes = h.planes;
  // At most 4 bits a pixel in total, so an index always falls within the 16 header colours.
  const bool packed = (bpp == 1 || bpp == 2 || bpp == 4) && planes >= 1 && bpp * planes <= 4;
  const bool vga256 = bpp == 8 && planes == 1;
  const bool true_colour = bpp == 8 && (planes == 3 || planes == 4);
  if (!packed && !vga256 && !true_colour) {
    return fail(what +
                ", a layout that is not read here (known: 1, 2 or 4 bits per pixel in one "
                "plane, 1 bit in up to 4 planes, 8 bits in 1, 3 or 4 planes)");
  }
  const int width = h.Width();
  const int height = h.Height();
  const std::string size_text = std::to_string(width) + " x " + std::to_string(height);
  if (width < 1 || height < 1)
    return fail(what + " whose header gives an empty picture (" + size_text + ")");
  if (width > kMaxConvertSide || height > kMaxConvertSide) {
    return fail(what + " of " + size_text + " pixels; converted pictures may be at most " +
                std::to_string(kMaxConvertSide) + " x " + std::to_string(kMaxConvertSide) +
                " (the screen shows 640 x 480)");
  }
  const size_t bpl = h.bytes_per_line;
  // Compares bits within one plane: 5 pixels of 2 bits need 10, so 1 byte per line is refused and
  // 2 are enough.
  if (bpl * 8 < size_t(width) * size_t(bpp)) {
    return fail(what + " whose bytes per line (" + std::to_string(bpl) +
                ") are too few for its width of " + std::to_string(width) + " pixels");
  }
  size_t end = size;
  if (vga256) {
    // The size is tested first, because the subtraction in the second test would wrap on a short
    // file.
    if (size < kHeaderSize + kVgaPaletteBytes ||
        data[size - kVgaPaletteBytes] != kVgaPaletteMarker) {
      return fail(what + " without the 256-colour palette at its end");
    }
    // Run data stops where the palette block begins; otherwise a file with missing rows would have
    // its palette decoded as pixels. The colours start one byte later, after the marker.
    end = size - kVgaPaletteBytes;
    const uint8_t* p = data + end + 1;
    for (int i = 0; i < 256; ++i) out.palette.push_back({p[3 * i], p[3 * i + 1], p[3 * i + 2]});
  } else if (packed) {
    out.palette = HeaderColours(h, bpp * planes);
  }
  out.width = width;
  out.height = height;
  out.indexed = !true_colour;
  out.pixels.assign(size_t(width) * size_t(height) * (true_colour ? 4 : 1), 0);
  const size_t total = bpl * size_t(planes);
  std::vector<uint8_t> line(total);
  size_t pos = kHeaderSize;
  if (complete_rows) *complete_rows = 0;
  for (int y = 0; y < height; ++y) {
    if (DecodeLine(data, end, pos, line.data(), total) && complete_rows) *complete_rows = y + 1;
    uint8_t* row = &out.pixels[size_t(y) * size_t(width) * (true_colour ? 4 : 1)];
    for (int x = 0; x < width; ++x) {
      if (true_colour) {
        // Pixel x has its red at line[x], its green at line[bpl + x], and so on. With three planes
        // alpha is set to opaque, even in rows whose data is missing.
        for (int c = 0; c < 4; ++c) row[4 * x + c] = c < planes ? line[c * bpl + x] : 0xFF;
      } else if (vga256) {
        row[x] = line[x];
      } else {
        const size_t bit = size_t(x) * size_t(bpp);
        // Pixels are packed from the top bits down, and 1, 2 and 4 divide 8, so none straddles two
        // bytes. At 2 bits, x = 5 starts at bit 10: byte 1, shifted down by 4.
        const int shift = 8 - bpp - int(bit & 7);
        uint8_t index = 0;
        for (int p = 0; p < planes; ++p) {
          const uint8_t v = uint8_t((line[p * bpl + bit / 8] >> shift) & ((1 << bpp) - 1));
          // Plane 0 supplies the lowest bits: with 1 bit in each of 4 planes, bits 1, 0, 1, 0 from
          // planes 0 to 3 give index 5.
          index |= uint8_t(v << (p * bpp));
        }
        row[x] = index;
      }
    }
  }
  return out;
}

}  // namespace pcx
