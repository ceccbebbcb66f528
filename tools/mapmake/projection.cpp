/*
 * Turns latitude and longitude into picture pixels for the three maps. Project applies the formula
 * of the map's kind and nothing else; Position wraps the longitude into the map's turn, calls
 * Project, rounds, and rejects what falls outside the area set by the constructor. The shared
 * projections and the cone constants are built once, on first use. The square functions count rows
 * from the south, while pixel rows count from the top.
 */
#include "tools/mapmake/projection.h"

#include <cmath>
#include <cstdio>

namespace mapmake {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double Rad(double deg) { return deg * kPi / 180; }

// --- world: Miller cylindrical ---------------------------------------------------------------
// 360 degrees of longitude over the 640 columns; the rows from 85 N down to row 398, above the
// text panel of the prefix map.
constexpr double kWorldRadiusPx = 640 / (2 * kPi);
constexpr double kWorldTopDeg = 85;
constexpr int kWorldBottomRow = 398;

// Height above the equator in units of the globe's radius. The factor 0.4 keeps the poles finite:
// 90 N leads to the tangent of 81 degrees and about 2.30. The top edge, 85 N, gives about 2.05,
// which puts the equator near row 208.5.
double MillerY(double lat_deg) { return 1.25 * std::log(std::tan(kPi / 4 + 0.4 * Rad(lat_deg))); }

// --- Europe: Lambert conformal conic -----------------------------------------------------------
constexpr double kConicParallel1Deg = 40;
constexpr double kConicParallel2Deg = 62;
constexpr double kConicCentreLatDeg = 52;
constexpr double kConicCentreLonDeg = 15;
constexpr double kEarthRadiusKm = 6371;
constexpr double kConicKmPerPx = 9.5;
constexpr double kConicCentreX = 414;  // the picture point of the centre
constexpr double kConicCentreY = 250;

// n is the share of a longitude difference that remains as an angle on the flat map, here about
// 0.78, so 10 degrees become 7.8. Rho is the distance in pixels from the point where the meridians
// meet. It uses n and f, so rho0, its value at the centre latitude, has to be set last.
struct Conic {
  double n, f, rho0;
  Conic() {
    const double p1 = Rad(kConicParallel1Deg), p2 = Rad(kConicParallel2Deg);
    n = std::log(std::cos(p1) / std::cos(p2)) /
        std::log(std::tan(kPi / 4 + p2 / 2) / std::tan(kPi / 4 + p1 / 2));
    f = std::cos(p1) * std::pow(std::tan(kPi / 4 + p1 / 2), n) / n;
    rho0 = Rho(kConicCentreLatDeg);
  }
  double Rho(double lat_deg) const {
    return kEarthRadiusKm / kConicKmPerPx * f / std::pow(std::tan(kPi / 4 + Rad(lat_deg) / 2), n);
  }
};

const Conic& TheConic() {
  static const Conic conic;
  return conic;
}

// --- locator field map ---------------------------------------------------------------------------
constexpr double kGridPxPerLonDeg = 640 / (LocatorGrid::kEastDeg - LocatorGrid::kWestDeg);
constexpr double kGridPxPerLatDeg = 480 / (LocatorGrid::kNorthDeg - LocatorGrid::kSouthDeg);
static_assert(kGridPxPerLatDeg * LocatorGrid::kSquareLatDeg >= 12);
static_assert(kGridPxPerLonDeg * LocatorGrid::kSquareLonDeg >= 12);

// The result runs from centre - 180 up to, but not including, centre + 180. With centre 15, a
// longitude of -170 gives floor(-5 / 360) = -1 and so comes out as 190.
double Wrap(double lon_deg, double centre_deg) {
  return lon_deg - 360 * std::floor((lon_deg - centre_deg + 180) / 360);
}

}  // namespace

double CentreLonOf(MapKind kind) {
  switch (kind) {
    case MapKind::World: return 0;
    case MapKind::Europe: return kConicCentreLonDeg;
    case MapKind::LocatorField: return (LocatorGrid::kWestDeg + LocatorGrid::kEastDeg) / 2;
  }
  return 0;
}

MapProjection::MapProjection(MapKind kind) : kind_(kind) {
  switch (kind) {
    case MapKind::World: area_ = {0, 0, 639, kWorldBottomRow}; break;
    case MapKind::Europe: area_ = {0, 0, 639, 479}; break;
    case MapKind::LocatorField: area_ = {0, 0, 639, 479}; break;
  }
}

PixelPoint MapProjection::Project(double lat_deg, double lon_east_deg) const {
  switch (kind_) {
    case MapKind::World:
      return {320 + kWorldRadiusPx * Rad(lon_east_deg),
              kWorldRadiusPx * (MillerY(kWorldTopDeg) - MillerY(lat_deg))};
    case MapKind::Europe: {
      const Conic& c = TheConic();
      const double rho = c.Rho(lat_deg);
      const double theta = c.n * Rad(lon_east_deg - kConicCentreLonDeg);
      return {kConicCentreX + rho * std::sin(theta),
              kConicCentreY - (c.rho0 - rho * std::cos(theta))};
    }
    case MapKind::LocatorField:
      return {(lon_east_deg - LocatorGrid::kWestDeg) * kGridPxPerLonDeg,
              (LocatorGrid::kNorthDeg - lat_deg) * kGridPxPerLatDeg};
  }
  return {};
}

std::optional<Pixel> MapProjection::Position(double lat_deg, double lon_east_deg) const {
  if (!std::isfinite(lat_deg) || !std::isfinite(lon_east_deg) || lat_deg < -90 || lat_deg > 90) {
    return std::nullopt;
  }
  const PixelPoint p = Project(lat_deg, Wrap(lon_east_deg, CentreLonOf(kind_)));
  // Towards the south pole the conic's distance grows without limit and can become infinite. The
  // bound of 1e6 also keeps the rounded values within int.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e6 || std::fabs(p.y) > 1e6) {
    return std::nullopt;
  }
  Pixel px{int(std::lround(p.x)), int(std::lround(p.y))};
  // On the world map the right edge meets the left one: 180 E rounds to column 640, which is
  // column 0.
  if (kind_ == MapKind::World && px.x == 640) px.x = 0;
  if (!area_.Contains(px.x, px.y)) return std::nullopt;
  return px;
}

const MapProjection& ProjectionOf(MapKind kind) {
  static const MapProjection world(MapKind::World), europe(MapKind::Europe),
      grid(MapKind::LocatorField);
  switch (kind) {
    case MapKind::World: return world;
    case MapKind::Europe: return europe;
    case MapKind::LocatorField: return grid;
  }
  return world;
}

// Counts squares from 180 W and 90 S; the tens give the letter and the units the digit. Column 13,
// row 21 gives 80 + 13 = 93 and 120 + 21 = 141, so J with 3 and O with 1, written JO31.
std::string SquareName(int col, int row) {
  const int lon_squares = int((LocatorGrid::kWestDeg + 180) / LocatorGrid::kSquareLonDeg) + col;
  const int lat_squares = int(LocatorGrid::kSouthDeg + 90) + row;
  char name[5] = {char('A' + lon_squares / 10), char('A' + lat_squares / 10),
                  char('0' + lon_squares % 10), char('0' + lat_squares % 10), 0};
  return name;
}

void SquareCentre(int col, int row, double& lat_deg, double& lon_east_deg) {
  lon_east_deg = LocatorGrid::kWestDeg + (col + 0.5) * LocatorGrid::kSquareLonDeg;
  lat_deg = LocatorGrid::kSouthDeg + (row + 0.5) * LocatorGrid::kSquareLatDeg;
}

}  // namespace mapmake
