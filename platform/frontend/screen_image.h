#pragma once
// The screen as the monitor shows it, for the window, snapshots and tests.
//
// Graphics mode: 640 x 480, each pixel's colour index from the four planes, through the
// attribute palette and the DAC. Text mode: 640 x 400, 80 x 25 cells of 8 x 16 pixels in the
// CP437 console font; foreground from the low four attribute bits, background from the high
// ones (bit 7 a bright background with blinking off; with blinking on it is the blink bit and
// the character is shown steadily), both through the same palette and DAC; the cursor, when
// visible, in the foreground colour of its cell.
#include "platform/frontend/png_io.h"
#include "platform/vga.h"

namespace pc {

constexpr int kTextImageWidth = kTextColumns * 8;  // 640
constexpr int kTextImageHeight = kTextRows * 16;   // 400

RgbImage RenderScreen(const ScreenState& screen);

// Snapshot of the live screen to a PNG file; false with `error` set on failure.
bool WriteScreenSnapshot(const std::string& path, std::string* error);

}  // namespace pc
