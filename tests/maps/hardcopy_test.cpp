/*
 * Captures the bytes that Hardcopy sends to the printer sink and checks them against the screen.
 * The fixture resets the VGA, console and graph state and enters graphics mode before it attaches
 * the sink, and Print empties the sink first, so that each returned stream holds one copy. The
 * tests go from the framing bytes through single column bytes and the viewport to a whole page
 * decoded by the printer model.
 */
#include "maps/hardcopy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/primitives.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/vga.h"
#include "tools/print/printer_model.h"

namespace {

class CaptureSink : public pc::PrinterSink {
 public:
  void Put(uint8_t byte) override { bytes.push_back(byte); }
  void Flush() override {}
  std::vector<uint8_t> bytes;
};

class HardcopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetVgaForTest();
    pc::ResetConsoleForTest();
    pc::ResetGraphForTest();
    InitGraph(kDetectVga, kVgaHi, "");
    pc::SetPrinterSink(&sink_);
  }
  // The sink is a member of the fixture, so it is detached before the fixture is destroyed and no
  // pointer to it is left behind.
  void TearDown() override { pc::SetPrinterSink(nullptr); }

  std::vector<uint8_t> Print(bool invert) {
    sink_.bytes.clear();
    Hardcopy(invert);
    return sink_.bytes;
  }
  // The column byte of band `band` at column `x` in a 640-column stream.
  static uint8_t ColumnByte(const std::vector<uint8_t>& s, int band, int x) {
    // After 3 opening bytes, a band takes 646: 5 header bytes, 640 columns and a closing 10. Band
    // 2, column 5 is at 3 + 1292 + 5 + 5 = 1305.
    return s.at(3 + static_cast<size_t>(band) * 646 + 5 + static_cast<size_t>(x));
  }

  CaptureSink sink_;
};

TEST_F(HardcopyTest, FrameOfTheStream) {
  const std::vector<uint8_t> s = Print(true);
  // 3 + 60 * 646 + 3. This must be an ASSERT, since the fixed offsets below would run past the end
  // of a shorter stream.
  ASSERT_EQ(s.size(), 38766u);
  EXPECT_EQ((std::vector<uint8_t>(s.begin(), s.begin() + 3)), (std::vector<uint8_t>{27, 51, 24}));
  for (size_t band = 0; band < 60; ++band) {
    const size_t at = 3 + band * 646;
    EXPECT_EQ((std::vector<uint8_t>(s.begin() + at, s.begin() + at + 5)),
              (std::vector<uint8_t>{27, 42, 4, 128, 2}))
        << "band " << band;
    EXPECT_EQ(s[at + 645], 10) << "band " << band;
  }
  EXPECT_EQ((std::vector<uint8_t>(s.end() - 3, s.end())), (std::vector<uint8_t>{27, 50, 12}));
}

TEST_F(HardcopyTest, ColumnBytes) {
  struct Case {
    std::vector<std::pair<int, int>> pixels;  // set to colour 7 on a screen of colour 0
    bool invert;
    int band, x;
    uint8_t expected;
  };
  // A band covers 8 rows, the top one in the high bit. For (5, 17), 17 / 8 is band 2 and 17 % 8 is
  // row 1, which gives 0x40.
  const Case cases[] = {
      {{}, true, 0, 0, 255},
      {{}, true, 59, 639, 255},
      {{}, false, 30, 300, 0},
      {{{0, 0}}, false, 0, 0, 128},
      {{{0, 7}}, false, 0, 0, 1},
      {{{0, 8}}, false, 1, 0, 128},
      {{{0, 8}}, false, 0, 0, 0},
      {{{639, 479}}, false, 59, 639, 1},
      {{{5, 17}, {5, 19}, {5, 22}}, false, 2, 5, 0x40 | 0x10 | 0x02},
      {{{5, 17}, {5, 19}, {5, 22}}, true, 2, 5, static_cast<uint8_t>(~(0x40 | 0x10 | 0x02))},
  };
  for (const Case& c : cases) {
    pc::ResetVgaForTest();
    SetGraphMode(kVgaHi);
    for (auto [x, y] : c.pixels) PlotPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 7);
    const std::vector<uint8_t> s = Print(c.invert);
    EXPECT_EQ(ColumnByte(s, c.band, c.x), c.expected)
        << "band " << c.band << " x " << c.x << (c.invert ? " inverted" : "");
  }
}

// The copy is of the whole screen whatever viewport is set, and that viewport is set again.
TEST_F(HardcopyTest, ViewportIsPutBack) {
  PlotPixel(0, 0, 7);
  // Set after the pixel is plotted: a copy taken relative to this viewport would start at (10, 20)
  // and miss the dot at (0, 0).
  SetViewPort(10, 20, 300, 400, true);
  EXPECT_EQ(ColumnByte(Print(false), 0, 0), 128);
  ViewPortType v;
  GetViewSettings(v);
  EXPECT_EQ(v.left, 10);
  EXPECT_EQ(v.top, 20);
  EXPECT_EQ(v.right, 300);
  EXPECT_EQ(v.bottom, 400);
  EXPECT_EQ(v.clip, 1);
  SetViewPort(0, 0, 100, 50, false);
  Print(false);
  GetViewSettings(v);
  EXPECT_EQ(v.right, 100);
  EXPECT_EQ(v.clip, 0);
}

// A printed copy read back through the printer model: a dot exactly where the screen had
// colour 0, on one page of 640 x 480 dots.
TEST_F(HardcopyTest, PrintedPageShowsTheOutline) {
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x)
      pc::BiosWritePixel(x, y, static_cast<uint8_t>((x * 7 + y * 3) % 5 == 0 ? 0 : 15));
  }
  DrawEllipse(320, 240, 200, 150, 0);
  DrawLine(0, 479, 639, 0, 0);
  const std::vector<uint8_t> s = Print(true);
  const hardcopy::PrinterOutput out = hardcopy::InterpretPrinterStream(s.data(), s.size());
  // front() is evaluated only when the check fails, so it is not called on an empty list.
  EXPECT_TRUE(out.problems.empty()) << out.problems.front();
  EXPECT_TRUE(out.ends_with_form_feed);
  ASSERT_EQ(out.pages.size(), 1u);
  const hardcopy::PrinterPage& page = out.pages[0];
  ASSERT_EQ(page.width, 640);
  ASSERT_EQ(page.height, 480);
  int mismatches = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) mismatches += page.Dot(x, y) != (pc::BiosReadPixel(x, y) == 0);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
