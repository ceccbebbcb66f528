// zimtool picture, run as a user runs it: import (PCX as it is, PNG converted), export, list,
// render, delete, and the refusals that leave the store unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/pcx.h"
#include "platform/frontend/png_io.h"
#include "tests/display_picture/pcx_fixture.h"

namespace {

namespace fs = std::filesystem;

// Drives the built zimtool program through the shell and judges it by its exit code, its output
// and the files it leaves. Each test works in a directory of its own, which also holds the picture
// store, so successive calls to Run see what earlier ones stored. Inputs are written with
// WriteBytes, results are read back with ReadBytes or ReadPng, and ReadText collects the captured
// output. Files are opened in binary mode, because the round trips are compared byte for byte.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  const std::string s = ReadText(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// SetUp names the directory after the running test, so tests running side by side do not share a
// store.
class ZimtoolPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("zimtool_picture_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removes what an aborted earlier run may have left, since a leftover store would change what
    // the first import reports.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Result {
    int code;
    std::string out, err;
  };
  // The arguments go into a shell command as they are, so they are split at spaces.
  Result Run(const std::string& args) {
    // The echo after the semicolon runs whether or not the tool succeeds. The shell therefore
    // returns 0 even for a refusal, and the tool's own exit code is passed on in rc.txt.
    const std::string cmd = "cd '" + dir_.string() + "' && '" ZIM_BINARY_DIR "/tools/zimtool' " +
                            args + " > out.txt 2> err.txt; echo $? > rc.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return {std::atoi(ReadText(dir_ / "rc.txt").c_str()), ReadText(dir_ / "out.txt"),
            ReadText(dir_ / "err.txt")};
  }
  fs::path dir_;
};

