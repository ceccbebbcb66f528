// zimtool picture, run as a user runs it: import (PCX as it is, PNG converted), export, list,
// render, delete, and the refusals that leave the store unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/bytes.h"
#include "platform/render/png_io.h"
#include "tests/display/pcx_fixture.h"
#include "tests/run_program.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tools/pictures/pcx_codec.h"

namespace {

namespace fs = std::filesystem;

using testfiles::ReadFileBytes;

// Opening truncates, so a name written again, such as reference.pcx in the format loop, holds just
// the latest bytes. The stream's destructor flushes and closes the file before the call returns,
// so a program run next reads the whole content.
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// GoogleTest builds a new fixture object for each test, so each one starts in its own folder
// without a picture store, and the first import that succeeds there has to create it. Tests
// therefore share no pictures and may run in any order.
class ZimtoolPicture : public ::testing::Test {
 protected:
  using Result = testrun::RunResult;
  // `prefix` goes in front of the command: a memory limit ("ulimit -v 300000; ") or a pipe into
  // it ("cat in.pcx | ").
  Result Run(const std::string& args, const std::string& prefix = "") {
    // The program runs in dir_, which is why the commands name files without a path while the test
    // itself reads and writes them as dir_ / name.
    return testrun::RunZimtool(dir_, args, prefix);
  }
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its value from temp_.path().
  testdir::TempDir temp_{"zimtool_picture"};
  const fs::path dir_ = temp_.path();
};

// One store is followed from its creation to empty, so the steps depend on their order. out.pcx is
// the target of each export here, which means every later export must replace the file of the one
// before for its comparison to hold.
TEST_F(ZimtoolPicture, PcxRoundTripListAndDelete) {
  std::vector<uint8_t> pcx =
      zimtest::ValueOf(pcx::EncodePcx16(testpcx::NoisyPicture(640, 480, 11)));
  WriteBytes(dir_ / "in.pcx", pcx);
  Result r = Run("picture import BILD in.pcx");
  ASSERT_EQ(r.code, 0) << r.err;
  // The store's name was given nowhere in the command: without --store the program falls back to
  // ZIM20107 and reports on standard output that it made it.
  EXPECT_NE(r.out.find("created the empty picture store ZIM20107"), std::string::npos) << r.out;

  // A link planted under the temporary name earlier versions used is not written through.
  WriteBytes(dir_ / "victim", {'k', 'e', 'e', 'p'});
  fs::create_symlink(dir_ / "victim", dir_ / "out.pcx.tmp");
  r = Run("picture export BILD out.pcx");
  ASSERT_EQ(r.code, 0) << r.err;
  // A PCX that is already in the form the display takes is stored unchanged, so the export must
  // give back the same bytes and not merely the same picture.
  EXPECT_EQ(ReadFileBytes(dir_ / "out.pcx"), pcx);
  EXPECT_EQ(ReadFileBytes(dir_ / "victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  r = Run("picture list");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("BILD"), std::string::npos) << r.out;
  // The list is expected to show the size in bytes of the PCX file, which for this picture equals
  // the length of the imported vector.
  EXPECT_NE(r.out.find(std::to_string(pcx.size())), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("640 x 480"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 picture"), std::string::npos) << r.out;

  // Import under the same name replaces the picture.
  std::vector<uint8_t> small =
      zimtest::ValueOf(pcx::EncodePcx16(testpcx::NoisyPicture(64, 48, 12)));
  WriteBytes(dir_ / "small.pcx", small);
  ASSERT_EQ(Run("picture import BILD small.pcx").code, 0);
  ASSERT_EQ(Run("picture export BILD out.pcx").code, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "out.pcx"), small);
  // Through a pipe, which has no size: read up to the size limit like any file.
  r = Run("picture import PIPED /dev/stdin", "cat small.pcx | ");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Run("picture export PIPED out.pcx").code, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "out.pcx"), small);
  // PIPED has to go again, as CUT does further down, because the list at the end of the test must
  // report 0 pictures once BILD is deleted.
  ASSERT_EQ(Run("picture delete PIPED").code, 0);

  // A file cut short is stored as it is, with a note.
  WriteBytes(dir_ / "cut.pcx", std::vector<uint8_t>(pcx.begin(), pcx.begin() + 5000));
  // The 5000 bytes are the 128 of the header and 4872 of packed rows, so the picture breaks off
  // partway. That is no error: the exit code stays 0 and the note goes to standard output.
  r = Run("picture import CUT cut.pcx");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ends after row"), std::string::npos) << r.out;
  ASSERT_EQ(Run("picture export CUT out.pcx").code, 0);
  // Exactly 5000 bytes come back, so the import neither filled up the missing rows nor cut the
  // data back to the last whole row.
  EXPECT_EQ(ReadFileBytes(dir_ / "out.pcx").size(), 5000u);
  ASSERT_EQ(Run("picture delete CUT").code, 0);

  ASSERT_EQ(Run("picture delete BILD").code, 0);
  r = Run("picture list");
  EXPECT_NE(r.out.find("0 pictures"), std::string::npos) << r.out;
  // Deleting a name that is no longer there is a failure with exit code 1 and a message, not a
  // silent success.
  r = Run("picture delete BILD");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not in"), std::string::npos) << r.err;
}

// The same picture enters the store by two routes, once as a PNG that is converted and once as a
// PCX. If the conversion keeps indices and palette right, the two renders are equal pixel for
// pixel.
TEST_F(ZimtoolPicture, PngIsConvertedAndRendersLikeThePcx) {
  const pcx::Picture16 pic = testpcx::NoisyPicture(640, 480, 13);
  pc::IndexedImage png;
  png.width = pic.width;
  png.height = pic.height;
  png.pixels = pic.pixels;
  // The picture's palette is a container of another type, so its entries are copied over one by
  // one in index order, and each pixel index keeps its colour.
  png.palette.assign(pic.palette.begin(), pic.palette.end());
  ASSERT_THAT(pc::WritePngIndexed((dir_ / "in.png").string(), png), zimtest::IsOk());
  std::vector<uint8_t> pcx = zimtest::ValueOf(pcx::EncodePcx16(pic));
  WriteBytes(dir_ / "in.pcx", pcx);

  Result r = Run("picture import FROMPNG in.png");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("converted"), std::string::npos) << r.out;
  ASSERT_EQ(Run("picture import FROMPCX in.pcx").code, 0);
  ASSERT_EQ(Run("picture render FROMPNG a.png").code, 0);
  ASSERT_EQ(Run("picture render FROMPCX b.png").code, 0);
  const auto read_a = pc::ReadPng((dir_ / "a.png").string());
  const auto read_b = pc::ReadPng((dir_ / "b.png").string());
  ASSERT_THAT(read_a, zimtest::IsOk());
  ASSERT_THAT(read_b, zimtest::IsOk());
  const pc::PngImage& a = *read_a;
  const pc::PngImage& b = *read_b;
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 480);
  EXPECT_EQ(a.pixels, b.pixels);
  // The render goes through the picture's palette: equal indices, equal colours.
  for (size_t p = 0; p + 1 < pic.pixels.size(); p += 97) {
    // Looks at neighbouring pixels p and p + 1 for every 97th p. The test holds in both directions
    // only if the palette entries in use differ from each other: two equal entries would give the
    // same colour for different indices.
    const bool same_index = pic.pixels[p] == pic.pixels[p + 1];
    // Rendered pixels take 4 bytes each and the first three are compared. For p = 97 that is bytes
    // 388 to 390 against 392 to 394; the fourth byte is left out.
    const bool same_colour =
        std::equal(&a.pixels[4 * p], &a.pixels[4 * p + 3], &a.pixels[4 * p + 4]);
    ASSERT_EQ(same_index, same_colour) << p;
  }
}

