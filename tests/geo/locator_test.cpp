// Locator preparation and conversion: the preparation rules, known positions, exact equalities,
// refused lengths, and a finite position for any bytes.
#include "geo/locator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The text is cut to six characters before its blanks are taken out, and LL is added when four
// remain: " JO 31 AB" is cut to " JO 31", becomes JO31 and ends as JO31LL, so its AB is lost.
// Lengths such as 3 or 5 are left as they are, for LocatorToPosition to refuse.
TEST(Locator, Preparation) {
  const struct {
    const char* text;
    const char* prepared;
  } cases[] = {
      {"jo31", "JO31LL"},
      {"JO31ab", "JO31AB"},
      {"JO31AB12", "JO31AB"},
      {" JO31 ", "JO31LL"},
      {" JO 31 AB", "JO31LL"},
      {"      ", ""},
      {"", ""},
      {"JO31A", "JO31A"},
      {"J", "J"},
      {"JO3", "JO3"},
      {"jo31ll", "JO31LL"},
      {"JO31LLXYZ", "JO31LL"},
      {"\x84\x94\x81\x82xx", "\x8E\x99\x9A\x90XX"},  // code page 437 umlauts and e acute
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareLocator(c.text), c.prepared) << c.text;
  std::string text = " a b  c ";
  RemoveBlanks(text);
  EXPECT_EQ(text, "abc");
}

// The position is the south-west corner of the small field, with west longitudes positive. JO31LL:
// O is 14, so the latitude is 14 * 10 - 90 + 1 + 11/24; J is 9, so the longitude is 9 * 20 - 180 +
// 3 * 2 + 11/12 east, which is stored negative.
TEST(Locator, KnownPositions) {
  const struct {
    const char* locator;
    double lat_deg, lon_west_deg;
  } cases[] = {
      {"JO31LL", 51 + 11 / 24.0, -(6 + 11 / 12.0)},
      {"IO91LL", 51 + 11 / 24.0, 1 + 1 / 12.0},
      {"FN31LL", 41 + 11 / 24.0, 73 + 1 / 12.0},
      {"JO31AB", 51 + 1 / 24.0, -6.0},
      {"JJ00AA", 0, 0},
      {"AA00AA", -90, 180},
      {"RR99XX", 89 + 23 / 24.0, -(179 + 11 / 12.0)},
      // Characters outside the ranges enter the formula with their codes.
      {"ZA00AA", -90, 180 - 500},
  };
  for (const auto& c : cases) {
    const std::optional<GeoPosition> p = LocatorToPosition(c.locator);
    ASSERT_TRUE(p.has_value()) << c.locator;
    EXPECT_NEAR(p->lat_deg, c.lat_deg, 1e-12) << c.locator;
    EXPECT_NEAR(p->lon_west_deg, c.lon_west_deg, 1e-12) << c.locator;
  }
  // The corners that must come out exact.
  EXPECT_EQ(LocatorToPosition("JJ00AA")->lat_deg, 0.0);
  EXPECT_EQ(LocatorToPosition("JJ00AA")->lon_west_deg, 0.0);
  EXPECT_EQ(LocatorToPosition("AA00AA")->lat_deg, -90.0);
  EXPECT_EQ(LocatorToPosition("AA00AA")->lon_west_deg, 180.0);
  EXPECT_EQ(LocatorToPosition("JO31AB")->lon_west_deg, -6.0);
}

// The comparison has no tolerance, so even a rounding difference caused by a character of the
// other coordinate would fail.
TEST(Locator, SameCharactersGiveExactlyEqualCoordinates) {
  // Positions 2, 4, 6 alone make the latitude; 1, 3, 5 alone the longitude.
  EXPECT_EQ(LocatorToPosition("AO01LL")->lat_deg, LocatorToPosition("RO91XL")->lat_deg);
  EXPECT_EQ(LocatorToPosition("JA3AL0")->lon_west_deg, LocatorToPosition("JR39LX")->lon_west_deg);
}

TEST(Locator, OnlySixCharactersArePositions) {
  for (const char* refused : {"", "J", "JO", "JO3", "JO31A", "JO31ABC"}) {
    EXPECT_FALSE(LocatorToPosition(refused).has_value()) << refused;
  }
  // The result counts positions from 1, and 0 means that all six characters are in range. S is
  // past R in the first position, A is no digit in the third, Y is past X in the sixth; 7 reports
  // the four-character text.
  EXPECT_EQ(FirstBadLocatorPosition("JO31LL"), 0);
  EXPECT_EQ(FirstBadLocatorPosition("RR99XX"), 0);
  EXPECT_EQ(FirstBadLocatorPosition("SO31LL"), 1);
  EXPECT_EQ(FirstBadLocatorPosition("JOA1LL"), 3);
  EXPECT_EQ(FirstBadLocatorPosition("JO31LY"), 6);
  EXPECT_EQ(FirstBadLocatorPosition("JO31"), 7);
}

TEST(Locator, AnyBytesGiveAFinitePosition) {
  for (int position = 0; position < 6; ++position) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = "JO31LL";
      // Bytes from 128 up can be negative as char, and they too must give a finite position.
      text[size_t(position)] = char(byte);
      const std::optional<GeoPosition> p = LocatorToPosition(text);
      ASSERT_TRUE(p.has_value());
      EXPECT_TRUE(std::isfinite(p->lat_deg) && std::isfinite(p->lon_west_deg)) << byte;
    }
  }
}

TEST(Locator, DegreesAndRadians) {
  EXPECT_DOUBLE_EQ(DegreesToRadians(180), M_PI);
  EXPECT_DOUBLE_EQ(RadiansToDegrees(M_PI / 2), 90);
  EXPECT_DOUBLE_EQ(RadiansToDegrees(DegreesToRadians(-6.916666)), -6.916666);
}

}  // namespace
