#pragma once
// The window front end (SDL2): the screen scaled by a whole factor (letterboxed in full screen),
// keys as DOS delivers them, the speaker as a square wave played from its time-stamped changes a
// fixed few tens of milliseconds behind the platform clock (speaker_timeline.h), and closing the
// window as the program's normal end.
#include <memory>
#include <string>

#include "platform/frontend/frontend.h"
#include "platform/frontend/speaker_timeline.h"
#include "platform/settings.h"
#include "platform/status.h"

namespace pc {

// True when a display server is announced (DISPLAY or WAYLAND_DISPLAY).
bool DisplayAnnounced();

// Opens the window, or says why no window can be opened. A missing sound device is not a
// failure: the speaker is then silent. `speaker` must outlive the front end.
Result<std::unique_ptr<Frontend>> CreateWindowFrontend(const Settings& settings,
                                                       SpeakerTimeline& speaker);

}  // namespace pc