// Compares two programs on one stored picture: what zimtool renders into a file and what zimshow
// has on its screen when the script takes a snapshot. A change to the drawing in just one of them
// makes this fail.
TEST_F(ZimtoolPicture, RenderEqualsWhatTheScreenShows) {
  std::vector<uint8_t> pcx =
      zimtest::ValueOf(pcx::EncodePcx16(testpcx::NoisyPicture(640, 480, 15)));
  WriteBytes(dir_ / "in.pcx", pcx);
  ASSERT_EQ(Run("picture import SHOT in.pcx").code, 0);
  ASSERT_EQ(Run("picture render SHOT render.png").code, 0);
  // The snapshot line has to stand before the key line, so that the picture is captured before the
  // key x arrives.
  const std::string script = "1 snapshot shot.png\n2 key x\n";
  WriteBytes(dir_ / "script.txt", std::vector<uint8_t>(script.begin(), script.end()));
  // Runs in the same folder as the import, so that zimshow finds the store holding SHOT there,
  // reads script.txt there and leaves shot.png where the test looks for it.
  const testrun::RunResult show = testrun::Run(
      testrun::kZimshow, {"SHOT"},
      {.folder = dir_,
       .env = {
           {"ZIM_FRONTEND", "headless"}, {"ZIM_TIME", "virtual"}, {"ZIM_SCRIPT", "script.txt"}}});
  ASSERT_EQ(show.code, 0) << show.out << show.err;
  const auto read_shown = pc::ReadPng((dir_ / "shot.png").string());
  const auto read_rendered = pc::ReadPng((dir_ / "render.png").string());
  ASSERT_THAT(read_shown, zimtest::IsOk());
  ASSERT_THAT(read_rendered, zimtest::IsOk());
  const pc::PngImage& shown = *read_shown;
  const pc::PngImage& rendered = *read_rendered;
  EXPECT_EQ(shown.width, rendered.width);
  EXPECT_EQ(shown.height, rendered.height);
  // Whole buffers are compared, so here the fourth byte of each pixel counts too, unlike in the
  // colour checks of the other tests.
  EXPECT_TRUE(shown.pixels == rendered.pixels);
}

