/*
 * Projects each country's rings to pixels and fills them row by row with the country's number.
 * RasteriseCountries picks the countries that reach the map, shifts them to the turn nearest its
 * centre and hands them to Paint one at a time. Where countries overlap, the one painted later
 * wins, so the input order matters.
 */
#include "tools/mapmake/country_raster.h"

#include <algorithm>
#include <cmath>

namespace mapmake {

void CountryRaster::Paint(const std::string& code,
                          const std::vector<std::vector<PixelPoint>>& rings,
                          const std::vector<bool>& holes, double wrap_px) {
  // Pushing the code first makes the number 1-based, leaving 0 for sea and matching CodeOf.
  codes_.push_back(code);
  const uint16_t id = uint16_t(codes_.size());
  double min_x = 1e300, max_x = -1e300;
  for (const auto& ring : rings) {
    for (const PixelPoint& p : ring) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
    }
  }
  std::vector<double> shifts = {0};
  if (wrap_px > 0) {
    // On a map 640 wide, a country from -10 to 30 is painted again at 630 to 670, so its cut-off
    // part shows at the right side.
    if (min_x < 0) shifts.push_back(wrap_px);
    if (max_x >= width_) shifts.push_back(-wrap_px);
  }
  crossings_.resize(size_t(height_));
  for (double shift : shifts) {
    // Crossings of the previous shift or country would upset the pairing below; clearing keeps the
    // rows' memory.
    for (auto& row : crossings_) row.clear();
    // Each edge crosses the rows whose centre line lies in [y0, y1): the half-open rule makes a
    // vertex on a row count once.
    for (const auto& ring : rings) {
      // The last point is not joined to the first, so a ring must repeat its first point at the
      // end to be closed.
      for (size_t i = 0; i + 1 < ring.size(); ++i) {
        const PixelPoint a = ring[i], b = ring[i + 1];
        if (a.y == b.y) continue;
        const PixelPoint& lo = a.y < b.y ? a : b;
        const PixelPoint& hi = a.y < b.y ? b : a;
        const int first = std::max(0, int(std::ceil(lo.y)));
        // An edge from y = 2 to y = 5 crosses rows 2, 3 and 4; row 5 is left to the edge that
        // continues from there.
        const int last = std::min(height_ - 1, int(std::ceil(hi.y)) - 1);
        for (int y = first; y <= last; ++y) {
          const double t = (y - lo.y) / (hi.y - lo.y);
          crossings_[size_t(y)].push_back(lo.x + t * (hi.x - lo.x) + shift);
        }
      }
    }
    for (int y = 0; y < height_; ++y) {
      auto& row = crossings_[size_t(y)];
      std::sort(row.begin(), row.end());
      // Sorted crossings pair up as entry and exit. With 10, 20, 30, 40 the pixels 10..19 and
      // 30..39 are filled, and the hole between them stays free.
      for (size_t i = 0; i + 1 < row.size(); i += 2) {
        const int from = std::max(0, int(std::ceil(row[i])));
        const int to = std::min(width_ - 1, int(std::ceil(row[i + 1])) - 1);
        for (int x = from; x <= to; ++x) ids_[size_t(y) * width_ + x] = id;
      }
    }
    for (size_t r = 0; r < rings.size(); ++r) {
      // Vertices of a hole are skipped, or its rim would be claimed for this country.
      if (holes[r]) continue;
      for (const PixelPoint& p : rings[r])
        Set(int(std::lround(p.x + shift)), int(std::lround(p.y)), id);
    }
  }
}

void GeographicBoundsOf(MapKind kind, ReadOptions& o) {
  switch (kind) {
    case MapKind::World:
      o.west_deg = -360, o.east_deg = 720, o.south_deg = -90, o.north_deg = 90;
      break;
    case MapKind::Europe:
      o.west_deg = -60, o.east_deg = 80, o.south_deg = 20, o.north_deg = 90;
      break;
    case MapKind::LocatorField:
      o.west_deg = -30, o.east_deg = 50, o.south_deg = 25, o.north_deg = 75;
      break;
  }
}

CountryRaster RasteriseCountries(MapKind kind, const std::vector<Country>& countries) {
  const MapProjection& projection = ProjectionOf(kind);
  CountryRaster raster(640, 480);
  ReadOptions bounds;
  GeographicBoundsOf(kind, bounds);
  std::vector<std::vector<PixelPoint>> rings;
  std::vector<bool> holes;
  for (const Country& c : countries) {
    bool meets = c.north_deg >= bounds.south_deg && c.south_deg <= bounds.north_deg;
    bool lon_meets = false;
    for (double shift : {-360.0, 0.0, 360.0}) {
      // Longitudes may be given a turn apart: 350 to 355 meets a box of -60 to 80 only as -10 to
      // -5.
      lon_meets |= c.east_deg + shift >= bounds.west_deg && c.west_deg + shift <= bounds.east_deg;
    }
    // Skipped countries get no number, so numbers follow the painting order and not the index in
    // `countries`.
    if (!meets || !lon_meets) continue;
    // The whole country shifted by whole turns so that its middle lies nearest the map's.
    const double shift =
        360 * std::round(((c.west_deg + c.east_deg) / 2 - CentreLonOf(kind)) / 360);
    rings.clear();
    holes.clear();
    for (const Ring& ring : c.rings) {
      rings.emplace_back();
      rings.back().reserve(ring.points.size());
      for (const GeoPoint& g : ring.points) {
        rings.back().push_back(projection.Project(g.lat_deg, g.lon_east_deg - shift));
      }
      holes.push_back(ring.hole);
    }
    // Only the world map repeats sideways, by the raster's full width; 0 paints a country once.
    raster.Paint(c.code, rings, holes, kind == MapKind::World ? 640 : 0);
  }
  return raster;
}

}  // namespace mapmake
