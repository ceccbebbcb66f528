#include "platform/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/dirty_region.h"

namespace {

class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetVgaForTest();
    pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
  }
};

// The picture decoder's path: one scan line, plane by plane through the map mask, then read
// back pixel by pixel through the BIOS.
TEST_F(VgaTest, PlaneWritesThroughMapMaskAgreeWithBiosReads) {
  const int y = 7;
  const uint8_t plane_bytes[4] = {0x80, 0x40, 0xC0, 0x01};  // per plane, at byte 0 of the line
  pc::OutPortWord(0x3CE, 0x0005);
  for (int p = 0; p < 4; ++p) {
    pc::OutPortWord(0x3C4, static_cast<uint16_t>(((1 << p) << 8) | 2));
    pc::VideoMemoryCopy(y * 80, &plane_bytes[p], 1);
  }
  pc::OutPortWord(0x3C4, 0x0F02);
  // Pixel 0: planes 0 and 2 -> 5; pixel 1: planes 1 and 2 -> 6; pixel 7: plane 3 -> 8.
  const struct {
    int x;
    uint8_t colour;
  } cases[] = {{0, 5}, {1, 6}, {2, 0}, {7, 8}, {8, 0}};
  for (const auto& c : cases) EXPECT_EQ(pc::BiosReadPixel(c.x, y), c.colour) << "x=" << c.x;
  EXPECT_EQ(pc::BiosReadPixel(0, y + 1), 0);
}

TEST_F(VgaTest, MapMaskSelectsPlanesAndReadMapSelectsReadPlane) {
  pc::OutPortWord(0x3C4, 0x0A02);  // planes 1 and 3
  pc::VideoMemoryWrite(100, 0xFF);
  for (int p = 0; p < 4; ++p) {
    pc::OutPortWord(0x3CE, static_cast<uint16_t>((p << 8) | 4));
    EXPECT_EQ(pc::VideoMemoryRead(100), (p == 1 || p == 3) ? 0xFF : 0x00) << "plane " << p;
  }
  // The same writes through the byte ports: index, then data.
  pc::OutPort(0x3C4, 2);
  pc::OutPort(0x3C5, 0x01);
  pc::VideoMemoryWrite(100, 0x00);
  EXPECT_EQ(pc::BiosReadPixel(160, 1), 0x0A);       // offset 100 is row 1, pixels 160..167
  pc::VideoMemoryWrite(pc::kPlaneBytes + 5, 0xFF);  // beyond the screen: dropped, no crash
  EXPECT_EQ(pc::VideoMemoryRead(pc::kPlaneBytes + 5), 0);
}

TEST_F(VgaTest, BiosPixelWriteReplacesOrExclusiveOrs) {
  const struct {
    uint8_t before, write, after;
  } cases[] = {
      {0, 12, 12},       {15, 0, 0},         {9, 6, 6},     // plain writes replace
      {9, 0x80 | 6, 15}, {15, 0x80 | 15, 0}, {5, 0x80, 5},  // bit 7: exclusive or
  };
  for (const auto& c : cases) {
    pc::BiosWritePixel(300, 200, c.before);
    pc::BiosWritePixel(300, 200, c.write);
    EXPECT_EQ(pc::BiosReadPixel(300, 200), c.after) << int(c.before) << " then " << int(c.write);
    EXPECT_EQ(pc::BiosReadPixel(301, 200), 0);
  }
  pc::BiosWritePixel(-1, 0, 15);  // outside: ignored
  pc::BiosWritePixel(640, 479, 15);
  EXPECT_EQ(pc::BiosReadPixel(640, 479), 0);
  EXPECT_EQ(pc::BiosReadPixel(0, -1), 0);
}

TEST_F(VgaTest, ModeSetLoadsDefaultPaletteAndDac) {
  pc::ScreenState s;
  pc::CopyScreen(s);
  const uint8_t expected_palette[17] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63, 0};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(s.attribute_palette[i], expected_palette[i]) << i;
  const struct {
    uint8_t index;
    std::array<uint8_t, 3> rgb;
  } colours[] = {
      {0, {0, 0, 0}},      {1, {0, 0, 170}},     {4, {170, 0, 0}},
      {6, {170, 85, 0}},   {7, {170, 170, 170}}, {8, {85, 85, 85}},
      {12, {255, 85, 85}}, {14, {255, 255, 85}}, {15, {255, 255, 255}},
  };
  for (const auto& c : colours) EXPECT_EQ(pc::ColourToRgb(s, c.index), c.rgb) << int(c.index);
}

