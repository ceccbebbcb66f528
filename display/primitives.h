#pragma once
// Pixel-exact drawing primitives: lines, ellipses and the 25-pixel grid, one BIOS pixel call at a
// time. The same arguments always touch the same pixels in the same order, which is what lets
// the clock save the pixels under a hand and later put them back along the very same path.
//
// The walks are written once, against a plot callback, so drawing, saving and restoring (and the
// tests, on a plain bitmap) all visit the same points.
#include <array>
#include <cstdint>
#include <functional>
#include <span>

// BIOS video service 0Ch / 0Dh on page 0. Colour bit 7 is never set by our callers, so every
// write replaces the pixel.
void PlotPixel(int16_t x, int16_t y, uint8_t colour);
uint16_t ReadPixel(int16_t x, int16_t y);  // colour index 0..15

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void DrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint8_t colour);
// Vertical lines at x = 25, 50, ..., 625 and horizontal lines at y = 25, 50, ..., 475; colour 13 on
// the hundreds, 15 otherwise. Row 0 and column 0 stay untouched.
void DrawGrid();

// Slots 1..18 of 100 saved colours, owned by the analog clock's hands.
constexpr int kHandSlotCount = 18;
constexpr int kHandSlotPoints = 100;
using HandSlot = std::array<uint16_t, kHandSlotPoints>;
extern std::array<HandSlot, kHandSlotCount> HandBackgroundSlots;  // index slot - 1

// Walks the points of DrawLine(x1, y1, x2, y2) and saves the colours under them into `slot`
// (save true) or writes the saved colours back (save false). A slot outside 1..18 does nothing;
// points past the 100th are not saved and not restored.
void SaveOrRestoreLine(int slot, int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool save);
// The same walk on a store of the caller's (the map modes keep two slots of 800 colours): entry
// i - 1 of `saved` holds point i; points past its end are neither saved nor restored.
void SaveOrRestoreLine(std::span<uint16_t> saved, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                       bool save);

// --- the walks, independent of the surface ---------------------------------------------------
// `visit` gets the point number (1-based) and the point.
using LineVisitor = std::function<void(int index, int16_t x, int16_t y)>;
using PointVisitor = std::function<void(int32_t x, int32_t y)>;

// Visits the max(dx, dy) + 1 points of the line from (x1, y1) to (x2, y2), each once, in order.
void WalkLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const LineVisitor& visit);
// Visits the ellipse's points in plotting order (four mirror points per step; points on the axes
// come twice).
void WalkEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, const PointVisitor& visit);
// Visits the grid's lines in drawing order as (x1, y1, x2, y2, colour).
using GridLineVisitor =
    std::function<void(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour)>;
void WalkGrid(const GridLineVisitor& visit);
