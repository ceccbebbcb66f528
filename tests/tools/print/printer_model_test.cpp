#include "tools/print/printer_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    corners.insert(corners.end(), 2048, 0x01);  // across the whole width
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
  EXPECT_NE(
      far.problems[0].find("a stream of " + std::to_string(corners.size()) + " bytes may print"),
      std::string::npos)
      << far.problems[0];

  // Garbage is reported, but only so much of it.
  const std::vector<uint8_t> garbage(100000, 'x');
  const auto g = hardcopy::InterpretPrinterStream(garbage.data(), garbage.size());
  EXPECT_EQ(g.problems.size(), 101u);
  EXPECT_EQ(g.problems.back(), "... and 99900 more");
}

}  // namespace
