// zimtool picture make-clock as an operator runs it: the texts land centred in their places,
// long ones are scaled to fit, and what cannot be drawn is refused before the store is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "display/picture_store.h"
#include "platform/exit_hooks.h"
#include "platform/heap.h"
#include "store/store.h"
#include "tests/status_matchers.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"

#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kCaption = 14;  // title and dial names

class MakeClock : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running; with an empty path the store name would
  // resolve against the current directory.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  int Zimtool(const std::string& args, std::string* err = nullptr) {
    const testrun::RunResult r = testrun::RunZimtool(dir_, args);
    if (err) *err = r.err;
    return r.code;
  }

  // Reads the picture back through the store in the test's own process, after zimtool has exited.
  // A test may call it repeatedly, since each call resets the exit hooks, starts the store and
  // shuts it down again. Decoding comes before the close, and the caller gets the pixels by value.
  pcx::Picture16 StoredClock() {
    pc::ResetExitHooksForTest();
    store::StoreStartup(false, pc::kProgramHeapReserve, 0);
    pcx::Picture16 p;
    EXPECT_TRUE(OpenPictureStoreNamed((dir_ / "ZIM20107").string(), true));
    const StoredPicture stored = zimtest::ValueOf(ReadStoredPicture("UHR"));
    p = zimtest::ValueOf(pcx::DecodePcx16(stored.file.data(), stored.file.size()));
    ClosePictureStore();
    store::StoreShutdown();
    return p;
  }

  testdir::TempDir temp_{"zim_make_clock"};
  // Refers to the path inside temp_, which therefore has to be declared first.
  const fs::path& dir_ = temp_.path();
};

// The bounds start inverted, so the first pixel found sets all four. Without one, the width is
// -10000 and the centre 4999.5, which fails the width and centring checks. Both ends count: x from
// 10 to 13 is 4 wide with its centre at 11.5.
struct Box {
  int x0 = 10000, y0 = 10000, x1 = -1, y1 = -1;
  double CentreX() const { return (x0 + x1) / 2.0; }
  int Width() const { return x1 - x0 + 1; }
};

// The caption-coloured pixels inside the given area.
Box CaptionBox(const pcx::Picture16& p, int ax0, int ay0, int ax1, int ay1) {
  // The limits ax1 and ay1 are inclusive, so a strip ending at 639 takes in the last column of a
  // 640-wide picture.
  Box b;
  for (int y = ay0; y <= ay1; ++y) {
    for (int x = ax0; x <= ax1; ++x) {
      if (p.At(x, y) != kCaption) continue;
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

TEST_F(MakeClock, TextsStandCentredInTheirPlacesAndLongOnesAreScaledToFit) {
  std::string err;
  ASSERT_EQ(
      Zimtool("picture make-clock --title DL1ABC --left local --right utc --scheme night", &err), 0)
      << err;
  pcx::Picture16 p = StoredClock();
  // The title is sought in the top 72 rows, the dial names in rows 90 to 140, split between
  // columns 312 and 313 so that neither name widens the other's box.
  const Box title = CaptionBox(p, 0, 0, 639, 71);
  const Box left = CaptionBox(p, 0, 90, 312, 140);
  const Box right = CaptionBox(p, 313, 90, 639, 140);
  ASSERT_GT(title.Width(), 100);  // six characters of the title's size
  EXPECT_NEAR(title.CentreX(), 320, 3);
  EXPECT_NEAR(left.CentreX(), 190, 3);
  EXPECT_NEAR(right.CentreX(), 436, 3);
  EXPECT_GT(left.Width(), right.Width());  // LOCAL is longer than UTC

  // A second make-clock replaces the picture; long texts shrink into their places.
  ASSERT_EQ(Zimtool("picture make-clock --title 'DL1ABC DL0XYZ OE2ABC HB9XYZ' "
                    "--left 'EUROPE/BERLIN WINTER' --right 'AMERICA/NEW YORK'"),
            0);
  // The first picture was a copy, so the replaced one has to be read again.
  p = StoredClock();
  const Box long_title = CaptionBox(p, 0, 0, 639, 71);
  // Columns 15 to 624 leave 15 free pixels on either side of the title.
  EXPECT_GE(long_title.x0, 15);
  EXPECT_LE(long_title.x1, 624);
  const Box long_left = CaptionBox(p, 0, 90, 312, 140);
  // The left name may reach 116 pixels either way from its centre at 190, columns 74 to 306. The
  // searched strip runs on to 312, so a slight overrun still shows.
  EXPECT_GE(long_left.x0, 190 - 116);
  EXPECT_LE(long_left.x1, 190 + 116);
}

TEST_F(MakeClock, WhatCannotBeDrawnIsRefusedAndNothingIsStored) {
  // The arguments pass through a shell, hence the inner quotes. The digits with the final X make
  // 41 characters, one over the limit of 40.
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--scheme pink", "no colour scheme \"pink\""},
      {"--title 'K\xc3\xb6ln'", "has no"},
      {"--left 'A#B'", "no \"#\""},
      {"--right 0123456789012345678901234567890123456789X", "at most 40"},
      {"--title", "needs a value"},
      {"--colour red", "unknown argument"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Zimtool(std::string("picture make-clock ") + c.args, &err), 2) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    // Checked after each case, so the first command to create the store is the one named.
    EXPECT_FALSE(fs::exists(dir_ / "ZIM20107.DAT")) << c.args;
  }
  std::string out;
  // Listing the schemes succeeds with code 0, yet it must not create the store either.
  EXPECT_EQ(Zimtool("picture make-clock --scheme list"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "ZIM20107.DAT"));
}

}  // namespace
