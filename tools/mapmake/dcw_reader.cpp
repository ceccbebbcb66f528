/*
 * Decodes a netCDF file of country outlines and hands each selected country to a callback as soon
 * as it is finished, so the raw values of only one country are held at a time. ReadCountries walks
 * the variables in file order, checks each longitude and latitude pair with ReadAxis, drops
 * countries outside the box with Meets before reading their points, and lets DecodeRings turn the
 * values into rings. A failure can come after some countries have been delivered, and the caller's
 * statistics are written only when the whole walk succeeds.
 */
#include "tools/mapmake/dcw_reader.h"

#include <netcdf.h>

#include <cmath>
#include <cstring>

namespace mapmake {
namespace {

constexpr uint16_t kRingStart = 65535;

// Closes the netCDF file on every way out.
class NcFile {
 public:
  ~NcFile() {
    if (id_ >= 0) nc_close(id_);
  }
  int Open(const std::string& path) { return nc_open(path.c_str(), NC_NOWRITE, &id_); }
  int id() const { return id_; }

 private:
  int id_ = -1;
};

struct Axis {
  int var = -1;
  size_t length = 0;
  double min = 0, max = 0, scale = 0;
};

// One coordinate variable: one dimension, unsigned 16-bit values, finite "min" and "max" and a
// positive "scale".
pc::Status ReadAxis(int nc, const std::string& name, Axis& axis) {
  if (nc_inq_varid(nc, name.c_str(), &axis.var) != NC_NOERR) {
    return pc::Failure("variable " + name + " is missing");
  }
  nc_type type = 0;
  int dims = 0;
  if (nc_inq_vartype(nc, axis.var, &type) != NC_NOERR || type != NC_USHORT ||
      nc_inq_varndims(nc, axis.var, &dims) != NC_NOERR || dims != 1) {
    return pc::Failure("variable " + name + " is not a list of unsigned 16-bit values");
  }
  int dim = 0;
  if (nc_inq_vardimid(nc, axis.var, &dim) != NC_NOERR ||
      nc_inq_dimlen(nc, dim, &axis.length) != NC_NOERR) {
    return pc::Failure("variable " + name + " has no readable length");
  }
  if (axis.length > kMaxCountryPoints) {
    return pc::Failure("variable " + name + " has " + std::to_string(axis.length) +
                       " values, more than the " + std::to_string(kMaxCountryPoints) +
                       " a country may have");
  }
  for (const char* att : {"min", "max", "scale"}) {
    size_t count = 0;
    nc_type att_type = 0;
    if (nc_inq_att(nc, axis.var, att, &att_type, &count) != NC_NOERR || count != 1) {
      return pc::Failure("variable " + name + " lacks the attribute \"" + att + "\"");
    }
  }
  nc_get_att_double(nc, axis.var, "min", &axis.min);
  nc_get_att_double(nc, axis.var, "max", &axis.max);
  nc_get_att_double(nc, axis.var, "scale", &axis.scale);
  // DecodeRings divides by the scale, so zero and negative values are refused here. NaN would pass
  // both comparisons, hence the finite tests.
  if (!std::isfinite(axis.min) || !std::isfinite(axis.max) || !std::isfinite(axis.scale) ||
      axis.scale <= 0 || axis.max < axis.min) {
    return pc::Failure("variable " + name + " has unusable min/max/scale attributes");
  }
  return pc::Status();
}

// Bounds that merely touch the box count as meeting it. A country at 350 to 355 meets a box from
// -10 to 40, because the shift of -360 puts it at -10 to -5.
bool Meets(const Country& c, const ReadOptions& o) {
  if (c.north_deg < o.south_deg || c.south_deg > o.north_deg) return false;
  for (double shift : {-360.0, 0.0, 360.0}) {
    if (c.east_deg + shift >= o.west_deg && c.west_deg + shift <= o.east_deg) return true;
  }
  return false;
}

// Splits the values into rings, thinning as asked.
void DecodeRings(const std::vector<uint16_t>& lon, const std::vector<uint16_t>& lat, const Axis& x,
                 const Axis& y, double min_step, Country& out, ReadStats& stats) {
  // Points into out.rings, so it is taken again after each emplace_back, which may move the rings.
  Ring* ring = nullptr;
  for (size_t i = 0; i < lon.size(); ++i) {
    if (lon[i] == kRingStart) {
      out.rings.emplace_back();
      ring = &out.rings.back();
      ring->hole = lat[i] == 1;
      continue;
    }
    if (!ring) {  // points before the first marker: a ring of its own
      out.rings.emplace_back();
      ring = &out.rings.back();
    }
    // With a minimum of -10 and a scale of 1000, a stored 2500 becomes -10 + 2500 / 1000 = -7.5
    // degrees.
    const GeoPoint p{y.min + lat[i] / y.scale, x.min + lon[i] / x.scale};
    const bool last = i + 1 == lon.size() || lon[i + 1] == kRingStart;
    // A ring's first and last points are kept whatever the step, so thinning does not open a
    // closed ring. Distance is measured from the last kept point, so small steps add up: with a
    // step of 0.01 and longitudes 0, 0.006 and 0.012 on one latitude, 0.006 is dropped and 0.012
    // kept.
    if (!ring->points.empty() && !last && min_step > 0) {
      const GeoPoint& q = ring->points.back();
      if (std::fabs(p.lat_deg - q.lat_deg) < min_step &&
          std::fabs(p.lon_east_deg - q.lon_east_deg) < min_step) {
        continue;
      }
    }
    ring->points.push_back(p);
    ++stats.points_kept;
  }
  // A marker followed at once by another, or standing at the end, leaves a ring without points.
  std::erase_if(out.rings, [](const Ring& r) { return r.points.empty(); });
}

}  // namespace

pc::Status ReadCountries(const std::string& path, const ReadOptions& options,
                         const std::function<void(Country&&)>& take, ReadStats* stats_out) {
  ReadStats stats;
  NcFile file;
  if (int code = file.Open(path); code != NC_NOERR) {
    return pc::Failure(path + ": " + nc_strerror(code));
  }
  const int nc = file.id();
  int variables = 0;
  if (nc_inq_nvars(nc, &variables) != NC_NOERR || variables < 0) {
    return pc::Failure(path + ": the list of variables cannot be read");
  }
  if (size_t(variables) > kMaxVariables) {
    return pc::Failure(path + ": " + std::to_string(variables) + " variables, more than the " +
                       std::to_string(kMaxVariables) + " a country file may have");
  }
  std::vector<uint16_t> lon, lat;
  for (int v = 0; v < variables; ++v) {
    char name[NC_MAX_NAME + 1] = {};
    if (nc_inq_varname(nc, v, name) != NC_NOERR) continue;
    // Countries are CC_lon / CC_lat; the longitude variable stands for the pair.
    if (std::strlen(name) != 6 || std::strcmp(name + 2, "_lon") != 0) continue;
    Country country;
    country.code.assign(name, 2);
    Axis x, y;
    pc::Status axes = ReadAxis(nc, name, x);
    if (axes.ok()) axes = ReadAxis(nc, country.code + "_lat", y);
    if (!axes.ok()) return pc::Failure(path + ": " + axes.message());
    if (x.length != y.length) {
      return pc::Failure(path + ": " + country.code + "_lon and " + country.code +
                         "_lat differ in length");
    }
    country.west_deg = x.min;
    country.east_deg = x.max;
    country.south_deg = y.min;
    country.north_deg = y.max;
    if (!Meets(country, options)) continue;
    // ReadAxis has capped x.length, so the sum cannot wrap; the test comes before the buffers
    // grow.
    if (stats.points_read + x.length > kMaxTotalPoints) {
      return pc::Failure(path + ": more than " + std::to_string(kMaxTotalPoints) +
                         " points in all");
    }
    lon.resize(x.length);
    lat.resize(y.length);
    // An empty pair is not read, yet its country still counts and reaches the callback, without
    // rings.
    if (x.length > 0 && (nc_get_var_ushort(nc, x.var, lon.data()) != NC_NOERR ||
                         nc_get_var_ushort(nc, y.var, lat.data()) != NC_NOERR)) {
      return pc::Failure(path + ": the points of " + country.code + " cannot be read");
    }
    stats.points_read += x.length;
    DecodeRings(lon, lat, x, y, options.min_step_deg, country, stats);
    ++stats.countries;
    take(std::move(country));
  }
  if (stats_out) *stats_out = stats;
  return pc::Status();
}

}  // namespace mapmake