// Both store files are read after one good import and compared byte for byte once all the refusals
// have run. KEEP must be the only picture in the store, since one of the messages lists what the
// store holds.
TEST_F(ZimtoolPicture, RefusalsSayWhyAndLeaveTheStoreUnchanged) {
  std::vector<uint8_t> pcx = zimtest::ValueOf(pcx::EncodePcx16(testpcx::NoisyPicture(64, 48, 14)));
  WriteBytes(dir_ / "ok.pcx", pcx);
  ASSERT_EQ(Run("picture import KEEP ok.pcx").code, 0);
  const std::vector<uint8_t> dat = ReadFileBytes(dir_ / "ZIM20107.DAT");
  const std::vector<uint8_t> dix = ReadFileBytes(dir_ / "ZIM20107.DIX");

  // 17 colours in an RGB PNG.
  pc::RgbImage rgb;
  rgb.width = 17;
  rgb.height = 1;
  // Gives 17 pixels with red values 0, 15, 30 up to 240, all different, which is one colour more
  // than the limit of 16.
  for (int i = 0; i < 17; ++i) rgb.rgb.insert(rgb.rgb.end(), {uint8_t(i * 15), 0, 0});
  ASSERT_THAT(pc::WritePngRgb((dir_ / "many.png").string(), rgb), zimtest::IsOk());
  std::vector<uint8_t> bits8 = testpcx::Make({}, {0});
  // With 8 bits in 1 plane the header announces a 256-colour picture, whose palette belongs at the
  // end of the file. None is appended, and that is what the expected message is about.
  bits8[pcx::kBitsPerPixelOffset] = 8;
  bits8[pcx::kPlanesOffset] = 1;
  WriteBytes(dir_ / "bits8.pcx", bits8);
  WriteBytes(dir_ / "text.txt", {'h', 'i', '\n'});
  WriteBytes(dir_ / "pic.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0});

  struct Case {
    const char* args;
    int code;
    const char* message;
  };
  // Exit code 1 stands for a well-formed command that the file or the store makes impossible. Code
  // 2 stands for a command that is wrong in itself: a name of 14 characters where 13 are allowed,
  // a "/" in the name, a missing argument or an unknown subcommand.
  const Case cases[] = {
      {"picture import MANY many.png", 1,
       "17 colours; needed: at most 16 (reduce it to a 16-colour palette first); make one that is "
       "taken with, for example: convert many.png -colors 16 -type palette many-16.png"},
      {"picture import BITS bits8.pcx", 1, "without the 256-colour palette at its end"},
      {"picture import TEXT text.txt", 1,
       "not an image of a kind known here; picture import takes"},
      {"picture import GIF pic.gif", 1,
       "a GIF image; picture import takes a PCX, PNG, PBM, PGM or PPM image of at most 16 colours; "
       "make one that is taken with, for example: convert pic.gif -colors 16 -type palette "
       "pic-16.png"},
      {"picture import NOFILE missing.pcx", 1, "cannot open"},
      {"picture import ZERO /dev/zero", 1,
       "\"/dev/zero\" is a character device, not a regular file"},
      {"picture import DIR .", 1, "is a folder"},
      {"picture import ABCDEFGHIJKLMN ok.pcx", 2, "at most 13"},
      {"picture import A/B ok.pcx", 2, "\"/\""},
      {"picture export NOPE out.pcx", 1, "not in the picture store"},
      {"picture render NOPE out.png", 1, "not in the picture store"},
      {"picture export KEPE out.pcx", 1, "\"KEPE\" is not in the picture store (it holds KEEP)"},
      {"picture list --store OTHER", 1, "cannot open the picture store OTHER"},
      {"picture import KEEP", 2, "usage"},
      {"picture frobnicate", 2, "unknown picture subcommand"},
  };
  // The cases run one after another on the same store, so a refused import that left something
  // behind would also show in the comparison after the loop.
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "ZIM20107.DAT"), dat);
  EXPECT_EQ(ReadFileBytes(dir_ / "ZIM20107.DIX"), dix);
  // A refused export must not leave an empty or partial target. Nothing in this test exports
  // successfully, so the file can only come from one of the refused commands.
  EXPECT_FALSE(fs::exists(dir_ / "out.pcx"));
}

