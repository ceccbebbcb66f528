// `zimtool print render` as a user runs it: a printer file in, PNG pages out.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/render/png_io.h"
#include "tests/run_program.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class PrintRenderTool : public ::testing::Test {
 protected:
  // `limit` in front of the command, for example "ulimit -v 300000;".
  int Run(const std::vector<uint8_t>& stream, const std::string& out_name,
          const std::string& limit = "") {
    const fs::path prn = dir_ / "copy.prn";
    std::ofstream(prn, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    return testrun::RunZimtool(dir_,
                               "print render " + testrun::Quoted(prn.string()) + " " +
                                   testrun::Quoted((dir_ / out_name).string()),
                               limit)
        .code;
  }

  testdir::TempDir temp_{"zim_print_render"};
  const fs::path dir_ = temp_.path();
};

TEST_F(PrintRenderTool, OnePngPerPage) {
  // Page 1: two columns, the first with its top needle, the second with its bottom one.
  // Page 2: one band lower (24/216 inch), a full column.
  const std::vector<uint8_t> stream = {27, 51, 24, 27, 42, 4, 2,    0,  0x80, 0x01, 12,
                                       10, 27, 42, 4,  1,  0, 0xFF, 27, 50,   12};
  ASSERT_EQ(Run(stream, "page.png"), 0);
  const auto read_first = pc::ReadPng((dir_ / "page.png").string());
  const auto read_second = pc::ReadPng((dir_ / "page-2.png").string());
  ASSERT_THAT(read_first, zimtest::IsOk());
  ASSERT_THAT(read_second, zimtest::IsOk());
  const pc::PngImage& first = *read_first;
  const pc::PngImage& second = *read_second;
  EXPECT_FALSE(fs::exists(dir_ / "page-3.png"));
  ASSERT_EQ(first.width, 2);
  ASSERT_EQ(first.height, 8);
  const auto black = [](const pc::PngImage& img, int x, int y) {
    const size_t at =
        static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x);
    if (img.indexed) return img.palette[img.pixels[at]] == std::array<uint8_t, 3>{0, 0, 0};
    return img.pixels[4 * at] == 0 && img.pixels[4 * at + 1] == 0 && img.pixels[4 * at + 2] == 0;
  };
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(black(first, 0, y), y == 0) << y;
    EXPECT_EQ(black(first, 1, y), y == 7) << y;
  }
  ASSERT_EQ(second.width, 1);
  ASSERT_EQ(second.height, 16);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(black(second, 0, y), y >= 8) << y;
}

TEST_F(PrintRenderTool, ExitCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int code;
    bool page_written;
  };
  const Case cases[] = {
      {"unknown byte: reported, page still written", {27, 42, 4, 1, 0, 0x80, 'x', 12}, 1, true},
      {"nothing printed", {27, 51, 24}, 1, false},
      {"no form feed at the end", {27, 42, 4, 1, 0, 0x80}, 0, true},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "out.png");
    EXPECT_EQ(Run(c.stream, "out.png"), c.code) << c.name;
    EXPECT_EQ(fs::exists(dir_ / "out.png"), c.page_written) << c.name;
  }
  EXPECT_EQ(
      testrun::Run(testrun::kZimtool, {"print", "render", (dir_ / "missing.prn").string(), "x.png"},
                   {.folder = dir_})
          .code,
      1);
  EXPECT_EQ(testrun::Run(testrun::kZimtool, {"print", "render"}).code, 2);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZIM_UNDER_SANITIZER 1
#endif

TEST_F(PrintRenderTool, PagesAreWrittenOneAtATimeWithinAMemoryLimit) {
#ifdef ZIM_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  // Six pages, each a bit image 8192 columns wide at the top and another one 8184 dots down:
  // as the stream claims them, 64 million dots a page. The pages are cut to the page limit and
  // each is written before the next is printed, so 300 MB of address space are plenty. Those
  // 100 KB fill the first page only: the pages after it get no more paper than the bytes of
  // the stream can print, their top bands.
  std::vector<uint8_t> stream;
  for (int page = 0; page < 6; ++page) {
    for (int band : {0, 1}) {
      for (uint8_t b : {27, 42, 4, 0x00, 0x20}) stream.push_back(b);
      stream.insert(stream.end(), 8192, uint8_t(0x81));
      if (band == 0) stream.insert(stream.end(), 682, uint8_t(10));  // 682 x 12 dots down
    }
    stream.push_back(12);
  }
  EXPECT_EQ(Run(stream, "big.png", "ulimit -v 300000; "), 1);  // the dropped dots are reported
  for (const auto& [name, height] :
       {std::pair{"big.png", 8192}, {"big-2.png", 8}, {"big-6.png", 8}}) {
    const auto page = pc::ReadPng((dir_ / name).string());
    ASSERT_THAT(page, zimtest::IsOk()) << name;
    EXPECT_EQ(page->width, 2048) << name;
    EXPECT_EQ(page->height, height) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "big-7.png"));
}

}  // namespace
