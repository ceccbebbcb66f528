/*
 * Turns a netpbm file into an opaque RGBA image in one forward pass. `Decode` takes the kind from
 * the second byte, then lets a `Scanner` walk the header. For plain files the same scanner goes on
 * to deliver the samples; for raw files its position marks where the samples start, and they are
 * then addressed by arithmetic. The header and, for raw files, the length of the data are checked
 * before the pixels are allocated, so the raw branch of the pixel loop needs no bounds checks.
 */
#include "tools/pictures/netpbm.h"

namespace netpbm {
namespace {

bool IsSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads through the text part of a file: header numbers and plain samples.
class Scanner {
 public:
  Scanner(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}

  // Skips white space and comments, then reads a decimal number of at most `max`. False at the
  // end of the data, on anything that is not a digit, or on a number above `max`.
  bool Number(uint32_t max, uint32_t& value) {
    SkipSpace();
    if (pos_ >= size_ || !IsDigit(data_[pos_])) return false;
    uint64_t v = 0;
    while (pos_ < size_ && IsDigit(data_[pos_])) {
      v = v * 10 + (data_[pos_++] - '0');
      // Tested after each digit, so `v` stays at or below max * 10 + 9 and cannot overflow however
      // many digits follow. With a max of 255, "256" fails at its last digit.
      if (v > max) return false;
    }
    value = uint32_t(v);
    return true;
  }
  // A plain PBM sample: the digits need no separator ("0110" is four pixels).
  bool Bit(uint32_t& value) {
    SkipSpace();
    if (pos_ >= size_ || (data_[pos_] != '0' && data_[pos_] != '1')) return false;
    value = data_[pos_++] - '0';
    return true;
  }
  // After maxval: exactly one white-space character before the raw samples.
  bool EndOfHeader() {
    // `SkipSpace` must not be used here: a first raw sample of 10 or 32 has the value of a line
    // feed or a space and would be swallowed.
    if (pos_ >= size_ || !IsSpace(data_[pos_])) return false;
    ++pos_;
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  // A comment is left at its line end, which the next round takes as white space, so comments and
  // blanks may alternate freely. Running out of data is not reported; callers test `pos_` again.
  void SkipSpace() {
    while (pos_ < size_) {
      if (IsSpace(data_[pos_])) {
        ++pos_;
      } else if (data_[pos_] == '#') {
        while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_;
};

}  // namespace

bool LooksLikeNetpbm(const uint8_t* data, size_t size) {
  // The third byte must be a separator, so text beginning "P12" is not taken for an image.
  return size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
         (IsSpace(data[2]) || data[2] == '#');
}

std::string Describe(const uint8_t* data, size_t size) {
  if (!LooksLikeNetpbm(data, size)) return "not a netpbm image";
  static const char* const kinds[] = {"a plain PBM image", "a plain PGM image", "a plain PPM image",
                                      "a raw PBM image",   "a raw PGM image",   "a raw PPM image"};
  return kinds[data[1] - '1'];
}

pc::Result<pcx::Image> Decode(const uint8_t* data, size_t size, int max_side) {
  if (!LooksLikeNetpbm(data, size)) return pc::Failure("not a netpbm image");
  const int kind = data[1] - '0';
  const bool bitmap = kind == 1 || kind == 4;
  const bool colour = kind == 3 || kind == 6;
  const bool raw = kind >= 4;
  const std::string what = Describe(data, size);

  Scanner scan(data, size, 2);
  // `maxval` stays 1 for bitmaps, whose header has none, so the test for an empty picture lets
  // them through.
  uint32_t width = 0, height = 0, maxval = 1;
  // Sides are read with a generous bound first, so a forged size is named in the message.
  constexpr uint32_t kReadable = 1u << 30;
  if (!scan.Number(kReadable, width) || !scan.Number(kReadable, height) ||
      (!bitmap && !scan.Number(65535, maxval))) {
    return pc::Failure(what + " with a damaged header (width, height" +
                       std::string(bitmap ? "" : " and maxval 1..65535") +
                       " must follow the magic as decimal numbers)");
  }
  const std::string size_text = std::to_string(width) + " x " + std::to_string(height);
  if (width < 1 || height < 1 || maxval < 1) {
    return pc::Failure(what + " whose header gives an empty picture (" + size_text + ")");
  }
  if (width > uint32_t(max_side) || height > uint32_t(max_side)) {
    return pc::Failure(what + " of " + size_text + " pixels; converted pictures may be at most " +
                       std::to_string(max_side) + " x " + std::to_string(max_side) +
                       " (the screen shows 640 x 480)");
  }
  if (raw && !scan.EndOfHeader()) {
    return pc::Failure(what + " with a damaged header (no white space before the samples)");
  }

  const size_t pixels = size_t(width) * height;
  const size_t channels = colour ? 3 : 1;
  const size_t sample_bytes = maxval < 256 ? 1 : 2;
  size_t pos = scan.pos();
  if (raw) {
    // Raw data must be there whole before anything is allocated for it.
    const size_t need =
        bitmap ? size_t((width + 7) / 8) * height : pixels * channels * sample_bytes;
    // The scanner never moves past `size`, so the subtraction cannot wrap. A raw bitmap of 10 x 3
    // pixels needs 2 * 3 = 6 bytes; bytes beyond the need are ignored.
    if (size - pos < need) {
      return pc::Failure(what + " of " + size_text + " pixels whose data ends early (" +
                         std::to_string(size - pos) + " of " + std::to_string(need) + " bytes)");
    }
  }

  pcx::Image out;
  out.width = int(width);
  out.height = int(height);
  out.indexed = false;
  out.pixels.resize(pixels * 4);
  // Rounds to the nearest value: 50 of maxval 100 gives (12750 + 50) / 100 = 128. With samples at
  // or below maxval the sum fits 32 bits and the result fits a byte.
  auto scaled = [&](uint32_t v) { return uint8_t((v * 255 + maxval / 2) / maxval); };
  size_t at = 0;  // pixel index
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x, ++at) {
      uint32_t sample[3] = {0, 0, 0};
      bool ok = true;
      if (bitmap) {
        if (raw) {
          // Rows start on a byte boundary. At width 10, pixel 10 * 1 + 9 (x = 9, y = 1) is in byte
          // pos + 2 + 1, shifted down by 6.
          const size_t byte = pos + size_t(y) * ((width + 7) / 8) + x / 8;
          sample[0] = (data[byte] >> (7 - (x & 7))) & 1;
        } else {
          ok = scan.Bit(sample[0]);
        }
      } else {
        for (size_t c = 0; c < channels && ok; ++c) {
          if (raw) {
            const size_t i = pos + (at * channels + c) * sample_bytes;
            sample[c] = sample_bytes == 1 ? data[i] : uint32_t(data[i] << 8 | data[i + 1]);
            // A raw sample can hold more than maxval, and `scaled` would then wrap: 200 with
            // maxval 100 comes to 510, which does not fit a byte.
            ok = sample[c] <= maxval;
          } else {
            ok = scan.Number(maxval, sample[c]);
          }
        }
      }
      if (!ok) {
        return pc::Failure(what + ": pixel " + std::to_string(x) + ", " + std::to_string(y) +
                           " is missing or above maxval " + std::to_string(maxval));
      }
      uint8_t* p = &out.pixels[at * 4];
      if (bitmap) {
        p[0] = p[1] = p[2] = sample[0] ? 0 : 255;  // 1 is black
      } else if (colour) {
        for (int c = 0; c < 3; ++c) p[c] = scaled(sample[c]);
      } else {
        p[0] = p[1] = p[2] = scaled(sample[0]);
      }
      p[3] = 255;
    }
  }
  return out;
}

}  // namespace netpbm
