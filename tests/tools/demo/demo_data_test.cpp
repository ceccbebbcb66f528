// The demo picture store the build draws: the pictures are there, and the clock face fits the
// clock: dials under every hand position, the label panel under the label, and hand, label and
// grid colours that stand out from what they are drawn on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "display/picture_store.h"
#include "platform/exit_hooks.h"
#include "platform/heap.h"
#include "store/store.h"
#include "tests/status_matchers.h"
#include "tools/demo/demo_pictures.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"

namespace {

namespace fs = std::filesystem;

// Relative luminance contrast of two 8-bit colours (1 = equal, 21 = black on white).
double Contrast(const pcx::Rgb& a, const pcx::Rgb& b) {
  auto lum = [](const pcx::Rgb& c) {
    auto ch = [](uint8_t v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(c[0]) + 0.7152 * ch(c[1]) + 0.0722 * ch(c[2]);
  };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class DemoData : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetExitHooksForTest();
    store::StoreStartup(false, pc::kProgramHeapReserve, 0);
    ASSERT_TRUE(OpenPictureStoreNamed(ZIM_BINARY_DIR "/demo/ZIM20107", true))
        << "the demo store is built by the target zim_demo_data";
  }
  void TearDown() override {
    if (PictureStoreIsOpen()) ClosePictureStore();
    store::StoreShutdown();
  }
  pcx::Picture16 Picture(const std::string& name) {
    const StoredPicture stored = zimtest::ValueOf(ReadStoredPicture(name));
    pcx::Picture16 p;
    p = zimtest::ValueOf(pcx::DecodePcx16(stored.file.data(), stored.file.size()));
    return p;
  }
};

TEST_F(DemoData, PicturesAreThereAtScreenSize) {
  for (const char* name : {"UHR", "DEMO", "DEMO-UMR"}) {
    const pcx::Picture16 p = Picture(name);
    EXPECT_EQ(p.width, 640) << name;
    EXPECT_EQ(p.height, 480) << name;
  }
  // The outline prints: black lines on a picture that is mostly not black.
  const pcx::Picture16 outline = Picture("DEMO-UMR");
  const auto black = std::count(outline.pixels.begin(), outline.pixels.end(), 0);
  EXPECT_GT(black, 1000);
  EXPECT_LT(black, 640 * 480 / 5);
}

// The clock face fits the clock: dials under every hand position that show no hand colour and
// no colour close to one, the label panel under the label, and hand, label and grid colours that
// stand out from what they are drawn on.
void ExpectClockFaceFits(const pcx::Picture16& p, const std::string& what) {
  const uint8_t face = p.At(190, 252 - 30);
  auto distance = [](const pcx::Rgb& a, const pcx::Rgb& b) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum);
  };
  for (int cx : {190, 436}) {
    // Every pixel a hand (second hand 90 long, two lines) can cover lies on the dial.
    for (int deg = 0; deg < 360; deg += 3) {
      for (int r = 10; r <= 91; r += 3) {
        const double a = deg * 3.14159265358979 / 180;
        const int x = cx + int(std::lround(std::sin(a) * r)),
                  y = 252 - int(std::lround(std::cos(a) * r));
        const uint8_t c = p.At(x, y);
        ASSERT_NE(c, 0) << what << ": " << cx << " " << deg << " " << r;
        ASSERT_NE(c, 9) << what << ": " << cx << " " << deg << " " << r;
        for (uint8_t hand : {0, 9}) {
          ASSERT_GE(distance(p.palette[c], p.palette[hand]), 100.0)
              << what << ": colour " << int(c) << " under hand colour " << int(hand) << " at " << x
              << "," << y;
        }
      }
    }
  }
  // The label (colour 11) is drawn in x 255..379 with its base line at y 450, on one panel.
  const uint8_t panel = p.At(300, 445);
  for (int x = 250; x <= 384; x += 4) {
    for (int y = 432; y <= 452; y += 2)
      ASSERT_EQ(p.At(x, y), panel) << what << " " << x << "," << y;
  }
  const pcx::Rgb background = p.palette[p.At(20, 300)];
  EXPECT_GE(Contrast(p.palette[0], p.palette[face]), 7.0) << what << ": minute and hour hands";
  EXPECT_GE(Contrast(p.palette[9], p.palette[face]), 3.0) << what << ": second hands";
  EXPECT_GE(Contrast(p.palette[11], p.palette[panel]), 7.0) << what << ": label";
  for (uint8_t grid : {13, 15}) {
    EXPECT_GE(Contrast(p.palette[grid], p.palette[face]), 2.0) << what << ": grid " << int(grid);
    EXPECT_GE(Contrast(p.palette[grid], background), 2.0) << what << ": grid " << int(grid);
  }
}

TEST_F(DemoData, ClockFaceFitsTheClock) { ExpectClockFaceFits(Picture("UHR"), "bundled UHR"); }

TEST(ClockSchemes, EveryColourSchemeFitsTheClockWithLongTexts) {
  size_t count = 0;
  const demo::ClockScheme* schemes = demo::ClockSchemes(count);
  ASSERT_GE(count, 3u);
  const demo::ClockTexts texts{"DL1ABC / JO62QM / DOK D19", "EUROPE/BERLIN", "UTC"};
  for (size_t i = 0; i < count; ++i) {
    ExpectClockFaceFits(demo::ClockPicture(texts, schemes[i]), schemes[i].name);
  }
}

}  // namespace
