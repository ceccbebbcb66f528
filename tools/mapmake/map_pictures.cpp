#include "tools/mapmake/map_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>

#include "maps/locator_field_map.h"
#include "platform/font/stroke_font.h"
#include "tools/draw/canvas.h"
#include "tools/mapmake/map_layout.h"

namespace mapmake {
namespace {

using pcx::Palette16;
using pcx::Picture16;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// --- palettes ------------------------------------------------------------------------------------
// Colour numbers the modes draw with: 0 and 1 input and contact grounds, 9 the line to a prefix,
// 11 texts and marks, 14 the world map's prefix-text ground (texts in colour 0 on it), 15 the
// locator map's own-square circles; on the Europe map 4 the prefix-text ground.

struct WorldColours {
  static constexpr uint8_t kSea = 0, kBorder = 7, kGraticule = 8, kFrame = 10, kCaption = 12,
                           kTextGround = 14;
  static constexpr std::array<uint8_t, 6> kLand = {2, 3, 4, 5, 6, 13};
};
constexpr Palette16 kWorldPalette = {{
    {20, 40, 84},     // 0 sea, panel
    {20, 40, 84},     // 1 = 0
    {176, 196, 132},  // 2 land
    {224, 202, 142},  // 3 land
    {206, 166, 124},  // 4 land
    {160, 188, 166},  // 5 land
    {218, 180, 164},  // 6 land
    {92, 72, 54},     // 7 borders
    {38, 64, 112},    // 8 graticule
    {244, 52, 44},    // 9 line to the prefix
    {104, 134, 184},  // 10 panel frame
    {255, 226, 80},   // 11 texts of the mode
    {150, 172, 206},  // 12 captions
    {196, 206, 118},  // 13 land
    {242, 234, 204},  // 14 ground of the prefix texts
    {255, 255, 255},  // 15
}};

struct EuropeColours {
  static constexpr uint8_t kSea = 0, kBorder = 7, kGraticule = 8, kCaption = 12;
  static constexpr std::array<uint8_t, 6> kLand = {2, 3, 5, 6, 13, 14};
};
constexpr Palette16 kEuropePalette = {{
    {20, 40, 84},     // 0 sea, ground of the contact data
    {20, 40, 84},     // 1 = 0, ground of the input
    {176, 196, 132},  // 2 land
    {224, 202, 142},  // 3 land
    {20, 40, 84},     // 4 = 0, ground of the prefix texts
    {160, 188, 166},  // 5 land
    {218, 180, 164},  // 6 land
    {92, 72, 54},     // 7 borders
    {38, 64, 112},    // 8 graticule
    {244, 52, 44},    // 9 line to the prefix
    {104, 134, 184},  // 10
    {255, 226, 80},   // 11 texts of the mode
    {150, 172, 206},  // 12 captions
    {196, 206, 118},  // 13 land
    {206, 166, 124},  // 14 land
    {255, 255, 255},  // 15
}};

struct LocatorColours {
  static constexpr uint8_t kSea = 0, kLand = 2, kBorder = 3, kSquareLine = 4, kFieldLine = 5,
                           kFieldLabel = 6, kSquareLabel = 7, kCaption = 12;
};
constexpr Palette16 kLocatorPalette = {{
    {14, 30, 62},     // 0 sea, ground of the entries
    {14, 30, 62},     // 1 = 0
    {58, 86, 62},     // 2 land
    {122, 146, 110},  // 3 borders and coast
    {44, 66, 108},    // 4 square lines
    {116, 136, 186},  // 5 field lines
    {40, 62, 110},    // 6 field names
    {98, 120, 158},   // 7 square numbers
    {80, 80, 80},     // 8
    {244, 52, 44},    // 9
    {160, 160, 160},  // 10
    {255, 226, 80},   // 11 lines and band marks of the mode, distance and bearing
    {150, 172, 206},  // 12 captions
    {200, 200, 200},  // 13
    {230, 230, 230},  // 14
    {255, 255, 255},  // 15 own-square circles
}};

constexpr Palette16 kOutlinePalette = {{
    {0, 0, 0},
    {0, 0, 0},
    {64, 64, 64},
    {96, 96, 96},
    {128, 128, 128},
    {144, 144, 144},
    {160, 160, 160},
    {176, 176, 176},
    {192, 192, 192},
    {200, 0, 0},
    {208, 208, 208},
    {0, 0, 200},
    {224, 224, 224},
    {232, 232, 232},
    {240, 240, 240},
    {255, 255, 255},
}};

// --- colouring the countries ---------------------------------------------------------------------

// Neighbouring countries (touching in the raster) get different land colours where the colours
// suffice: greedy, countries with the most neighbours first.
std::vector<uint8_t> CountryColours(const CountryRaster& r, const uint8_t* land,
                                    size_t land_count) {
  const size_t n = r.CountryCount();
  std::vector<std::set<uint16_t>> neighbours(n + 1);
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x) {
      const uint16_t a = r.At(x, y);
      if (!a) continue;
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
        const uint16_t b = r.AtOrSea(x + dx, y + dy);
        if (b && b != a) {
          neighbours[a].insert(b);
          neighbours[b].insert(a);
        }
      }
    }
  }
  std::vector<uint16_t> order;
  for (uint16_t id = 1; id <= n; ++id) order.push_back(id);
  std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
    return neighbours[a].size() > neighbours[b].size();
  });
  std::vector<int> choice(n + 1, -1);
  for (uint16_t id : order) {
    std::vector<int> used(land_count, 0);
    for (uint16_t b : neighbours[id]) {
      if (choice[b] >= 0) ++used[size_t(choice[b])];
    }
    // The least used colour; among equals, the one the country's code picks, so the colours
    // look scattered rather than the first colour everywhere.
    const size_t start = size_t(r.CodeOf(id)[0] * 7 + r.CodeOf(id)[1] * 3) % land_count;
    size_t best = start;
    for (size_t k = 0; k < land_count; ++k) {
      const size_t c = (start + k) % land_count;
      if (used[c] < used[best]) best = c;
    }
    choice[id] = int(best);
  }
  std::vector<uint8_t> colours(n + 1, 0);
  for (size_t id = 1; id <= n; ++id) colours[id] = land[size_t(choice[id])];
  return colours;
}

