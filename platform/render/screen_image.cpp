#include "platform/render/screen_image.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/render/console_font.h"

namespace pc {
namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr uint8_t kCursorHidden = 0x20;  // start-line bit 5

// The BIOS keeps cursor shapes in the 8-line terms of the CGA (6..7 is the underline) and the
// VGA scales them to its 16-line cells; larger values are taken as lines of the cell itself.
void CursorLines(const ScreenState& s, int& first, int& last) {
  first = s.cursor_start & 0x1F;
  last = s.cursor_end & 0x1F;
  if (first <= 7 && last <= 7) {
    first = first * 2 + 1;
    last = last * 2;
    if (last < first) last = first;
  }
  first = std::min(first, kCellHeight - 1);
  last = std::min(last, kCellHeight - 1);
}

// Calls put(colour index) for the pixels x0..x1 of graphics scan line y, left to right. Bit 7
// of each plane's byte is the leftmost pixel, plane p gives bit p of the colour index.
template <typename Put>
void GraphicsLine(const ScreenState& s, int y, int x0, int x1, Put put) {
  for (int x = x0; x <= x1; ++x) {
    const int offset = y * kBytesPerLine + x / 8;
    const int shift = 7 - (x & 7);
    put(((s.planes[0][offset] >> shift) & 1) | ((s.planes[1][offset] >> shift) & 1) << 1 |
        ((s.planes[2][offset] >> shift) & 1) << 2 | ((s.planes[3][offset] >> shift) & 1) << 3);
  }
}

// The same for a text-mode scan line: the cells' glyphs in their foreground and background
// colours, the cursor (when visible) in its cell's foreground.
template <typename Put>
void TextLine(const ScreenState& s, int y, int x0, int x1, Put put) {
  const int row = y / kCellHeight, line = y % kCellHeight;
  int cursor_first = 0, cursor_last = -1;
  if ((s.cursor_start & kCursorHidden) == 0 && s.cursor_row == row && s.cursor_col >= 0 &&
      s.cursor_col < kTextColumns) {
    CursorLines(s, cursor_first, cursor_last);
  }
  const bool cursor_line = line >= cursor_first && line <= cursor_last;
  for (int x = x0; x <= x1; ++x) {
    const int col = x / kCellWidth;
    const TextCell cell = s.text[static_cast<size_t>(row) * kTextColumns + col];
    const int fg = cell.attr & 0x0F;
    const int bg = s.blink ? (cell.attr >> 4) & 0x07 : cell.attr >> 4;
    const bool on = (kConsoleFont8x16[cell.ch][line] & (0x80 >> (x % kCellWidth))) != 0;
    put(on || (cursor_line && col == s.cursor_col) ? fg : bg);
  }
}

template <typename Put>
void ImageLine(const ScreenState& s, int y, int x0, int x1, Put put) {
  if (s.mode == VideoMode::Graphics640x480x16) {
    GraphicsLine(s, y, x0, x1, put);
  } else {
    TextLine(s, y, x0, x1, put);
  }
}

}  // namespace

int ScreenImageHeight(const ScreenState& screen) {
  return screen.mode == VideoMode::Graphics640x480x16 ? kScreenHeight : kTextImageHeight;
}

RgbImage RenderScreen(const ScreenState& screen) {
  RgbImage img{kScreenWidth, ScreenImageHeight(screen), {}};
  img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
  std::array<std::array<uint8_t, 3>, 16> colours;
  for (int i = 0; i < 16; ++i) colours[i] = ColourToRgb(screen, static_cast<uint8_t>(i));
  uint8_t* out = img.rgb.data();
  for (int y = 0; y < img.height; ++y) {
    ImageLine(screen, y, 0, img.width - 1, [&](int index) {
      std::memcpy(out, colours[index].data(), 3);
      out += 3;
    });
  }
  return img;
}

void RenderArea(const ScreenState& screen, const PixelRect& area,
                const std::array<uint32_t, 16>& colours, uint8_t* target, int pitch_bytes) {
  for (int y = area.y; y < area.y + area.h; ++y) {
    auto* out =
        reinterpret_cast<uint32_t*>(target + static_cast<ptrdiff_t>(y - area.y) * pitch_bytes);
    ImageLine(screen, y, area.x, area.x + area.w - 1, [&](int index) { *out++ = colours[index]; });
  }
}

Status WriteScreenSnapshot(const std::string& path) {
  auto screen = std::make_unique<ScreenState>();  // about 160 KB: not for the stack
  CopyScreen(*screen);
  return WritePngRgb(path, RenderScreen(*screen));
}

}  // namespace pc
