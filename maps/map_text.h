#pragma once
// What both map modes share: text places on a map picture, the numbers they draw, the store of
// saved line backgrounds, and the reading of typed keys.
#include <array>
#include <cstdint>
#include <string>

#include "display/display_state.h"

namespace maps {

constexpr int16_t kScreenRight = 640;  // the first column past the screen

// A text's left end and base line (left/bottom placement), and the column where the room for it
// ends: where the next text on its line begins, else the screen's edge. A place whose x + y is 0
// or less is not drawn: the Europe map has no place for the long info text.
struct TextPlace {
  int16_t x = 0;
  int16_t y = 0;
  int16_t right = kScreenRight;
  bool Drawn() const { return int32_t{x} + y > 0; }
};

// The longest beginning of `text` that is at most `width_px` wide in the current text style.
std::string CutToWidth(const std::string& text, int width_px);

// OutTextXY at `place`, in the current colour, unless the place is not drawn; the text is cut
// where its room ends, so it never runs into the next one. The erase of a text draws the same
// cut text, which covers exactly the drawn pixels.
void DrawTextAt(TextPlace place, const std::string& text);

// Font 2, horizontal, the given size, copy mode, left/bottom placement.
void SetMapTextStyle(int size);

// `value` as decimal text right-aligned in `width` with `decimals` decimals, rounded half away
// from zero ("123.4", "  5.0"; wider numbers are not cut). A value that is not a finite number
// (which a damaged locator must never put on the screen) is written as 0.
std::string FormatFixed(double value, int width, int decimals);

// The saved colours under one line: a line on the 640 x 480 screen has at most 640 points.
constexpr size_t kMapLinePoints = 800;
using MapLineSlot = std::array<uint16_t, kMapLinePoints>;

// Key codes the map modes act on.
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyCtrlP = 16;
constexpr uint8_t kKeyEsc = 27;

// The key in capitals: only a to z change.
uint8_t UpperCaseKey(uint8_t key);
// `text` + `key` in capitals, kept to `kWorkTextMax` characters (a 21st is dropped).
void AppendKey(std::string& text, uint8_t key);
// Backspace on a working text: at most 1 character becomes empty, else the last one goes.
void RemoveLastKey(std::string& text);

}  // namespace maps