// The steps build on one store: BILD is imported, replaced and deleted, with CUT added and removed
// in between.
TEST_F(ZimtoolPicture, PcxRoundTripListAndDelete) {
  std::vector<uint8_t> pcx;
  ASSERT_TRUE(pcx::EncodePcx16(testpcx::NoisyPicture(640, 480, 11), pcx, nullptr));
  WriteBytes(dir_ / "in.pcx", pcx);
  Result r = Run("picture import BILD in.pcx");
  ASSERT_EQ(r.code, 0) << r.err;
  // Only the first import into an empty directory can report this.
  EXPECT_NE(r.out.find("created the empty picture store ZIM20107"), std::string::npos) << r.out;

  r = Run("picture export BILD out.pcx");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "out.pcx"), pcx);

  r = Run("picture list");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("BILD"), std::string::npos) << r.out;
  // The list shows the size of the PCX file in bytes, not the size of its chunks.
  EXPECT_NE(r.out.find(std::to_string(pcx.size())), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("640 x 480"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 picture"), std::string::npos) << r.out;

  // Import under the same name replaces the picture.
  std::vector<uint8_t> small;
  ASSERT_TRUE(pcx::EncodePcx16(testpcx::NoisyPicture(64, 48, 12), small, nullptr));
  WriteBytes(dir_ / "small.pcx", small);
  ASSERT_EQ(Run("picture import BILD small.pcx").code, 0);
  ASSERT_EQ(Run("picture export BILD out.pcx").code, 0);
  // out.pcx still held the big picture from the first export, so equality shows that both the
  // store and the output file were replaced.
  EXPECT_EQ(ReadBytes(dir_ / "out.pcx"), small);

  // A file cut short is stored as it is, with a note.
  WriteBytes(dir_ / "cut.pcx", std::vector<uint8_t>(pcx.begin(), pcx.begin() + 5000));
  r = Run("picture import CUT cut.pcx");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ends after row"), std::string::npos) << r.out;
  ASSERT_EQ(Run("picture export CUT out.pcx").code, 0);
  EXPECT_EQ(ReadBytes(dir_ / "out.pcx").size(), 5000u);
  // CUT has to go as well, or the list below would not come down to 0 pictures.
  ASSERT_EQ(Run("picture delete CUT").code, 0);

  ASSERT_EQ(Run("picture delete BILD").code, 0);
  r = Run("picture list");
  EXPECT_NE(r.out.find("0 pictures"), std::string::npos) << r.out;
  r = Run("picture delete BILD");
  // Here a missing picture is a failure with exit code 1, although DeletePicture itself reports
  // success for it.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not in"), std::string::npos) << r.err;
}

// The same picture enters once as a PNG and once as a PCX; equal renders show that the conversion
// keeps both pixels and palette.
TEST_F(ZimtoolPicture, PngIsConvertedAndRendersLikeThePcx) {
  const pcx::Picture16 pic = testpcx::NoisyPicture(640, 480, 13);
  pc::IndexedImage png;
  png.width = pic.width;
  png.height = pic.height;
  png.pixels = pic.pixels;
  png.palette.assign(pic.palette.begin(), pic.palette.end());
  ASSERT_TRUE(pc::WritePngIndexed((dir_ / "in.png").string(), png, nullptr));
  std::vector<uint8_t> pcx;
  ASSERT_TRUE(pcx::EncodePcx16(pic, pcx, nullptr));
  WriteBytes(dir_ / "in.pcx", pcx);

  Result r = Run("picture import FROMPNG in.png");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("converted"), std::string::npos) << r.out;
  ASSERT_EQ(Run("picture import FROMPCX in.pcx").code, 0);
  ASSERT_EQ(Run("picture render FROMPNG a.png").code, 0);
  ASSERT_EQ(Run("picture render FROMPCX b.png").code, 0);
  pc::PngImage a, b;
  ASSERT_TRUE(pc::ReadPng((dir_ / "a.png").string(), a, nullptr));
  ASSERT_TRUE(pc::ReadPng((dir_ / "b.png").string(), b, nullptr));
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 480);
  EXPECT_EQ(a.pixels, b.pixels);
  // The render goes through the picture's palette: equal indices, equal colours.
  for (size_t p = 0; p + 1 < pic.pixels.size(); p += 97) {
    const bool same_index = pic.pixels[p] == pic.pixels[p + 1];
    // The render has four bytes per pixel, and the first three are compared, leaving out alpha.
    // For p = 97 these are bytes 388 to 390 against 392 to 394.
    const bool same_colour = std::equal(&a.pixels[4 * p], &a.pixels[4 * p + 3], &a.pixels[4 * p + 4]);
    ASSERT_EQ(same_index, same_colour) << p;
  }
}

#ifdef ZIM_HAVE_ZIMSHOW
// Compares two separate programs on the same stored picture: the file zimtool renders and a
// snapshot of the screen that zimshow draws.
TEST_F(ZimtoolPicture, RenderEqualsWhatTheScreenShows) {
  std::vector<uint8_t> pcx;
  ASSERT_TRUE(pcx::EncodePcx16(testpcx::NoisyPicture(640, 480, 15), pcx, nullptr));
  WriteBytes(dir_ / "in.pcx", pcx);
  ASSERT_EQ(Run("picture import SHOT in.pcx").code, 0);
  ASSERT_EQ(Run("picture render SHOT render.png").code, 0);
  // The snapshot comes before the key, so it is taken while the picture is still untouched by
  // input.
  const std::string script = "1 snapshot shot.png\n2 key x\n";
  WriteBytes(dir_ / "script.txt", std::vector<uint8_t>(script.begin(), script.end()));
  // The variables select a run without a window, on virtual time and with scripted input. Output
  // goes to show.txt, which is quoted if the command fails.
  const std::string cmd = "cd '" + dir_.string() +
                          "' && ZIM_FRONTEND=headless ZIM_TIME=virtual ZIM_SCRIPT=script.txt '" +
                          ZIM_BINARY_DIR "/shell/zimshow' SHOT > show.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadText(dir_ / "show.txt");
  pc::PngImage shown, rendered;
  ASSERT_TRUE(pc::ReadPng((dir_ / "shot.png").string(), shown, nullptr));
  ASSERT_TRUE(pc::ReadPng((dir_ / "render.png").string(), rendered, nullptr));
  EXPECT_EQ(shown.width, rendered.width);
  EXPECT_EQ(shown.height, rendered.height);
  // A plain comparison reports a mismatch without printing the pixel arrays.
  EXPECT_TRUE(shown.pixels == rendered.pixels);
}
#endif

