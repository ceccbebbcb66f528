#pragma once
// One projection per map picture, used both to draw the picture and to place prefixes and
// locator squares on it, so a position always lands where the picture shows the place.
//
//   picture              projection                               area shown
//   W-AKTUEL, W-UMRIS1   Miller cylindrical, Greenwich at x 320   85 N .. about 70.6 S, rows 0..398
//   E-AKTUEL, E-UMRIS1   Lambert conformal conic, parallels 40 N and 62 N, 9.5 km a pixel;
//                        15 E 52 N at (414, 250), the Atlantic on the left for the texts
//   LOC-FELD, LOC-UMRI   longitude and latitude in straight lines: the Maidenhead fields
//                        I to K and M to P (20 W .. 40 E, 30 N .. 70 N), a square 2 degrees
//                        by 1 degree is 21 or 22 by 12 pixels
//
// Latitudes are positive north; longitudes here are positive EAST, the geographic data's
// convention (the locator code of the map modes counts them positive west).
#include <optional>
#include <string>

namespace mapmake {

enum class MapKind { World, Europe, LocatorField };

struct PixelPoint {
  double x = 0;
  double y = 0;
};

struct Pixel {
  int x = 0;
  int y = 0;
  bool operator==(const Pixel&) const = default;
};

// The rectangle of picture pixels that shows the map, corners included.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(double x, double y) const {
    return x >= left && x <= right && y >= top && y <= bottom;
  }
};

class MapProjection {
 public:
  explicit MapProjection(MapKind kind);

  MapKind kind() const { return kind_; }
  // The picture point of a place. The longitude is taken as given, without wrapping, so a ring
  // that runs past 180 E stays continuous (the caller shifts it by whole turns as needed).
  PixelPoint Project(double lat_deg, double lon_east_deg) const;
  // Where a place lies on the picture, the longitude first brought into the map's turn;
  // nothing when it lies outside the map area.
  std::optional<Pixel> Position(double lat_deg, double lon_east_deg) const;
  const PixelRect& area() const { return area_; }

 private:
  MapKind kind_;
  PixelRect area_;
};

const MapProjection& ProjectionOf(MapKind kind);

// The longitude in the middle of a map (east-positive): places are brought within half a turn
// of it.
double CentreLonOf(MapKind kind);

// The locator field map's grid: the fields and squares it shows.
struct LocatorGrid {
  static constexpr double kWestDeg = -20;  // field I
  static constexpr double kEastDeg = 40;   // end of field K
  static constexpr double kSouthDeg = 30;  // field M
  static constexpr double kNorthDeg = 70;  // end of field P
  static constexpr double kSquareLonDeg = 2;
  static constexpr double kSquareLatDeg = 1;
  static constexpr int kColumns = 30;  // squares across
  static constexpr int kRows = 40;     // squares down
};

// The 4-character locator of the square in grid column `col` (0 = westmost) and row `row`
// (0 = southmost), and the geographic centre of that square.
std::string SquareName(int col, int row);
void SquareCentre(int col, int row, double& lat_deg, double& lon_east_deg);

}  // namespace mapmake