// --- lines through the projection
// ------------------------------------------------------------------

// Plots a line of constant latitude or longitude, sampled finely, through `plot`.
template <typename Plot>
void GeoLine(const MapProjection& p, double lat0, double lon0, double lat1, double lon1,
             Plot&& plot) {
  constexpr int kSteps = 720;
  PixelPoint prev = p.Project(lat0, lon0);
  for (int i = 1; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    const PixelPoint q = p.Project(lat0 + (lat1 - lat0) * t, lon0 + (lon1 - lon0) * t);
    pc::font::WalkLine(int(std::lround(prev.x)), int(std::lround(prev.y)), int(std::lround(q.x)),
                       int(std::lround(q.y)), plot);
    prev = q;
  }
}

// The graticule every `step` degrees, plotted only where `where` allows.
template <typename Plot>
void Graticule(const MapProjection& p, double step, double south, double north, double west,
               double east, Plot&& plot) {
  for (double lat = std::ceil(south / step) * step; lat <= north; lat += step) {
    GeoLine(p, lat, west, lat, east, plot);
  }
  for (double lon = std::ceil(west / step) * step; lon <= east; lon += step) {
    GeoLine(p, south, lon, north, lon, plot);
  }
}

bool IsCoast(const CountryRaster& r, int x, int y) {
  return r.At(x, y) && (!r.AtOrSea(x - 1, y) || !r.AtOrSea(x + 1, y) || !r.AtOrSea(x, y - 1) ||
                        !r.AtOrSea(x, y + 1));
}

// A border pixel: land whose right or lower neighbour is another country.
bool IsBorder(const CountryRaster& r, int x, int y) {
  const uint16_t a = r.At(x, y);
  if (!a) return false;
  const uint16_t right = r.AtOrSea(x + 1, y), down = r.AtOrSea(x, y + 1);
  return (right && right != a) || (down && down != a);
}

