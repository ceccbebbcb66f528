#include "tools/mapmake/map_layout.h"

#include <algorithm>
#include <cmath>

#include "maps/locator_field_map.h"
#include "maps/prefix_map.h"
#include "platform/font/stroke_font.h"

namespace mapmake {

namespace {

// Room around a text inside its box: glyph strokes reach a little past the capital line and
// the advance, and a pixel of ground around the text reads better.
constexpr int kMarginAbovePx = 2;
constexpr int kMarginBelowPx = 1;
constexpr int kMarginLeftPx = 4;
constexpr int kMarginRightPx = 3;

// Characters a place has room for on each map (its text's field length, or less where the
// layout gives no more room: see map_layout.h).
struct Room {
  int input, long_text, info;
};
constexpr Room kWorldRoom = {18, 39, 28};
constexpr Room kEuropeRoom = {10, 15, 4};
// The rest of a long text after 15 characters, on the Europe map's second line.
constexpr int kLongTextSecondLine = 24;
constexpr int kLongTextLineStep = 15;

TextPlace Place(const char* what, maps::TextPlace at, int max_chars, uint8_t ground) {
  return {what, at.x, at.y, max_chars, ground};
}

// The places of a prefix map, from the mode's own layout.
std::vector<TextPlace> PrefixPlaces(const maps::PrefixLayout& l, const Room& room) {
  std::vector<TextPlace> out = {
      Place("input", l.input, room.input, maps::kInputEraseColour),
      Place("distance", l.distance, 7, l.erase_colour),
      Place("bearing", l.bearing, 5, l.erase_colour),
      Place("country", l.country, 12, l.erase_colour),
      Place("short text", l.short_text, 2, l.erase_colour),
      Place("long text", l.long_text, room.long_text, l.erase_colour),
  };
  if (l.split_long_text) {
    out.push_back(Place("long text, second line",
                        {l.long_text.x, int16_t(l.long_text.y + kLongTextLineStep)},
                        kLongTextSecondLine, l.erase_colour));
  }
  out.push_back(Place("call", l.call, 14, maps::kContactEraseColour));
  out.push_back(Place("date", l.date, 8, maps::kContactEraseColour));
  out.push_back(Place("info text", l.info, room.info, maps::kContactEraseColour));
  out.push_back(Place("mark", l.mark, 1, maps::kContactEraseColour));
  if (l.long_info.Drawn()) {
    out.push_back(Place("long info text", l.long_info, 79, maps::kContactEraseColour));
  }
  return out;
}

pc::font::Scale ScaleOf(int text_size) { return pc::font::SmallFontScale(text_size); }

}  // namespace

int TextSizeOf(MapKind kind) {
  return kind == MapKind::LocatorField ? maps::kFieldTextSize : maps::kPrefixTextSize;
}

const std::vector<TextPlace>& TextPlacesOf(MapKind kind) {
  // Made at the first call, after the modes' layout tables are initialised.
  static const std::vector<TextPlace> world = PrefixPlaces(maps::kWorldLayout, kWorldRoom);
  static const std::vector<TextPlace> europe = PrefixPlaces(maps::kEuropeLayout, kEuropeRoom);
  // The frequency entry is erased with 0, the locator entry with 1 (each also with the other).
  static const std::vector<TextPlace> grid = {
      Place("frequency entry", maps::kFrequencyTextPlace, 10, 0),
      Place("locator entry", maps::kLocatorTextPlace, 10, 1),
  };
  switch (kind) {
    case MapKind::World: return world;
    case MapKind::Europe: return europe;
    case MapKind::LocatorField: return grid;
  }
  return world;
}

int CapHeightPx(int text_size) {
  return pc::font::ToPixels(pc::font::kBaselineUnits - pc::font::kCapTopUnits, ScaleOf(text_size));
}

int DescentPx(int text_size) {
  return pc::font::ToPixels(pc::font::kDescentUnits - pc::font::kBaselineUnits, ScaleOf(text_size));
}

double AverageAdvancePx(int text_size) {
  static const std::string kSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const pc::font::Scale s = ScaleOf(text_size);
  return double(pc::font::AdvanceUnits(kSample)) * s.num / s.den / double(kSample.size());
}

PixelRect TextBox(const TextPlace& place, int text_size) {
  const int width = int(std::ceil(place.max_chars * AverageAdvancePx(text_size)));
  PixelRect r{place.x - kMarginLeftPx, place.y - CapHeightPx(text_size) - kMarginAbovePx,
              place.x + width + kMarginRightPx, place.y + DescentPx(text_size) + kMarginBelowPx};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, 639);
  r.bottom = std::min(r.bottom, 479);
  return r;
}

}  // namespace mapmake
