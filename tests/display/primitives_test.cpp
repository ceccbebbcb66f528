/*
 * Checks the line, ellipse and grid walks as plain sequences of points, then checks on a captured
 * screen that the drawing calls set those points. LinePoints and QuarterArc turn a walk's
 * callbacks into lists; the walk tests compare these with paths worked out by hand, and a screen
 * test reuses them to build its expected pixels. The last tests cover saving the pixels under a
 * line in a numbered slot and putting them back, which takes the same slot and end points for both
 * calls.
 */
#include "display/primitives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "tests/display/screen_fixture.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

// Collects the points in the order of the walk. The ends are narrowed to 16 bits, so callers must
// stay within -32768..32767.
Points LinePoints(int x1, int y1, int x2, int y2) {
  Points p;
  WalkLine(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
           static_cast<int16_t>(y2), [&](int index, int16_t x, int16_t y) {
             // The walk numbers its points from 1: the first one arrives while the list is still
             // empty, as 0 + 1.
             EXPECT_EQ(index, static_cast<int>(p.size()) + 1);
             p.emplace_back(x, y);
           });
  return p;
}

TEST(LineWalk, KnownWalks) {
  struct Case {
    int x1, y1, x2, y2;
    Points expected;
  };
  // Flat and steep lines round differently. From (0,0) to (3,1) y is 1/3 at x = 1 and stays 0, and
  // from (0,0) to (4,2) a y of 0.5 at x = 1 already gives 1. From (0,0) to (1,3), however, x is 1
  // at y = 1, where the true x is only 1/3.
  const Case cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 1, 3, {{0, 0}, {1, 1}, {1, 2}, {1, 3}}},
      {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {5, 5, 5, 5, {{5, 5}}},
      {2, 7, 5, 7, {{2, 7}, {3, 7}, {4, 7}, {5, 7}}},
      {4, 3, 4, 0, {{4, 3}, {4, 2}, {4, 1}, {4, 0}}},
      {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinePoints(c.x1, c.y1, c.x2, c.y2), c.expected)
        << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
  }
}

// Every walk: max(dx, dy) + 1 distinct points, unit steps, inside the box, from start to end.
TEST(LineWalk, ShapeOfEveryShortWalkAndSomeLongOnes) {
  // From one start point to each of 19 * 19 = 361 ends around it: every direction, both axes and
  // the single point.
  std::vector<std::array<int, 4>> lines;
  for (int x = -9; x <= 9; ++x) {
    for (int y = -9; y <= 9; ++y) lines.push_back({3, -2, 3 + x, -2 + y});
  }
  // The widest line that 16-bit ends allow: dx is 65535, which a signed 16-bit difference can't
  // hold, and the walk has 65536 points.
  lines.push_back({-32768, -32768, 32767, 32767});
  lines.push_back({32767, -32768, -32768, 100});
  lines.push_back({0, 479, 639, 0});
  for (const auto& l : lines) {
    const Points p = LinePoints(l[0], l[1], l[2], l[3]);
    const int dx = std::abs(l[2] - l[0]);
    const int dy = std::abs(l[3] - l[1]);
    const std::string name = "(" + std::to_string(l[0]) + "," + std::to_string(l[1]) + ")-(" +
                             std::to_string(l[2]) + "," + std::to_string(l[3]) + ")";
    // Must stop the test on failure, as front and back below need a list that isn't empty.
    ASSERT_EQ(static_cast<int>(p.size()), std::max(dx, dy) + 1) << name;
    EXPECT_EQ(p.front(), (std::make_pair(l[0], l[1]))) << name;
    EXPECT_EQ(p.back(), (std::make_pair(l[2], l[3]))) << name;
    const std::set<std::pair<int, int>> distinct(p.begin(), p.end());
    EXPECT_EQ(distinct.size(), p.size()) << name;
    for (size_t i = 1; i < p.size(); ++i) {
      ASSERT_LE(std::abs(p[i].first - p[i - 1].first), 1) << name;
      ASSERT_LE(std::abs(p[i].second - p[i - 1].second), 1) << name;
      ASSERT_GE(p[i].first, std::min(l[0], l[2])) << name;
      ASSERT_LE(p[i].first, std::max(l[0], l[2])) << name;
      ASSERT_GE(p[i].second, std::min(l[1], l[3])) << name;
      ASSERT_LE(p[i].second, std::max(l[1], l[3])) << name;
    }
  }
}

