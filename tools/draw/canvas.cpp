/*
 * Turns shapes and text into single pixels set on a picture that the canvas borrows and does not
 * own. The round shapes build on each other: text and dial marks become pen lines, a pen line is a
 * row of discs, and a disc is a ring without a hole. FillRect cuts its loops to the picture; the
 * other shapes pass on coordinates beyond its edges, so clipping there rests on the picture's Set.
 */
#include "tools/draw/canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/font/stroke_font.h"
#include "tools/draw/stroke_font.h"

namespace draw {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

void Canvas::FillRect(int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = std::max(0, y0); y <= std::min(p_.height - 1, y1); ++y) {
    for (int x = std::max(0, x0); x <= std::min(p_.width - 1, x1); ++x) p_.Set(x, y, colour);
  }
}

void Canvas::FillRoundRect(int x0, int y0, int x1, int y1, int r, uint8_t colour) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      // Distance from the rectangle shrunk by r: inside when within r of it.
      const int dx = x < x0 + r ? x0 + r - x : x > x1 - r ? x - (x1 - r) : 0;
      // With r = 3 and the corner at (0, 0), pixel (0, 0) has dx = dy = 3 and 18 > 9, so it stays
      // free, while (1, 1) gives 8 and is painted.
      const int dy = y < y0 + r ? y0 + r - y : y > y1 - r ? y - (y1 - r) : 0;
      if (dx * dx + dy * dy <= r * r) p_.Set(x, y, colour);
    }
  }
}

void Canvas::RoundRectOutline(int x0, int y0, int x1, int y1, int r, int t, uint8_t colour) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int dx = x < x0 + r ? x0 + r - x : x > x1 - r ? x - (x1 - r) : 0;
      const int dy = y < y0 + r ? y0 + r - y : y > y1 - r ? y - (y1 - r) : 0;
      const double d = std::sqrt(double(dx * dx + dy * dy));
      // Distance to the outer edge along the straight parts, or to the rounded corner.
      const double edge = (dx == 0 && dy == 0)
                              ? double(std::min({x - x0, x1 - x, y - y0, y1 - y})) + 0.5
                              : r - d + 0.5;
      // `edge` is the depth of the pixel's centre inside the outline, 0.5 for the outermost row,
      // so t = 2 takes the depths 0.5 and 1.5. A negative value lies outside a rounded corner.
      if (edge >= 0 && edge < t) p_.Set(x, y, colour);
    }
  }
}

void Canvas::FillCircle(double cx, double cy, double radius, uint8_t colour) {
  // A negative inner radius switches off the hole test.
  FillRing(cx, cy, -1, radius, colour);
}

void Canvas::FillRing(double cx, double cy, double r_in, double r_out, uint8_t colour,
                      double from_deg, double to_deg) {
  const int x0 = int(std::floor(cx - r_out)), x1 = int(std::ceil(cx + r_out));
  const int y0 = int(std::floor(cy - r_out)), y1 = int(std::ceil(cy + r_out));
  const bool sector = from_deg != 0 || to_deg != 360;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double d2 = dx * dx + dy * dy;
      if (d2 > r_out * r_out || (r_in >= 0 && d2 < r_in * r_in)) continue;
      if (sector) {
        double a = std::atan2(dx, -dy) * 180 / kPi;  // clockwise from 12 o'clock
        // atan2 gives -180 to 180; 9 o'clock comes out as -90 and becomes 270, to compare with a
        // range in 0..360.
        if (a < 0) a += 360;
        // The end angle is excluded, so adjoining sectors share no pixel. A sector across 12
        // o'clock needs two calls, since from 350 to 10 matches nothing.
        if (a < from_deg || a >= to_deg) continue;
      }
      p_.Set(x, y, colour);
    }
  }
}

void Canvas::PenLine(double x0, double y0, double x1, double y1, double radius, uint8_t colour) {
  const double len = std::hypot(x1 - x0, y1 - y0);
  // Discs sit at most half a pixel apart, which keeps the line closed: length 10 gives 20 steps.
  // The minimum of 1 avoids dividing by zero when both ends coincide.
  const int steps = std::max(1, int(std::ceil(len * 2)));
  for (int i = 0; i <= steps; ++i) {
    const double t = double(i) / steps;
    FillCircle(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, radius, colour);
  }
}

void Canvas::DialMark(double cx, double cy, double angle_deg, double r0, double r1, double pen,
                      uint8_t colour) {
  const double a = angle_deg * kPi / 180;
  PenLine(cx + std::sin(a) * r0, cy - std::cos(a) * r0, cx + std::sin(a) * r1,
          cy - std::cos(a) * r1, pen, colour);
}

void Canvas::Text(double x, double y, const std::string& text, double unit, double pen,
                  uint8_t colour) {
  for (char c : text) {
    for (const Stroke& s : GlyphStrokes(c)) {
      // A stroke of one point has no segment for the loop below, so it is drawn as a dot.
      if (s.size() == 1) {
        FillCircle(x + s[0].x * unit, y + s[0].y * unit, pen, colour);
      }
      for (size_t i = 1; i < s.size(); ++i) {
        PenLine(x + s[i - 1].x * unit, y + s[i - 1].y * unit, x + s[i].x * unit, y + s[i].y * unit,
                pen, colour);
      }
    }
    // Characters without strokes advance too, which is how a blank leaves its gap.
    x += kGlyphGridAdvance * unit;
  }
}

double Canvas::TextWidth(const std::string& text, double unit) {
  if (text.empty()) return 0;
  // The gap after the last glyph is not counted: three characters take 3 * 6 - 2 = 16 units. The
  // pen's thickness is left out.
  return (double(text.size()) * kGlyphGridAdvance - (kGlyphGridAdvance - kGlyphGridWidth)) * unit;
}

void Canvas::CentredText(double cx, double y, const std::string& text, double unit, double pen,
                         uint8_t colour) {
  Text(cx - TextWidth(text, unit) / 2, y, text, unit, pen, colour);
}

void Canvas::SmallFontText(int x, int baseline_y, const std::string& text, int size, uint8_t colour,
                           int pen) {
  // An even pen reaches one pixel further right and down: pen 2 covers 0..1, pen 3 covers -1..1.
  const int from = -(pen - 1) / 2, to = pen / 2;
  pc::font::WalkText(text, x, baseline_y, pc::font::SmallFontScale(size), false,
                     [&](int px, int py) {
                       for (int dy = from; dy <= to; ++dy) {
                         for (int dx = from; dx <= to; ++dx) p_.Set(px + dx, py + dy, colour);
                       }
                     });
}

int Canvas::SmallFontWidth(const std::string& text, int size) {
  return pc::font::ToPixels(pc::font::AdvanceUnits(text), pc::font::SmallFontScale(size));
}

}  // namespace draw
