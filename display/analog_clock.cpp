// The analog dual clock: hands drawn with the pixel-exact line walk over saved backgrounds.
#include "display/analog_clock.h"

#include <cmath>
#include <numbers>

#include "clock/zone_time.h"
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

void SecondHandsBackground(int s, bool save) {
  SaveOrRestore(SecondHandLines(kCentreXB, s), kSecondSlotsB, save);
  SaveOrRestore(SecondHandLines(kCentreXA, s), kSecondSlotsA, save);
}
void DrawSecondHands(int s) {
  Draw(SecondHandLines(kCentreXB, s), kSecondColour);
  Draw(SecondHandLines(kCentreXA, s), kSecondColour);
}
void MinuteHandsBackground(int m, bool save) {
  SaveOrRestore(MinuteHandLines(kCentreXB, m), kMinuteSlotsB, save);
  SaveOrRestore(MinuteHandLines(kCentreXA, m), kMinuteSlotsA, save);
}
void DrawMinuteHands(int m) {
  Draw(MinuteHandLines(kCentreXB, m), kHandColour);
  Draw(MinuteHandLines(kCentreXA, m), kHandColour);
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

// Zone B differs from zone A by whole hours, so dial B's hour is zone A's time shifted by that
// offset. Taking the offset rounded to the hour, rather than splitting `SecondsB` as read, keeps
// dial B right when the tick lands between the two reads.
DualClock::Shown DualClock::Positions(int32_t seconds_a, int32_t seconds_b) {
  const int32_t a = NormaliseDaySeconds(seconds_a);
  const int32_t offset = NormaliseDaySeconds(NormaliseDaySeconds(seconds_b) - a);
  const int32_t offset_hours = ((offset + 1800) / 3600) % 24;
  Shown p;
  p.ha = a / 3600;
  p.ma = (a - 3600 * p.ha) / 60;
  p.s = a - 3600 * p.ha - 60 * p.ma;
  p.m = p.ma;
  p.hb = (p.ha + offset_hours) % 24;
  p.mb = p.ma;  // dial B's hour hand moves with zone A's minutes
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
  MinuteHandsBackground(shown_.m, true);
  DrawMinuteHands(shown_.m);
  SecondHandsBackground(shown_.s, true);
  DrawSecondHands(shown_.s);
  DrawLabel(label);
}

bool DualClock::MoveTo(int32_t seconds_a, int32_t seconds_b) {
  const Shown next = Positions(seconds_a, seconds_b);
  const bool hours_move =
      next.ha != shown_.ha || next.ma != shown_.ma || next.hb != shown_.hb || next.mb != shown_.mb;
  const bool minutes_move = next.m != shown_.m;
  if (!hours_move && !minutes_move) {
    if (next.s == shown_.s) return false;
    SecondHandsBackground(shown_.s, false);
    SecondHandsBackground(next.s, true);
    DrawSecondHands(next.s);
    shown_.s = next.s;
    return true;
  }
  // Off the stack from the top, then back on from the bottom.
  SecondHandsBackground(shown_.s, false);
  MinuteHandsBackground(shown_.m, false);
  HourHandBackground(shown_.hb, shown_.mb, false, Dial::B);
  HourHandBackground(shown_.ha, shown_.ma, false, Dial::A);
  HourHandBackground(next.ha, next.ma, true, Dial::A);
  HourHandBackground(next.hb, next.mb, true, Dial::B);
  DrawHourHand(next.ha, next.ma, Dial::A);
  DrawHourHand(next.hb, next.mb, Dial::B);
  MinuteHandsBackground(next.m, true);
  DrawMinuteHands(next.m);
  SecondHandsBackground(next.s, true);
  DrawSecondHands(next.s);
  shown_ = next;
  return true;
}

}  // namespace clockface

char AnalogDualClock(uint8_t mode, const std::string& label) {
  clockface::DualClock clock;
  int32_t last_a = SecondsA.load();
  clock.Start(mode, label, last_a, SecondsB.load());
  for (;;) {
    if (KeyWaiting()) return ReadKey();
    if (SecondsA.load() == last_a) {
      // Nothing to do until the tick advances the second or a key arrives.
      pc::IdleWait();
      if (SecondsA.load() == last_a) continue;
    }
    last_a = SecondsA.load();
    clock.MoveTo(last_a, SecondsB.load());
  }
}
