// Distance and bearing: the worked values, refused locators, same and opposite places, and more
// than 200 reference pairs computed by GeographicLib's GeodSolve on the same sphere.
#include "geo/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

namespace {

struct Case {
  const char* own;
  const char* other;
  double distance_km;
  double bearing_deg;
};

// Bearings are compared to 1e-4 degrees (the tool prints 4 decimals).
void ExpectCase(const Case& c) {
  const DistanceBearing r = DistanceAndBearing(c.own, c.other);
  // The flag needs its own check, because a pair at the same place also gives 0 km and 0 degrees,
  // just as a refused locator does.
  EXPECT_TRUE(r.computed) << c.own << " " << c.other;
  // 1e-9 is enough for the distance because it comes back already rounded to 0.01 km, as the table
  // has it.
  EXPECT_NEAR(r.distance_km, c.distance_km, 1e-9) << c.own << " " << c.other;
  EXPECT_NEAR(r.bearing_deg, c.bearing_deg, 5e-5) << c.own << " " << c.other;
}

TEST(DistanceAndBearing, WorkedValues) {
  // Some rows can be worked out by hand. Half the circumference is 20015.09 km, so one degree is
  // about 111.195 km: JO31 to JO32 is one degree of latitude, 111.19, and JJ00AA to KJ00AA is 20
  // degrees along the equator, 2223.90.
  const Case cases[] = {
      {"JO31", "JO32", 111.19, 0},
      {"JO31", "JO30", 111.19, 180},
      {"JO31", "IO91", 553.99, 273.1306},
      {"JO31", "JO62", 425.76, 72.5157},
      {"JO31", "FN31", 5916.29, 292.8324},
      {"JO31", "QF56", 16508.57, 69.5042},
      {"JJ00AA", "KJ00AA", 2223.90, 90},
      {"FN31", "PM95", 10861.32, 334.1801},
      {"JJ00AA", "LJ20MA", 5003.77, 90},
      // The same places: no direction.
      {"JO31", "jo31ll", 0, 0},
      {"JO31AB", "JO31AB", 0, 0},
      {"AA00AA", "RA00AA", 0, 0},  // the south pole, whatever the longitude
      // Opposite places: half the circumference, no direction.
      {"JJ00AA", "AJ00AA", 20015.09, 0},
      {"AJ00AA", "JJ00AA", 20015.09, 0},
      {"JO31LL", "AD38LN", 20015.09, 0},
  };
  for (const Case& c : cases) ExpectCase(c);
  // Only the prepared locators count.
  const DistanceBearing a = DistanceAndBearing("JO31", "jo31");
  const DistanceBearing b = DistanceAndBearing("JO31LL", " JO31 LLXYZ");
  EXPECT_EQ(a.distance_km, b.distance_km);
  EXPECT_EQ(DistanceAndBearing("JO31", "io91").bearing_deg,
            DistanceAndBearing("JO31LLAB", "IO91LL").bearing_deg);
}

TEST(DistanceAndBearing, RefusedLocatorsGiveZero) {
  for (const char* refused : {"", " ", "      ", "J", "JO", "JO3", "JO31A", " JO 3"}) {
    // Each refused text is tried on either side against a good locator, since one bad argument is
    // enough to refuse the pair.
    for (bool own_side : {true, false}) {
      const DistanceBearing r =
          own_side ? DistanceAndBearing(refused, "JO31") : DistanceAndBearing("FN31", refused);
      EXPECT_FALSE(r.computed) << "\"" << refused << "\"";
      EXPECT_EQ(r.distance_km, 0);
      EXPECT_EQ(r.bearing_deg, 0);
    }
  }
}

TEST(DistanceAndBearing, GeodSolveReferencePairs) {
  std::ifstream in(ZIM_SOURCE_DIR "/tests/geo/geodsolve_reference.txt");
  ASSERT_TRUE(in) << "reference table";
  std::string line;
  int pairs = 0, short_pairs = 0, date_line = 0, south = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string own, other;
    double distance_km = 0, bearing_deg = 0;
    ASSERT_TRUE(fields >> own >> other >> distance_km >> bearing_deg) << line;
    const DistanceBearing r = DistanceAndBearing(own, other);
    // Our distance is GeodSolve's rounded to 0.01 km.
    EXPECT_LE(std::fabs(r.distance_km - distance_km), 0.005 + 1e-7) << line;
    EXPECT_NEAR(std::round(r.distance_km * 100), r.distance_km * 100, 1e-6) << line;
    double diff = std::fabs(r.bearing_deg - bearing_deg);
    // Bearings wrap at north: 359.99999999 against 0 differs by 359.99999999 as plain numbers, but
    // by 0.00000001 once the shorter way round is taken.
    diff = std::min(diff, 360 - diff);
    EXPECT_LT(diff, 1e-7) << line;
    EXPECT_GE(r.bearing_deg, 0);
    EXPECT_LT(r.bearing_deg, 360);
    ++pairs;
    short_pairs += distance_km < 50;
    // Field A is the westernmost and R the easternmost, so such a pair lies on both sides of the
    // 180 degree meridian.
    date_line += (own[0] == 'A' && other[0] == 'R') || (own[0] == 'R' && other[0] == 'A');
    // The second letter belongs to the latitude and J starts at the equator, so a letter below J
    // is south of it.
    south += own[1] < 'J' && other[1] < 'J';
  }
  // These minimums keep a shortened or emptied table from passing just because the loop had little
  // to check.
  EXPECT_GE(pairs, 200);
  EXPECT_GE(short_pairs, 20);
  EXPECT_GE(date_line, 20);
  EXPECT_GE(south, 20);
}

TEST(DistanceAndBearing, AnyBytesGiveFiniteResultsInRange) {
  // The fixed seed repeats the same texts in each run, so a failure can be reproduced.
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    std::string own(6, ' '), other(6, ' ');
    for (char& c : own) c = char(random());
    for (char& c : other) c = char(random());
    const DistanceBearing r = DistanceAndBearing(own, other);
    if (!r.computed) continue;  // blanks shortened a text
    ASSERT_TRUE(std::isfinite(r.distance_km) && std::isfinite(r.bearing_deg));
    ASSERT_GE(r.distance_km, 0);
    ASSERT_LE(r.distance_km, 20015.09);
    ASSERT_GE(r.bearing_deg, 0);
    ASSERT_LT(r.bearing_deg, 360);
  }
}

}  // namespace
