#pragma once
// A small stroked font for the pictures we generate: capitals, digits and a few signs, each glyph a
// few polylines on a grid 4 units wide and 6 units tall (y downwards), drawn with round pens.
#include <string>
#include <vector>

namespace draw {

struct GridPoint {
  int x = 0;  // 0..4
  int y = 0;  // 0..6
};
using Stroke = std::vector<GridPoint>;

// The strokes of `c` (upper case; lower-case letters map to capitals); none for a blank or a
// character the font does not have.
std::vector<Stroke> GlyphStrokes(char c);

constexpr int kGlyphGridWidth = 4;
constexpr int kGlyphGridHeight = 6;
constexpr int kGlyphGridAdvance = 6;  // glyph width plus the gap to the next one

}  // namespace draw