// Exit code 2 stands for a command line that cannot be accepted, such as a bad name or a missing
// argument; 1 stands for a proper command that fails on its file, picture or store.
TEST_F(ZimtoolPicture, RefusalsSayWhyAndLeaveTheStoreUnchanged) {
  std::vector<uint8_t> pcx;
  ASSERT_TRUE(pcx::EncodePcx16(testpcx::NoisyPicture(64, 48, 14), pcx, nullptr));
  WriteBytes(dir_ / "ok.pcx", pcx);
  ASSERT_EQ(Run("picture import KEEP ok.pcx").code, 0);
  // Both files are taken after the one good import, so any write by a refused command that alters
  // a byte shows up at the end.
  const std::vector<uint8_t> dat = ReadBytes(dir_ / "ZIM20107.DAT");
  const std::vector<uint8_t> dix = ReadBytes(dir_ / "ZIM20107.DIX");

  // 17 colours in an RGB PNG.
  pc::RgbImage rgb;
  rgb.width = 17;
  rgb.height = 1;
  // The red values 0, 15 and so on up to 240 are all different, which gives one colour more than a
  // 16-colour picture can hold.
  for (int i = 0; i < 17; ++i) rgb.rgb.insert(rgb.rgb.end(), {uint8_t(i * 15), 0, 0});
  ASSERT_TRUE(pc::WritePngRgb((dir_ / "many.png").string(), rgb, nullptr));
  // Starts from a valid header and changes only the pixel layout, so the refusal must come from
  // that and not from a broken file.
  std::vector<uint8_t> bits8 = testpcx::Make({}, {0});
  bits8[pcx::kBitsPerPixelOffset] = 8;
  bits8[pcx::kPlanesOffset] = 1;
  WriteBytes(dir_ / "bits8.pcx", bits8);
  WriteBytes(dir_ / "text.txt", {'h', 'i', '\n'});
  // The signature is enough for the message to name the format; no GIF image data follows.
  WriteBytes(dir_ / "pic.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0});

  struct Case {
    const char* args;
    int code;
    const char* message;
  };
  // The 14-letter name is refused because a 20-character chunk key has room for 13, and the slash
  // because it separates the name from the chunk number in that key.
  const Case cases[] = {
      {"picture import MANY many.png", 1, "17 colours; needed: at most 16"},
      {"picture import BITS bits8.pcx", 1, "8 bit(s) per pixel in 1 plane(s)"},
      {"picture import TEXT text.txt", 1, "not a PCX image; needed: a 16-colour PCX"},
      {"picture import GIF pic.gif", 1, "a GIF image"},
      {"picture import NOFILE missing.pcx", 1, "cannot open"},
      {"picture import ABCDEFGHIJKLMN ok.pcx", 2, "at most 13"},
      {"picture import A/B ok.pcx", 2, "\"/\""},
      {"picture export NOPE out.pcx", 1, "not in the picture store"},
      {"picture render NOPE out.png", 1, "not in the picture store"},
      {"picture list --store OTHER", 1, "cannot open the picture store OTHER"},
      {"picture import KEEP", 2, "usage"},
      {"picture frobnicate", 2, "unknown picture subcommand"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_EQ(ReadBytes(dir_ / "ZIM20107.DAT"), dat);
  EXPECT_EQ(ReadBytes(dir_ / "ZIM20107.DIX"), dix);
  // The refused export must not leave an empty output file behind.
  EXPECT_FALSE(fs::exists(dir_ / "out.pcx"));
}

}  // namespace
