// Our PCX writer and the import check: what we write decodes back to the same picture, and what
// the display cannot show is refused with a message that says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/display/pcx_fixture.h"
#include "tests/status_matchers.h"
#include "tools/pictures/pcx_codec.h"

namespace {

using testing::HasSubstr;
using zimtest::FailsWith;
using zimtest::IsOk;
using zimtest::ValueOf;

TEST(PcxWriter, RoundTripsThroughTheDecoder) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{1, 1}, {7, 3}, {8, 1}, {9, 2}, {17, 5}, {100, 10}, {640, 480}};
  for (const Case& c : cases) {
    const pcx::Picture16 in = testpcx::NoisyPicture(c.w, c.h, unsigned(c.w * 31 + c.h));
    const auto encoded = pcx::EncodePcx16(in);
    ASSERT_THAT(encoded, IsOk());
    const std::vector<uint8_t>& file = *encoded;
    const pcx::HeaderInfo h = pcx::ParseHeader(file.data());
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.planes, 4);
    EXPECT_EQ(h.bits_per_pixel, 1);
    EXPECT_EQ(h.bytes_per_line % 2, 0) << c.w;
    EXPECT_GE(h.bytes_per_line * 8, c.w);
    const auto decoded = pcx::DecodePcx16(file.data(), file.size());
    ASSERT_THAT(decoded, IsOk());
    const pcx::Picture16& out = *decoded;
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    EXPECT_EQ(out.pixels, in.pixels) << c.w << " x " << c.h;
    EXPECT_EQ(out.palette, in.palette);
  }
}

TEST(PcxWriter, RunRulesOfTheEncodedBytes) {
  // 16 pixels wide: 2 bytes per plane row. Colour 1 everywhere sets plane 0 only.
  pcx::Picture16 ones(16, 1, 1);
  std::vector<uint8_t> file = ValueOf(pcx::EncodePcx16(ones));
  const std::vector<uint8_t> want = {0xC2, 0xFF, 0xC2, 0x00, 0xC2, 0x00, 0xC2, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end()), want);

  // A lone byte that looks like a run marker (C5h) is written as a run of one.
  pcx::Picture16 marker(16, 1, 0);
  for (int x : {0, 1, 5, 7}) marker.Set(x, 0, 1);  // plane 0 bits 1100 0101 = C5h
  file = ValueOf(pcx::EncodePcx16(marker));
  EXPECT_EQ(file[128], 0xC1);
  EXPECT_EQ(file[129], 0xC5);
  EXPECT_EQ(file[130], 0x00);  // the second byte, literal

  // A row of 1000 equal bytes is split into runs of at most 63.
  pcx::Picture16 wide(8000, 1, 15);
  file = ValueOf(pcx::EncodePcx16(wide));
  ASSERT_GT(file.size(), 128u);
  for (size_t i = 128; i < file.size(); i += 2) {
    ASSERT_GE(file[i], 0xC1);
    ASSERT_EQ(file[i + 1], 0xFF);
  }
}

TEST(PcxWriter, RefusesPicturesItCannotWrite) {
  EXPECT_THAT(pcx::EncodePcx16(pcx::Picture16()), FailsWith(HasSubstr("empty")));
  pcx::Picture16 bad(2, 2);
  bad.pixels[3] = 16;
  EXPECT_THAT(pcx::EncodePcx16(bad), FailsWith(HasSubstr("above 15")));
}

