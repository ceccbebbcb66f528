#pragma once
// The screen as the monitor shows it, for the window, snapshots and tests.
//
// Graphics mode: 640 x 480, each pixel's colour index from the four planes, through the
// attribute palette and the DAC. Text mode: 640 x 400, 80 x 25 cells of 8 x 16 pixels in the
// CP437 console font; foreground from the low four attribute bits, background from the high
// ones (bit 7 a bright background with blinking off; with blinking on it is the blink bit and
// the character is shown steadily), both through the same palette and DAC; the cursor, when
// visible, in the foreground colour of its cell.
#include "platform/render/png_io.h"
#include "platform/vga.h"

namespace pc {

constexpr int kTextImageWidth = kTextColumns * 8;  // 640
constexpr int kTextImageHeight = kTextRows * 16;   // 400

RgbImage RenderScreen(const ScreenState& screen);

// Width and height of the image the screen's mode shows (640 x 480 or 640 x 400).
int ScreenImageHeight(const ScreenState& screen);

// The 32-bit pixel values of the 16 colour indices, from the palette and DAC: `map` turns 8-bit
// red, green and blue into the value (the window's pixel format).
template <typename MapRgb>
std::array<uint32_t, 16> ScreenColours(const ScreenState& screen, MapRgb map) {
  std::array<uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) {
    const auto rgb = ColourToRgb(screen, static_cast<uint8_t>(i));
    colours[i] = map(rgb[0], rgb[1], rgb[2]);
  }
  return colours;
}

// Writes the pixels of `area` (image coordinates, inside the image) as `colours[index]` into
// 32-bit pixels: image pixel (area.x, area.y) goes to `target`, rows `pitch_bytes` apart.
void RenderArea(const ScreenState& screen, const PixelRect& area,
                const std::array<uint32_t, 16>& colours, uint8_t* target, int pitch_bytes);

// Snapshot of the live screen to a PNG file.
Status WriteScreenSnapshot(const std::string& path);

}  // namespace pc