// The quarter arc as (x, y) offsets, one per step, checking that each step plots its four
// mirror points in the fixed order.
Points QuarterArc(int rx, int ry) {
  // Centre x and y differ, so a walk that mixed them up would show in the mirror points.
  std::vector<std::pair<int, int>> plotted;
  WalkEllipse(100, 200, rx, ry, [&](int32_t x, int32_t y) { plotted.emplace_back(x, y); });
  // Four points come per step even on an axis, where mirror points coincide: at x offset 0 the
  // left and right ones are the same pixel, plotted twice.
  EXPECT_EQ(plotted.size() % 4, 0u);
  Points arc;
  for (size_t i = 0; i + 3 < plotted.size(); i += 4) {
    // The first point of each four is the upper left one, so subtracting it from the centre gives
    // the offsets. The others follow as lower right, lower left and upper right.
    const int x = 100 - plotted[i].first;
    const int y = 200 - plotted[i].second;
    EXPECT_EQ(plotted[i + 1], (std::make_pair(100 + x, 200 + y)));
    EXPECT_EQ(plotted[i + 2], (std::make_pair(100 - x, 200 + y)));
    EXPECT_EQ(plotted[i + 3], (std::make_pair(100 + x, 200 - y)));
    arc.emplace_back(x, y);
  }
  return arc;
}

TEST(EllipseWalk, KnownArcs) {
  struct Case {
    int rx, ry;
    Points arc;
  };
  // Arcs run from the top (0, ry) down to y offset 0. A negative radius counts as zero: -2, 3
  // gives the arc of 0, 3. With ry 0 only the centre is left, even for rx 3, while rx 0 with ry 3
  // still reaches x = 1.
  const Case cases[] = {
      {4, 4, {{0, 4}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {4, 0}}},
      {5, 5, {{0, 5}, {1, 5}, {2, 4}, {3, 4}, {4, 3}, {4, 2}, {5, 1}, {5, 0}}},
      {0, 0, {{0, 0}}},
      {3, 0, {{0, 0}}},
      {0, 3, {{0, 3}, {1, 2}, {1, 1}, {1, 0}}},
      {-7, -1, {{0, 0}}},
      {-2, 3, {{0, 3}, {1, 2}, {1, 1}, {1, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuarterArc(c.rx, c.ry), c.arc) << "rx " << c.rx << " ry " << c.ry;
  }
}

TEST(EllipseWalk, LargeRadiiEndOnTheAxis) {
  for (int r : {100, 1000, 40000, 2000000000}) {
    // The radii differ, so this is no circle. Only the end of the walk is checked, as such arcs
    // are too long to list.
    const Points arc = QuarterArc(r, r / 2);
    ASSERT_FALSE(arc.empty());
    EXPECT_EQ(arc.back().second, 0) << r;
  }
}

TEST(GridWalk, LinesAndColours) {
  int vertical = 0, horizontal = 0;
  WalkGrid([&](int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    if (x1 == x2) {
      ++vertical;
      EXPECT_EQ(y1, 1);
      EXPECT_EQ(y2, 479);
      EXPECT_EQ(x1 % 25, 0);
      EXPECT_EQ(colour, x1 % 100 == 0 ? 13 : 15) << "x " << x1;
    } else {
      ++horizontal;
      // The order decides the colour where lines cross, because the later horizontal line
      // overwrites the vertical one.
      EXPECT_EQ(vertical, 25) << "vertical lines come first";
      EXPECT_EQ(x1, 1);
      EXPECT_EQ(x2, 639);
      EXPECT_EQ(colour, y1 % 100 == 0 ? 13 : 15) << "y " << y1;
    }
  });
  // Multiples of 25 inside the screen: 25 to 625 across make 25, and 25 to 475 down make 19.
  EXPECT_EQ(vertical, 25);
  EXPECT_EQ(horizontal, 19);
}

class PrimitivesOnScreen : public testing_screen::ScreenTest {};

TEST_F(PrimitivesOnScreen, GridPixels) {
  DrawGrid();
  struct Case {
    int x, y, colour;
  };
  // At (125,100) a vertical 15 meets a horizontal 13 and 13 stays; at (100,125) it is the other
  // way round. Lines start at 1, so (25,0) and (0,25) stay 0.
  const Case cases[] = {
      {100, 100, 13}, {125, 100, 13}, {100, 125, 15}, {125, 125, 15}, {25, 0, 0},
      {0, 25, 0},     {25, 1, 15},    {1, 25, 15},    {625, 479, 15}, {639, 475, 15},
      {26, 26, 0},    {600, 400, 13}, {639, 479, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadPixel(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y)), c.colour)
        << "(" << c.x << "," << c.y << ")";
  }
}

TEST_F(PrimitivesOnScreen, DrawLineAndEllipseSetTheirWalks) {
  DrawLine(10, 10, 13, 11, 5);
  DrawEllipse(50, 50, 4, 4, 9);
  const testing_screen::Screen s = testing_screen::Capture();
  // A set, because mirror points on the axes of the ellipse coincide.
  std::set<std::pair<int, int>> expected;
  for (auto p : LinePoints(10, 10, 13, 11)) expected.insert(p);
  for (auto p : QuarterArc(4, 4)) {
    for (int mx : {-1, 1}) {
      for (int my : {-1, 1}) expected.emplace(50 + mx * p.first, 50 + my * p.second);
    }
  }
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      // The line ends at (13,11) and the ellipse spans 46 to 54, so the position alone tells which
      // colour is due.
      const uint8_t want = expected.count({x, y}) ? (x < 20 && y < 20 ? 5 : 9) : 0;
      ASSERT_EQ(s[static_cast<size_t>(y) * 640 + x], want) << "(" << x << "," << y << ")";
    }
  }
}

