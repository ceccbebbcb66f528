/*
 * Exercises the graphics calls and checks what they leave behind: pixels, video mode, viewport and
 * the code GraphResult hands out. The drawing tests mostly put text on the screen, let ScanScreen
 * reduce it to a bounding box and compare that with positions worked out from TextWidth. Screen,
 * graphics and exit-hook state outlives a single test, so the fixture resets it each time. Calls
 * made outside graphics mode end the process, so those run in death-test children.
 */
#include "platform/graph.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/exit_hooks.h"
#include "platform/vga.h"

namespace {

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetVgaForTest();
    pc::ResetGraphForTest();
    pc::ResetExitHooksForTest();
  }
};

// Inclusive bounds of the lit pixels, so a height is bottom - top + 1. The start values lie beyond
// any screen position, so the first lit pixel sets all four; a blank screen keeps them, with
// pixels at 0.
struct Extent {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  int pixels = 0;
};

// Works on one copy of the whole screen in absolute coordinates, whatever viewport is set. Colour
// 0 counts as background, so text drawn in colour 0 would not be found.
Extent ScanScreen() {
  pc::ScreenState s;
  pc::CopyScreen(s);
  Extent e;
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      if (pc::PlanePixel(s, x, y) == 0) continue;
      ++e.pixels;
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x);
      e.top = std::min(e.top, y);
      e.bottom = std::max(e.bottom, y);
    }
  }
  return e;
}

// InitGraph has to come first, since drawing calls stop the program without it. Setting the mode
// also resets the colour, so tests that call SetGraphMode go through here again before drawing in
// 14.
void StartText(int size) {
  InitGraph(kDetectVga, kVgaHi, "");
  SetTextStyle(kSmallFont, 0, size);
  SetTextJustify(0, 0);
  SetColor(14);
}

// The error stops print one line to standard output; the death-test child sends its standard
// output to standard error so the matcher sees it, and an exit hook proves the hooks run.
void RunWithHookAndStdoutOnStderr(const std::function<void()>& body) {
  dup2(2, 1);
  pc::AddExitHook("test", [] { std::fputs("hook ran\n", stdout); });
  body();
}

TEST_F(GraphTest, DrawingBeforeInitGraphIsAnErrorStop) {
  const std::function<void()> operations[] = {
      [] { OutTextXY(0, 0, "x"); },
      [] { ClearViewPort(); },
      [] { GetPixel(0, 0); },
      [] { SetGraphMode(kVgaHi); },
  };
  for (const auto& op : operations) {
    // Each operation runs in a child process of its own, so its exit and its added hook leave this
    // process as it was for the next one. The pattern is anchored at both ends: the message comes
    // first, then the hook's line, and nothing else.
    EXPECT_EXIT(RunWithHookAndStdoutOnStderr(op), ::testing::ExitedWithCode(1),
                "^Graphics error: Graphics not initialized \\(use InitGraph\\)\nhook ran\n$");
  }
}

TEST_F(GraphTest, DrawingAfterRestoreCrtModeIsAnErrorStop) {
  InitGraph(kDetectVga, kVgaHi, "");
  RestoreCrtMode();
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Text80x25);
  // SetGraphMode is not in this list because after RestoreCrtMode it is allowed and leads back to
  // graphics, as the end of the test shows.
  const std::function<void()> operations[] = {
      [] { OutTextXY(0, 0, "x"); },
      [] { ClearViewPort(); },
      [] { GetPixel(0, 0); },
  };
  for (const auto& op : operations) {
    EXPECT_EXIT(RunWithHookAndStdoutOnStderr(op), ::testing::ExitedWithCode(1),
                "^Graphics error:  Not in graphics mode\nhook ran\n$");
  }
  SetGraphMode(kVgaHi);  // the way back
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Graphics640x480x16);
  EXPECT_EQ(GetPixel(0, 0), 0);
}

