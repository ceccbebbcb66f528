#include "geo/distance.h"

#include <cmath>
#include <numbers>
#include <optional>

#include "geo/locator.h"

namespace {

// Latitude folded into -90..90 (with the longitude turned half round when it passes a pole) and
// longitude as radians east.
struct SpherePoint {
  double lat_rad;
  double lon_east_rad;
};

SpherePoint OnSphere(const GeoPosition& p) {
  double lat = std::remainder(p.lat_deg, 360.0);  // -180 .. 180
  double lon_east = -p.lon_west_deg;
  if (lat > 90) {
    lat = 180 - lat;
    lon_east += 180;
  } else if (lat < -90) {
    lat = -180 - lat;
    lon_east += 180;
  }
  return {DegreesToRadians(lat), DegreesToRadians(std::remainder(lon_east, 360.0))};
}

double RoundToHundredths(double x) { return std::round(x * 100) / 100; }

}  // namespace

DistanceBearing DistanceAndBearing(const std::string& own, const std::string& other) {
  DistanceBearing result;
  const std::optional<GeoPosition> a = LocatorToPosition(PrepareLocator(own));
  const std::optional<GeoPosition> b = LocatorToPosition(PrepareLocator(other));
  if (!a || !b) return result;
  const SpherePoint pa = OnSphere(*a);
  const SpherePoint pb = OnSphere(*b);
  const double dlon = pb.lon_east_rad - pa.lon_east_rad;
  const double sin_a = std::sin(pa.lat_rad), cos_a = std::cos(pa.lat_rad);
  const double sin_b = std::sin(pb.lat_rad), cos_b = std::cos(pb.lat_rad);
  // The other point in the own point's local frame: east, north and up components.
  const double east = cos_b * std::sin(dlon);
  const double north = cos_a * sin_b - sin_a * cos_b * std::cos(dlon);
  const double up = sin_a * sin_b + cos_a * cos_b * std::cos(dlon);
  const double angle = std::atan2(std::hypot(east, north), up);  // 0 .. pi

  result.computed = true;
  result.distance_km = RoundToHundredths(angle * kEarthRadiusKm);
  const double half_circumference = RoundToHundredths(std::numbers::pi * kEarthRadiusKm);
  if (result.distance_km == 0 || result.distance_km == half_circumference) return result;
  double bearing = RadiansToDegrees(std::atan2(east, north));
  if (bearing < 0) bearing += 360;
  if (bearing >= 360) bearing -= 360;  // -0.0000001 + 360 rounds up to 360
  result.bearing_deg = bearing + 0.0;  // no negative zero
  return result;
}
