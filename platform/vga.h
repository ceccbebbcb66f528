#pragma once
// The emulated VGA adapter: four bit planes behind segment A000h, the sequencer map mask, the
// graphics controller's mode register, the attribute palette and the DAC, plus the 80 x 25 colour
// text screen. The system programs it the way a DOS program programs real hardware; the front
// ends only read it (through `CopyScreen`, and the window through `TakeScreenChanges`, which
// also says which 8 x 8 tiles changed since it last looked).
//
// Every access takes one short lock, so the front end can copy a consistent screen at any time.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/dirty_region.h"

namespace pc {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kBytesPerLine = kScreenWidth / 8;             // 80
constexpr int kPlaneBytes = kBytesPerLine * kScreenHeight;  // 38 400 used of the 64 KB window
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;

enum class VideoMode : uint8_t { Text80x25 = 0x03, Graphics640x480x16 = 0x12 };

// --- port I/O (sequencer 3C4h/3C5h, graphics controller 3CEh/3CFh) -------------------------
// A 16-bit OUT to an index port writes the index (low byte) and the data (high byte), as
// `out dx, ax` does: OutPortWord(0x3C4, 0x0F02) sets the map mask to 0Fh.
void OutPortWord(uint16_t port, uint16_t value);
void OutPort(uint16_t port, uint8_t value);

// --- video memory at A000h:offset ----------------------------------------------------------
// Writes go to every plane enabled in the map mask (write mode 0, no set/reset, no rotate).
// Reads return the plane chosen by the graphics controller's read map select (index 4).
void VideoMemoryWrite(uint32_t offset, uint8_t value);
void VideoMemoryCopy(uint32_t offset, const uint8_t* bytes, size_t count);  // as rep movsb
uint8_t VideoMemoryRead(uint32_t offset);

// --- BIOS video service (int 10h) -----------------------------------------------------------
// AH=00h: set the video mode; a mode set restores the default attribute palette and DAC, clears
// the planes (graphics) or the text cells (text), and selects map mask 0Fh.
void BiosSetVideoMode(VideoMode mode);
VideoMode CurrentVideoMode();
// AH=0Ch: write pixel, page 0. Colour bit 7 set XORs the pixel with the low four bits.
// Coordinates outside the screen are ignored, as the BIOS does.
void BiosWritePixel(int x, int y, uint8_t colour);
// Sets every pixel of the rectangle (corners included, clipped to the screen) to `colour`, as
// a run of pixel writes would, under one lock.
void FillRectangle(int left, int top, int right, int bottom, uint8_t colour);
// AH=0Dh: read pixel, page 0; 0 outside the screen.
uint8_t BiosReadPixel(int x, int y);
// AX=1002h: the 16 attribute palette registers and the border (17 bytes).
void BiosSetAllPalette(const uint8_t table[17]);
// AX=1012h: `count` DAC registers from `first`, three 6-bit values (red, green, blue) each.
void BiosSetDacBlock(int first, int count, const uint8_t* rgb6);

// --- text screen ----------------------------------------------------------------------------
struct TextCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};
void WriteTextCell(int row0, int col0, TextCell cell);  // 0-based; outside the screen ignored
// `count` characters in one attribute from (row0, col0) on, running on into the next rows; what
// falls past the last cell is dropped. One lock for the whole run (the tick handler uses it).
void WriteTextRun(int row0, int col0, const uint8_t* chars, size_t count, uint8_t attr);
void FillText(TextCell cell);  // every cell
TextCell ReadTextCell(int row0, int col0);
void SetCursorPosition(int row0, int col0);
void SetCursorShape(uint8_t start_line, uint8_t end_line);  // start line bit 5 (32) hides it
void SetBlinkEnabled(bool blink);  // false: attribute bit 7 selects a bright background

// --- what a front end shows -------------------------------------------------------------------
struct ScreenState {
  VideoMode mode = VideoMode::Text80x25;
  std::array<std::array<uint8_t, kPlaneBytes>, 4> planes{};
  std::array<uint8_t, 17> attribute_palette{};  // 16 registers + border
  std::array<uint8_t, 256 * 3> dac{};           // 6-bit values
  std::array<TextCell, kTextColumns * kTextRows> text{};
  int cursor_row = 0, cursor_col = 0;
  uint8_t cursor_start = 6, cursor_end = 7;
  bool blink = true;
};
// Counts every change of anything a front end shows; a front end redraws when it moves.
uint64_t ScreenChangeCount();
// Called on the program's thread when the program starts to wait (for a tick, a key or time)
// with a screen that has changed since the last call: the moment its drawing is complete, which
// is when a front end should show it. Must not block.
using ScreenIdleObserver = void (*)();
void SetScreenIdleObserver(ScreenIdleObserver observer);
// The time service and the keyboard call this at the start of every wait of the program.
void NotifyProgramIdle();
// A consistent copy of the screen, taken under the lock.
void CopyScreen(ScreenState& out);
// The same copy, and the part of the image that changed since the previous call, which starts
// afresh: for the one front end that shows the screen (snapshots and tests use CopyScreen).
void TakeScreenChanges(ScreenState& out, DirtyRegion& changed);
// The colour index (0..15) of one pixel as the planes hold it, before palette and DAC.
uint8_t PlanePixel(const ScreenState& s, int x, int y);
// The 8-bit RGB the monitor shows for a colour index through the attribute palette and the DAC.
std::array<uint8_t, 3> ColourToRgb(const ScreenState& s, uint8_t index);

// Test support: back to the power-on state (text mode, default palette).
void ResetVgaForTest();

}  // namespace pc