// --- what people have: the import formats ---------------------------------------------------

namespace fixture {

// Colour index of pixel (x, y) in a picture of `colours` colours.
uint8_t IndexAt(int x, int y, int colours) { return uint8_t((x + 3 * y) % colours); }

// A PCX of the given layout holding IndexAt; every byte is written as a literal or a run of one.
std::vector<uint8_t> Pcx(int w, int h, int bpp, int planes, int colours,
                         const pcx::Palette16& header, uint8_t version = 5,
                         const std::vector<pcx::Rgb>* vga_palette = nullptr) {
  // Rounds the row up to whole bytes and then to an even count, as PCX rows require. For w = 11: 1
  // bit gives 2 bytes, 2 bits give 3 and so 4, 4 bits give 6, 8 bits give 11 and so 12.
  const int bpl = ((w * bpp + 7) / 8 + 1) & ~1;
  std::vector<uint8_t> f(pcx::kHeaderSize, 0);
  f[pcx::kManufacturerOffset] = 10;
  f[pcx::kVersionOffset] = version;
  f[pcx::kEncodingOffset] = 1;
  f[pcx::kBitsPerPixelOffset] = uint8_t(bpp);
  // The minimum corner stays 0 from the zeroed header, so the maximum is the last column, 10 for a
  // width of 11. Readers add the 1 back.
  pc::StoreU16(&f[pcx::kXMaxOffset], uint16_t(w - 1));
  pc::StoreU16(&f[pcx::kYMaxOffset], uint16_t(h - 1));
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) f[pcx::kPaletteOffset + 3 * i + c] = header[i][c];
  }
  f[pcx::kPlanesOffset] = uint8_t(planes);
  pc::StoreU16(&f[pcx::kBytesPerLineOffset], uint16_t(bpl));
  // For 8 bits per pixel the caller must pass vga_palette: it is dereferenced here for the colour
  // of each pixel and, with a single plane, again for the palette at the end.
  const bool rgb = bpp == 8 && planes >= 3;
  for (int y = 0; y < h; ++y) {
    for (int p = 0; p < planes; ++p) {
      std::vector<uint8_t> line(size_t(bpl), 0);
      for (int x = 0; x < w; ++x) {
        const uint8_t index = IndexAt(x, y, colours);
        if (rgb) {
          // True-colour rows come as one row per component, so plane p holds component p of each
          // pixel. A fourth plane would be filled with 0xFF.
          line[x] = p < 3 ? (*vga_palette)[index][p] : 0xFF;
        } else if (bpp == 8) {
          line[x] = index;
        } else {
          // Each plane carries bpp bits of the index, lowest first. With 1 bit in 4 planes, index
          // 13 puts 1, 0, 1, 1 into planes 0 to 3; with a single plane the whole index goes into
          // plane 0.
          const uint8_t v = uint8_t((index >> (p * bpp)) & ((1 << bpp) - 1));
          const int bit = x * bpp;
          // The leftmost pixel takes the highest bits of its byte. For 2 bits and x = 5, bit is
          // 10, so the value goes into byte 1 shifted left by 8 - 2 - 2 = 4.
          line[bit / 8] |= uint8_t(v << (8 - bpp - bit % 8));
        }
      }
      for (uint8_t b : line) {
        // A byte with its two top bits set is read as a run count, so such a value has to follow a
        // count of one: 0xFF is written as C1 FF, while 0x40 stands alone.
        if (b >= 0xC0) f.push_back(0xC1);
        f.push_back(b);
      }
    }
  }
  if (bpp == 8 && planes == 1) {
    f.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
      // Entries past the given palette get a filler colour. The 8-bit case thus has 17 different
      // colours in its table but only 12 in its pixels, and must still be imported: the limit
      // applies to colours in use.
      const pcx::Rgb c = i < int(vga_palette->size()) ? (*vga_palette)[i] : pcx::Rgb{1, 2, 3};
      f.insert(f.end(), c.begin(), c.end());
    }
  }
  return f;
}

