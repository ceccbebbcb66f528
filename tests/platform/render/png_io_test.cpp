#include "platform/render/png_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/temp_dir.h"

namespace {

// A file in this test program's own folder, removed with it when the program ends.
std::string TempPath(const std::string& name) {
  static testdir::TempDir dir("zim_png");
  return (dir / name).string();
}

TEST(PngIo, RgbRoundTripExpandsToOpaqueRgba) {
  pc::RgbImage img{3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  const std::string path = TempPath("rgb.png");
  std::string error;
  ASSERT_TRUE(pc::WritePngRgb(path, img, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  // A link planted under the name earlier versions wrote through is left alone.
  const std::string victim = TempPath("victim");
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, path + ".part");
  ASSERT_TRUE(pc::WritePngRgb(path, img, &error)) << error;
  EXPECT_EQ(std::filesystem::file_size(victim), 8u);
  pc::PngImage back;
  ASSERT_TRUE(pc::ReadPng(path, back, &error)) << error;
  EXPECT_FALSE(back.indexed);
  ASSERT_EQ(back.width, 3);
  ASSERT_EQ(back.height, 2);
  ASSERT_EQ(back.pixels.size(), 24u);
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back.pixels[i * 4 + c], img.rgb[i * 3 + c]) << i;
    EXPECT_EQ(back.pixels[i * 4 + 3], 255);
  }
  std::filesystem::remove(path);
}

TEST(PngIo, IndexedRoundTripKeepsIndicesAndPalette) {
  pc::IndexedImage img;
  img.width = 4;
  img.height = 1;
  img.pixels = {0, 1, 2, 1};
  img.palette = {{0, 0, 0}, {10, 20, 30}, {255, 255, 255}};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(pc::EncodePngIndexed(img, bytes, &error)) << error;
  pc::PngImage back;
  ASSERT_TRUE(pc::DecodePng(bytes.data(), bytes.size(), "mem", back, &error)) << error;
  EXPECT_TRUE(back.indexed);
  EXPECT_EQ(back.pixels, img.pixels);
  EXPECT_EQ(back.palette, img.palette);
}

TEST(PngIo, BadInputsAreErrorsNamingTheProblem) {
  pc::IndexedImage img{2, 1, {0, 5}, {{0, 0, 0}}};
  std::vector<uint8_t> good;
  std::string error;
  EXPECT_FALSE(pc::EncodePngIndexed(img, good, &error));
  EXPECT_NE(error.find("not in the palette"), std::string::npos) << error;
  EXPECT_FALSE(pc::EncodePngRgb(pc::RgbImage{2, 2, {1, 2, 3}}, good, &error));

  ASSERT_TRUE(pc::EncodePngRgb(pc::RgbImage{2, 2, std::vector<uint8_t>(12, 7)}, good, &error));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expect;
  };
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> corrupted = good;
  corrupted[good.size() / 2] ^= 0xFF;  // inside the image data: CRC or inflate fails
  std::vector<uint8_t> huge = good;
  huge[16] = 0x7F;  // width 2^30-ish in the IHDR chunk
  const Case cases[] = {
      {"empty", {}, "not a PNG"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a PNG"},
      {"truncated", truncated, "damaged"},
      {"corrupted", corrupted, "damaged"},
      {"huge", huge, "2130706434 x 2 pixels"},
  };
  for (const auto& c : cases) {
    pc::PngImage out;
    error.clear();
    EXPECT_FALSE(pc::DecodePng(c.bytes.data(), c.bytes.size(), "x.png", out, &error)) << c.name;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("x.png"), std::string::npos) << c.name << ": " << error;
  }
  pc::PngImage out;
  EXPECT_FALSE(pc::ReadPng("/nonexistent/dir/a.png", out, &error));
  EXPECT_NE(error.find("/nonexistent/dir/a.png"), std::string::npos);
}

TEST(PngIo, WriteIntoMissingDirectoryNamesThePath) {
  std::string error;
  EXPECT_FALSE(pc::WritePngRgb("/nonexistent/dir/a.png", pc::RgbImage{1, 1, {1, 2, 3}}, &error));
  EXPECT_NE(error.find("/nonexistent/dir/a.png"), std::string::npos) << error;
}

// Damaged files of every kind: each is an error or a picture, never a crash (run under the
// sanitizers in CI). Deterministic: a fixed seed.
TEST(PngIo, MutatedFilesAreErrorsOrPictures) {
  pc::IndexedImage img{5,
                       3,
                       {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2},
                       {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}};
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(pc::EncodePngIndexed(img, good, &error)) << error;
  uint32_t seed = 2024;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = next() % bytes.size();
      switch (next() % 3) {
        case 0: bytes[at] = static_cast<uint8_t>(next()); break;
        case 1: bytes.resize(at + 1); break;
        default:
          bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(next()));
          break;
      }
    }
    pc::PngImage out;
    error.clear();
    if (pc::DecodePng(bytes.data(), bytes.size(), "m.png", out, &error)) {
      ++decoded;
      ASSERT_EQ(out.pixels.size(),
                static_cast<size_t>(out.width) * out.height * (out.indexed ? 1 : 4));
    } else {
      ASSERT_FALSE(error.empty());
    }
  }
  EXPECT_LT(decoded, 3000);
}

}  // namespace
