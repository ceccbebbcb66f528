// The analog dual clock: hands drawn with the pixel-exact line walk over saved backgrounds.
#include "display/analog_clock.h"

#include <cmath>
#include <numbers>

#include "clock/zone_counters.h"
#include "display/primitives.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/machine_clock.h"

namespace clockface {

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr size_t kLabelMaxChars = 20;
// The label is centred in the 125 pixels from x = 255 to x = 379, its base line at y = 450.
constexpr int kLabelLeft = 255;
constexpr int kLabelWidth = 125;
constexpr int kLabelBaseY = 450;
constexpr int kLabelTextSize = 7;

// Background slots of each hand line, in the order of the lines of `*HandLines`. Dial B comes
// first wherever both dials are handled, as the hands have always been drawn.
constexpr int kSecondSlotsA[] = {1, 2};
constexpr int kSecondSlotsB[] = {3, 4};
constexpr int kMinuteSlotsA[] = {5, 6};
constexpr int kMinuteSlotsB[] = {7, 8};
constexpr int kHourSlotsB[] = {11, 9, 10};
constexpr int kHourSlotsA[] = {12, 13, 14};

int32_t NormaliseDaySeconds(int32_t t) {
  return ((t % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
}

HandLines TwoLines(int cx, Point tip) {
  HandLines h;
  h.lines[0] = {static_cast<int16_t>(cx), kCentreY, tip.x, tip.y};
  h.lines[1] = {static_cast<int16_t>(cx + 1), kCentreY, static_cast<int16_t>(tip.x + 1), tip.y};
  h.count = 2;
  return h;
}

void SaveOrRestore(const HandLines& hand, const int* slots, bool save) {
  for (int i = 0; i < hand.count; ++i) {
    const HandLine& l = hand.lines[static_cast<size_t>(i)];
    SaveOrRestoreLine(slots[i], l.x1, l.y1, l.x2, l.y2, save);
  }
}

void Draw(const HandLines& hand, uint8_t colour) {
  for (int i = 0; i < hand.count; ++i) {
    const HandLine& l = hand.lines[static_cast<size_t>(i)];
    DrawLine(l.x1, l.y1, l.x2, l.y2, colour);
  }
}

void DrawCentreDots(int cx) {
  DrawEllipse(cx, kCentreY, 4, 4, kDotColour);
  DrawEllipse(cx, kCentreY, 5, 5, kDotColour);
}

// Both dials' hands of a kind, dial B first: `b` and `a` are each dial's second or minute.
void SecondHandsBackground(int b, int a, bool save) {
  SaveOrRestore(SecondHandLines(kCentreXB, b), kSecondSlotsB, save);
  SaveOrRestore(SecondHandLines(kCentreXA, a), kSecondSlotsA, save);
}
void DrawSecondHands(int b, int a) {
  Draw(SecondHandLines(kCentreXB, b), kSecondColour);
  Draw(SecondHandLines(kCentreXA, a), kSecondColour);
}
void MinuteHandsBackground(int b, int a, bool save) {
  SaveOrRestore(MinuteHandLines(kCentreXB, b), kMinuteSlotsB, save);
  SaveOrRestore(MinuteHandLines(kCentreXA, a), kMinuteSlotsA, save);
}
void DrawMinuteHands(int b, int a) {
  Draw(MinuteHandLines(kCentreXB, b), kHandColour);
  Draw(MinuteHandLines(kCentreXA, a), kHandColour);
}
enum class Dial { A, B };

void HourHandBackground(int h, int m, bool save, Dial dial) {
  if (dial == Dial::A) {
    SaveOrRestore(HourHandLines(kCentreXA, h, m), kHourSlotsA, save);
  } else {
    SaveOrRestore(HourHandLines(kCentreXB, h, m), kHourSlotsB, save);
  }
}
void DrawHourHand(int h, int m, Dial dial) {
  Draw(HourHandLines(dial == Dial::A ? kCentreXA : kCentreXB, h, m), kHandColour);
}

void DrawLabel(const std::string& label) {
  const std::string text = label.substr(0, kLabelMaxChars);
  SetWriteMode(kCopyPut);
  SetTextStyle(kSmallFont, 0, kLabelTextSize);
  SetTextJustify(0, 0);
  SetColor(kLabelColour);
  const int width = TextWidth(text);
  OutTextXY(kLabelLeft + (kLabelWidth - width) / 2, kLabelBaseY, text);
}

}  // namespace

Point HandTip(int cx, double angle_deg, int length) {
  const double a = angle_deg * 2.0 * std::numbers::pi / 360.0;
  // std::round takes halves away from zero.
  const double x = cx + std::round(std::sin(a) * length);
  const double y = kCentreY - std::round(std::cos(a) * length);
  return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

double SecondAngle(int s) { return s * 6.0; }
double MinuteAngle(int m) { return m * 6.0; }
double HourAngle(int h, int m) { return h * 30.0 + (m * 6.0) / 12.0; }

HandLines SecondHandLines(int cx, int s) {
  return TwoLines(cx, HandTip(cx, SecondAngle(s), kSecondLength));
}

HandLines MinuteHandLines(int cx, int m) {
  return TwoLines(cx, HandTip(cx, MinuteAngle(m), kMinuteLength));
}

HandLines HourHandLines(int cx, int h, int m) {
  const Point tip = HandTip(cx, HourAngle(h, m), kHourLength);
  HandLines hand;
  for (int i = 0; i < 3; ++i) {
    const int d = i - 1;  // the lines at cx - 1, cx, cx + 1
    hand.lines[static_cast<size_t>(i)] = {static_cast<int16_t>(cx + d), kCentreY,
                                          static_cast<int16_t>(tip.x + d), tip.y};
  }
  hand.count = 3;
  return hand;
}

// Zones differ by whole minutes, so dial B shows zone A's time shifted by that offset. Taking the
// offset rounded to the minute, rather than splitting `SecondsB` as read, keeps dial B right
// when the counters turn between the two reads.
DualClock::Shown DualClock::Positions(int32_t seconds_a, int32_t seconds_b) {
  const int32_t a = NormaliseDaySeconds(seconds_a);
  const int32_t offset = NormaliseDaySeconds(NormaliseDaySeconds(seconds_b) - a);
  const int32_t offset_minutes = ((offset + 30) / 60) % 1440;
  const int32_t b = NormaliseDaySeconds(a + offset_minutes * 60);
  Shown p;
  p.ha = a / 3600;
  p.ma = (a - 3600 * p.ha) / 60;
  p.sa = a - 3600 * p.ha - 60 * p.ma;
  p.hb = b / 3600;
  p.mb = (b - 3600 * p.hb) / 60;
  p.sb = b - 3600 * p.hb - 60 * p.mb;
  return p;
}

void DualClock::Start(uint8_t mode, const std::string& label, int32_t seconds_a,
                      int32_t seconds_b) {
  DrawCentreDots(kCentreXA);
  DrawCentreDots(kCentreXB);
  // The grid goes into the background before any hand, so that the saved backgrounds hold it
  // and moving hands leave it whole.
  if (mode == 1) DrawGrid();
  shown_ = Positions(seconds_a, seconds_b);
  HourHandBackground(shown_.ha, shown_.ma, true, Dial::A);
  HourHandBackground(shown_.hb, shown_.mb, true, Dial::B);
  DrawHourHand(shown_.ha, shown_.ma, Dial::A);
  DrawHourHand(shown_.hb, shown_.mb, Dial::B);
  MinuteHandsBackground(shown_.mb, shown_.ma, true);
  DrawMinuteHands(shown_.mb, shown_.ma);
  SecondHandsBackground(shown_.sb, shown_.sa, true);
  DrawSecondHands(shown_.sb, shown_.sa);
  DrawLabel(label);
}

bool DualClock::MoveTo(int32_t seconds_a, int32_t seconds_b) {
  const Shown next = Positions(seconds_a, seconds_b);
  const bool hours_or_minutes_move =
      next.ha != shown_.ha || next.ma != shown_.ma || next.hb != shown_.hb || next.mb != shown_.mb;
  if (!hours_or_minutes_move) {
    if (next.sa == shown_.sa && next.sb == shown_.sb) return false;
    SecondHandsBackground(shown_.sb, shown_.sa, false);
    SecondHandsBackground(next.sb, next.sa, true);
    DrawSecondHands(next.sb, next.sa);
    shown_.sa = next.sa;
    shown_.sb = next.sb;
    return true;
  }
  // Off the stack from the top, then back on from the bottom.
  SecondHandsBackground(shown_.sb, shown_.sa, false);
  MinuteHandsBackground(shown_.mb, shown_.ma, false);
  HourHandBackground(shown_.hb, shown_.mb, false, Dial::B);
  HourHandBackground(shown_.ha, shown_.ma, false, Dial::A);
  HourHandBackground(next.ha, next.ma, true, Dial::A);
  HourHandBackground(next.hb, next.mb, true, Dial::B);
  DrawHourHand(next.ha, next.ma, Dial::A);
  DrawHourHand(next.hb, next.mb, Dial::B);
  MinuteHandsBackground(next.mb, next.ma, true);
  DrawMinuteHands(next.mb, next.ma);
  SecondHandsBackground(next.sb, next.sa, true);
  DrawSecondHands(next.sb, next.sa);
  shown_ = next;
  return true;
}

}  // namespace clockface

char AnalogDualClock(uint8_t mode, const std::string& label) {
  clockface::DualClock clock;
  int32_t last_a = SecondsA.load();
  int32_t last_b = SecondsB.load();
  clock.Start(mode, label, last_a, last_b);
  const auto unchanged = [&] { return SecondsA.load() == last_a && SecondsB.load() == last_b; };
  for (;;) {
    if (KeyWaiting()) return ReadKey();
    if (unchanged()) {
      // Nothing to do until the counters turn or a key arrives.
      pc::IdleWait();
      if (unchanged()) continue;
    }
    last_a = SecondsA.load();
    last_b = SecondsB.load();
    clock.MoveTo(last_a, last_b);
  }
}