// Land in its country colours, sea in `sea`, the graticule on the sea, borders over the land.
template <typename Colours>
void PaintPoliticalMap(Picture16& pic, const CountryRaster& r, MapKind kind,
                       double graticule_step) {
  const MapProjection& proj = ProjectionOf(kind);
  ReadOptions bounds;
  GeographicBoundsOf(kind, bounds);
  const std::vector<uint8_t> colours =
      CountryColours(r, Colours::kLand.data(), Colours::kLand.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint16_t id = r.At(x, y);
      pic.Set(x, y, id ? colours[id] : Colours::kSea);
    }
  }
  Graticule(proj, graticule_step, bounds.south_deg, bounds.north_deg,
            std::max(bounds.west_deg, -180.0), std::min(bounds.east_deg, 180.0), [&](int x, int y) {
              if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && !r.At(x, y)) {
                pic.Set(x, y, Colours::kGraticule);
              }
            });
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (IsBorder(r, x, y)) pic.Set(x, y, Colours::kBorder);
    }
  }
}

void FillBox(Picture16& pic, const PixelRect& b, uint8_t colour) {
  draw::Canvas(pic).FillRect(b.left, b.top, b.right, b.bottom, colour);
}

void TextBoxes(Picture16& pic, MapKind kind) {
  for (const TextPlace& place : TextPlacesOf(kind)) {
    FillBox(pic, TextBox(place, TextSizeOf(kind)), place.ground);
  }
}

// A caption in small letters ending just before the box of a text place, on its baseline; code
// page 437 ("\x84" is a small a umlaut).
void CaptionBefore(Picture16& pic, int place_x, int baseline, const std::string& text,
                   uint8_t colour) {
  constexpr int kCaptionSize = 4, kGapPx = 6;
  draw::Canvas(pic).SmallFontText(
      place_x - kGapPx - draw::Canvas::SmallFontWidth(text, kCaptionSize), baseline, text,
      kCaptionSize, colour);
}

// "Präfix", "km" and "Grad" before the input, the distance and the bearing of a prefix map.
void PrefixCaptions(Picture16& pic, MapKind kind, uint8_t colour) {
  for (const TextPlace& place : TextPlacesOf(kind)) {
    const std::string what = place.what;
    const char* caption = what == "input"      ? "Pr\x84"
                                                 "fix"
                          : what == "distance" ? "km"
                          : what == "bearing"  ? "Grad"
                                               : nullptr;
    if (caption) CaptionBefore(pic, place.x, place.y, caption, colour);
  }
}

// --- the world map
// ---------------------------------------------------------------------------------

Picture16 WorldMap(const CountryRaster& r) {
  using C = WorldColours;
  Picture16 pic(kWidth, kHeight, C::kSea);
  pic.palette = kWorldPalette;
  const MapProjection& proj = ProjectionOf(MapKind::World);
  PaintPoliticalMap<C>(pic, r, MapKind::World, 30);
  // The text panel below the map: the ground of the input and the contact data, a line along
  // its top, and the boxes of the prefix texts.
  const int top = proj.area().bottom + 1;
  draw::Canvas c(pic);
  c.FillRect(0, top, kWidth - 1, kHeight - 1, C::kSea);
  c.FillRect(0, top, kWidth - 1, top, C::kFrame);
  TextBoxes(pic, MapKind::World);
  PrefixCaptions(pic, MapKind::World, C::kCaption);
  return pic;
}

// --- the Europe map
// --------------------------------------------------------------------------------

Picture16 EuropeMap(const CountryRaster& r) {
  using C = EuropeColours;
  Picture16 pic(kWidth, kHeight, C::kSea);
  pic.palette = kEuropePalette;
  PaintPoliticalMap<C>(pic, r, MapKind::Europe, 10);
  TextBoxes(pic, MapKind::Europe);
  PrefixCaptions(pic, MapKind::Europe, C::kCaption);
  return pic;
}

// --- the locator field map
// -------------------------------------------------------------------------

// Digits 3 pixels wide and 5 high, for the square numbers: five rows of three bits each.
constexpr std::array<uint16_t, 10> kTinyDigits = {075557, 026227, 071747, 071717, 055711,
                                                  074717, 074757, 071111, 075757, 075717};

