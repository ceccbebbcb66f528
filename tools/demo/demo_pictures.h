#pragma once
// The bundled demo pictures, drawn by our own code:
//   "UHR"       the dual clock's background: two dial faces centred at (190, 252) and
//               (436, 252) for hands of up to 90 pixels, hour marks, numerals, and the label
//               panel around x 255..379, baseline 450
//   "DEMO"      a plain picture for trying the key loop, the line, the label and colour modes
//   "DEMO-UMR"  its outline version (DEMO + "-UMRIS" cut to 8 characters), what Ctrl-P prints
#include <string>

#include "tools/pictures/pcx_codec.h"

namespace demo {

// A colour scheme of the clock picture: the 16 colours, in the roles the clock relies on (hands
// 0, second hands and centre dots 9, label 11, grid 13 and 15).
struct ClockScheme {
  const char* name;
  const char* description;
  bool shadow;  // the dials cast a shadow in colour 0 (only where 0 is dark)
  pcx::Palette16 palette;
};
const ClockScheme* ClockSchemes(size_t& count);
const ClockScheme* FindClockScheme(const std::string& name);  // nullptr for an unknown name

// The texts of the clock picture; each is scaled down to fit its place.
struct ClockTexts {
  std::string title = "ZEITZONEN";
  std::string left = "ZONE A";
  std::string right = "ZONE B";
};
// The characters of `text` that the pictures' font cannot draw (none: empty).
std::string MissingGlyphs(const std::string& text);

pcx::Picture16 ClockPicture(const ClockTexts& texts, const ClockScheme& scheme);
pcx::Picture16 ClockPicture();  // the bundled one
pcx::Picture16 DemoPicture();
pcx::Picture16 DemoOutlinePicture();

}  // namespace demo