TEST(PictureFromPixels, ColourNumbersKeptOrAssigned) {
  std::vector<pcx::Rgb> palette(40);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = {uint8_t(i), uint8_t(2 * i), 7};

  // Indices below 16 keep their numbers, so a painter's colour 9 stays colour 9.
  const auto kept = pcx::PictureFromIndexed(3, 1, {9, 0, 15}, palette);
  ASSERT_THAT(kept, IsOk());
  EXPECT_EQ(kept->pixels, (std::vector<uint8_t>{9, 0, 15}));
  EXPECT_EQ(kept->palette[9], palette[9]);

  // Higher indices: the colours in use are numbered in order of first use; equal entries merge.
  palette[33] = palette[20];
  const auto renumbered = pcx::PictureFromIndexed(4, 1, {20, 39, 33, 20}, palette);
  ASSERT_THAT(renumbered, IsOk());
  EXPECT_EQ(renumbered->pixels, (std::vector<uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(renumbered->palette[1], palette[39]);

  std::vector<uint8_t> many;
  for (uint8_t i = 16; i < 33; ++i) many.push_back(i);
  EXPECT_THAT(pcx::PictureFromIndexed(17, 1, many, palette), FailsWith(HasSubstr("17 colours")));
  EXPECT_THAT(pcx::PictureFromIndexed(1, 1, {40}, palette),
              FailsWith(HasSubstr("beyond its palette")));

  // RGBA: numbered in order of first use, alpha ignored.
  const std::vector<uint8_t> rgba = {10, 20, 30, 255, 1, 2, 3, 0, 10, 20, 30, 128};
  const auto from_rgba = pcx::PictureFromRgba(3, 1, rgba);
  ASSERT_THAT(from_rgba, IsOk());
  EXPECT_EQ(from_rgba->pixels, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(from_rgba->palette[0], (pcx::Rgb{10, 20, 30}));
  std::vector<uint8_t> rainbow;
  for (int i = 0; i < 20; ++i) rainbow.insert(rainbow.end(), {uint8_t(i), 0, 0, 255});
  EXPECT_THAT(pcx::PictureFromRgba(20, 1, rainbow), FailsWith(HasSubstr("20 colours")));
  EXPECT_THAT(pcx::PictureFromRgba(2, 2, rgba), FailsWith(HasSubstr("does not match")));
}

TEST(PcxDecode, DecodesOnlyWhatTheScreenShows) {
  // 8000 x 32000 pixels claimed, and data for a few rows: the decoder takes 640 columns of the
  // 480 rows on the screen and reads nothing below them.
  testpcx::Header h;
  h.xmax = 7999;
  h.ymax = 31999;
  h.ymin = 0;
  h.bytes_per_line = 1000;
  std::vector<uint8_t> data;
  for (int row = 0; row < 3; ++row) testpcx::AppendRun(data, 4000, 0xFF);
  const std::vector<uint8_t> file = testpcx::Make(h, data);
  int rows = -1;
  const auto out = pcx::DecodePcx16(file.data(), file.size(), &rows);
  ASSERT_THAT(out, IsOk());
  EXPECT_EQ(out->width, 640);
  EXPECT_EQ(out->height, 480);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(out->At(639, 2), 15);
  EXPECT_EQ(out->At(0, 3), 0);
  // A picture starting lower on the screen: only the rows down to screen row 479.
  h.ymin = 400;
  h.ymax = 31999;
  const std::vector<uint8_t> low = testpcx::Make(h, data);
  const auto lower = pcx::DecodePcx16(low.data(), low.size(), &rows);
  ASSERT_THAT(lower, IsOk());
  EXPECT_EQ(lower->height, 80);
}

TEST(PcxCheck, SaysWhatTheFileIsAndWhatIsNeeded) {
  testpcx::Header ok;
  ok.xmax = 99;
  ok.ymax = 9;
  ok.bytes_per_line = 14;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;  // empty: accepted
  };
  auto with = [&](auto change) {
    testpcx::Header h = ok;
    change(h);
    return testpcx::Make(h, {0x00});
  };
  std::vector<uint8_t> bits8 = testpcx::Make(ok, {0});
  bits8[pcx::kBitsPerPixelOffset] = 8;
  bits8[pcx::kPlanesOffset] = 1;
  const Case cases[] = {
      {"good", testpcx::Make(ok, {0x00}), ""},
      {"png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "a PNG image"},
      {"empty file", {}, "an empty file"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not an image of a kind known here"},
      {"no run-length", with([](testpcx::Header& h) { h.encoding = 0; }), "encoding 0"},
      {"256 colours", bits8, "8 bit(s) per pixel in 1 plane(s)"},
      {"three planes", with([](testpcx::Header& h) { h.planes = 3; }), "in 3 plane(s)"},
      {"inverted width", with([](testpcx::Header& h) { h.xmax = -5; }), "empty picture"},
      {"bytes per line too few", with([](testpcx::Header& h) { h.bytes_per_line = 12; }),
       "too few"},
      {"header only", testpcx::Make(ok, {}), "no image data"},
      // 129 bytes claiming 65536 x 65536 pixels: refused from the header, naming the size.
      {"forged size", with([](testpcx::Header& h) {
         h.xmin = h.ymin = -32768;
         h.xmax = h.ymax = 32767;
         h.bytes_per_line = 8192;
       }),
       "65536 x 65536 pixels"},
      {"lines longer than the display's", with([](testpcx::Header& h) { h.bytes_per_line = 1001; }),
       "more than the 1000"},
      {"top row below the screen", with([](testpcx::Header& h) {
         h.ymin = 480;
         h.ymax = 489;
       }),
       "top row at y = 480"},
      {"wide but on the screen", with([](testpcx::Header& h) {
         h.xmax = 7999;
         h.ymax = 32000;
         h.bytes_per_line = 1000;
       }),
       ""},
  };
  for (const Case& c : cases) {
    const pc::Status checked = pcx::CheckPcx16(c.file.data(), c.file.size());
    if (*c.message == 0) {
      EXPECT_THAT(checked, IsOk()) << c.name;
    } else {
      EXPECT_THAT(checked, FailsWith(HasSubstr(c.message))) << c.name;
      // A file of another kind is told what is needed; a PCX of the right kind what is wrong.
      const std::string name = c.name;
      if (name == "png" || name == "empty file" || name == "text" || name == "no run-length" ||
          name == "256 colours" || name == "three planes") {
        EXPECT_THAT(checked.message(), HasSubstr("needed: a 16-colour PCX")) << c.name;
      }
    }
  }
}

}  // namespace
