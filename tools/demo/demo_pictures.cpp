#include "tools/demo/demo_pictures.h"

#include <cmath>
#include <string>

#include "tools/draw/canvas.h"
#include "tools/draw/stroke_font.h"

namespace demo {

using draw::Canvas;
using draw::GlyphStrokes;
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Colour roles of the clock picture. The clock draws its minute and hour hands in 0, the second
// hands and centre dots in 9, the label in 11, and the grid of mode 1 in 13 and 15: those must
// stand out against every pixel of the dial a hand can sweep over.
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

// The palettes, one entry per role above.
const ClockScheme kSchemes[] = {
    {"classic",
     "cream dials on deep blue, black hands, red second hands",
     true,
     {{
         {0, 0, 0},        // hands, shadows
         {14, 22, 52},     // background
         {28, 44, 92},     // bands
         {128, 136, 152},  // bezel
         {220, 224, 232},  // bezel highlight
         {246, 240, 222},  // dial face
         {222, 212, 190},  // face shade
         {92, 96, 118},    // hour marks
         {170, 160, 142},  // minute marks
         {214, 36, 36},    // second hands, centre dots
         {40, 72, 168},    // numerals
         {255, 214, 60},   // label
         {8, 12, 28},      // label panel
         {200, 70, 200},   // grid, every 100 pixels
         {176, 196, 240},  // title and captions
         {60, 150, 172},   // grid, every 25 pixels
     }}},
    {"night",
     "dark dials for a dim shack, light hands, orange second hands",
     false,
     {{
         {236, 236, 224},  // hands
         {6, 8, 14},       // background
         {18, 22, 38},     // bands
         {66, 70, 84},     // bezel
         {118, 122, 136},  // bezel highlight
         {26, 30, 42},     // dial face
         {20, 24, 34},     // face shade
         {150, 160, 182},  // hour marks
         {84, 90, 106},    // minute marks
         {255, 112, 40},   // second hands, centre dots
         {110, 162, 228},  // numerals
         {255, 204, 80},   // label
         {0, 0, 0},        // label panel
         {168, 60, 168},   // grid, every 100 pixels
         {150, 170, 214},  // title and captions
         {36, 116, 132},   // grid, every 25 pixels
     }}},
    {"contrast",
     "white dials, black hands, red second hands, strong marks",
     true,
     {{
         {0, 0, 0},        // hands, shadows
         {40, 40, 40},     // background
         {72, 72, 72},     // bands
         {150, 150, 150},  // bezel
         {230, 230, 230},  // bezel highlight
         {255, 255, 255},  // dial face
         {232, 232, 232},  // face shade
         {0, 96, 204},     // hour marks
         {150, 150, 150},  // minute marks
         {222, 0, 0},      // second hands, centre dots
         {0, 116, 64},     // numerals
         {255, 232, 0},    // label
         {0, 0, 0},        // label panel
         {232, 0, 232},    // grid, every 100 pixels
         {255, 255, 255},  // title and captions
         {0, 190, 210},    // grid, every 25 pixels
     }}},
};

// The standard 16 colours of the PC, so the colour test shows what one expects.
constexpr pcx::Palette16 kPcPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

constexpr int kDialY = 252;
constexpr int kDialXs[2] = {190, 436};

// Text scaled down from `unit` until it fits `width` pixels.
double FittingUnit(const std::string& text, double unit, double width) {
  const double natural = Canvas::TextWidth(text, 1.0);
  return natural * unit <= width ? unit : width / natural;
}

void DrawDial(Canvas& c, int cx, const std::string& caption, bool shadow) {
  const double cy = kDialY;
  if (shadow) c.FillCircle(cx + 4, cy + 5, 117, kHand);
  c.FillCircle(cx, cy, 115, kBezel);
  c.FillRing(cx, cy, 109, 115, kBezelLight, 250, 360);  // light from the top left
  c.FillRing(cx, cy, 109, 115, kBezelLight, 0, 30);
  c.FillRing(cx, cy, 107, 109, kHourMark);  // a dark rim around the face
  c.FillCircle(cx, cy, 107, kFace);
  c.FillRing(cx, cy, 102, 107, kFaceShade, 100, 220);  // the face sits a little deeper
  for (int i = 0; i < 60; ++i) {
    if (i % 5 == 0) continue;
    c.DialMark(cx, cy, i * 6, 97, 102, 0.7, kMinuteMark);
  }
  for (int i = 0; i < 12; ++i) {
    const double pen = i % 3 == 0 ? 2.3 : 1.5;
    c.DialMark(cx, cy, i * 30, i % 3 == 0 ? 87 : 90, 102, pen, kHourMark);
  }
  constexpr double kUnit = 2.0;  // numerals 8 x 12 pixels
  for (int h = 1; h <= 12; ++h) {
    const std::string text = std::to_string(h);
    const double a = h * 30 * 3.14159265358979323846 / 180;
    const double nx = cx + std::sin(a) * 72, ny = cy - std::cos(a) * 72;
    c.CentredText(nx, ny - 3 * kUnit, text, kUnit, 1.0, kNumeral);
  }
  // The caption stands above the bezel, as wide as the dial.
  const double unit = FittingUnit(caption, 2.5, 230);
  c.CentredText(cx, 112 + (2.5 - unit) * 3, caption, unit, unit * 0.44, kCaption);
}

}  // namespace

