// zimtool locator: distance and bearing between Maidenhead locators, as the map modes compute
// them (south-west corners of the subsquares, LL for a 4-character locator, a sphere of 6371 km).
//
//   locator OWN OTHER         DISTANCE_KM BEARING_DEG, 4 decimals each
//   locator --position LOC    LAT LON in degrees, 6 decimals, latitude positive north and
//                             longitude positive WEST
//
// A locator is read as the map modes read it: its first 6 characters, without the blanks among
// them, in capitals, and LL added to a square (JO31AB12 is JO31AB, jo31 is JO31LL). What that
// leaves must be 4 or 6 characters: field A..R twice, square 0..9 twice, subsquare A..X twice.
// Anything else is a usage error (exit 2).
#include <cstdio>
#include <optional>

#include "geo/distance.h"
#include "geo/locator.h"
#include "tools/zimtool/command.h"

namespace zimtool {
namespace {

// The locator the user means, or nullopt after a message on standard error.
std::optional<std::string> ParseLocator(const std::string& text) {
  const std::string prepared = PrepareLocator(text);
  const int bad = FirstBadLocatorPosition(prepared);
  if (bad == 0) return prepared;
  static const char* const kExpected[] = {"a letter A to R", "a letter A to R", "a digit 0 to 9",
                                          "a digit 0 to 9",  "a letter A to X", "a letter A to X"};
  std::string why;
  if (bad > 6) {
    why = "it has " + std::to_string(prepared.size()) +
          " characters (blanks and those after the 6th not counted); a locator has 4 or 6 "
          "(JO31 or JO31LL)";
  } else {
    why = "character " + std::to_string(bad) + " must be " + kExpected[bad - 1];
  }
  UsageError("\"" + text + "\" is not a locator: " + why);
  return std::nullopt;
}

int Run(const Args& args) {
  if (args.size() == 2 && args[0] == "--position") {
    const std::optional<std::string> loc = ParseLocator(args[1]);
    if (!loc) return 2;
    const GeoPosition p = *LocatorToPosition(*loc);
    std::printf("%.6f %.6f\n", p.lat_deg + 0.0, p.lon_west_deg + 0.0);
    return 0;
  }
  if (args.size() == 2) {
    const std::optional<std::string> own = ParseLocator(args[0]);
    const std::optional<std::string> other = own ? ParseLocator(args[1]) : std::nullopt;
    if (!own || !other) return 2;
    const DistanceBearing r = DistanceAndBearing(*own, *other);
    std::printf("%.4f %.4f\n", r.distance_km, r.bearing_deg);
    return 0;
  }
  return UsageError("locator needs OWN OTHER, or --position LOC");
}

const CommandRegistration registration({
    "locator",
    "locator OWN OTHER          (distance in km and bearing in degrees, e.g. JO31 FN31)\n"
    "locator --position LOC     (latitude north, longitude WEST, of the subsquare's SW corner)",
    Run,
});

}  // namespace
}  // namespace zimtool
