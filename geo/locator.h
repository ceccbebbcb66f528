#pragma once
// Maidenhead locators to geographic positions.
//
// A prepared locator has 6 characters, read by position:
//
//   POS  MEANING              EXPECTED  STEP
//   1    longitude field      A..R      20 degrees
//   2    latitude field       A..R      10 degrees
//   3    longitude square     0..9      2 degrees
//   4    latitude square      0..9      1 degree
//   5    longitude subsquare  A..X      5 minutes (1/12 degree)
//   6    latitude subsquare   A..X      2.5 minutes (1/24 degree)
//
// The position is the south-west corner of the subsquare, no half-subsquare added. Latitude is
// positive north (-90 up to 89.958333 for well-formed locators); longitude is positive WEST of
// Greenwich (+180 for AA00AA down to -179.916667): JO31LL in central Europe is -6.916667.
// A 4-character locator stands for its subsquare LL, near the middle of the square.
//
// Characters are not validated by the conversion: any byte enters the same formula with its code
// (a Z in position 1 adds 500 degrees), so every 6-character text gives some finite position.
#include <optional>
#include <string>

struct GeoPosition {
  double lat_deg = 0;       // positive north
  double lon_west_deg = 0;  // positive west
};

// Removes every blank (code 32) in place; the other characters keep their order.
void RemoveBlanks(std::string& text);

// Capitals as the string library makes them: a..z and the small national letters of code page
// 437 (an umlaut, accented e, a ring, ae, n tilde, c cedilla) become their capitals.
char UpperCase437(char c);

// The first 6 characters of `text` without blanks, in capitals, with "LL" appended to a result of
// exactly 4 characters. Blanks count before they are removed: " JO 31 AB" prepares to JO31LL.
std::string PrepareLocator(const std::string& text);

// The south-west corner of a prepared locator's subsquare. A prepared locator of any length but 6
// (empty, or 1, 2, 3 or 5 characters) gives no position.
std::optional<GeoPosition> LocatorToPosition(const std::string& prepared);

// For tools that take a locator from a user: 0 when `prepared` is a well-formed 6-character
// locator, else the 1-based position of the first character out of its range (7 for a wrong
// length).
int FirstBadLocatorPosition(const std::string& prepared);

double DegreesToRadians(double degrees);  // x * 2 * pi / 360
double RadiansToDegrees(double radians);  // x * 360 / (2 * pi)
