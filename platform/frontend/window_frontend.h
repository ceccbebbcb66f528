#pragma once
// The window front end (SDL2): the screen scaled by a whole factor (letterboxed in full screen),
// keys as DOS delivers them, the speaker as a square wave, and closing the window as the
// program's normal end.
#include <memory>
#include <string>

#include "platform/frontend/frontend.h"
#include "platform/frontend/settings.h"

namespace pc {

// True when a display server is announced (DISPLAY or WAYLAND_DISPLAY).
bool DisplayAnnounced();

// Opens the window; nullptr with `error` set when no window can be opened. A missing sound
// device is not an error: the speaker is then silent.
std::unique_ptr<Frontend> CreateWindowFrontend(const Settings& settings, std::string& error);

}  // namespace pc
