#pragma once
// The graphics library the system uses for mode switching, text and pixel reads on the
// 640 x 480 x 16 VGA mode. Drawing of pictures and primitives goes through the VGA registers and
// the BIOS (vga.h) instead; this library only has to agree with them on the planar mode.
//
// A drawing operation before `InitGraph` or after `RestoreCrtMode` is an error stop: one line on
// standard output ("Graphics error: Graphics not initialized (use InitGraph)" or
// "Graphics error:  Not in graphics mode"), then the program ends with exit code 1 through the
// exit hooks. The operations that stop so are those that touch the screen: `OutTextXY`,
// `ClearViewPort`, `GetPixel`, and `SetGraphMode` before `InitGraph`. Settings (colour, style,
// justification, viewport) may be made at any time and are kept.
//
// Coordinates of `OutTextXY` and `GetPixel` are relative to the viewport's top-left corner, as
// in every graphics library of this kind; with clipping on, text outside the viewport is cut.
// Errors that do not stop the program (a bad mode, font or viewport) leave the state as it was
// and are reported by `GraphResult`: -2 no such adapter, -8 font not found, -10 invalid mode,
// -11 any other error.
#include <cstdint>
#include <string>

constexpr int kDetectVga = 9;  // graphics driver number of the VGA
constexpr int kVgaHi = 2;      // 640 x 480 x 16
constexpr int kSmallFont = 2;  // the small stroked font
constexpr int kCopyPut = 0;    // write mode: copy

struct ViewPortType {
  int16_t left = 0, top = 0, right = 639, bottom = 479;
  uint8_t clip = 1;
};

void InitGraph(int driver, int mode, const std::string& driver_dir);
int GraphResult();  // 0 on success; reading it clears it
void SetGraphMode(int mode);
void RestoreCrtMode();
void SetColor(int colour);
void SetWriteMode(int mode);
// Font 2 at sizes 5, 6, 7 is 12, 14, 16 pixels from capital top to descender foot; direction 1
// turns the text a quarter left.
void SetTextStyle(int font, int direction, int size);
void SetTextJustify(int horizontal, int vertical);  // 0/1/2: left/centre/right, bottom/centre/top
void OutTextXY(int x, int y, const std::string& text);  // text bytes are code page 437
int TextWidth(const std::string& text);
void ClearViewPort();
void GetViewSettings(ViewPortType& view);
void SetViewPort(int left, int top, int right, int bottom, bool clip);
uint8_t GetPixel(int x, int y);
int GetMaxX();
int GetMaxY();

namespace pc {
// Test support: the library back to "never initialised".
void ResetGraphForTest();
}  // namespace pc
