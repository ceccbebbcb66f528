/*
 * Checks writing, reading, encoding and decoding of PNG pictures, on disk and in memory. Round
 * trips show that RGB input comes back as four bytes a pixel, while indexed input keeps its
 * indices and palette. The other tests feed in pictures that do not add up, damaged bytes and
 * unusable paths, and expect an error status whose text names the problem. Damaged input is made
 * by editing the bytes of a freshly encoded picture, so no sample files are needed.
 */
#include "platform/render/png_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/status_matchers.h"
#include "tests/temp_dir.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using zimtest::FailsWith;
using zimtest::IsOk;

// A file in this test program's own folder, removed with it when the program ends.
std::string TempPath(const std::string& name) {
  // Made on the first call and shared by later ones, so two tests using the same name would share
  // a file.
  static testdir::TempDir dir("zim_png");
  return (dir / name).string();
}

TEST(PngIo, RgbRoundTripExpandsToOpaqueRgba) {
  pc::RgbImage img{3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  const std::string path = TempPath("rgb.png");
  ASSERT_THAT(pc::WritePngRgb(path, img), IsOk());
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  // A link planted under the name earlier versions wrote through is left alone.
  const std::string victim = TempPath("victim");
  std::ofstream(victim) << "precious";
  // create_symlink throws if the name is taken, so this also relies on the first write having left
  // no such file.
  std::filesystem::create_symlink(victim, path + ".part");
  ASSERT_THAT(pc::WritePngRgb(path, img), IsOk());
  // The 8 bytes of "precious" are still there; writing the picture through the link would have
  // changed the size.
  EXPECT_EQ(std::filesystem::file_size(victim), 8u);
  const auto read = pc::ReadPng(path);
  ASSERT_THAT(read, IsOk());
  const pc::PngImage& back = *read;
  EXPECT_FALSE(back.indexed);
  ASSERT_EQ(back.width, 3);
  ASSERT_EQ(back.height, 2);
  // Six pixels of four bytes each, grown from the 18 bytes of RGB. Pixel i moves from offset i * 3
  // to i * 4, and the added fourth byte is 255, fully opaque.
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
  const auto bytes = pc::EncodePngIndexed(img);
  ASSERT_THAT(bytes, IsOk());
  const auto back = pc::DecodePng(bytes->data(), bytes->size(), "mem");
  ASSERT_THAT(back, IsOk());
  EXPECT_TRUE(back->indexed);
  EXPECT_EQ(back->pixels, img.pixels);
  EXPECT_EQ(back->palette, img.palette);
}

TEST(PngIo, BadInputsAreErrorsNamingTheProblem) {
  // The second pixel asks for entry 5 of a palette that has only entry 0. The RGB picture below
  // brings 3 bytes where 2 x 2 pixels need 12.
  pc::IndexedImage img{2, 1, {0, 5}, {{0, 0, 0}}};
  EXPECT_THAT(pc::EncodePngIndexed(img), FailsWith(HasSubstr("not in the palette")));
  EXPECT_THAT(pc::EncodePngRgb(pc::RgbImage{2, 2, {1, 2, 3}}), FailsWith(HasSubstr("PNG")));

  const auto encoded = pc::EncodePngRgb(pc::RgbImage{2, 2, std::vector<uint8_t>(12, 7)});
  ASSERT_THAT(encoded, IsOk());
  const std::vector<uint8_t>& good = *encoded;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expect;
  };
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> corrupted = good;
  corrupted[good.size() / 2] ^= 0xFF;  // inside the image data: CRC or inflate fails
  std::vector<uint8_t> huge = good;
  // Byte 16 follows the 8-byte signature and the chunk's length and type, and is the high byte of
  // the width. Width 2 becomes 0x7F000002, the 2130706434 expected in the message.
  huge[16] = 0x7F;  // width 2^30-ish in the IHDR chunk
  const Case cases[] = {
      {"empty", {}, "not a PNG"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a PNG"},
      {"truncated", truncated, "damaged"},
      {"corrupted", corrupted, "damaged"},
      {"huge", huge, "2130706434 x 2 pixels"},
  };
  for (const auto& c : cases) {
    // The third argument is only a label for the message, so errors about bytes in memory can
    // still say which picture they concern.
    EXPECT_THAT(pc::DecodePng(c.bytes.data(), c.bytes.size(), "x.png"),
                FailsWith(AllOf(HasSubstr(c.expect), HasSubstr("x.png"))))
        << c.name;
  }
  EXPECT_THAT(pc::ReadPng("/nonexistent/dir/a.png"),
              FailsWith(HasSubstr("/nonexistent/dir/a.png")));
}

TEST(PngIo, WriteIntoMissingDirectoryNamesThePath) {
  EXPECT_THAT(pc::WritePngRgb("/nonexistent/dir/a.png", pc::RgbImage{1, 1, {1, 2, 3}}),
              FailsWith(HasSubstr("/nonexistent/dir/a.png")));
}

// Damaged files of every kind: each is an error or a picture, never a crash (run under the
// sanitizers in CI). Deterministic: a fixed seed.
TEST(PngIo, MutatedFilesAreErrorsOrPictures) {
  pc::IndexedImage img{5,
                       3,
                       {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2},
                       {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}};
  const auto encoded = pc::EncodePngIndexed(img);
  ASSERT_THAT(encoded, IsOk());
  const std::vector<uint8_t>& good = *encoded;
  uint32_t seed = 2024;
  // Steps the seed and returns it; unsigned arithmetic wraps, so every run makes the same edits
  // and a failing round can be repeated.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = next() % bytes.size();
      switch (next() % 3) {
        case 0: bytes[at] = static_cast<uint8_t>(next()); break;
        // Cuts the data after position at. At least one byte is left, so the next edit's remainder
        // by the size never divides by zero.
        case 1: bytes.resize(at + 1); break;
        default:
          bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(next()));
          break;
      }
    }
    const auto out = pc::DecodePng(bytes.data(), bytes.size(), "m.png");
    if (out.ok()) {
      ++decoded;
      // An accepted picture must have a buffer that fits its own stated size: 5 x 3 gives 15 bytes
      // if indexed, 60 as RGBA. Damage may change the size, so it is taken from the result.
      ASSERT_EQ(out->pixels.size(),
                static_cast<size_t>(out->width) * out->height * (out->indexed ? 1 : 4));
    } else {
      ASSERT_FALSE(out.status().message().empty());
    }
  }
  // At least one round must have been refused, or the edits would not be testing the error path.
  EXPECT_LT(decoded, 3000);
}

}  // namespace