TEST_F(GraphTest, InitGraphResultsAndScreenSize) {
  InitGraph(3, 0, "");  // not a driver this machine has
  EXPECT_EQ(GraphResult(), -2);
  InitGraph(kDetectVga, kVgaHi, "");
  EXPECT_EQ(GraphResult(), 0);
  // A refused mode number is reported only through GraphResult; the screen size read below is
  // still that of the mode set before.
  SetGraphMode(5);
  EXPECT_EQ(GraphResult(), -10);
  EXPECT_EQ(GraphResult(), 0);  // reading clears it
  EXPECT_EQ(GetMaxX(), 639);
  EXPECT_EQ(GetMaxY(), 479);
}

TEST_F(GraphTest, SetGraphModeClearsAndResetsState) {
  StartText(7);
  // Leaves a small viewport and a lit pixel behind, so that the checks below can tell a real reset
  // from a call that changes nothing.
  SetViewPort(10, 10, 100, 100, true);
  pc::BiosWritePixel(5, 5, 3);
  SetGraphMode(kVgaHi);
  ViewPortType view;
  GetViewSettings(view);
  EXPECT_EQ(view.left, 0);
  EXPECT_EQ(view.bottom, 479);
  EXPECT_EQ(view.clip, 1);
  EXPECT_EQ(GetPixel(5, 5), 0);
  OutTextXY(50, 50, "A");
  pc::ScreenState s;
  pc::CopyScreen(s);
  // Stays -1 if no pixel is lit, so missing text fails the check too. Both loops stop at the first
  // lit pixel, which must have the default colour 15 and not the 14 from StartText.
  int colour = -1;
  for (int y = 0; y < 480 && colour < 0; ++y)
    for (int x = 0; x < 640 && colour < 0; ++x)
      if (pc::PlanePixel(s, x, y) != 0) colour = pc::PlanePixel(s, x, y);
  EXPECT_EQ(colour, 15);
}

TEST_F(GraphTest, TextSizesAndPlacement) {
  const struct {
    int size, min_height, max_height;
  } cases[] = {{5, 8, 12}, {6, 9, 14}, {7, 11, 16}};
  for (const auto& c : cases) {
    // Wipes the text of the previous size, which would otherwise widen the measured box.
    pc::ResetVgaForTest();
    StartText(c.size);
    const std::string text = "Hallo DL1ABC";
    OutTextXY(100, 200, text);
    const Extent e = ScanScreen();
    EXPECT_GE(e.left, 100) << "size " << c.size;
    EXPECT_LT(e.right, 100 + TextWidth(text)) << "size " << c.size;
    // The last lit column must fall within the final letter's own width, which shows that the
    // whole text was drawn and that TextWidth agrees with the drawing.
    EXPECT_GE(e.right, 100 + TextWidth(text) - TextWidth("C")) << "size " << c.size;
    EXPECT_EQ(e.bottom, 200) << "size " << c.size;  // no descenders: the baseline is y
    EXPECT_GE(e.bottom - e.top + 1, c.min_height) << "size " << c.size;
    EXPECT_LE(e.bottom - e.top + 1, c.max_height) << "size " << c.size;
  }
}

TEST_F(GraphTest, TextWidthAddsUpAndGrowsWithSize) {
  StartText(5);
  const int w5 = TextWidth("Zone A");
  EXPECT_EQ(TextWidth(""), 0);
  EXPECT_GT(TextWidth("W"), TextWidth("i"));
  SetTextStyle(kSmallFont, 0, 7);
  EXPECT_GT(TextWidth("Zone A"), w5);
  // German letters are their base letters with dots; sharp s is "ss"; others are '?'.
  EXPECT_EQ(TextWidth("\x84"), TextWidth("a"));
  EXPECT_EQ(TextWidth("\x9A"), TextWidth("U"));
  EXPECT_EQ(TextWidth("\xE1"), TextWidth("ss"));
  EXPECT_EQ(TextWidth("\x01\xFF"), TextWidth("??"));
}