TEST_F(PrimitivesOnScreen, SaveDrawRestoreLeavesTheScreenAsBefore) {
  testing_screen::PaintNoise(7);
  const testing_screen::Screen before = testing_screen::Capture();
  struct Line {
    int slot, x1, y1, x2, y2;
  };
  // The last line has more than 100 points: only its first 100 are kept, so the restore can
  // only give back those; it is drawn over itself afterwards and checked separately.
  const Line lines[] = {
      {1, 190, 252, 280, 252}, {2, 191, 252, 281, 252}, {18, 436, 252, 400, 180}, {5, 0, 0, 0, 0}};
  // All lines are saved before any is drawn. Slots 1 and 2 share x 191 to 280, and both must hold
  // the noise, not the other line.
  for (const Line& l : lines) {
    SaveOrRestoreLine(l.slot, static_cast<int16_t>(l.x1), static_cast<int16_t>(l.y1),
                      static_cast<int16_t>(l.x2), static_cast<int16_t>(l.y2), true);
  }
  for (const Line& l : lines) {
    DrawLine(static_cast<int16_t>(l.x1), static_cast<int16_t>(l.y1), static_cast<int16_t>(l.x2),
             static_cast<int16_t>(l.y2), 0);
  }
  // Last saved, first restored: the order that overlapping lines need when one is saved on top of
  // another already drawn.
  for (int i = static_cast<int>(std::size(lines)) - 1; i >= 0; --i) {
    const Line& l = lines[i];
    SaveOrRestoreLine(l.slot, static_cast<int16_t>(l.x1), static_cast<int16_t>(l.y1),
                      static_cast<int16_t>(l.x2), static_cast<int16_t>(l.y2), false);
  }
  EXPECT_TRUE(testing_screen::SameScreen(testing_screen::Capture(), before));
}

TEST_F(PrimitivesOnScreen, SlotLimits) {
  testing_screen::PaintNoise(8);
  const testing_screen::Screen before = testing_screen::Capture();
  // Slots outside 1..18 are ignored, whether saving or restoring.
  for (int slot : {0, 19, -1, 1000}) {
    SaveOrRestoreLine(slot, 0, 0, 50, 50, true);
    SaveOrRestoreLine(slot, 0, 0, 50, 50, false);
  }
  EXPECT_TRUE(testing_screen::SameScreen(testing_screen::Capture(), before));
  // A line of 150 points: points 1..100 come back, points 101..150 keep what was drawn.
  SaveOrRestoreLine(3, 10, 300, 159, 300, true);
  DrawLine(10, 300, 159, 300, 0);
  SaveOrRestoreLine(3, 10, 300, 159, 300, false);
  for (int x = 10; x <= 159; ++x) {
    // Point n lies at x = 9 + n, so the 100th and last one kept is x = 109.
    const uint8_t want = x < 110 ? before[300 * 640 + x] : 0;
    ASSERT_EQ(ReadPixel(static_cast<int16_t>(x), 300), want) << x;
  }
}

}  // namespace