// A netpbm file of IndexAt through `colours` (black and white for PBM, grey for PGM).
std::vector<uint8_t> Netpbm(char kind, int w, int h, int colours, const std::vector<pcx::Rgb>& rgb,
                            int maxval = 255) {
  std::string head = std::string("P") + kind + "\n# made by the test\n" + std::to_string(w) + " " +
                     std::to_string(h) + "\n";
  // PBM has no maximum value in its header. Writing one would make a reader take it as the start
  // of the pixels.
  if (kind != '1' && kind != '4') head += std::to_string(maxval) + "\n";
  std::vector<uint8_t> f(head.begin(), head.end());
  auto text = [&](int v) {
    const std::string s = std::to_string(v) + " ";
    f.insert(f.end(), s.begin(), s.end());
  };
  auto sample = [&](int v) {  // 0..255 scaled to maxval
    // Rounds to the nearest step. With maxval 15 the grey 34 becomes (510 + 127) / 255 = 2, and
    // with 65535 the value 12 becomes 3084, stored high byte first as 0C 0C.
    const int s = (v * maxval + 127) / 255;
    if (maxval > 255) f.push_back(uint8_t(s >> 8));
    f.push_back(uint8_t(s));
  };
  for (int y = 0; y < h; ++y) {
    uint8_t bits = 0;
    for (int x = 0; x < w; ++x) {
      const pcx::Rgb c = rgb[IndexAt(x, y, colours)];
      switch (kind) {
        // In PBM a 1 means black. Testing the first component is enough because the callers pass
        // pure black and white; the PGM kinds likewise use just the first component of a grey.
        case '1': text(c[0] == 0 ? 1 : 0); break;
        case '4':
          if (c[0] == 0) bits |= uint8_t(0x80 >> (x % 8));
          // A byte is complete after 8 pixels or at the end of the row, because PBM rows start on
          // a byte boundary. A width of 11 gives 2 bytes, the second with 3 pixels in its top
          // bits.
          if (x % 8 == 7 || x == w - 1) {
            f.push_back(bits);
            bits = 0;
          }
          break;
        case '2': text((c[0] * maxval + 127) / 255); break;
        case '5': sample(c[0]); break;
        case '3':
          for (int k = 0; k < 3; ++k) text((c[k] * maxval + 127) / 255);
          break;
        case '6':
          for (int k = 0; k < 3; ++k) sample(c[k]);
          break;
      }
    }
  }
  return f;
}

}  // namespace fixture

