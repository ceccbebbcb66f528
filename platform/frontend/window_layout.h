#pragma once
// Where the 640 x 480 screen goes: the window's first size on the desktop, and the picture's
// place inside a window of any size. Whole scales only, so every emulated pixel is a square of
// the same number of host pixels.
namespace pc {

// The window manager's frame around the window's contents, in pixels (title bar on top).
struct FrameSize {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// The largest whole scale from 1 to `max_scale` at which the screen, with `frame` around it,
// fits the usable area of the desktop (the display less panels and docks); 1 when none does.
int ChooseWindowScale(int usable_width, int usable_height, const FrameSize& frame, int max_scale);

// The screen in a window of window_width x window_height pixels: the largest whole scale that
// fits (at least 1), centred, with black bars around it.
struct ImagePlacement {
  int scale = 1;
  int x = 0, y = 0;  // top-left corner of the 640 x 480 picture in the window
};
ImagePlacement PlaceImage(int window_width, int window_height);

}  // namespace pc
