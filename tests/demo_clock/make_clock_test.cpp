// The clock pictures zimtool draws: every scheme keeps the hands readable on every pixel they
// can cover, the texts land in their boxes, and the tool stores exactly the picture drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "display/analog_clock.h"
#include "display/pcx.h"
#include "display/primitives.h"
#include "tools/demo/demo_pictures.h"
#include "tests/zimtool_run.h"

namespace {

namespace fs = std::filesystem;

// CIE 1976 colour difference of two sRGB colours; 40 and more is a clearly different colour.
double DeltaE(const pcx::Rgb& a, const pcx::Rgb& b) {
  // Each channel is scaled to 0..1, the sRGB curve is undone, and the matrix gives XYZ divided by
  // the D65 white point. Only on linear light may the channels be added up. White comes out with
  // x, y and z near 1, so L is 116 - 16 = 100, and black gives L = 0, so black on white is about
  // 100 apart.
  auto lab = [](const pcx::Rgb& c) {
    double lin[3];
    for (int i = 0; i < 3; ++i) {
      const double v = c[size_t(i)] / 255.0;
      lin[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    const double x = (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95047;
    const double y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
    const double z = (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08883;
    // The straight piece near zero replaces the cube root, which is too steep there. At t = 0 it
    // gives 16/116, which makes L exactly 0.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
  };
  const auto p = lab(a), q = lab(b);
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// The smallest distance accepted for hands, centre dots and texts. Grid lines are held to 25 only.
constexpr double kReadable = 40;

// The picture's colours under every pixel a hand of `colour` can cover, on both dials.
void ExpectHandsReadable(const pcx::Picture16& pic, const char* scheme) {
  using namespace clockface;
  struct Hand {
    HandLines lines;
    uint8_t colour;
  };
  // Every position is listed up front: on each dial 60 second hands, 60 minute hands and 12 * 60 =
  // 720 hour hands, 840 in all and 1680 for both dials.
  std::vector<Hand> hands;
  for (int cx : {kCentreXA, kCentreXB}) {
    for (int i = 0; i < 60; ++i) {
      hands.push_back({SecondHandLines(cx, i), kSecondColour});
      hands.push_back({MinuteHandLines(cx, i), kHandColour});
    }
    for (int h = 0; h < 12; ++h) {
      // The hour hand creeps on with the minutes, so twelve positions would miss most of the
      // pixels it can cover.
      for (int m = 0; m < 60; ++m) hands.push_back({HourHandLines(cx, h, m), kHandColour});
    }
  }
  // The smallest distance found so far, indexed by the hand's colour. It starts huge so that the
  // first pixel always replaces it.
  double worst[16];
  for (double& w : worst) w = 1e9;
  for (const Hand& hand : hands) {
    for (int i = 0; i < hand.lines.count; ++i) {
      const HandLine& l = hand.lines.lines[size_t(i)];
      WalkLine(l.x1, l.y1, l.x2, l.y2, [&](int, int16_t x, int16_t y) {
        const uint8_t under = pic.At(x, y);
        // This names the scheme and the pixel, which the minimum below can't. A failure returns
        // from the lambda only, so the walk goes on with its next pixel.
        ASSERT_NE(under, hand.colour) << scheme << " at " << x << "," << y;
        worst[hand.colour] = std::min(worst[hand.colour],
                                      DeltaE(pic.palette[under], pic.palette[hand.colour]));
      });
    }
  }
  EXPECT_GE(worst[kHandColour], kReadable) << scheme << ": minute and hour hands";
  EXPECT_GE(worst[kSecondColour], kReadable) << scheme << ": second hands";
  // The centre dots lie on the face.
  for (int cx : {kCentreXA, kCentreXB}) {
    // The clock draws each dot as two outlines, of radius 4 and 5, so both are walked.
    for (int r : {4, 5}) {
      WalkEllipse(cx, kCentreY, r, r, [&](int32_t x, int32_t y) {
        EXPECT_GE(DeltaE(pic.palette[pic.At(x, y)], pic.palette[kDotColour]), kReadable) << scheme;
      });
    }
  }
}

TEST(MakeClock, EverySchemeKeepsHandsLabelAndGridReadable) {
  // With an empty list the loop below would pass without checking anything.
  ASSERT_GE(demo::ClockSchemes().size(), 3u);
  for (const demo::ClockScheme& scheme : demo::ClockSchemes()) {
    const pcx::Picture16 pic = demo::ClockPicture(demo::ClockTexts(), scheme);
    ExpectHandsReadable(pic, scheme.name);
    const pcx::Palette16& p = pic.palette;
    EXPECT_GE(DeltaE(p[demo::kLabel], p[demo::kPanel]), kReadable) << scheme.name << ": label";
    // Two line colours against three grounds make six pairs, as the grid can cross the background,
    // the face and the band.
    for (uint8_t grid : {demo::kGridMajor, demo::kGridMinor}) {
      for (uint8_t under : {demo::kBackground, demo::kFace, demo::kBand}) {
        EXPECT_GE(DeltaE(p[grid], p[under]), 25) << scheme.name << ": grid " << int(grid);
      }
    }
    EXPECT_GE(DeltaE(p[demo::kCaption], p[demo::kBand]), kReadable) << scheme.name << ": title";
    EXPECT_GE(DeltaE(p[demo::kCaption], p[demo::kBackground]), kReadable) << scheme.name;
    EXPECT_GE(DeltaE(p[demo::kNumeral], p[demo::kFace]), kReadable) << scheme.name << ": numerals";
  }
  // The bundled picture is the classic scheme with the default texts.
  const pcx::Picture16 bundled = demo::ClockPicture();
  const pcx::Picture16 classic = demo::ClockPicture(demo::ClockTexts(), *demo::FindClockScheme("classic"));
  // Pixels are palette indices, so equal pixels alone don't prove equal pictures. The palettes
  // must match too.
  EXPECT_EQ(bundled.pixels, classic.pixels);
  EXPECT_EQ(bundled.palette, classic.palette);
}

// A rectangle of pixels that includes both corners: x from 78 to 302 is 225 columns, not 224.
struct Box {
  int x0, y0, x1, y1;
  bool Holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
// Where the title and the two captions are drawn (with the pen's width around the glyphs).
constexpr Box kTitleBox{18, 20, 622, 48};
// The caption boxes are 225 by 20 pixels and centred on the dials, (78 + 302) / 2 = 190 and (324 +
// 548) / 2 = 436. Columns 303 to 323 lie between them, so no pixel counts for both.
constexpr Box kLeftBox{78, 110, 302, 129};
constexpr Box kRightBox{324, 110, 548, 129};

TEST(MakeClock, TextsStandInTheirBoxes) {
  const demo::ClockScheme& scheme = demo::ClockSchemes()[1];
  demo::ClockTexts texts{"DL1ABC", "LOCAL", "UTC"};
  const pcx::Picture16 pic = demo::ClockPicture(texts, scheme);
  // The caption colour is only in the three boxes, and in each of them.
  int in_title = 0, in_left = 0, in_right = 0;
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      if (pic.At(x, y) != demo::kCaption) continue;
      // Holds gives a bool, which adds 1 for a pixel inside the box and 0 otherwise.
      in_title += kTitleBox.Holds(x, y);
      in_left += kLeftBox.Holds(x, y);
      in_right += kRightBox.Holds(x, y);
      ASSERT_TRUE(kTitleBox.Holds(x, y) || kLeftBox.Holds(x, y) || kRightBox.Holds(x, y))
          << x << "," << y;
    }
  }
  // Rough lower limits, not exact counts: they catch a text that is missing or nearly so. UTC has
  // fewer letters than LOCAL and gets the lowest one.
  EXPECT_GT(in_title, 100);
  EXPECT_GT(in_left, 50);
  EXPECT_GT(in_right, 30);
  // Changing one text changes only the pixels of its box, also when it is as long as allowed.
  const struct {
    // Each entry differs from the base texts in one text only, so every changed pixel must belong
    // to that text's box.
    demo::ClockTexts texts;
    Box box;
  } changes[] = {
      {{"DL1ABC / JO31LL  LOCAL + UTC", "LOCAL", "UTC"}, kTitleBox},
      {{"DL1ABC", "BERLIN 12345678", "UTC"}, kLeftBox},
      {{"DL1ABC", "LOCAL", "UTC-05:00 NEW YORK"}, kRightBox},
  };
  for (const auto& c : changes) {
    const pcx::Picture16 other = demo::ClockPicture(c.texts, scheme);
    int changed = 0;
    for (int y = 0; y < pic.height; ++y) {
      for (int x = 0; x < pic.width; ++x) {
        if (pic.At(x, y) == other.At(x, y)) continue;
        ++changed;
        ASSERT_TRUE(c.box.Holds(x, y)) << c.texts.title << " " << x << "," << y;
      }
    }
    // Without this, a text that was ignored would pass, as no pixel would differ.
    EXPECT_GT(changed, 0);
  }
  // The font's limits are told, not drawn as gaps.
  EXPECT_FALSE(demo::ClockTextProblem("DL1ABC/P 59+", demo::kClockTitleMax).has_value());
  // Shorter than the accepted text above, and its other characters are accepted there, so only the
  // '!' can be the reason.
  EXPECT_TRUE(demo::ClockTextProblem("DL1ABC!", demo::kClockTitleMax).has_value());
  // The letter A is drawable, so here only the length can be refused.
  EXPECT_TRUE(demo::ClockTextProblem(std::string(17, 'A'), demo::kClockCaptionMax).has_value());
}

TEST(MakeClock, ZimtoolStoresThePictureItDraws) {
  std::string pattern = (fs::temp_directory_path() / "zim_make_clock_XXXXXX").string();
  // mkdtemp writes the real name over the X's in place, so the directory path must be taken from
  // the string after this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  zimtool_test::RunResult last;
  // Returns the exit code and keeps the whole result in `last`, so the output and error text of
  // the latest run can be checked afterwards.
  auto run = [&](const std::string& args) {
    last = zimtool_test::RunZimtool(dir, args, dir);
    return last.code;
  };
  EXPECT_EQ(run("picture make-clock --title DL1ABC --left LOCAL --right UTC --scheme green"), 0)
      << last.err;
  ASSERT_EQ(run("picture export UHR made.pcx"), 0);
  const std::string file = zimtool_test::ReadText(dir / "made.pcx");
  pcx::Picture16 stored;
  ASSERT_TRUE(pcx::DecodePcx16(reinterpret_cast<const uint8_t*>(file.data()), file.size(), stored,
                               nullptr));
  const pcx::Picture16 drawn =
      demo::ClockPicture({"DL1ABC", "LOCAL", "UTC"}, *demo::FindClockScheme("green"));
  EXPECT_EQ(stored.pixels, drawn.pixels);
  EXPECT_EQ(stored.palette, drawn.palette);

  // An existing UHR is drawn over only when asked to.
  EXPECT_EQ(run("picture make-clock --scheme night"), 1);
  EXPECT_NE(last.err.find("--replace"), std::string::npos);
  EXPECT_EQ(run("picture export UHR again.pcx"), 0);
  // The refused call must leave the stored picture alone, so a second export is compared byte for
  // byte with the first.
  EXPECT_EQ(zimtool_test::ReadText(dir / "again.pcx"), file);
  EXPECT_EQ(run("picture make-clock --scheme night --replace"), 0);
  EXPECT_EQ(run("picture export UHR again.pcx"), 0);
  EXPECT_NE(zimtool_test::ReadText(dir / "again.pcx"), file);

  // Listing succeeds without --replace although UHR exists by now.
  EXPECT_EQ(run("picture make-clock --scheme list"), 0);
  for (const demo::ClockScheme& s : demo::ClockSchemes()) {
    EXPECT_NE(last.out.find(s.name), std::string::npos);
  }
  // Bad arguments exit with 2, unlike the 1 of a refused overwrite: an unknown scheme, a character
  // that can't be drawn, an option without its value.
  EXPECT_EQ(run("picture make-clock --scheme pink"), 2);
  EXPECT_EQ(run("picture make-clock --title 'CQ DX!'"), 2);
  EXPECT_NE(last.err.find("'!'"), std::string::npos);
  EXPECT_EQ(run("picture make-clock --left"), 2);
  fs::remove_all(dir);
}

}  // namespace
