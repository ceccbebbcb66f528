// Where the window puts the screen: its first size on the desktop and the picture in it.
#include "platform/frontend/window_layout.h"

#include <gtest/gtest.h>

namespace {

// The first window size: the largest whole scale whose picture and window frame fit the usable
// desktop.
TEST(WindowLayout, ScaleFitsTheUsableDesktopWithTheFrame) {
  const struct {
    int width, height;
    pc::FrameSize frame;
    int max_scale, scale;
  } cases[] = {
      {1280, 1024, {}, 16, 2},             // no window manager: 1280 x 960 fits
      {1280, 1024, {37, 0, 0, 0}, 16, 2},  // a title bar: 997 lines
      {1280, 997, {37, 0, 0, 0}, 16, 2},   // exactly
      {1280, 996, {37, 0, 0, 0}, 16, 1},   // one line short
      {1280, 1024, {30, 4, 4, 4}, 16, 1},  // side borders take the width
      {1920, 1050, {30, 0, 0, 0}, 16, 2},  // a full-HD desktop less its panel
      {3840, 2120, {60, 2, 2, 2}, 16, 4},
      {3840, 2160, {}, 3, 3},  // never above the largest scale allowed
      {800, 600, {30, 0, 0, 0}, 16, 1},
      {600, 400, {30, 0, 0, 0}, 16, 1},  // too small for any: still 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pc::ChooseWindowScale(c.width, c.height, c.frame, c.max_scale), c.scale)
        << c.width << " x " << c.height << " frame top " << c.frame.top;
  }
}

TEST(WindowLayout, PictureIsCentredAtTheLargestWholeScale) {
  const struct {
    int width, height, scale, x, y;
  } cases[] = {
      {640, 480, 1, 0, 0},      {1280, 960, 2, 0, 0},      {1300, 1000, 2, 10, 20},
      {1920, 1080, 2, 320, 60}, {1279, 2000, 1, 319, 760}, {600, 400, 1, -20, -40},
  };
  for (const auto& c : cases) {
    const pc::ImagePlacement p = pc::PlaceImage(c.width, c.height);
    EXPECT_EQ(p.scale, c.scale) << c.width << " x " << c.height;
    EXPECT_EQ(p.x, c.x) << c.width << " x " << c.height;
    EXPECT_EQ(p.y, c.y) << c.width << " x " << c.height;
  }
}

}  // namespace
