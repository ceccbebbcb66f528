#include "shell/life_cycle.h"

#include <cstdio>
#include <string>

#include "clock/zone_time.h"
#include "display/picture_store.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/machine_clock.h"
#include "platform/vga.h"
#include "store/store.h"

namespace shell {

int RunWithLifeCycle(const std::function<void()>& show) {
  // Platform libraries and program-start hooks. The printer port is the front end's sink; the
  // interrupt-hook service registers the exit hook that takes the timer tick off again.
  pc::InitInterruptService();
  store::StoreProgramStart();

  ClearScreen();
  store::SetFileHandleCount(30);
  HideCursor();
  SetBlinking(false);
  ClockDisplayMode = 0;
  SavedClockDisplayMode = 0;
  // What the zone offsets file did not say plainly goes to standard error, a line each.
  StartTimekeeping([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  store::StoreStartup(false, 70000, 0);
  InitGraph(kDetectVga, kVgaHi, "");
  (void)GraphResult();
  OpenPictureStore();

  show();

  ClosePictureStore();
  store::StoreShutdown();
  // A picture that was not found leaves the screen in the graphics mode of InitGraph; the user
  // should come back to the text screen all the same.
  if (pc::CurrentVideoMode() != pc::VideoMode::Text80x25) RestoreCrtMode();
  SetBlinking(true);
  ClearScreen();
  RestoreCursor();
  return 0;
}

}  // namespace shell