TEST_F(ZimtoolPicture, ImportTakesEveryFormatOfSixteenColoursAndStoresWhatTheDisplayShows) {
  // The size is also just enough to use all 16 indices: row 2 runs from index 6 at x = 0 to 15 at
  // x = 9 and then wraps to 0. A smaller picture could leave palette entries untested.
  constexpr int kW = 11, kH = 3;  // odd, so packed rows end inside a byte
  pcx::Palette16 colours{};
  // The components are multiples of 4, for example 60, 216, 204 for i = 3, so dropping their two
  // low bits changes nothing. The greys and EGA colours below lack this property, but comparing
  // two renders treats both sides alike.
  for (int i = 0; i < 16; ++i)
    colours[i] = {uint8_t(16 * i + 12), uint8_t(252 - 12 * i), uint8_t((i * 68) & 0xFC)};
  const std::vector<pcx::Rgb> palette(colours.begin(), colours.end());
  std::vector<pcx::Rgb> grey, black_white = {{0, 0, 0}, {255, 255, 255}};
  for (int i = 0; i < 16; ++i) grey.push_back({uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i)});
  pcx::Palette16 ega{};
  const uint8_t ega_rgb[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                  {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                  {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                  {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  for (int i = 0; i < 16; ++i) ega[i] = {ega_rgb[i][0], ega_rgb[i][1], ega_rgb[i][2]};

  // Writes the test pattern as a PNG with n colours, either as indices with a palette of exactly n
  // entries or as plain RGB, where the importer has to build the palette itself. `rgb` must hold
  // at least n colours.
  auto png = [&](bool indexed, int n, const std::vector<pcx::Rgb>& rgb) {
    std::vector<uint8_t> bytes;
    if (indexed) {
      pc::IndexedImage img{kW, kH, {}, {}};
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) img.pixels.push_back(fixture::IndexAt(x, y, n));
      img.palette.assign(rgb.begin(), rgb.begin() + n);
      bytes = zimtest::ValueOf(pc::EncodePngIndexed(img));
    } else {
      pc::RgbImage img{kW, kH, {}};
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const pcx::Rgb c = rgb[fixture::IndexAt(x, y, n)];
          img.rgb.insert(img.rgb.end(), c.begin(), c.end());
        }
      bytes = zimtest::ValueOf(pc::EncodePngRgb(img));
    }
    return bytes;
  };

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // May be smaller than the length of `rgb`: only the first `colours` entries appear in the
    // pixels and are compared.
    int colours;                // used by the picture, from `rgb`
    std::vector<pcx::Rgb> rgb;  // the colours the picture means
    bool kept_as_is;            // stored byte for byte
  };
  // The header palette counts only in some layouts. Version 3 carries `colours` in its header but
  // must come out in the EGA colours, and a 1-bit picture whose header palette is all zero must
  // come out black and white. Of all layouts only 4 planes with version 5 is stored untouched;
  // version 2 is rewritten.
  const Case cases[] = {
      {"pcx-4plane-v5", fixture::Pcx(kW, kH, 1, 4, 16, colours), 16, palette, true},
      {"pcx-4plane-v2", fixture::Pcx(kW, kH, 1, 4, 16, colours, 2), 16, palette, false},
      {"pcx-4plane-v3", fixture::Pcx(kW, kH, 1, 4, 16, colours, 3), 16,
       std::vector<pcx::Rgb>(ega.begin(), ega.end()), false},
      {"pcx-1bit", fixture::Pcx(kW, kH, 1, 1, 2, colours), 2, palette, false},
      {"pcx-1bit-nopal", fixture::Pcx(kW, kH, 1, 1, 2, pcx::Palette16{}), 2, black_white, false},
      {"pcx-2planes", fixture::Pcx(kW, kH, 1, 2, 4, colours), 4, palette, false},
      {"pcx-3planes", fixture::Pcx(kW, kH, 1, 3, 8, colours), 8, palette, false},
      {"pcx-2bit", fixture::Pcx(kW, kH, 2, 1, 4, colours), 4, palette, false},
      {"pcx-4bit", fixture::Pcx(kW, kH, 4, 1, 16, colours), 16, palette, false},
      {"pcx-8bit", fixture::Pcx(kW, kH, 8, 1, 12, colours, 5, &palette), 12, palette, false},
      {"pcx-24bit", fixture::Pcx(kW, kH, 8, 3, 16, colours, 5, &palette), 16, palette, false},
      {"png-palette", png(true, 16, palette), 16, palette, false},
      {"png-rgb", png(false, 9, palette), 9, palette, false},
      {"pbm-plain", fixture::Netpbm('1', kW, kH, 2, black_white), 2, black_white, false},
      {"pbm-raw", fixture::Netpbm('4', kW, kH, 2, black_white), 2, black_white, false},
      {"pgm-plain", fixture::Netpbm('2', kW, kH, 16, grey, 15), 16, grey, false},
      {"pgm-raw", fixture::Netpbm('5', kW, kH, 16, grey), 16, grey, false},
      {"ppm-plain", fixture::Netpbm('3', kW, kH, 16, palette, 1000), 16, palette, false},
      {"ppm-raw", fixture::Netpbm('6', kW, kH, 16, palette), 16, palette, false},
      {"ppm-raw-16bit", fixture::Netpbm('6', kW, kH, 16, palette, 65535), 16, palette, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case names carry no file extension, so the import has to tell the format from the
    // content.
    WriteBytes(dir_ / c.name, c.file);
    Result r = Run(std::string("picture import IN ") + c.name);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(Run("picture export IN stored.pcx").code, 0);
    const std::vector<uint8_t> stored = ReadFileBytes(dir_ / "stored.pcx");
    // ParseHeader gets a bare pointer and cannot know the length, so a file shorter than the
    // header has to stop the test here.
    ASSERT_GE(stored.size(), pcx::kHeaderSize);
    if (c.kept_as_is) {
      EXPECT_EQ(stored, c.file);
    }
    // What the display shows as it is: 4 planes of 1 bit, version 5, the palette in the header.
    const pcx::HeaderInfo h = pcx::ParseHeader(stored.data());
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.planes, 4);
    EXPECT_EQ(h.bits_per_pixel, 1);
    EXPECT_EQ(h.Width(), kW);
    EXPECT_EQ(h.Height(), kH);

    // The screen shows the same as for the picture written by our own writer.
    pcx::Picture16 want(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) want.Set(x, y, fixture::IndexAt(x, y, c.colours));
    // Entries beyond the colours in use keep their defaults and may differ from those in the
    // stored file. That is why renders are compared below rather than the bytes of the two PCX
    // files.
    for (int i = 0; i < c.colours; ++i) want.palette[i] = c.rgb[i];
    std::vector<uint8_t> reference = zimtest::ValueOf(pcx::EncodePcx16(want));
    WriteBytes(dir_ / "reference.pcx", reference);
    ASSERT_EQ(Run("picture import REF reference.pcx").code, 0);
    ASSERT_EQ(Run("picture render IN in.png").code, 0);
    ASSERT_EQ(Run("picture render REF ref.png").code, 0);
    const auto read_shown = pc::ReadPng((dir_ / "in.png").string());
    const auto read_expected = pc::ReadPng((dir_ / "ref.png").string());
    ASSERT_THAT(read_shown, zimtest::IsOk());
    ASSERT_THAT(read_expected, zimtest::IsOk());
    const pc::PngImage& shown = *read_shown;
    const pc::PngImage& expected = *read_expected;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // The row length comes from the rendered image, not from kW, so the offset stays right if
        // the render is wider than the picture. The same offset is used in both images, which
        // therefore need the same width.
        const size_t at = (size_t(y) * size_t(shown.width) + size_t(x)) * 4;
        ASSERT_TRUE(std::equal(&shown.pixels[at], &shown.pixels[at + 3], &expected.pixels[at]))
            << "pixel " << x << ", " << y;
      }
    }
  }
}