void TinyNumber(Picture16& pic, int x, int y, const std::string& digits, uint8_t colour) {
  for (char d : digits) {
    const uint16_t g = kTinyDigits[size_t(d - '0')];
    for (int row = 0; row < 5; ++row) {
      const int bits = (g >> (3 * (4 - row))) & 7;
      for (int col = 0; col < 3; ++col) {
        if (bits & (4 >> col)) pic.Set(x + col, y + row, colour);
      }
    }
    x += 4;
  }
}

int GridColumnX(int col) { return int(std::lround(col * double(kWidth) / LocatorGrid::kColumns)); }
int GridRowY(int row_from_north) { return row_from_north * kHeight / LocatorGrid::kRows; }

template <typename Plot>
void PlotGrid(Plot&& plot_square_line, Plot&& plot_field_line) {
  for (int col = 0; col <= LocatorGrid::kColumns; ++col) {
    const int x = std::min(GridColumnX(col), kWidth - 1);
    for (int y = 0; y < kHeight; ++y) (col % 10 == 0 ? plot_field_line : plot_square_line)(x, y);
  }
  for (int row = 0; row <= LocatorGrid::kRows; ++row) {
    const int y = std::min(GridRowY(row), kHeight - 1);
    for (int x = 0; x < kWidth; ++x) (row % 10 == 0 ? plot_field_line : plot_square_line)(x, y);
  }
}

Picture16 LocatorMap(const CountryRaster& r) {
  using C = LocatorColours;
  Picture16 pic(kWidth, kHeight, C::kSea);
  pic.palette = kLocatorPalette;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (r.At(x, y)) pic.Set(x, y, IsCoast(r, x, y) || IsBorder(r, x, y) ? C::kBorder : C::kLand);
    }
  }
  draw::Canvas c(pic);
  // Field names large and faint in the middle of each field, square numbers small in the
  // top left corner of each square, out of the way of the marks at the centres.
  for (int fc = 0; fc < LocatorGrid::kColumns / 10; ++fc) {
    for (int fr = 0; fr < LocatorGrid::kRows / 10; ++fr) {
      const std::string name = SquareName(fc * 10, fr * 10).substr(0, 2);
      const int cx = (GridColumnX(fc * 10) + GridColumnX(fc * 10 + 10)) / 2;
      const int cy =
          (GridRowY(LocatorGrid::kRows - fr * 10) + GridRowY(LocatorGrid::kRows - fr * 10 - 10)) /
          2;
      constexpr int kNameSize = 26;
      c.SmallFontText(cx - draw::Canvas::SmallFontWidth(name, kNameSize) / 2,
                      cy + CapHeightPx(kNameSize) / 2, name, kNameSize, C::kFieldLabel, 4);
    }
  }
  auto square_line = [&](int x, int y) { pic.Set(x, y, C::kSquareLine); };
  auto field_line = [&](int x, int y) { pic.Set(x, y, C::kFieldLine); };
  PlotGrid<std::function<void(int, int)>>(square_line, field_line);
  for (int col = 0; col < LocatorGrid::kColumns; ++col) {
    for (int row = 0; row < LocatorGrid::kRows; ++row) {
      TinyNumber(pic, GridColumnX(col) + 2, GridRowY(LocatorGrid::kRows - 1 - row) + 2,
                 SquareName(col, row).substr(2, 2), C::kSquareLabel);
    }
  }
  // The two entry places, framed; distance and bearing are drawn over the map and only go
  // with the next redraw of the picture, so they need no ground of their own.
  for (const TextPlace& place : TextPlacesOf(MapKind::LocatorField)) {
    const PixelRect b = TextBox(place, TextSizeOf(MapKind::LocatorField));
    c.FillRect(b.left - 1, b.top - 1, b.right + 1, b.bottom + 1, C::kFieldLine);
    FillBox(pic, b, place.ground);
  }
  const PixelRect frequency = TextBox(TextPlacesOf(MapKind::LocatorField)[0], 6);
  c.SmallFontText(frequency.right + 5, 80, "MHz", 4, C::kCaption);
  CaptionBefore(pic, maps::kFieldDistancePlace.x, maps::kFieldDistancePlace.y, "km", C::kCaption);
  CaptionBefore(pic, maps::kFieldBearingPlace.x, maps::kFieldBearingPlace.y, "Grad", C::kCaption);
  return pic;
}

