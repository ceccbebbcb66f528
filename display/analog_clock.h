#pragma once
// The analog dual clock over the picture "UHR": zone A's hands on the left dial, zone B's on the
// right, the label centred below; the hands move once a second until a key is pressed.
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

}  // namespace clockface