TEST_F(ZimtoolPicture, MoreThanSixteenColoursAndForgedSizesAreRefusedNamingThem) {
  std::vector<pcx::Rgb> many;
  // The 20 colours differ in red and green, and a picture 20 pixels wide uses them all in its
  // first row, so the message must name exactly 20.
  for (int i = 0; i < 20; ++i) many.push_back({uint8_t(10 * i), uint8_t(255 - 10 * i), 7});
  pcx::Palette16 header{};
  WriteBytes(dir_ / "many.pcx", fixture::Pcx(20, 2, 8, 1, 20, header, 5, &many));
  WriteBytes(dir_ / "many.ppm", fixture::Netpbm('6', 20, 2, 20, many));
  // Headers that claim far more than the file holds or the screen shows.
  std::vector<uint8_t> forged_pcx = testpcx::Make({}, {0});
  // The corners are read as signed 16-bit numbers: 32767 - (-32768) + 1 = 65536 pixels each way, a
  // size that would wrap to 0 if it were kept in 16 bits.
  pc::StoreU16(&forged_pcx[pcx::kXMinOffset], uint16_t(-32768));
  pc::StoreU16(&forged_pcx[pcx::kYMinOffset], uint16_t(-32768));
  pc::StoreU16(&forged_pcx[pcx::kXMaxOffset], 32767);
  pc::StoreU16(&forged_pcx[pcx::kYMaxOffset], 32767);
  // 8192 bytes hold 65536 one-bit pixels, so the row length agrees with the claimed width and the
  // refusal has to come from the size itself.
  pc::StoreU16(&forged_pcx[pcx::kBytesPerLineOffset], 8192);
  ASSERT_EQ(forged_pcx.size(), 129u);
  WriteBytes(dir_ / "forged.pcx", forged_pcx);
  std::vector<uint8_t> forged_256 = forged_pcx;
  forged_256[pcx::kBitsPerPixelOffset] = 8;
  forged_256[pcx::kPlanesOffset] = 1;
  pc::StoreU16(&forged_256[pcx::kBytesPerLineOffset], 65535);
  WriteBytes(dir_ / "forged256.pcx", forged_256);
  const std::string ppm = "P6\n100000 100000\n255\n";
  WriteBytes(dir_ / "forged.ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
  // Ends after the header chunk, whose width and height are each 0x000186A0 = 100000. The size has
  // to be refused from these fields alone, as no pixel data follows.
  std::vector<uint8_t> png = {0x89, 'P',  'N', 'G', 13,  10, 26, 10,   0,    0, 0,
                              13,   'I',  'H', 'D', 'R', 0,  1,  0x86, 0xA0, 0, 1,
                              0x86, 0xA0, 8,   6,   0,   0,  0,  0,    0,    0, 0};
  WriteBytes(dir_ / "forged.png", png);

  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"many.pcx", "20 colours; needed: at most 16"},
      {"many.ppm", "20 colours; needed: at most 16"},
      {"forged.pcx", "65536 x 65536 pixels"},
      {"forged256.pcx", "65536 x 65536 pixels; converted pictures may be at most 2048 x 2048"},
      {"forged.ppm", "100000 x 100000 pixels; converted pictures may be at most 2048 x 2048"},
      {"forged.png", "100000 x 100000 pixels; at most 2048 x 2048"},
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit;  // a sanitizer's shadow memory does not fit an address-space limit
#else
  // The shell counts in units of 1024 bytes, so about 293 MiB of address space is left. A 65536 x
  // 65536 picture at one byte per pixel needs 4 GiB: an import that allocated by the header before
  // checking it would fail without the expected message.
  const std::string limit = "ulimit -v 300000; ";
#endif
  for (const Case& c : cases) {
    const Result r = Run(std::string("picture import X ") + c.file, limit);
    EXPECT_EQ(r.code, 1) << c.file << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << "\n" << r.err;
  }
  // Nothing was accepted in this test's folder, so the store must not have been created either: a
  // refused first import leaves no empty store behind.
  EXPECT_FALSE(fs::exists(dir_ / "ZIM20107.DAT"));
}

