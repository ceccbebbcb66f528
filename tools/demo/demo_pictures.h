#pragma once
// The bundled demo pictures, drawn by our own code:
//   "UHR"       the dual clock's background: two dial faces centred at (190, 252) and
//               (436, 252) for hands of up to 90 pixels, hour marks, numerals, and the label
//               panel around x 255..379, baseline 450
//   "DEMO"      a plain picture for trying the key loop, the line, the label and colour modes
//   "DEMO-UMR"  its outline version (DEMO + "-UMRIS" cut to 8 characters), what Ctrl-P prints
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "display/pcx.h"

namespace demo {

// The palette entries of the clock picture. The clock draws its minute and hour hands in 0, the
// second hands and centre dots in 9, the label in 11 and the grid of mode 1 in 13 and 15; the
// picture uses the other entries for what lies under them.
enum ClockColour : uint8_t {
  kHand = 0,
  kBackground = 1,
  kBand = 2,
  kBezel = 3,
  kBezelLight = 4,
  kFace = 5,
  kFaceShade = 6,
  kHourMark = 7,
  kMinuteMark = 8,
  kSecondHand = 9,
  kNumeral = 10,
  kLabel = 11,
  kPanel = 12,
  kGridMajor = 13,
  kCaption = 14,
  kGridMinor = 15,
};

// A colour scheme of the clock picture: the 16 colours by the roles above, and the entry the
// dials' shadows are drawn in (entry 0, the hands, on a light background; a dark entry where the
// hands are light).
struct ClockScheme {
  const char* name;
  const char* description;
  pcx::Palette16 palette;
  uint8_t shadow;
};
// The first is "classic", the bundled picture's colours.
std::span<const ClockScheme> ClockSchemes();
const ClockScheme* FindClockScheme(const std::string& name);

// The texts of the clock picture: the title in the top band and a caption over each dial.
struct ClockTexts {
  std::string title = "ZEITZONEN";
  std::string left = "ZONE A";
  std::string right = "ZONE B";
};
constexpr size_t kClockTitleMax = 30;
constexpr size_t kClockCaptionMax = 16;
// Why the stroke font cannot draw `text` within `max` characters (a character it does not have,
// or too many); nullopt when it can. The font has A-Z (small letters are drawn as capitals),
// 0-9, blank and - : . / +.
std::optional<std::string> ClockTextProblem(const std::string& text, size_t max);

// The clock picture with the given texts (longer ones are drawn smaller to fit) and scheme.
pcx::Picture16 ClockPicture(const ClockTexts& texts, const ClockScheme& scheme);
pcx::Picture16 ClockPicture();  // the bundled one: default texts, "classic"
pcx::Picture16 DemoPicture();
pcx::Picture16 DemoOutlinePicture();

}  // namespace demo
