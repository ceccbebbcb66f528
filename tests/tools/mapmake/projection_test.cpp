// The projections put known places where they belong, and the positions follow them.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/mapmake/map_positions.h"
#include "tools/mapmake/projection.h"

namespace mapmake {
namespace {

TEST(MapProjection, GreenwichLiesOnTheWorldMapsMiddleColumnAtEveryLatitude) {
  const MapProjection& world = ProjectionOf(MapKind::World);
  for (double lat : {-60.0, 0.0, 51.4778, 80.0}) {
    EXPECT_DOUBLE_EQ(world.Project(lat, 0).x, 320) << lat;
  }
  // The observatory itself, from its locator IO91XL (0.0 E .. 0.083 W is the square's edge).
  const std::optional<Pixel> greenwich = world.Position(51.4778, -0.0015);
  ASSERT_TRUE(greenwich);
  EXPECT_EQ(greenwich->x, 320);
  // 180 degrees either way is the picture's edge, and the same place.
  EXPECT_EQ(world.Position(10, -179.99)->x, 0);
  EXPECT_EQ(world.Position(10, 179.99)->x, 0);
  EXPECT_EQ(world.Position(10, 179.99 - 360)->x, 0);
}

TEST(MapProjection, EverySquareOfTheLocatorMapIsAtLeast12PixelsAndHoldsItsMarks) {
  const MapProjection& grid = ProjectionOf(MapKind::LocatorField);
  const std::vector<NamedPosition> positions = MapPositions({});
  ASSERT_EQ(positions.size(), size_t(LocatorGrid::kColumns * LocatorGrid::kRows));
  for (int col = 0; col < LocatorGrid::kColumns; ++col) {
    for (int row = 0; row < LocatorGrid::kRows; ++row) {
      const double west = LocatorGrid::kWestDeg + col * 2, south = LocatorGrid::kSouthDeg + row;
      // The square's pixels: from its west/north edge line up to the next square's line.
      const int left = int(std::lround(grid.Project(south, west).x));
      const int right = int(std::lround(grid.Project(south, west + 2).x));
      const int top = int(std::lround(grid.Project(south + 1, west).y));
      const int bottom = int(std::lround(grid.Project(south, west).y));
      ASSERT_GE(right - left, 12) << SquareName(col, row);
      ASSERT_GE(bottom - top, 12) << SquareName(col, row);
      const NamedPosition& p = positions[size_t(col * LocatorGrid::kRows + row)];
      ASSERT_EQ(p.name, "LOC-FELD/" + SquareName(col, row));
      // A circle of radius 4 around the position stays off the square's grid lines.
      EXPECT_GT(p.x - 4, left) << p.name;
      EXPECT_LT(p.x + 4, right) << p.name;
      EXPECT_GT(p.y - 4, top) << p.name;
      EXPECT_LT(p.y + 4, bottom) << p.name;
    }
  }
}

TEST(MapProjection, Jo31sCentreLiesInsideTheJo31Square) {
  const std::vector<NamedPosition> positions = MapPositions({});
  const auto it = std::find_if(positions.begin(), positions.end(),
                               [](const NamedPosition& p) { return p.name == "LOC-FELD/JO31"; });
  ASSERT_NE(it, positions.end());
  // JO31 is 6..8 E, 51..52 N.
  const MapProjection& grid = ProjectionOf(MapKind::LocatorField);
  EXPECT_GT(it->x, grid.Project(51, 6).x);
  EXPECT_LT(it->x, grid.Project(51, 8).x);
  EXPECT_GT(it->y, grid.Project(52, 6).y);
  EXPECT_LT(it->y, grid.Project(51, 6).y);
  // And the locator a station in that square types lands in the same square.
  const std::optional<Pixel> typed = LocatorPlace(MapKind::LocatorField, "jo31");
  ASSERT_TRUE(typed);
  EXPECT_LE(std::abs(typed->x - it->x), 10);
  EXPECT_LE(std::abs(typed->y - it->y), 6);
}

TEST(MapPositions, PlacesFollowTheMapsAndOffMapPrefixesGetNone) {
  struct Case {
    const char* locator;
    bool on_world, on_europe;
  } const cases[] = {
      {"JO51AA", true, true},    // Germany (DL)
      {"IO91", true, true},      // London
      {"BL11", true, false},     // Hawaii (KH6)
      {"RH78", true, false},     // the Solomon Sea
      {"QF56", true, false},     // Sydney (VK2)
      {"KP20", true, true},      // Helsinki
      {"JJ00AA", true, false},   // 0 N 0 E
      {"AA00AA", false, false},  // the south pole is below the world map
      {"XX", false, false},      // not a locator
      {"JO3!", false, false},    // not a locator
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocatorPlace(MapKind::World, c.locator).has_value(), c.on_world) << c.locator;
    EXPECT_EQ(LocatorPlace(MapKind::Europe, c.locator).has_value(), c.on_europe) << c.locator;
  }
  PrefixRecord dl, kh6;
  dl.Prefix = "DL";
  dl.Locator = "JO51AA";
  kh6.Prefix = "KH6";
  kh6.Locator = "BL11";
  std::vector<std::string> names;
  for (const NamedPosition& p : MapPositions({dl, kh6})) {
    if (!p.name.starts_with("LOC-FELD/")) names.push_back(p.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DL/W-AKTUEL", "KH6/W-AKTUEL", "DL/E-AKTUEL"}));
}

TEST(MapPositions, TheBuildOwnsOnlyTheNamesOfItsMaps) {
  EXPECT_TRUE(IsMapBuildPosition("DL/W-AKTUEL"));
  EXPECT_TRUE(IsMapBuildPosition("DL/E-AKTUEL"));
  EXPECT_TRUE(IsMapBuildPosition("LOC-FELD/JO31"));
  EXPECT_FALSE(IsMapBuildPosition("DL/MYMAP"));
  EXPECT_FALSE(IsMapBuildPosition("W-AKTUEL"));
  EXPECT_FALSE(IsMapBuildPosition("DL/W-AKTUEL2"));
}

}  // namespace
}  // namespace mapmake
