// Lines, ellipses and the grid as integer walks over a plot callback.
#include "display/primitives.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/vga.h"

std::array<HandSlot, kHandSlotCount> HandBackgroundSlots{};

void PlotPixel(int16_t x, int16_t y, uint8_t colour) { pc::BiosWritePixel(x, y, colour); }

uint16_t ReadPixel(int16_t x, int16_t y) { return pc::BiosReadPixel(x, y); }

// Line walk with an error term that tracks how far the walk is off the true line, in units of
// the shorter axis: it starts at -dx/2 rounded away from zero, every x step adds dy, every y step
// takes dx. x moves while the term is negative, y moves once it is not (and y is not yet at its
// end), so both axes arrive together at (x2, y2) after max(dx, dy) steps.
//
// The arithmetic is done in 32 bits: for every pair of 16-bit points the differences fit, so
// lines across the whole coordinate range walk the same way as short ones instead of wrapping.
void WalkLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const LineVisitor& visit) {
  const int32_t dx = std::abs(int32_t{x2} - x1);
  const int32_t dy = std::abs(int32_t{y2} - y1);
  int32_t err = -((dx + 1) / 2);
  const int32_t sx = x2 > x1 ? 1 : -1;
  const int32_t sy = y2 > y1 ? 1 : -1;
  int32_t x = x1;
  int32_t y = y1;
  int index = 1;
  visit(index, static_cast<int16_t>(x), static_cast<int16_t>(y));
  // The walk takes exactly max(dx, dy) steps; the bound only guards against our own mistakes.
  const int32_t steps = std::max(dx, dy);
  for (int32_t step = 0; step < steps && (x != x2 || y != y2); ++step) {
    if (err < 0) {
      x += sx;
      err += dy;
    }
    if (err >= 0 && y != y2) {
      y += sy;
      err -= dx;
    }
    ++index;
    visit(index, static_cast<int16_t>(x), static_cast<int16_t>(y));
  }
}

// Ellipse walk over one quarter, mirrored into all four: starting at the top (0, ry) it steps x
// while the error term is not negative and y while it is, the term measuring the distance from
// the ideal curve scaled by 2 rx^2 ry^2. Radii below 1 count as 0.
//
// The products are taken in 64 bits so that large radii do not overflow; radii are capped at
// 65535, far beyond any point a 16-bit coordinate can reach from an on-screen centre. Mirror
// points outside the 16-bit coordinate range are skipped rather than wrapped onto the screen.
void WalkEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const PointVisitor& visit) {
  constexpr int64_t kMaxRadius = 65535;
  const int64_t a = std::clamp<int64_t>(rx, 0, kMaxRadius);
  const int64_t b = std::clamp<int64_t>(ry, 0, kMaxRadius);
  const int64_t a2 = 2 * a * a;
  const int64_t b2 = 2 * b * b;
  int64_t x = 0;
  int64_t y = b;
  int64_t xstep = 1;
  int64_t ystep = a2 * b - 1;
  int64_t err = ystep / 2;  // truncates towards zero, as the walk's first term expects
  const auto plot = [&](int64_t px, int64_t py) {
    if (px < std::numeric_limits<int32_t>::min() || px > std::numeric_limits<int32_t>::max() ||
        py < std::numeric_limits<int32_t>::min() || py > std::numeric_limits<int32_t>::max()) {
      return;
    }
    visit(static_cast<int32_t>(px), static_cast<int32_t>(py));
  };
  while (y >= 0) {
    plot(cx - x, cy - y);
    plot(cx + x, cy + y);
    plot(cx - x, cy + y);
    plot(cx + x, cy - y);
    if (err >= 0) {
      xstep += b2;
      err -= xstep + 1;
      ++x;
    }
    if (err < 0) {
      ystep -= a2;
      err += ystep - 1;
      --y;
    }
  }
}

void WalkGrid(const GridLineVisitor& visit) {
  constexpr int kPitch = 25;
  constexpr int kMaxX = pc::kScreenWidth - 1;
  constexpr int kMaxY = pc::kScreenHeight - 1;
  constexpr uint8_t kMajor = 13;  // every 100 pixels
  constexpr uint8_t kMinor = 15;
  for (int x = kPitch; x <= kMaxX; x += kPitch) {
    visit(static_cast<int16_t>(x), 1, static_cast<int16_t>(x), kMaxY,
          x % 100 == 0 ? kMajor : kMinor);
  }
  for (int y = kPitch; y <= kMaxY; y += kPitch) {
    visit(1, static_cast<int16_t>(y), kMaxX, static_cast<int16_t>(y),
          y % 100 == 0 ? kMajor : kMinor);
  }
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  WalkLine(x1, y1, x2, y2, [colour](int, int16_t x, int16_t y) { PlotPixel(x, y, colour); });
}

void DrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint8_t colour) {
  WalkEllipse(cx, cy, rx, ry, [colour](int32_t x, int32_t y) {
    if (x < std::numeric_limits<int16_t>::min() || x > std::numeric_limits<int16_t>::max() ||
        y < std::numeric_limits<int16_t>::min() || y > std::numeric_limits<int16_t>::max()) {
      return;  // not a 16-bit position, so certainly not on the screen
    }
    PlotPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), colour);
  });
}

void DrawGrid() { WalkGrid(DrawLine); }

void SaveOrRestoreLine(std::span<uint16_t> saved, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                       bool save) {
  WalkLine(x1, y1, x2, y2, [saved, save](int index, int16_t x, int16_t y) {
    if (static_cast<size_t>(index) > saved.size()) return;
    uint16_t& entry = saved[static_cast<size_t>(index - 1)];
    if (save) {
      entry = ReadPixel(x, y);
    } else {
      PlotPixel(x, y, static_cast<uint8_t>(entry));
    }
  });
}

void SaveOrRestoreLine(int slot, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool save) {
  if (slot < 1 || slot > kHandSlotCount) return;
  SaveOrRestoreLine(HandBackgroundSlots[static_cast<size_t>(slot - 1)], x1, y1, x2, y2, save);
}