// --- outlines
// --------------------------------------------------------------------------------------

Picture16 Outline(MapKind kind, const CountryRaster& r) {
  Picture16 pic(kWidth, kHeight, kOutlineGround);
  pic.palette = kOutlinePalette;
  const MapProjection& proj = ProjectionOf(kind);
  const PixelRect area = proj.area();
  auto in_area = [&](int x, int y) { return area.Contains(x, y); };
  if (kind == MapKind::LocatorField) {
    // Square lines dotted, field lines solid, so the printed grid reads apart from the coasts.
    auto square_line = [&](int x, int y) {
      if ((x + y) % 3 == 0) pic.Set(x, y, 0);
    };
    auto field_line = [&](int x, int y) { pic.Set(x, y, 0); };
    PlotGrid<std::function<void(int, int)>>(square_line, field_line);
  } else {
    ReadOptions bounds;
    GeographicBoundsOf(kind, bounds);
    Graticule(proj, kind == MapKind::World ? 30 : 10, bounds.south_deg, bounds.north_deg,
              std::max(bounds.west_deg, -180.0), std::min(bounds.east_deg, 180.0),
              [&](int x, int y) {
                if (in_area(x, y) && !r.AtOrSea(x, y) && (x + y) % 4 == 0) pic.Set(x, y, 0);
              });
  }
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) {
      if (IsCoast(r, x, y) || IsBorder(r, x, y)) pic.Set(x, y, 0);
    }
  }
  if (kind == MapKind::LocatorField) {
    // On paper every number would drown the marks: only each field's west column and south
    // row of squares carry their numbers, like the scales of a chart, and the field's name
    // stands in its top row.
    for (int col = 0; col < LocatorGrid::kColumns; ++col) {
      for (int row = 0; row < LocatorGrid::kRows; ++row) {
        if (col % 10 != 0 && row % 10 != 0) continue;
        TinyNumber(pic, GridColumnX(col) + 2, GridRowY(LocatorGrid::kRows - 1 - row) + 2,
                   SquareName(col, row).substr(2, 2), 0);
      }
    }
    draw::Canvas c(pic);
    for (int fc = 0; fc < LocatorGrid::kColumns / 10; ++fc) {
      for (int fr = 0; fr < LocatorGrid::kRows / 10; ++fr) {
        c.SmallFontText(GridColumnX(fc * 10 + 1) + 4,
                        GridRowY(LocatorGrid::kRows - fr * 10 - 10) + 17,
                        SquareName(fc * 10, fr * 10).substr(0, 2), 7, 0, 2);
      }
    }
  } else {
    draw::Canvas(pic).RoundRectOutline(area.left, area.top, area.right, area.bottom, 0, 1, 0);
  }
  return pic;
}

}  // namespace

const char* MapPictureName(MapKind kind) {
  switch (kind) {
    case MapKind::World: return "W-AKTUEL";
    case MapKind::Europe: return "E-AKTUEL";
    case MapKind::LocatorField: return "LOC-FELD";
  }
  return "";
}

const char* OutlinePictureName(MapKind kind) {
  switch (kind) {
    case MapKind::World: return "W-UMRIS1";
    case MapKind::Europe: return "E-UMRIS1";
    case MapKind::LocatorField: return "LOC-UMRI";
  }
  return "";
}

Picture16 DrawMap(MapKind kind, const CountryRaster& raster) {
  switch (kind) {
    case MapKind::World: return WorldMap(raster);
    case MapKind::Europe: return EuropeMap(raster);
    case MapKind::LocatorField: return LocatorMap(raster);
  }
  return {};
}

Picture16 DrawOutline(MapKind kind, const CountryRaster& raster) { return Outline(kind, raster); }

std::vector<MapPicture> DrawAllMaps(const std::vector<Country>& countries) {
  std::vector<MapPicture> out;
  for (MapKind kind : {MapKind::World, MapKind::Europe, MapKind::LocatorField}) {
    const CountryRaster raster = RasteriseCountries(kind, countries);
    out.push_back({MapPictureName(kind), DrawMap(kind, raster)});
    out.push_back({OutlinePictureName(kind), DrawOutline(kind, raster)});
  }
  return out;
}

}  // namespace mapmake
