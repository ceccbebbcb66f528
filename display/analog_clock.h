#pragma once
// The analog dual clock over the picture "UHR": zone A's hands on the left dial, zone B's on the
// right, the label centred below; the hands move once a second until a key is pressed. Each dial
// shows its zone to the minute, so a zone half an hour or three quarters away stands right.
#include <array>
#include <cstdint>
#include <string>

// Runs the clock and returns the key that ended it. Mode 1 also draws the 25-pixel grid.
char AnalogDualClock(uint8_t mode, const std::string& label);

namespace clockface {

constexpr int kCentreY = 252;
constexpr int kCentreXA = 190;  // left dial, zone A
constexpr int kCentreXB = 436;  // right dial, zone B
constexpr int kSecondLength = 90;
constexpr int kMinuteLength = 80;
constexpr int kHourLength = 50;
constexpr uint8_t kSecondColour = 9;
constexpr uint8_t kHandColour = 0;  // minute and hour hands
constexpr uint8_t kDotColour = 9;
constexpr uint8_t kLabelColour = 11;

struct Point {
  int16_t x = 0;
  int16_t y = 0;
  bool operator==(const Point&) const = default;
};

// The tip of a hand of `length` pixels at `angle_deg` clockwise from 12 o'clock, on the dial
// whose centre is (cx, 252); rounded to the nearest pixel, halves away from zero.
Point HandTip(int cx, double angle_deg, int length);

// Angles in degrees clockwise from 12 o'clock; -1 stands for 59.
double SecondAngle(int s);
double MinuteAngle(int m);
double HourAngle(int h, int m);  // h 0..23: h * 30 + m / 2

// The lines of one hand as (x1, y1, x2, y2): two lines for the second and minute hands, three
// for the hour hand, in drawing order.
struct HandLine {
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct HandLines {
  std::array<HandLine, 3> lines{};
  int count = 0;
};
HandLines SecondHandLines(int cx, int s);
HandLines MinuteHandLines(int cx, int m);
HandLines HourHandLines(int cx, int h, int m);

// One run of the clock over a picture already on the screen. The hands are kept as a stack of
// saved backgrounds: hour hands at the bottom, then minute hands, then second hands. A move
// takes off only what it must, from the top (seconds, then minutes, then hours), and puts the
// new hands back bottom up, so every restored pixel gets exactly the colour it had before the
// hand above it was drawn.
class DualClock {
 public:
  // Draws the centre dots, the grid (mode 1), the hands at the given zone times and the label.
  void Start(uint8_t mode, const std::string& label, int32_t seconds_a, int32_t seconds_b);
  // Moves the hands from where they were drawn last to the given zone times, however far apart
  // the two are. Returns true when anything was redrawn.
  bool MoveTo(int32_t seconds_a, int32_t seconds_b);

 private:
  // Each dial shows its own zone's hours, minutes and seconds; with zones a whole number of
  // hours apart the minute and second hands of both dials stand alike.
  struct Shown {
    int ha = 0, ma = 0, sa = 0;  // dial A: zone A
    int hb = 0, mb = 0, sb = 0;  // dial B: zone B
  };
  static Shown Positions(int32_t seconds_a, int32_t seconds_b);
  Shown shown_{};
};

}  // namespace clockface
