#include "platform/frontend/screen_image.h"

#include <algorithm>
#include <memory>

#include "platform/frontend/console_font.h"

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

void Put(RgbImage& img, int x, int y, const std::array<uint8_t, 3>& rgb) {
  uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
  p[0] = rgb[0];
  p[1] = rgb[1];
  p[2] = rgb[2];
}

RgbImage RenderGraphics(const ScreenState& s) {
  RgbImage img{kScreenWidth, kScreenHeight, {}};
  img.rgb.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
  std::array<std::array<uint8_t, 3>, 16> colours;
  for (int i = 0; i < 16; ++i) colours[i] = ColourToRgb(s, static_cast<uint8_t>(i));
  // Eight pixels per byte offset: bit 7 of each plane's byte is the leftmost pixel, plane p
  // gives bit p of its colour index (the same rule as PlanePixel, a byte at a time).
  uint8_t* out = img.rgb.data();
  for (int offset = 0; offset < kPlaneBytes; ++offset) {
    const uint8_t p0 = s.planes[0][offset], p1 = s.planes[1][offset];
    const uint8_t p2 = s.planes[2][offset], p3 = s.planes[3][offset];
    for (int shift = 7; shift >= 0; --shift) {
      const int index = ((p0 >> shift) & 1) | ((p1 >> shift) & 1) << 1 | ((p2 >> shift) & 1) << 2 |
                        ((p3 >> shift) & 1) << 3;
      const auto& rgb = colours[index];
      *out++ = rgb[0];
      *out++ = rgb[1];
      *out++ = rgb[2];
    }
  }
  return img;
}

RgbImage RenderText(const ScreenState& s) {
  RgbImage img{kTextImageWidth, kTextImageHeight, {}};
  img.rgb.resize(static_cast<size_t>(kTextImageWidth) * kTextImageHeight * 3);
  std::array<std::array<uint8_t, 3>, 16> colours;
  for (int i = 0; i < 16; ++i) colours[i] = ColourToRgb(s, static_cast<uint8_t>(i));
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      const TextCell cell = s.text[static_cast<size_t>(row) * kTextColumns + col];
      const auto& fg = colours[cell.attr & 0x0F];
      const auto& bg = colours[s.blink ? (cell.attr >> 4) & 0x07 : cell.attr >> 4];
      const uint8_t* glyph = kConsoleFont8x16[cell.ch];
      for (int line = 0; line < kCellHeight; ++line) {
        for (int bit = 0; bit < kCellWidth; ++bit) {
          const bool on = (glyph[line] & (0x80 >> bit)) != 0;
          Put(img, col * kCellWidth + bit, row * kCellHeight + line, on ? fg : bg);
        }
      }
    }
  }
  const bool cursor_on_screen = s.cursor_row >= 0 && s.cursor_row < kTextRows &&
                                s.cursor_col >= 0 && s.cursor_col < kTextColumns;
  if ((s.cursor_start & kCursorHidden) == 0 && cursor_on_screen) {
    const TextCell cell = s.text[static_cast<size_t>(s.cursor_row) * kTextColumns + s.cursor_col];
    int first, last;
    CursorLines(s, first, last);
    for (int line = first; line <= last; ++line) {
      for (int bit = 0; bit < kCellWidth; ++bit) {
        Put(img, s.cursor_col * kCellWidth + bit, s.cursor_row * kCellHeight + line,
            colours[cell.attr & 0x0F]);
      }
    }
  }
  return img;
}

}  // namespace

RgbImage RenderScreen(const ScreenState& screen) {
  return screen.mode == VideoMode::Graphics640x480x16 ? RenderGraphics(screen) : RenderText(screen);
}

bool WriteScreenSnapshot(const std::string& path, std::string* error) {
  auto screen = std::make_unique<ScreenState>();  // about 160 KB: not for the stack
  CopyScreen(*screen);
  return WritePngRgb(path, RenderScreen(*screen), error);
}

}  // namespace pc
