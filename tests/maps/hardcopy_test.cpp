#include "maps/hardcopy.h"
#include "tools/print/printer_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/primitives.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/vga.h"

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
  void TearDown() override { pc::SetPrinterSink(nullptr); }

  std::vector<uint8_t> Print(bool invert) {
    sink_.bytes.clear();
    Hardcopy(invert);
    return sink_.bytes;
  }
  // The column byte of band `band` at column `x` in a 640-column stream.
  static uint8_t ColumnByte(const std::vector<uint8_t>& s, int band, int x) {
    return s.at(3 + static_cast<size_t>(band) * 646 + 5 + static_cast<size_t>(x));
  }

  CaptureSink sink_;
};

TEST_F(HardcopyTest, FrameOfTheStream) {
  const std::vector<uint8_t> s = Print(true);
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

TEST(PrinterModel, Streams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t pages;
    int width, height;                      // of the first page
    std::vector<std::pair<int, int>> dots;  // some dots of the first page
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"two bands of 24/216",
       {27, 51, 24, 27, 42, 4, 2, 0, 0x80, 0x01, 10, 27, 42, 4, 1, 0, 0x81, 12},
       1,
       2,
       16,
       {{0, 0}, {1, 7}, {0, 8}, {0, 15}},
       {}},
      {"CR returns, LF at 1/6 inch",
       {27, 42, 4, 1, 0, 0x80, 13, 27, 42, 4, 2, 0, 0x40, 0x40, 10, 27, 42, 4, 1, 0, 1, 12},
       1,
       2,
       20,
       {{0, 0}, {0, 1}, {1, 1}, {0, 19}},
       {}},
      {"two pages", {27, 42, 4, 1, 0, 1, 12, 27, 42, 4, 3, 0, 1, 1, 1, 12}, 2, 1, 8, {{0, 7}}, {}},
      {"no form feed", {27, 42, 4, 1, 0, 0x80}, 1, 1, 8, {{0, 0}}, {}},
      {"unknown byte",
       {27, 42, 4, 1, 0, 0x80, 'A', 12},
       1,
       1,
       8,
       {{0, 0}},
       {"offset 6: unknown byte 0x41"}},
      {"unknown command",
       {27, '@', 27, 42, 4, 1, 0, 0x80, 12},
       1,
       1,
       8,
       {{0, 0}},
       {"offset 0: unknown command ESC 0x40"}},
      {"other bit-image mode",
       {27, 42, 1, 2, 0, 0xFF, 0xFF, 27, 42, 4, 1, 0, 0x80, 12},
       1,
       1,
       8,
       {{0, 0}},
       {"offset 0: bit image in mode 1 is not supported; its 2 columns are skipped"}},
      {"cut-off bit image",
       {27, 42, 4, 4, 0, 0x80, 0x80},
       1,
       2,
       8,
       {{0, 0}, {1, 0}},
       {"offset 0: bit image of 4 columns cut off after 2"}},
      {"cut-off command",
       {27, 42, 4, 1},
       0,
       0,
       0,
       {},
       {"offset 0: ESC * cut off by the end of the stream"}},
      {"lone ESC", {27}, 0, 0, 0, {}, {"offset 0: ESC at the end of the stream"}},
      {"spacing byte missing",
       {27, 51},
       0,
       0,
       0,
       {},
       {"offset 0: ESC 3 without its spacing byte at the end of the stream"}},
      {"empty page", {12}, 1, 0, 0, {}, {}},
      {"nothing", {}, 0, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const hardcopy::PrinterOutput out =
        hardcopy::InterpretPrinterStream(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(out.problems, c.problems);
    ASSERT_EQ(out.pages.size(), c.pages);
    if (c.pages == 0) continue;
    EXPECT_EQ(out.pages[0].width, c.width);
    EXPECT_EQ(out.pages[0].height, c.height);
    int dots = 0;
    for (uint8_t d : out.pages[0].dots) dots += d;
    for (auto [x, y] : c.dots) EXPECT_TRUE(out.pages[0].Dot(x, y)) << x << "," << y;
    EXPECT_EQ(dots, static_cast<int>(c.dots.size()));
  }
}

TEST(PrinterModel, HostileStreamsStayBounded) {
  // A bit image wider than the page limit, then thousands of line feeds and one more column:
  // dots beyond the limit are dropped, and reported once.
  std::vector<uint8_t> s = {27, 42, 4, 0xFF, 0xFF};
  s.insert(s.end(), 65535, 0xFF);
  s.insert(s.end(), 20000, 10);
  for (uint8_t b : {27, 42, 4, 1, 0, 0xFF}) s.push_back(b);
  const hardcopy::PrinterOutput out = hardcopy::InterpretPrinterStream(s.data(), s.size());
  ASSERT_EQ(out.pages.size(), 1u);
  EXPECT_EQ(out.pages[0].width, hardcopy::kPageMaxWidthDots);
  EXPECT_EQ(out.pages[0].height, 8);
  ASSERT_EQ(out.problems.size(), 1u);

  // Pages go to the sink one at a time, each within the page limit, and a stream of endless
  // pages stops after kMaxPages of them.
  std::vector<uint8_t> pages;
  for (int p = 0; p < 1200; ++p) {
    for (uint8_t b : {27, 42, 4, 1, 0, 0xFF}) pages.push_back(b);
    pages.insert(pages.end(), 600, 10);  // 600 lines of 12 dots down
    for (uint8_t b : {27, 42, 4, 1, 0, 0xFF, 12}) pages.push_back(b);
  }
  size_t seen = 0;
  size_t largest = 0;
  const hardcopy::PrinterOutput streamed =
      hardcopy::InterpretPrinterStream(pages.data(), pages.size(), [&](hardcopy::PrinterPage&& p) {
        ++seen;
        largest = std::max(largest, p.dots.size());
        return true;
      });
  EXPECT_TRUE(streamed.pages.empty());
  EXPECT_EQ(seen, hardcopy::kMaxPages);
  EXPECT_EQ(streamed.page_count, hardcopy::kMaxPages);
  EXPECT_EQ(largest, size_t(7200 + 8));  // one column, 7208 dots high
  ASSERT_FALSE(streamed.problems.empty());
  EXPECT_NE(streamed.problems.back().find("more than 1000 pages"), std::string::npos)
      << streamed.problems.back();
  // A short stream that moves the head across and down to the page's far corner, page after
  // page, makes no more paper than its bytes can fill: the work stays in proportion to it.
  std::vector<uint8_t> corners;
  for (int p = 0; p < 4; ++p) {
    for (uint8_t b : {27, 51, 255}) corners.push_back(b);  // lines of 85 dots
    corners.insert(corners.end(), 96, 10);                 // down to row 8160
    for (uint8_t b : {27, 42, 4, 0, 8}) corners.push_back(b);
    corners.insert(corners.end(), 2048, 0x01);             // across the whole width
    corners.push_back(12);
  }
  uint64_t paper = 0;
  const hardcopy::PrinterOutput far = hardcopy::InterpretPrinterStream(
      corners.data(), corners.size(), [&](hardcopy::PrinterPage&& p) {
        paper += uint64_t(p.width) * uint64_t(p.height);
        return true;
      });
  EXPECT_EQ(far.page_count, 4u);
  EXPECT_LE(paper, hardcopy::kFreeDots + hardcopy::kDotsPerStreamByte * corners.size());
  ASSERT_EQ(far.problems.size(), 1u);
  EXPECT_NE(far.problems[0].find("a stream of " + std::to_string(corners.size()) + " bytes may print"),
            std::string::npos) << far.problems[0];

  // Garbage is reported, but only so much of it.
  const std::vector<uint8_t> garbage(100000, 'x');
  const auto g = hardcopy::InterpretPrinterStream(garbage.data(), garbage.size());
  EXPECT_EQ(g.problems.size(), 101u);
  EXPECT_EQ(g.problems.back(), "... and 99900 more");
}

}  // namespace
