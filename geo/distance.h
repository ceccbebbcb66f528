#pragma once
// Great-circle distance and initial bearing between two Maidenhead locators, on a sphere of
// radius 6371 km, from the south-west corners of their subsquares (geo/locator.h).
//
//   own    other   distance_km  bearing_deg
//   JO31   JO32    111.19       0
//   JO31   IO91    553.99       273.1306
//   JO31   FN31    5916.29      292.8324
//   FN31   PM95    10861.32     334.1801
//   JJ00AA LJ20MA  5003.77      90
//   JJ00AA AJ00AA  20015.09     0        (opposite points: no direction)
#include <string>

constexpr double kEarthRadiusKm = 6371.0;

struct DistanceBearing {
  double distance_km = 0;  // 0 .. 20015.09, rounded to 0.01 km (halves away from zero)
  double bearing_deg = 0;  // 0 <= b < 360, clockwise from north, at the own position
  bool computed = false;   // false: a locator was refused, both values are 0
};

// Both texts are prepared (only their first 6 characters count); a prepared locator that is not
// 6 characters long (an empty text, blanks only, 1, 2, 3 or 5 characters) is refused and both
// results stay 0. The central angle comes from the vector form atan2(|a x b|, a . b), which keeps
// its precision for short and for nearly opposite arcs. The bearing is the true initial course
// of the great circle; it is 0 when the distance rounds to 0 (the same place) or to half the
// circumference (opposite places), where no direction is defined.
//
// Positions from characters outside the locator ranges (latitudes beyond the poles) are taken as
// the points on the sphere they name, so every text gives finite results.
DistanceBearing DistanceAndBearing(const std::string& own, const std::string& other);
