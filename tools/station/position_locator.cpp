#include "tools/station/position_locator.h"

#include <algorithm>
#include <cmath>

namespace station {

std::string LocatorOfPosition(double latitude_deg, double longitude_west_deg) {
  // Degrees from the locator grid's origin (180 W, 90 S), kept inside the grid.
  const double x = std::clamp(180.0 - longitude_west_deg, 0.0, 359.999999);
  const double y = std::clamp(90.0 + latitude_deg, 0.0, 179.999999);
  const int field_x = static_cast<int>(x / 20), field_y = static_cast<int>(y / 10);
  const int square_x = static_cast<int>(std::fmod(x, 20) / 2);
  const int square_y = static_cast<int>(std::fmod(y, 10));
  const int sub_x = static_cast<int>(std::fmod(x, 2) * 12);  // 24 subsquares of 5 minutes
  const int sub_y = static_cast<int>(std::fmod(y, 1) * 24);  // 24 subsquares of 2.5 minutes
  return {static_cast<char>('A' + field_x),  static_cast<char>('A' + field_y),
          static_cast<char>('0' + square_x), static_cast<char>('0' + square_y),
          static_cast<char>('A' + sub_x),    static_cast<char>('A' + sub_y)};
}

}  // namespace station
