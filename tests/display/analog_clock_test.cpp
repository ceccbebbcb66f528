#include "display/analog_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock/zone_counters.h"
#include "display/primitives.h"
#include "tests/display/screen_fixture.h"

namespace {

using clockface::DualClock;
using clockface::HandTip;
using clockface::Point;
using testing_screen::Capture;
using testing_screen::PaintNoise;
using testing_screen::SameScreen;
using testing_screen::Screen;

constexpr int32_t Hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

TEST(HandTip, KnownTips) {
  struct Case {
    int cx;
    double angle;
    int length;
    Point tip;
  };
  const Case cases[] = {
      {190, clockface::SecondAngle(15), 90, {280, 252}},
      {190, clockface::SecondAngle(0), 90, {190, 162}},
      {190, clockface::SecondAngle(30), 90, {190, 342}},
      {190, clockface::SecondAngle(45), 90, {100, 252}},
      {436, clockface::MinuteAngle(0), 80, {436, 172}},
      {436, clockface::MinuteAngle(-1), 80, {428, 172}},
      {190, clockface::HourAngle(15, 30), 50, {238, 265}},
      {190, clockface::HourAngle(12, 0), 50, {190, 202}},
      {190, clockface::HourAngle(0, 0), 50, {190, 202}},
      {190, clockface::HourAngle(23, 59), 50, {190, 202}},
      {436, clockface::HourAngle(3, 0), 50, {486, 252}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HandTip(c.cx, c.angle, c.length), c.tip) << c.cx << " at " << c.angle << " deg";
  }
}

TEST(HandTip, HourAngleMovesHalfADegreeAMinute) {
  EXPECT_DOUBLE_EQ(clockface::HourAngle(15, 30), 465.0);
  EXPECT_DOUBLE_EQ(clockface::HourAngle(1, 1), 30.5);
}

class ClockTest : public testing_screen::ScreenTest {
 protected:
  // The screen of a clock started afresh at the given times over background `seed`.
  Screen FreshClock(uint32_t seed, uint8_t mode, int32_t a, int32_t b,
                    const std::string& label = "CALL") {
    PaintNoise(seed);
    DualClock clock;
    clock.Start(mode, label, a, b);
    return Capture();
  }
};

// What a started clock shows, built from the walks by hand: background, centre dots, grid,
// hour, minute and second hands, each drawn over what came before.
TEST_F(ClockTest, StartDrawsDotsHandsAndLabelOverThePicture) {
  PaintNoise(1);
  for (int cx : {190, 436}) {
    DrawEllipse(cx, 252, 4, 4, 9);
    DrawEllipse(cx, 252, 5, 5, 9);
  }
  const int32_t a = Hms(15, 30, 20);
  const int32_t b = Hms(21, 30, 20);
  for (auto [cx, h] : {std::pair{190, 15}, std::pair{436, 21}}) {
    for (const auto& l : clockface::HourHandLines(cx, h, 30).lines)
      DrawLine(l.x1, l.y1, l.x2, l.y2, 0);
  }
  for (int cx : {436, 190}) {
    const auto m = clockface::MinuteHandLines(cx, 30);
    for (int i = 0; i < m.count; ++i)
      DrawLine(m.lines[i].x1, m.lines[i].y1, m.lines[i].x2, m.lines[i].y2, 0);
  }
  for (int cx : {436, 190}) {
    const auto s = clockface::SecondHandLines(cx, 20);
    for (int i = 0; i < s.count; ++i)
      DrawLine(s.lines[i].x1, s.lines[i].y1, s.lines[i].x2, s.lines[i].y2, 9);
  }
  const Screen without_label = Capture();
  SetTextStyle(kSmallFont, 0, 7);
  SetColor(11);
  SetTextJustify(0, 0);
  OutTextXY(255 + (125 - TextWidth("DL0ZIM")) / 2, 450, "DL0ZIM");
  const Screen expected = Capture();
  EXPECT_FALSE(SameScreen(expected, without_label)) << "the label draws something";

  EXPECT_TRUE(SameScreen(FreshClock(1, 0, a, b, "DL0ZIM"), expected));
}

TEST_F(ClockTest, LabelIsCutToTwentyCharacters) {
  PaintNoise(2);
  DualClock().Start(0, "ABCDEFGHIJKLMNOPQRST", Hms(1, 2, 3), Hms(1, 2, 3));
  const Screen twenty = Capture();
  PaintNoise(2);
  DualClock().Start(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", Hms(1, 2, 3), Hms(1, 2, 3));
  EXPECT_TRUE(SameScreen(Capture(), twenty));
}

// Runs of the clock through the moments that matter; afterwards the screen must be exactly what
// a clock started afresh at the final time shows: every pixel no hand covers is the picture
// (with dots, label and grid) again, and the hands stand where they belong.
TEST_F(ClockTest, AfterAnyRunTheScreenIsThatOfAFreshStart) {
  struct Run {
    const char* name;
    int32_t b_offset;            // zone B - zone A, seconds
    std::vector<int32_t> times;  // zone A times in order; the first starts the clock
  };
  const auto seconds = [](int32_t from, int32_t to) {
    std::vector<int32_t> t;
    for (int32_t s = from; s <= to; ++s) t.push_back(s % 86400);
    return t;
  };
  const Run runs[] = {
      {"over midnight", 3600, seconds(Hms(23, 58, 50), Hms(24, 1, 10))},
      {"through hh:59:00", -7200, seconds(Hms(10, 58, 30), Hms(11, 0, 30))},
      {"start in minute 59, two full hours", 3600, seconds(Hms(10, 59, 20), Hms(12, 0, 5))},
      {"zone B +5:30, over its midnight", Hms(5, 30, 0), seconds(Hms(18, 29, 50), Hms(18, 31, 5))},
      {"zone B -3:30", -Hms(3, 30, 0), seconds(Hms(10, 59, 50), Hms(11, 0, 5))},
      {"zone B +5:45", Hms(5, 45, 0), seconds(Hms(23, 59, 50), Hms(24, 0, 5))},
      {"jumps",
       0,
       {Hms(10, 0, 0), Hms(10, 0, 7), Hms(10, 3, 30), Hms(11, 15, 0), Hms(10, 14, 59),
        Hms(10, 15, 0), Hms(10, 15, 1), Hms(22, 15, 1), Hms(0, 0, 0), Hms(23, 59, 59),
        Hms(0, 59, 0)}},
  };
  for (const Run& run : runs) {
    for (uint8_t mode : {0, 1}) {
      SCOPED_TRACE(std::string(run.name) + (mode == 1 ? ", grid" : ""));
      const auto b_of = [&](int32_t a) { return ((a + run.b_offset) % 86400 + 86400) % 86400; };
      PaintNoise(3);
      DualClock clock;
      clock.Start(mode, "CALL", run.times.front(), b_of(run.times.front()));
      for (size_t i = 1; i < run.times.size(); ++i) {
        EXPECT_TRUE(clock.MoveTo(run.times[i], b_of(run.times[i])));
      }
      const Screen after_run = Capture();
      const int32_t last = run.times.back();
      EXPECT_TRUE(SameScreen(after_run, FreshClock(3, mode, last, b_of(last))));
    }
  }
}

// Each dial shows its own zone's minutes: dial B, 5:30 ahead, has its minute hand at 30 while
// dial A's stands at 0, and its hour hand half way between 3 and 4.
TEST_F(ClockTest, EachDialShowsItsZonesMinutes) {
  PaintNoise(6);
  DualClock clock;
  clock.Start(0, "", Hms(10, 0, 20), Hms(15, 30, 20));
  EXPECT_EQ(ReadPixel(190, 172), 0);  // dial A, minute 0
  EXPECT_EQ(ReadPixel(436, 332), 0);  // dial B, minute 30
  const Point hour_b = HandTip(436, clockface::HourAngle(15, 30), 50);
  EXPECT_EQ(hour_b, (Point{484, 265}));
  EXPECT_EQ(ReadPixel(hour_b.x, hour_b.y), 0);
  // A zone B that moves alone (a change of summer time there) moves only what it must, and the
  // screen is that of a fresh start.
  EXPECT_TRUE(clock.MoveTo(Hms(10, 0, 20), Hms(16, 30, 20)));
  EXPECT_TRUE(SameScreen(Capture(), FreshClock(6, 0, Hms(10, 0, 20), Hms(16, 30, 20), "")));
}

TEST_F(ClockTest, MoveToTheShownTimeDrawsNothing) {
  DualClock clock;
  clock.Start(0, "", Hms(8, 0, 0), Hms(9, 0, 0));
  EXPECT_FALSE(clock.MoveTo(Hms(8, 0, 0), Hms(9, 0, 0)));
  // Dial B read one second late, across its full hour, still shows zone B's hour 9.
  EXPECT_FALSE(clock.MoveTo(Hms(8, 0, 0), Hms(9, 0, 1)));
}

// Dial B's hour hand follows zone B's hour (and, zone B a whole number of hours away, the
// minutes both zones share).
TEST_F(ClockTest, DialBHourHandFollowsZoneB) {
  const Screen run_result = [&] {
    PaintNoise(4);
    DualClock clock;
    clock.Start(0, "", Hms(9, 59, 58), Hms(10, 59, 58));
    for (int32_t t = Hms(9, 59, 59); t <= Hms(10, 0, 2); ++t) clock.MoveTo(t, t + 3600);
    return Capture();
  }();
  EXPECT_TRUE(SameScreen(run_result, FreshClock(4, 0, Hms(10, 0, 2), Hms(11, 0, 2), "")));
  // At 11:00 on dial B the hour hand points at 330 degrees: its tip is left of the centre.
  const Point tip = HandTip(436, clockface::HourAngle(11, 0), 50);
  EXPECT_EQ(tip, (Point{411, 209}));
  EXPECT_EQ(ReadPixel(tip.x, tip.y), 0);
}

// The whole loop on the virtual clock: the zone counters step as the tick would step them, then
// a key ends the clock and is returned.
TEST_F(ClockTest, LoopFollowsTheCountersUntilAKey) {
  PaintNoise(5);
  SecondsA = Hms(23, 59, 55);
  SecondsB = Hms(0, 59, 55);
  for (int i = 1; i <= 10; ++i) {
    pc::ScheduleEvent(static_cast<uint64_t>(i) * 1000, [i] {
      SecondsA = (Hms(23, 59, 55) + i) % 86400;
      SecondsB = (Hms(0, 59, 55) + i) % 86400;
    });
  }
  // A jump of several seconds, as after a suspend.
  pc::ScheduleEvent(12000, [] {
    SecondsA = Hms(0, 0, 42);
    SecondsB = Hms(1, 0, 42);
  });
  pc::ScheduleEvent(13500, [] { pc::PushKey('q'); });
  EXPECT_EQ(AnalogDualClock(1, "CALL"), 'q');
  EXPECT_GE(pc::MachineMs(), 13500u);
  EXPECT_LT(pc::MachineMs(), 13500u + 200u);
  const Screen after = Capture();
  EXPECT_TRUE(SameScreen(after, [&] {
    PaintNoise(5);
    DualClock clock;
    clock.Start(1, "CALL", Hms(0, 0, 42), Hms(1, 0, 42));
    return Capture();
  }()));
}

TEST_F(ClockTest, ExtendedKeyEndsOnItsFirstCharacter) {
  SecondsA = Hms(12, 0, 0);
  SecondsB = Hms(12, 0, 0);
  pc::ScheduleEvent(300, [] { pc::PushKey(0, pc::kScanF1); });
  EXPECT_EQ(AnalogDualClock(0, "CALL"), 0);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(static_cast<uint8_t>(ReadKey()), pc::kScanF1);
}

}  // namespace
