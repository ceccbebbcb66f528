/*
 * Collects changed pixels as tile bits and turns them into a short list of rectangles to redraw.
 * Marks accumulate through MarkRect and Add until Clear, since Rects only reads them. While all_
 * is set it overrides the bits: marking skips them and Rects returns the whole image.
 */
#include "platform/dirty_region.h"

#include <algorithm>

namespace pc {

void DirtyRegion::MarkRect(int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, kWidth - 1);
  y1 = std::min(y1, kHeight - 1);
  // After clipping, a rectangle wholly outside the image has its corners crossed and marks
  // nothing.
  if (x0 > x1 || y0 > y1 || all_) return;
  const int c0 = x0 / kTileWidth, c1 = x1 / kTileWidth;
  for (int row = y0 / kTileHeight; row <= y1 / kTileHeight; ++row) {
    for (int c = c0; c <= c1; ++c) tiles_[row].set(c);
  }
}

void DirtyRegion::Add(const DirtyRegion& other) {
  all_ = all_ || other.all_;
  for (int row = 0; row < kTileRows; ++row) tiles_[row] |= other.tiles_[row];
}

void DirtyRegion::Clear() {
  for (auto& row : tiles_) row.reset();
  all_ = false;
}

bool DirtyRegion::Empty() const {
  if (all_) return false;
  return std::none_of(tiles_.begin(), tiles_.end(), [](const auto& row) { return row.any(); });
}

std::vector<PixelRect> DirtyRegion::Rects() const {
  if (all_) return {PixelRect{0, 0, kWidth, kHeight}};
  struct Run {
    int first, last;  // tile columns
    // An index, not a pointer, because rects may reallocate as it grows.
    size_t rect;      // index of the rectangle it extends
  };
  std::vector<PixelRect> rects;
  std::vector<Run> above, here;
  for (int row = 0; row < kTileRows; ++row) {
    here.clear();
    const auto& tiles = tiles_[row];
    for (int c = 0; c < kTileColumns;) {
      if (!tiles.test(c)) {
        ++c;
        continue;
      }
      const int first = c;
      while (c < kTileColumns && tiles.test(c)) ++c;
      const int last = c - 1;
      // The same run on the row above: that rectangle grows by a tile row.
      const auto same = std::find_if(above.begin(), above.end(), [&](const Run& r) {
        // Both ends must match: columns 2 to 6 below columns 2 to 5 start a new rectangle, so the
        // rectangles never overlap.
        return r.first == first && r.last == last;
      });
      if (same != above.end()) {
        rects[same->rect].h += kTileHeight;
        here.push_back(Run{first, last, same->rect});
      } else {
        rects.push_back(PixelRect{first * kTileWidth, row * kTileHeight,
                                  (last - first + 1) * kTileWidth, kTileHeight});
        here.push_back(Run{first, last, rects.size() - 1});
      }
    }
    // Done for empty rows too, so a gap of one row ends every rectangle above it.
    std::swap(above, here);
  }
  // An unmarked region returns an empty list here, so front() below always has an element.
  if (rects.size() <= kMaxRects) return rects;
  PixelRect box = rects.front();
  // Right and bottom are exclusive edges, kept apart from the box because its x and y may still
  // move; width and height follow after the loop.
  int right = box.x + box.w, bottom = box.y + box.h;
  for (const PixelRect& r : rects) {
    box.x = std::min(box.x, r.x);
    box.y = std::min(box.y, r.y);
    right = std::max(right, r.x + r.w);
    bottom = std::max(bottom, r.y + r.h);
  }
  box.w = right - box.x;
  box.h = bottom - box.y;
  return {box};
}

}  // namespace pc
