/*
 * Holds the places where each map mode writes its texts and works out the pixel box a text needs.
 * TextBox gets the heights and an average letter width from the stroke font, adds the margins and
 * clips the box to the picture. Its text size has to be the one TextSizeOf gives for the same map,
 * or the boxes do not fit the texts.
 */
#include "tools/maps/map_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/font/stroke_font.h"

namespace mapmake {

namespace {

// Room around a text inside its box: glyph strokes reach a little past the capital line and
// the advance, and a pixel of ground around the text reads better.
constexpr int kMarginAbovePx = 2;
constexpr int kMarginBelowPx = 1;
constexpr int kMarginLeftPx = 4;
constexpr int kMarginRightPx = 3;

const std::vector<TextPlace> kWorldPlaces = {
    {"input", 60, 416, 18, 1},        {"distance", 60, 440, 7, 14},
    {"bearing", 60, 465, 5, 14},      {"country", 230, 413, 12, 14},
    {"short text", 230, 438, 2, 14},  {"long text", 230, 463, 39, 14},
    {"call", 310, 435, 14, 0},        {"date", 410, 435, 8, 0},
    {"info text", 565, 435, 28, 0},   {"mark", 605, 435, 1, 0},
    {"long info text", 480, 435, 79, 0},
};

// The second line of the long text is a place of its own, 15 pixels under the first, because a box
// covers one line.
const std::vector<TextPlace> kEuropePlaces = {
    {"input", 40, 50, 10, 1},          {"distance", 65, 80, 7, 4},
    {"bearing", 65, 112, 5, 4},        {"country", 70, 142, 12, 4},
    {"short text", 70, 172, 2, 4},     {"long text", 23, 220, 15, 4},
    {"long text, second line", 23, 235, 24, 4},
    {"call", 25, 273, 14, 0},          {"date", 21, 300, 8, 0},
    {"info text", 85, 300, 4, 0},      {"mark", 120, 300, 1, 0},
};

const std::vector<TextPlace> kLocatorPlaces = {
    {"frequency entry", 25, 80, 10, 0},
    {"locator entry", 30, 131, 10, 1},
};

pc::font::Scale ScaleOf(int text_size) { return pc::font::SmallFontScale(text_size); }

}  // namespace

int TextSizeOf(MapKind kind) { return kind == MapKind::LocatorField ? 6 : 5; }

const std::vector<TextPlace>& TextPlacesOf(MapKind kind) {
  switch (kind) {
    case MapKind::World: return kWorldPlaces;
    case MapKind::Europe: return kEuropePlaces;
    case MapKind::LocatorField: return kLocatorPlaces;
  }
  return kWorldPlaces;
}

int CapHeightPx(int text_size) {
  return pc::font::ToPixels(pc::font::kBaselineUnits - pc::font::kCapTopUnits,
                            ScaleOf(text_size));
}

int DescentPx(int text_size) {
  return pc::font::ToPixels(pc::font::kDescentUnits - pc::font::kBaselineUnits,
                            ScaleOf(text_size));
}

double AverageAdvancePx(int text_size) {
  static const std::string kSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const pc::font::Scale s = ScaleOf(text_size);
  // Worked in double so that the fraction of a pixel survives: over 79 characters, half a pixel
  // lost on each would move the box edge by about 40 pixels.
  return double(pc::font::AdvanceUnits(kSample)) * s.num / s.den / double(kSample.size());
}

// The place's y is the baseline, so the box goes up from it by the capital height and down by the
// descent.
PixelRect TextBox(const TextPlace& place, int text_size) {
  const int width = int(std::ceil(place.max_chars * AverageAdvancePx(text_size)));
  PixelRect r{place.x - kMarginLeftPx, place.y - CapHeightPx(text_size) - kMarginAbovePx,
              place.x + width + kMarginRightPx, place.y + DescentPx(text_size) + kMarginBelowPx};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  // The corners belong to the box, hence 639 and not 640. The long info text of the world map
  // starts at x 480, which leaves 159 columns to its right for up to 79 characters.
  r.right = std::min(r.right, 639);
  r.bottom = std::min(r.bottom, 479);
  return r;
}

}  // namespace mapmake
