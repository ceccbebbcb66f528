#include "platform/vga.h"

#include <gtest/gtest.h>

#include <array>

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
  EXPECT_EQ(pc::BiosReadPixel(160, 1), 0x0A);  // offset 100 is row 1, pixels 160..167
  pc::VideoMemoryWrite(pc::kPlaneBytes + 5, 0xFF);  // beyond the screen: dropped, no crash
  EXPECT_EQ(pc::VideoMemoryRead(pc::kPlaneBytes + 5), 0);
}

TEST_F(VgaTest, BiosPixelWriteReplacesOrExclusiveOrs) {
  const struct {
    uint8_t before, write, after;
  } cases[] = {
      {0, 12, 12}, {15, 0, 0}, {9, 6, 6},                  // plain writes replace
      {9, 0x80 | 6, 15}, {15, 0x80 | 15, 0}, {5, 0x80, 5},  // bit 7: exclusive or
  };
  for (const auto& c : cases) {
    pc::BiosWritePixel(300, 200, c.before);
    pc::BiosWritePixel(300, 200, c.write);
    EXPECT_EQ(pc::BiosReadPixel(300, 200), c.after)
        << int(c.before) << " then " << int(c.write);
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
  const uint8_t expected_palette[17] = {0,  1,  2,  3,  4,  5,  20, 7, 56,
                                        57, 58, 59, 60, 61, 62, 63, 0};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(s.attribute_palette[i], expected_palette[i]) << i;
  const struct {
    uint8_t index;
    std::array<uint8_t, 3> rgb;
  } colours[] = {
      {0, {0, 0, 0}},        {1, {0, 0, 170}},      {4, {170, 0, 0}},
      {6, {170, 85, 0}},     {7, {170, 170, 170}},  {8, {85, 85, 85}},
      {12, {255, 85, 85}},   {14, {255, 255, 85}},  {15, {255, 255, 255}},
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

}  // namespace