const ClockScheme* ClockSchemes(size_t& count) {
  count = sizeof(kSchemes) / sizeof(kSchemes[0]);
  return kSchemes;
}

const ClockScheme* FindClockScheme(const std::string& name) {
  for (const ClockScheme& s : kSchemes) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

std::string MissingGlyphs(const std::string& text) {
  std::string missing;
  for (char ch : text) {
    if (ch == ' ' || !GlyphStrokes(ch).empty()) continue;
    if (missing.find(ch) == std::string::npos) missing += ch;
  }
  return missing;
}

pcx::Picture16 ClockPicture(const ClockTexts& texts, const ClockScheme& scheme) {
  pcx::Picture16 pic(kWidth, kHeight, kBackground);
  pic.palette = scheme.palette;
  Canvas c(pic);
  c.FillRect(0, 0, kWidth - 1, 71, kBand);
  c.FillRect(0, 72, kWidth - 1, 73, kBezel);
  const double unit = FittingUnit(texts.title, 4.0, 600);
  c.CentredText(320, 22 + (4.0 - unit) * 3, texts.title, unit, unit * 0.42, kCaption);
  DrawDial(c, kDialXs[0], texts.left, scheme.shadow);
  DrawDial(c, kDialXs[1], texts.right, scheme.shadow);
  // The clock centres its label in x 255..379 with the base line at y 450.
  c.FillRoundRect(236, 424, 398, 462, 8, kPanel);
  c.RoundRectOutline(236, 424, 398, 462, 8, 2, kBezel);
  c.FillRect(0, 470, kWidth - 1, kHeight - 1, kBand);
  return pic;
}

pcx::Picture16 ClockPicture() { return ClockPicture(ClockTexts{}, kSchemes[0]); }

namespace {

// The demo picture's scene; `subtitle` tells the picture from its outline version.
pcx::Picture16 DemoScene(const char* subtitle) {
  // Black ground, so the line of colour 9 and the label of colour 11 that ShowPicture draws over
  // it stand out; the band y 372..400 stays free for the label at (300, 397).
  pcx::Picture16 pic(kWidth, kHeight, 0);
  pic.palette = kPcPalette;
  Canvas c(pic);
  c.RoundRectOutline(8, 8, kWidth - 9, kHeight - 9, 12, 3, 3);
  c.CentredText(320, 28, "DEMO", 7.0, 2.5, 14);
  c.CentredText(320, 82, subtitle, 2.5, 1.0, 7);

  // A little landscape under a blue sky: sun, hills, a house.
  c.FillRect(40, 120, 600, 370, 1);
  c.FillCircle(520, 170, 34, 14);
  c.FillRect(40, 300, 600, 370, 2);
  c.FillCircle(170, 330, 90, 10);
  c.FillCircle(430, 345, 105, 2);
  c.FillRect(0, 371, kWidth - 1, kHeight - 1, 0);  // the hills end at the window's lower edge
  c.FillRect(250, 230, 350, 320, 12);
  c.PenLine(240, 232, 300, 180, 4, 6);
  c.PenLine(300, 180, 360, 232, 4, 6);
  c.FillRect(285, 270, 315, 320, 6);
  c.FillRect(260, 245, 280, 262, 11);
  c.FillRect(322, 245, 342, 262, 11);
  c.RoundRectOutline(38, 118, 602, 372, 0, 2, 7);
  c.RoundRectOutline(8, 8, kWidth - 9, kHeight - 9, 12, 3, 3);

  // The 16 colours with their numbers.
  for (int i = 0; i < 16; ++i) {
    const int x0 = 40 + i * 35;
    c.FillRoundRect(x0, 406, x0 + 28, 426, 3, uint8_t(i));
    if (i == 0) c.RoundRectOutline(x0, 406, x0 + 28, 426, 3, 1, 7);  // black on black
    c.CentredText(x0 + 14, 431, std::to_string(i), 1.3, 0.6, 15);
  }
  c.CentredText(320, 449, "TASTE: ENDE    STRG-P: DRUCKEN", 1.6, 0.7, 15);
  return pic;
}

}  // namespace

pcx::Picture16 DemoPicture() { return DemoScene("BILD"); }

// The outline is traced from the coloured scene: a pixel is black where the colour changes to
// its right or below it, white elsewhere, so shapes that touch share one line, as on a map.
pcx::Picture16 DemoOutlinePicture() {
  const pcx::Picture16 scene = DemoScene("UMRISS");
  pcx::Picture16 out(kWidth, kHeight, 15);
  out.palette = kPcPalette;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t here = scene.At(x, y);
      const bool edge = (x + 1 < kWidth && scene.At(x + 1, y) != here) ||
                        (y + 1 < kHeight && scene.At(x, y + 1) != here);
      if (edge) out.Set(x, y, 0);
    }
  }
  return out;
}

}  // namespace demo
