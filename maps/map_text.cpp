#include "maps/map_text.h"

#include <cmath>
#include <cstdio>

#include "platform/graph.h"

namespace maps {

std::string CutToWidth(const std::string& text, int width_px) {
  // Widths only grow with the characters: the longest fitting beginning by bisection.
  if (TextWidth(text) <= width_px) return text;
  size_t fits = 0, over = text.size();
  while (over - fits > 1) {
    const size_t mid = fits + (over - fits) / 2;
    (TextWidth(text.substr(0, mid)) <= width_px ? fits : over) = mid;
  }
  return text.substr(0, fits);
}

void DrawTextAt(TextPlace place, const std::string& text) {
  if (!place.Drawn()) return;
  // A stroke may end on the column where the text's advance ends: that column stays in the room.
  OutTextXY(place.x, place.y, CutToWidth(text, place.right - place.x - 1));
}

void SetMapTextStyle(int size) {
  SetWriteMode(kCopyPut);
  SetTextStyle(kSmallFont, 0, size);
  SetTextJustify(0, 0);
}

std::string FormatFixed(double value, int width, int decimals) {
  if (!std::isfinite(value)) value = 0;
  const double scale = std::pow(10.0, decimals);
  // std::round takes halves away from zero; adding 0.0 turns a rounded -0 into 0.
  const double rounded = std::round(value * scale) / scale + 0.0;
  char text[400];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, rounded);
  return text;
}

uint8_t UpperCaseKey(uint8_t key) {
  return (key >= 'a' && key <= 'z') ? uint8_t(key - 'a' + 'A') : key;
}

void AppendKey(std::string& text, uint8_t key) {
  if (text.size() < kWorkTextMax) text.push_back(char(UpperCaseKey(key)));
}

void RemoveLastKey(std::string& text) {
  if (text.size() <= 1) {
    text.clear();
  } else {
    text.pop_back();
  }
}

}  // namespace maps