TEST_F(ZimtoolPicture, ImportAndListCountTheSameChunks) {
  std::vector<uint8_t> pcx =
      zimtest::ValueOf(pcx::EncodePcx16(testpcx::NoisyPicture(640, 480, 21)));
  WriteBytes(dir_ / "in.pcx", pcx);
  const Result imported = Run("picture import COUNT in.pcx");
  ASSERT_EQ(imported.code, 0) << imported.err;
  const size_t in = imported.out.find(" bytes in ");
  ASSERT_NE(in, std::string::npos) << imported.out;
  // The searched text " bytes in " is 10 characters long, so the number starts right behind it;
  // atoi stops at the first character that is not a digit.
  const int import_chunks = std::atoi(imported.out.c_str() + in + 10);
  // The 128-byte header is one chunk of its own and the rest is split into chunks of 1024, the
  // last one possibly shorter. A file of 5000 bytes would give 1 + (4872 + 1023) / 1024 = 6.
  EXPECT_EQ(import_chunks, int(1 + (pcx.size() - 128 + 1023) / 1024));
  const Result listed = Run("picture list");
  std::istringstream lines(listed.out);
  std::string line;
  // Stays -1 if no row for COUNT is found, which no real count equals, so a missing row fails the
  // comparison too.
  int list_chunks = -1;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, bytes, w, x, h, planes, chunks;
    // The size "640 x 480" is three words, hence the separate x. Lines with fewer than seven words
    // fail to read and are passed over, and the name is compared only once all seven have been
    // read.
    if (fields >> name >> bytes >> w >> x >> h >> planes >> chunks && name == "COUNT") {
      list_chunks = std::atoi(chunks.c_str());
    }
  }
  EXPECT_EQ(list_chunks, import_chunks) << listed.out;
}

}  // namespace
