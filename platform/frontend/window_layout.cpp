/*
 * Picks whole scales by integer division, the tighter direction deciding, for a new window and for
 * the picture inside an existing one.
 */
#include "platform/frontend/window_layout.h"

#include <algorithm>

#include "platform/vga.h"

namespace pc {

int ChooseWindowScale(int usable_width, int usable_height, const FrameSize& frame, int max_scale) {
  const int room_w = usable_width - frame.left - frame.right;
  const int room_h = usable_height - frame.top - frame.bottom;
  const int fits = std::min(room_w / kScreenWidth, room_h / kScreenHeight);
  // The inner max keeps std::clamp's bounds in order when max_scale is below 1.
  return std::clamp(fits, 1, std::max(max_scale, 1));
}

ImagePlacement PlaceImage(int window_width, int window_height) {
  ImagePlacement p;
  p.scale = std::max(1, std::min(window_width / kScreenWidth, window_height / kScreenHeight));
  // Negative when the window is narrower than the picture: width 600 gives -20.
  p.x = (window_width - kScreenWidth * p.scale) / 2;
  p.y = (window_height - kScreenHeight * p.scale) / 2;
  return p;
}

}  // namespace pc
