#include "geo/locator.h"

#include <algorithm>
#include <numbers>

namespace {

constexpr size_t kLocatorLength = 6;

}  // namespace

void RemoveBlanks(std::string& text) { std::erase(text, ' '); }

char UpperCase437(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return char(u - 'a' + 'A');
  switch (u) {
    case 0x81: return char(0x9A);  // u umlaut
    case 0x82: return char(0x90);  // e acute
    case 0x84: return char(0x8E);  // a umlaut
    case 0x86: return char(0x8F);  // a ring
    case 0x87: return char(0x80);  // c cedilla
    case 0x91: return char(0x92);  // ae
    case 0x94: return char(0x99);  // o umlaut
    case 0xA4: return char(0xA5);  // n tilde
    default: return c;
  }
}

std::string PrepareLocator(const std::string& text) {
  std::string prepared = text.substr(0, kLocatorLength);
  RemoveBlanks(prepared);
  std::transform(prepared.begin(), prepared.end(), prepared.begin(), UpperCase437);
  if (prepared.size() == 4) prepared += "LL";
  return prepared;
}

std::optional<GeoPosition> LocatorToPosition(const std::string& prepared) {
  if (prepared.size() != kLocatorLength) return std::nullopt;
  int c[kLocatorLength];
  for (size_t i = 0; i < kLocatorLength; ++i) c[i] = static_cast<unsigned char>(prepared[i]);
  // Whole degrees in integer arithmetic (every byte value stays within 16 bits), then the
  // subsquare in minutes.
  const int lon_sum = (c[0] - 'A') * 20 + (c[2] - '0') * 2;
  const double lon_part = double((c[4] - 'A') * 5) / 60;
  const int lat_sum = (c[1] - 'A') * 10 + (c[3] - '0');
  const double lat_part = double(c[5] - 'A') * 2.5 / 60;
  GeoPosition p;
  p.lon_west_deg = 180 - (lon_sum + lon_part);  // the raw longitude runs east from 180 W
  p.lat_deg = (lat_sum + lat_part) - 90;        // the raw latitude runs north from the south pole
  return p;
}

int FirstBadLocatorPosition(const std::string& prepared) {
  if (prepared.size() != kLocatorLength) return int(kLocatorLength) + 1;
  const char lowest[] = {'A', 'A', '0', '0', 'A', 'A'};
  const char highest[] = {'R', 'R', '9', '9', 'X', 'X'};
  for (size_t i = 0; i < kLocatorLength; ++i) {
    if (prepared[i] < lowest[i] || prepared[i] > highest[i]) return int(i) + 1;
  }
  return 0;
}

double DegreesToRadians(double degrees) { return degrees * 2 * std::numbers::pi / 360; }
double RadiansToDegrees(double radians) { return radians * 360 / (2 * std::numbers::pi); }
