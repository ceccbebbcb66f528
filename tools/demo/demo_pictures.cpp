#include "tools/demo/demo_pictures.h"

#include <cmath>
#include <string>

#include "tools/demo/canvas.h"
#include "tools/demo/stroke_font.h"

namespace demo {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

constexpr pcx::Palette16 kClassicPalette = {{
    {0, 0, 0},         // hands, shadows
    {14, 22, 52},      // background
    {28, 44, 92},      // bands
    {128, 136, 152},   // bezel
    {220, 224, 232},   // bezel highlight
    {246, 240, 222},   // dial face
    {222, 212, 190},   // face shade
    {36, 36, 44},      // hour marks
    {150, 140, 124},   // minute marks
    {214, 36, 36},     // second hands, centre dots
    {26, 44, 110},     // numerals
    {255, 214, 60},    // label
    {8, 12, 28},       // label panel
    {200, 70, 200},    // grid, every 100 pixels
    {176, 196, 240},   // title and captions
    {60, 150, 172},    // grid, every 25 pixels
}};

// Every scheme keeps the hands (0, 9) clearly apart from the face, the numerals and the inner
// ends of the hour marks they sweep over, the label (11) from its panel (12) and the grid (13,
// 15) from the background and the face; the tests measure it.
constexpr ClockScheme kSchemes[] = {
    {"classic", "cream dials on navy, black hands, red seconds (the bundled picture)",
     kClassicPalette, kHand},
    {"night", "dark dials, white hands, orange seconds: for a dim shack",
     {{{235, 235, 225}, {8, 8, 16}, {20, 24, 40}, {70, 74, 84}, {120, 124, 136}, {28, 32, 44},
       {20, 24, 34}, {150, 156, 170}, {90, 96, 110}, {255, 120, 40}, {80, 140, 210},
       {120, 230, 160}, {4, 4, 8}, {200, 70, 200}, {170, 180, 210}, {60, 150, 172}}},
     kPanel},
    {"paper", "white dials on light grey, black hands, red seconds, blue numerals",
     {{{0, 0, 0}, {232, 232, 226}, {196, 198, 204}, {120, 120, 124}, {200, 200, 206},
       {255, 255, 255}, {232, 232, 232}, {40, 40, 40}, {150, 150, 150}, {200, 0, 0},
       {30, 70, 160}, {20, 20, 120}, {250, 230, 150}, {220, 100, 0}, {40, 40, 80},
       {0, 150, 150}}},
     kMinuteMark},
    {"green", "green radar dials, pale hands, amber seconds",
     {{{230, 255, 230}, {0, 20, 10}, {0, 44, 22}, {30, 90, 60}, {90, 170, 120}, {0, 30, 15},
       {0, 22, 10}, {120, 255, 160}, {40, 140, 80}, {255, 200, 0}, {40, 150, 80},
       {255, 200, 0}, {0, 0, 0}, {255, 80, 80}, {150, 220, 170}, {80, 120, 255}}},
     kPanel},
};

// The standard 16 colours of the PC, so the colour test shows what one expects.
constexpr pcx::Palette16 kPcPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

constexpr int kDialY = 252;
constexpr int kDialXs[2] = {190, 436};

// Text of at most `max_width` pixels: the unit shrinks for long texts; `centre_y` is the middle
// of the glyphs.
void FittedText(Canvas& c, double cx, double centre_y, const std::string& text, double unit,
                double pen, double max_width, uint8_t colour) {
  const double width = Canvas::TextWidth(text, unit);
  if (width > max_width) {
    pen *= max_width / width;
    unit *= max_width / width;
  }
  c.CentredText(cx, centre_y - unit * kGlyphGridHeight / 2, text, unit, pen, colour);
}

void DrawDial(Canvas& c, int cx, const std::string& caption, uint8_t shadow) {
  const double cy = kDialY;
  c.FillCircle(cx + 4, cy + 5, 117, shadow);
  c.FillCircle(cx, cy, 115, kBezel);
  c.FillRing(cx, cy, 109, 115, kBezelLight, 250, 360);      // light from the top left
  c.FillRing(cx, cy, 109, 115, kBezelLight, 0, 30);
  c.FillRing(cx, cy, 107, 109, kHourMark);                  // a dark rim around the face
  c.FillCircle(cx, cy, 107, kFace);
  c.FillRing(cx, cy, 102, 107, kFaceShade, 100, 220);       // the face sits a little deeper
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
  // Over the dial, within the width of its bezel.
  FittedText(c, cx, 119.5, caption, 2.5, 1.1, 220, kCaption);
}

}  // namespace

std::span<const ClockScheme> ClockSchemes() { return kSchemes; }

const ClockScheme* FindClockScheme(const std::string& name) {
  for (const ClockScheme& s : kSchemes) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

std::optional<std::string> ClockTextProblem(const std::string& text, size_t max) {
  if (text.size() > max) {
    return "has " + std::to_string(text.size()) + " characters; at most " + std::to_string(max) +
           " fit";
  }
  for (char c : text) {
    if (c != ' ' && GlyphStrokes(c).empty()) {
      return std::string("has the character '") + c +
             "', which the picture's font does not have (it draws A-Z, 0-9, blank and - : . / +)";
    }
  }
  return std::nullopt;
}

pcx::Picture16 ClockPicture(const ClockTexts& texts, const ClockScheme& scheme) {
  pcx::Picture16 pic(kWidth, kHeight, kBackground);
  pic.palette = scheme.palette;
  Canvas c(pic);
  c.FillRect(0, 0, kWidth - 1, 71, kBand);
  c.FillRect(0, 72, kWidth - 1, 73, kBezel);
  FittedText(c, 320, 34, texts.title, 4.0, 1.7, 600, kCaption);
  DrawDial(c, kDialXs[0], texts.left, scheme.shadow);
  DrawDial(c, kDialXs[1], texts.right, scheme.shadow);
  // The clock centres its label in x 255..379 with the base line at y 450.
  c.FillRoundRect(236, 424, 398, 462, 8, kPanel);
  c.RoundRectOutline(236, 424, 398, 462, 8, 2, kBezel);
  c.FillRect(0, 470, kWidth - 1, kHeight - 1, kBand);
  return pic;
}

pcx::Picture16 ClockPicture() { return ClockPicture(ClockTexts(), kSchemes[0]); }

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
