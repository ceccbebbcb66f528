/*
 * Encodes RGB and palette images to PNG and decodes PNG data, with libpng working on memory
 * buffers through callbacks. Writing checks the image, encodes it completely into a byte vector
 * and then hands that to ReplaceFile. Reading loads the file up to a size limit, checks signature
 * and dimensions, then has libpng deliver either one palette index per byte or four RGBA bytes per
 * pixel. libpng failures come back by longjmp to a setjmp in RunEncode or DecodePng, which free
 * the libpng structures and report failure as a return value.
 */
#include "platform/render/png_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/replace_file.h"

namespace pc {
namespace {

// libpng reports errors through a callback that must not return; we keep its text and jump back
// to the setjmp in the calling function. Everything with a destructor is created before that
// setjmp, so the jump skips no destructor.
struct PngErrorSink {
  // Stays empty when libpng failed without calling the error callback, for example when a
  // structure could not be allocated.
  std::string message;
};

void OnPngError(png_structp png, png_const_charp text) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  // Keeps the first text, so a later error cannot hide the original cause.
  if (sink != nullptr && sink->message.empty()) sink->message = text != nullptr ? text : "?";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}  // warnings do not stop a read or write

// --- writing ---------------------------------------------------------------------------------

struct WriteTarget {
  std::vector<uint8_t>* out;
};

// libpng calls this many times with pieces of the file, in order, so appending them builds the
// complete PNG.
void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  target->out->insert(target->out->end(), data, data + length);
}

// Nothing to flush, as the output is a vector in memory; the callback is still passed so that
// libpng does not fall back on its own stdio flush.
void OnPngFlush(png_structp) {}

// What one encoding needs, prepared before libpng's setjmp so nothing is built after it.
struct EncodeJob {
  int width;
  int height;
  int color_type;
  const std::vector<png_color>* plte;  // empty unless a palette image
  png_bytepp rows;
  WriteTarget* target;
  PngErrorSink* sink;
};