TEST_F(GraphTest, UmlautDrawsMoreThanItsBaseLetter) {
  StartText(7);
  OutTextXY(10, 100, "a");
  const Extent plain = ScanScreen();
  // Clears the plain letter off the screen, so the second scan counts only the dotted one.
  SetGraphMode(kVgaHi);
  StartText(7);
  OutTextXY(10, 100, "\x84");
  const Extent dotted = ScanScreen();
  EXPECT_GT(dotted.pixels, plain.pixels);
  EXPECT_LT(dotted.top, plain.top);
  EXPECT_EQ(dotted.bottom, plain.bottom);
}

TEST_F(GraphTest, ViewportClipsTextAndClearViewPortFillsIt) {
  StartText(7);
  // A line across the full width shows where clearing stops. The viewport's edges belong to it:
  // columns 100 and 139 are cleared, 99 and 140 keep colour 9.
  for (int x = 0; x < 640; ++x) pc::BiosWritePixel(x, 60, 9);
  SetViewPort(100, 50, 139, 79, true);
  ClearViewPort();
  EXPECT_EQ(pc::BiosReadPixel(99, 60), 9);
  EXPECT_EQ(pc::BiosReadPixel(100, 60), 0);
  EXPECT_EQ(pc::BiosReadPixel(139, 60), 0);
  EXPECT_EQ(pc::BiosReadPixel(140, 60), 9);
  // Removes the rest of the line, or the scan below would find it outside the viewport.
  for (int x = 0; x < 640; ++x) pc::BiosWritePixel(x, 60, 0);

  // Text is placed relative to the viewport and nothing lands outside it.
  OutTextXY(5, 20, "WWWWWWWWWW");
  Extent e = ScanScreen();
  // Viewport left 100 plus x 5 gives 105, and top 50 plus y 20 puts the baseline at 70. Ten wide
  // letters overrun the 40 columns, so the right edge is exactly 139.
  EXPECT_GE(e.left, 105);
  EXPECT_EQ(e.right, 139);
  EXPECT_EQ(e.bottom, 70);
  EXPECT_GE(e.top, 50);
  // GetPixel counts from the viewport's corner, while BiosReadPixel takes screen coordinates.
  EXPECT_EQ(GetPixel(0, 0), pc::BiosReadPixel(100, 50));

  // Without clipping the same text runs on past the viewport.
  SetViewPort(100, 50, 139, 79, false);
  OutTextXY(5, 20, "WWWWWWWWWW");
  e = ScanScreen();
  EXPECT_GT(e.right, 139);
}

TEST_F(GraphTest, ViewSettingsRoundTripAndBadViewportIsRefused) {
  InitGraph(kDetectVga, kVgaHi, "");
  SetViewPort(1, 2, 300, 400, false);
  ViewPortType saved;
  GetViewSettings(saved);
  // Puts different values in place first, so the settings read back can only come from the
  // restoring call.
  SetViewPort(0, 0, GetMaxX(), GetMaxY(), false);
  SetViewPort(saved.left, saved.top, saved.right, saved.bottom, saved.clip != 0);
  ViewPortType back;
  GetViewSettings(back);
  EXPECT_EQ(back.left, 1);
  EXPECT_EQ(back.top, 2);
  EXPECT_EQ(back.right, 300);
  EXPECT_EQ(back.bottom, 400);
  EXPECT_EQ(back.clip, 0);
  // Left 10 lies beyond right 5. The refused call must leave the earlier viewport in force, so
  // right is still 300.
  SetViewPort(10, 10, 5, 20, true);  // corners out of order
  EXPECT_EQ(GraphResult(), -11);
  GetViewSettings(back);
  EXPECT_EQ(back.right, 300);
}

TEST_F(GraphTest, RestoreCrtModeReturnsToTheModeBeforeInitGraph) {
  pc::BiosSetVideoMode(pc::VideoMode::Text80x25);
  InitGraph(kDetectVga, kVgaHi, "");
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Graphics640x480x16);
  RestoreCrtMode();
  EXPECT_EQ(pc::CurrentVideoMode(), pc::VideoMode::Text80x25);
}

}  // namespace
