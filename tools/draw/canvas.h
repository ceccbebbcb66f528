#pragma once
// Drawing onto a 16-colour picture for the pictures we generate: filled shapes, round-pen lines and
// stroked text. Everything clips at the picture's edges.
#include <cstdint>
#include <string>

#include "tools/pictures/pcx_codec.h"

namespace draw {

class Canvas {
 public:
  explicit Canvas(pcx::Picture16& picture) : p_(picture) {}

  void FillRect(int x0, int y0, int x1, int y1, uint8_t colour);  // corners included
  void FillRoundRect(int x0, int y0, int x1, int y1, int radius, uint8_t colour);
  void RoundRectOutline(int x0, int y0, int x1, int y1, int radius, int thickness, uint8_t colour);
  // Pixels whose centre lies within `radius` of (cx, cy).
  void FillCircle(double cx, double cy, double radius, uint8_t colour);
  // Pixels between the two radii; with `from_deg`/`to_deg` only those whose angle (clockwise
  // from 12 o'clock) lies in that range.
  void FillRing(double cx, double cy, double r_in, double r_out, uint8_t colour,
                double from_deg = 0, double to_deg = 360);
  // A line drawn with a round pen of `radius`.
  void PenLine(double x0, double y0, double x1, double y1, double radius, uint8_t colour);
  // A radial mark on a dial: from radius r0 to r1 at `angle_deg`.
  void DialMark(double cx, double cy, double angle_deg, double r0, double r1, double pen,
                uint8_t colour);

  // Stroked text: `unit` pixels per grid unit, the glyph 4 units wide and 6 tall; (x, y) is the
  // top left of the first glyph.
  void Text(double x, double y, const std::string& text, double unit, double pen, uint8_t colour);
  static double TextWidth(const std::string& text, double unit);
  // Text centred on x.
  void CentredText(double cx, double y, const std::string& text, double unit, double pen,
                   uint8_t colour);

  // Text in the graphics library's small stroked font (font 2) at `size`, exactly as the
  // program draws it: (x, baseline_y) is the start of its baseline; bytes are code page 437.
  // A `pen` above 1 draws every stroke pixel as a square of that side (bold lettering).
  void SmallFontText(int x, int baseline_y, const std::string& text, int size, uint8_t colour,
                     int pen = 1);
  static int SmallFontWidth(const std::string& text, int size);

 private:
  pcx::Picture16& p_;
};

}  // namespace draw