// Returns false both when a structure cannot be created and when libpng jumps back; the caller
// tells the two apart by whether the sink holds a text. Bytes already appended to the target stay
// there, so the output counts only when this returns true.
bool RunEncode(const EncodeJob* job_in) {
  // Read through a volatile pointer after the setjmp, so the jump cannot leave it stale.
  const EncodeJob* volatile job = job_in;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, job->sink, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Must come before the first libpng call that can fail, since OnPngError jumps to the place
  // stored here. The info test comes first, and destroying with a null info is allowed.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job->target, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(job->width),
               static_cast<png_uint_32>(job->height), 8, job->color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PLTE has to be set before png_write_info, which writes the header chunks. For RGB images the
  // vector is empty and no palette is stored.
  if (!job->plte->empty()) {
    png_set_PLTE(png, info, job->plte->data(), static_cast<int>(job->plte->size()));
  }
  png_write_info(png, info);
  png_write_image(png, job->rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Encodes `height` rows of `row_bytes` each; `color_type` and the optional palette say how.
Result<std::vector<uint8_t>> Encode(int width, int height, int color_type, const uint8_t* pixels,
                                    size_t row_bytes,
                                    const std::vector<std::array<uint8_t, 3>>* palette) {
  std::vector<uint8_t> out;
  PngErrorSink sink;
  WriteTarget target{&out};
  std::vector<png_color> plte;
  if (palette != nullptr) {
    for (const auto& c : *palette) plte.push_back(png_color{c[0], c[1], c[2]});
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The cast is there because libpng takes non-const row pointers even for writing; the caller's
    // pixels are only read.
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(pixels + static_cast<size_t>(y) * row_bytes);
  }
  const EncodeJob job{width, height, color_type, &plte, rows.data(), &target, &sink};
  if (!RunEncode(&job)) {
    return Failure("PNG encoding failed: " +
                   (sink.message.empty() ? "out of memory" : sink.message));
  }
  return out;
}

// Guards the row pointers built in Encode: a buffer shorter than the stated size would be read
// past its end. For example, 640 x 480 RGB needs exactly 640 * 480 * 3 = 921600 bytes; a longer
// buffer is refused too.
Status CheckSize(int width, int height, size_t have, size_t per_pixel) {
  if (width <= 0 || height <= 0 || width > kPngMaxSide || height > kPngMaxSide) {
    return Failure("PNG: bad image size " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (have != static_cast<size_t>(width) * static_cast<size_t>(height) * per_pixel) {
    return Failure("PNG: pixel buffer does not match the image size");
  }
  return Status();
}

// Writes an encoded image to `path` through a temporary file renamed over it when complete.
Status WriteWholeFile(const std::string& path, const Result<std::vector<uint8_t>>& bytes) {
  // A failed encoding returns here, before the existing file at the path is touched.
  if (!bytes.ok()) return bytes.status();
  return ReplaceFile(path, *bytes);
}

// --- reading ---------------------------------------------------------------------------------

struct ReadSource {
  const uint8_t* data;
  size_t size;
  // Never passes `size`, so the subtraction in OnPngRead cannot wrap around.
  size_t pos;
};

void OnPngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
  // png_error does not return, so a request beyond the remaining bytes copies nothing.
  if (length > src->size - src->pos) png_error(png, "file ends in the middle of the image");
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

}  // namespace

Result<std::vector<uint8_t>> EncodePngRgb(const RgbImage& image) {
  if (Status size = CheckSize(image.width, image.height, image.rgb.size(), 3); !size.ok()) {
    return size;
  }
  return Encode(image.width, image.height, PNG_COLOR_TYPE_RGB, image.rgb.data(),
                static_cast<size_t>(image.width) * 3, nullptr);
}

Result<std::vector<uint8_t>> EncodePngIndexed(const IndexedImage& image) {
  if (Status size = CheckSize(image.width, image.height, image.pixels.size(), 1); !size.ok()) {
    return size;
  }
  // Pixels are written as 8-bit indices, which can address at most 256 colours.
  if (image.palette.empty() || image.palette.size() > 256) {
    return Failure("PNG: a palette needs 1 to 256 colours");
  }
  for (uint8_t p : image.pixels) {
    // Indices count from 0, so with a palette of 16 colours the value 15 passes and 16 is refused.
    if (p >= image.palette.size()) {
      return Failure("PNG: pixel value " + std::to_string(p) + " is not in the palette of " +
                     std::to_string(image.palette.size()) + " colours");
    }
  }
  return Encode(image.width, image.height, PNG_COLOR_TYPE_PALETTE, image.pixels.data(),
                static_cast<size_t>(image.width), &image.palette);
}

Status WritePngRgb(const std::string& path, const RgbImage& image) {
  return WriteWholeFile(path, EncodePngRgb(image));
}

Status WritePngIndexed(const std::string& path, const IndexedImage& image) {
  return WriteWholeFile(path, EncodePngIndexed(image));
}

Result<PngImage> DecodePng(const uint8_t* data, size_t size, const std::string& what,
                           int max_side) {
  // The length test must come first, as the signature check reads 8 bytes; it also covers an empty
  // buffer.
  if (size < 8 || png_sig_cmp(const_cast<png_bytep>(data), 0, 8) != 0) {
    return Failure(what + ": not a PNG file");
  }
  // The size is read from the IHDR chunk that must come first (length, "IHDR", width, height,
  // big-endian), so a forged size is named before libpng is asked for anything.
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    auto be32 = [&](size_t at) {
      return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
             uint32_t(data[at + 3]);
    };
    const uint32_t w = be32(16);
    const uint32_t h = be32(20);
    // A caller can lower the limit through `max_side` but not raise it above kPngMaxSide.
    const uint32_t limit = uint32_t(std::min(max_side, kPngMaxSide));
    if (w > limit || h > limit) {
      return Failure(what + ": a PNG image of " + std::to_string(w) + " x " + std::to_string(h) +
                     " pixels; at most " + std::to_string(limit) + " x " + std::to_string(limit) +
                     " are read");
    }
  }
  PngErrorSink sink;
  ReadSource src{data, size, 0};
  // Filled after the setjmp below; held behind a pointer that itself never changes there, so
  // nothing the jump returns to is in an indeterminate state.
  struct Buffers {
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    std::vector<std::array<uint8_t, 3>> palette;
  };
  const auto buffers = std::make_unique<Buffers>();
  auto& pixels = buffers->pixels;
  auto& rows = buffers->rows;
  auto& palette = buffers->palette;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  if (png == nullptr) return Failure(what + ": out of memory");
  png_infop info = png_create_info_struct(png);
  // From here until png_destroy_read_struct at the end, any libpng error, including the png_error
  // calls below, lands in this branch, which frees both structures and returns the sink's text.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Failure(what + ": damaged PNG file (" + sink.message + ")");
  }
  png_set_read_fn(png, &src, OnPngRead);
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const bool indexed = color_type == PNG_COLOR_TYPE_PALETTE;

  if (indexed) {
    png_colorp plte = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &plte, &count) == 0 || count <= 0) {
      png_error(png, "palette image without a palette");
    }
    // Copied because `plte` points into memory owned by libpng, which is freed before the palette
    // is used for the index check.
    for (int i = 0; i < count; ++i) palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
    if (bit_depth < 8) png_set_packing(png);  // one index per byte
  } else {
    // These steps bring every non-palette format to 8-bit RGBA: 16-bit samples lose their low
    // byte, small grey samples are scaled to the full range (a 2-bit 2 becomes 170), a transparent
    // colour becomes alpha, and grey is spread over three channels. Pixels without alpha get FFh,
    // opaque.
    if (bit_depth == 16) png_set_strip_16(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_gray_to_rgb(png);
    }
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op when alpha is already there
  }
  png_set_interlace_handling(png);
  // Has to follow all the png_set calls: it applies them to `info`, so that the row size read next
  // describes the converted pixels.
  png_read_update_info(png, info);

  const size_t row_bytes = png_get_rowbytes(png, info);
  const size_t want_row = static_cast<size_t>(width) * (indexed ? 1 : 4);
  // The rows below are laid out for exactly this size. A 100 pixel wide image must give 100 bytes
  // per row when indexed, else 400.
  if (row_bytes != want_row) png_error(png, "unsupported pixel layout");
  pixels.resize(row_bytes * height);
  rows.resize(height);
  // The row pointers go into `pixels`, so it must not be resized between here and the end of the
  // read.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixel data is still refused.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  if (indexed) {
    // Callers can therefore look up any returned index in the palette without a range check of
    // their own.
    for (uint8_t p : pixels) {
      if (p >= palette.size()) {
        return Failure(what + ": pixel value " + std::to_string(p) + " is outside the palette of " +
                       std::to_string(palette.size()) + " colours");
      }
    }
  }
  PngImage out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.indexed = indexed;
  out.pixels = std::move(pixels);
  out.palette = std::move(palette);
  return out;
}

Result<PngImage> ReadPng(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Failure("cannot open " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  bool too_big = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Tested before appending, so memory use stays bounded by the limit; a file of exactly
    // kPngMaxFileBytes is still accepted.
    if (bytes.size() + n > kPngMaxFileBytes) {
      too_big = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before fclose.
  const bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (too_big) return Failure(path + ": file too large for a picture");
  if (read_error) return Failure("cannot read " + path);
  return DecodePng(bytes.data(), bytes.size(), path);
}

}  // namespace pc