TEST_F(VgaTest, PaletteAndDacCallsChangeWhatColoursShow) {
  uint8_t identity[17];
  for (int i = 0; i < 16; ++i) identity[i] = static_cast<uint8_t>(i);
  identity[16] = 0;
  pc::BiosSetAllPalette(identity);
  const uint8_t dac[6] = {63, 0, 32, 1, 2, 3};  // registers 6 and 7
  pc::BiosSetDacBlock(6, 2, dac);
  pc::ScreenState s;
  pc::CopyScreen(s);
  EXPECT_EQ(pc::ColourToRgb(s, 6), (std::array<uint8_t, 3>{255, 0, 130}));
  EXPECT_EQ(pc::ColourToRgb(s, 7), (std::array<uint8_t, 3>{4, 8, 12}));
  EXPECT_EQ(pc::ColourToRgb(s, 5), (std::array<uint8_t, 3>{170, 0, 170}));  // untouched
  const uint8_t sixteen[48] = {};
  pc::BiosSetDacBlock(250, 16, sixteen);  // runs past register 255: cut, no overrun
  pc::CopyScreen(s);
  EXPECT_EQ(s.dac[255 * 3], 0);
  pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
  pc::CopyScreen(s);
  EXPECT_EQ(pc::ColourToRgb(s, 6), (std::array<uint8_t, 3>{170, 85, 0}));
}

TEST_F(VgaTest, ModeSetClearsAndCountsChanges) {
  pc::BiosWritePixel(10, 10, 9);
  const uint64_t before = pc::ScreenChangeCount();
  pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
  EXPECT_GT(pc::ScreenChangeCount(), before);
  EXPECT_EQ(pc::BiosReadPixel(10, 10), 0);

  pc::WriteTextCell(3, 4, pc::TextCell{'x', 0x1E});
  pc::BiosSetVideoMode(pc::VideoMode::Text80x25);
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Text80x25);
  EXPECT_EQ(pc::ReadTextCell(3, 4).ch, ' ');
  EXPECT_EQ(pc::ReadTextCell(3, 4).attr, 0x07);
}

TEST_F(VgaTest, TextRunsWrapAndStopAtTheLastCell) {
  const uint8_t text[] = {'a', 'b', 'c'};
  pc::WriteTextRun(0, 79, text, 3, 0x4F);
  EXPECT_EQ(pc::ReadTextCell(0, 79).ch, 'a');
  EXPECT_EQ(pc::ReadTextCell(1, 0).ch, 'b');
  EXPECT_EQ(pc::ReadTextCell(1, 1).attr, 0x4F);
  pc::WriteTextRun(24, 78, text, 3, 0x4F);  // the 'c' falls off the screen
  EXPECT_EQ(pc::ReadTextCell(24, 79).ch, 'b');
  pc::WriteTextRun(25, 0, text, 3, 0x4F);  // off screen: nothing
  pc::WriteTextRun(-1, 0, text, 3, 0x4F);
  EXPECT_EQ(pc::ReadTextCell(0, 0).ch, ' ');
}

using Rects = std::vector<pc::PixelRect>;

// The rectangles a region gives: whole 8 x 8 tiles, one per run of tiles, continued downwards
// while the run below is the same.
TEST(DirtyRegion, MarksBecomeTileRectangles) {
  const struct {
    const char* what;
    std::vector<std::array<int, 4>> marks;  // x0, y0, x1, y1
    Rects rects;
  } cases[] = {
      {"nothing", {}, {}},
      {"one pixel", {{13, 21, 13, 21}}, {{8, 16, 8, 8}}},
      {"a span across tiles", {{6, 0, 17, 0}}, {{0, 0, 24, 8}}},
      {"a block of rows", {{16, 8, 23, 30}}, {{16, 8, 8, 24}}},
      {"a diagonal",
       {{0, 0, 0, 0}, {9, 9, 9, 9}, {18, 18, 18, 18}},
       {{0, 0, 8, 8}, {8, 8, 8, 8}, {16, 16, 8, 8}}},
      {"two runs on one row", {{0, 0, 0, 0}, {600, 0, 600, 0}}, {{0, 0, 8, 8}, {600, 0, 8, 8}}},
      {"clipped to the image",
       {{-5, -5, 2, 2}, {639, 479, 900, 900}},
       {{0, 0, 8, 8}, {632, 472, 8, 8}}},
      {"outside entirely", {{640, 0, 700, 10}, {0, 480, 5, 500}}, {}},
  };
  for (const auto& c : cases) {
    pc::DirtyRegion region;
    for (const auto& m : c.marks) region.MarkRect(m[0], m[1], m[2], m[3]);
    EXPECT_EQ(region.Rects(), c.rects) << c.what;
    EXPECT_EQ(region.Empty(), c.rects.empty()) << c.what;
  }
}

