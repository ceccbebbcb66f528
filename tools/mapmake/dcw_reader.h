#pragma once
// Country polygons of the Digital Chart of the World as the gmt-dcw package ships them
// (/usr/share/gmt-dcw/dcw-gmt.nc, a netCDF-4 file), read through libnetcdf.
//
// Layout of the file, as far as we read it: for every country with the two-letter ISO code CC
// two variables of one dimension each, CC_lon and CC_lat, of unsigned 16-bit integers, with the
// attributes "min" and "scale" (doubles): a coordinate in degrees is min + value / scale.
// Longitudes are east-positive and may run past 180 (Alaska, the Pacific islands) so that a
// country's rings stay continuous. A longitude value of 65535 starts a ring; the latitude value
// beside it is 1 when the ring is a hole in the country (Lesotho in South Africa), else 0.
// Variables with longer prefixes (the states of the largest countries) are not read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace mapmake {

constexpr const char* kDcwPath = "/usr/share/gmt-dcw/dcw-gmt.nc";

struct GeoPoint {
  double lat_deg = 0;       // positive north
  double lon_east_deg = 0;  // positive EAST (the data's own convention)
};

struct Ring {
  bool hole = false;
  std::vector<GeoPoint> points;  // closed: the last point repeats the first
};

struct Country {
  std::string code;  // two-letter ISO code, as the variable names have it
  double west_deg = 0, east_deg = 0, south_deg = 0, north_deg = 0;  // from the attributes
  std::vector<Ring> rings;
};

// Bounds on what one file may make us allocate or loop over. The largest country of the
// shipped file has about 1.1 million points and the whole file about 9.4 million.
constexpr size_t kMaxVariables = 4096;
constexpr size_t kMaxCountryPoints = 8u << 20;
constexpr size_t kMaxTotalPoints = 64u << 20;

struct ReadOptions {
  // Consecutive points closer than this (in degrees of latitude and longitude, each) to the
  // last kept point of a ring are dropped; 0 keeps every point.
  double min_step_deg = 0;
  // Only countries whose bounds meet this box are decoded (longitudes east-positive; the
  // box is tried shifted by whole turns too).
  double west_deg = -360, east_deg = 720, south_deg = -90, north_deg = 90;
};

struct ReadStats {
  size_t countries = 0;    // decoded
  size_t points_read = 0;  // values read from the file
  size_t points_kept = 0;  // after the thinning of ReadOptions::min_step_deg
};

// Calls `take` for every country of the file (in the file's order) that the options select.
// A failure names the file and the variable: the file cannot be opened, a variable is not what
// the layout above says, or a size is beyond the bounds above.
pc::Status ReadCountries(const std::string& path, const ReadOptions& options,
                         const std::function<void(Country&&)>& take, ReadStats* stats = nullptr);

}  // namespace mapmake
