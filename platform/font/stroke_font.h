#pragma once
// The stroked text font: Hershey "futural" glyphs (converted at build time, see HERSHEY-NOTICE)
// laid out on the pixel grid at a rational scale, independent of any surface: the strokes are
// walked through a plot callback, so drawing, clipping and measuring share one layout.
//
// Font units: the glyph data's own grid, y downwards. Capitals reach from -12 to the baseline
// at 9; descenders go down to 16, so a full line is 28 units from capital top to descender foot.
#include <cstdint>
#include <functional>
#include <string>

namespace pc::font {

struct StrokeGlyph {
  signed char left, right;  // bearings: the glyph advances right - left units
  uint16_t first, count;    // its points in the point table
};

constexpr int kCapTopUnits = -12;
constexpr int kBaselineUnits = 9;
constexpr int kDescentUnits = 16;
constexpr int kLineUnits = kDescentUnits - kCapTopUnits;  // 28

// Pixels per font unit, as num / den.
struct Scale {
  int num = 1;
  int den = 1;
};

// The scale of the small stroked font (font 2) at text size `size`: 2 * size + 2 pixels from
// capital top to descender foot (12, 14 and 16 for sizes 5, 6 and 7).
constexpr Scale SmallFontScale(int size) { return Scale{2 * size + 2, kLineUnits}; }

// Horizontal advance of `text` (code page 437 bytes) in font units.
int AdvanceUnits(const std::string& text);
// Font units to pixels, rounded half away from zero.
int ToPixels(int units, Scale scale);

// Walks every pixel of `text`'s strokes with its baseline starting at (x, baseline_y). With
// `vertical` the text is turned a quarter left and runs upwards from (x, baseline_y).
void WalkText(const std::string& text, int x, int baseline_y, Scale scale, bool vertical,
              const std::function<void(int, int)>& plot);

// The pixels of one straight stroke, both ends included, by the integer error-term walk.
void WalkLine(int x0, int y0, int x1, int y1, const std::function<void(int, int)>& plot);

}  // namespace pc::font
