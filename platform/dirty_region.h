#pragma once
// The part of the screen image that changed since a front end last showed it.
//
// Kept as tiles of 8 x 8 pixels: a tile is one byte of a plane wide (one text cell wide) and
// eight scan lines high, so marking a write is a bit set, and showing the change sends a few
// small rectangles instead of the whole 640 x 480 picture. Coordinates are those of the image
// the current video mode shows (640 x 480 graphics, 640 x 400 text).
#include <array>
#include <bitset>
#include <cstddef>
#include <vector>

namespace pc {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;  // w, h > 0 for a rectangle that covers anything
  bool operator==(const PixelRect&) const = default;
};

class DirtyRegion {
 public:
  static constexpr int kTileWidth = 8;
  static constexpr int kTileHeight = 8;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kTileColumns = kWidth / kTileWidth;  // 80
  static constexpr int kTileRows = kHeight / kTileHeight;   // 60
  // Past this many rectangles their bounding rectangle is shown instead: one larger update
  // costs less than a stream of small ones (a picture being loaded, a cleared screen).
  static constexpr size_t kMaxRects = 48;

  // Pixels x0..x1 of scan line y; the parts outside the image are ignored.
  void MarkSpan(int y, int x0, int x1) { MarkRect(x0, y, x1, y); }
  // The rectangle with the corners (x0, y0) and (x1, y1), both included, clipped to the image.
  void MarkRect(int x0, int y0, int x1, int y1);
  void MarkAll() { all_ = true; }
  void Add(const DirtyRegion& other);
  void Clear();

  bool Empty() const;
  bool All() const { return all_; }
  // Rectangles covering every marked tile, whole tiles each: the runs of marked tiles of a tile
  // row, a run continued by the same run on the rows below it; everything for `All`.
  std::vector<PixelRect> Rects() const;

 private:
  std::array<std::bitset<kTileColumns>, kTileRows> tiles_{};
  bool all_ = false;
};

}  // namespace pc