TEST(DirtyRegion, AllAndManyRectanglesBecomeOneAndClearStartsAfresh) {
  pc::DirtyRegion region;
  // A checkerboard of single tiles: more rectangles than are worth sending one by one.
  for (int y = 0; y < 100; y += 16) {
    for (int x = 0; x < 640; x += 16) region.MarkSpan(y, x, x);
  }
  EXPECT_EQ(region.Rects(), (Rects{{0, 0, 632, 104}}));
  pc::DirtyRegion other;
  other.MarkAll();
  region.Add(other);
  EXPECT_TRUE(region.All());
  EXPECT_EQ(region.Rects(), (Rects{{0, 0, 640, 480}}));
  region.Clear();
  EXPECT_TRUE(region.Empty());
  EXPECT_EQ(region.Rects(), Rects{});
}

// What each kind of write tells the front end to bring to the window.
TEST_F(VgaTest, WritesMarkWhatTheyChange) {
  auto changed = [] {
    auto screen = std::make_unique<pc::ScreenState>();
    pc::DirtyRegion region;
    pc::TakeScreenChanges(*screen, region);
    return region.Rects();
  };
  changed();  // the mode set of SetUp
  EXPECT_EQ(changed(), Rects{});

  pc::BiosWritePixel(100, 50, 9);
  EXPECT_EQ(changed(), (Rects{{96, 48, 8, 8}}));

  // Plane writes through the map mask: a row and a half from byte 75 of line 1 on; a mask of
  // no planes writes nothing and marks nothing.
  const std::vector<uint8_t> bytes(125, 0xFF);
  pc::OutPortWord(0x3C4, 0x0402);
  pc::VideoMemoryCopy(80 + 75, bytes.data(), bytes.size());
  EXPECT_EQ(changed(), (Rects{{0, 0, 640, 8}}));
  pc::OutPortWord(0x3C4, 0x0002);
  pc::VideoMemoryCopy(80 * 200, bytes.data(), bytes.size());
  EXPECT_EQ(changed(), Rects{});
  pc::OutPortWord(0x3C4, 0x0F02);
  pc::VideoMemoryCopy(80 * 200 + 10, bytes.data(), 2);
  EXPECT_EQ(changed(), (Rects{{80, 200, 16, 8}}));

  pc::FillRectangle(20, 30, 40, 35, 4);
  EXPECT_EQ(changed(), (Rects{{16, 24, 32, 16}}));

  // A palette or DAC change recolours every pixel.
  const uint8_t rgb[3] = {1, 2, 3};
  pc::BiosSetDacBlock(3, 1, rgb);
  EXPECT_EQ(changed(), (Rects{{0, 0, 640, 480}}));

  // Text written in graphics mode is not seen; in text mode a cell is 8 x 16 pixels.
  pc::WriteTextCell(2, 3, pc::TextCell{'x', 0x1E});
  EXPECT_EQ(changed(), Rects{});
  pc::BiosSetVideoMode(pc::VideoMode::Text80x25);
  changed();
  const uint8_t text[] = {'a', 'b'};
  pc::WriteTextRun(2, 79, text, 2, 0x07);
  EXPECT_EQ(changed(), (Rects{{632, 32, 8, 16}, {0, 48, 8, 16}}));
  pc::SetCursorPosition(5, 10);  // the cell it leaves and the cell it enters
  EXPECT_EQ(changed(), (Rects{{0, 0, 8, 16}, {80, 80, 8, 16}}));
  pc::BiosWritePixel(1, 1, 15);  // planes are not shown in text mode
  EXPECT_EQ(changed(), Rects{});
}

}  // namespace
