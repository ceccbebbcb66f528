#include "shell/life_cycle.h"

#include <cstdio>
#include <string>

#include "clock/zone_time.h"
#include "display/picture_store.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/heap.h"
#include "platform/machine_clock.h"
#include "platform/vga.h"
#include "show/show_picture.h"
#include "store/store.h"

namespace shell {
namespace {

// Where the programs' notes go: standard error, a line each.
void ToStandardError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

int RunWithLifeCycle(const std::function<void()>& show) {
  // Platform libraries and program-start hooks. The printer port is the front end's sink. The
  // store's hooks (critical-error handler, expanded-memory heap, engine) come before the
  // interrupt-hook service, whose exit hook takes the timer tick off again: hooks run newest
  // first, so at program end the tick is gone before the store closes its files and the heap
  // gives its memory back, and the handler never runs on a store that is being taken down.
  store::StoreProgramStart();
  pc::InitInterruptService();

  ClearScreen();
  store::SetFileHandleCount(30);
  HideCursor();
  SetBlinking(false);
  ClockDisplayMode = 0;
  SavedClockDisplayMode = 0;
  // What the zone offsets file did not say plainly goes to standard error, a line each.
  StartTimekeeping(ToStandardError);
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);
  InitGraph(kDetectVga, kVgaHi, "");
  (void)GraphResult();
  OpenPictureStore();

  // So does what the display has to tell: a missing picture, a station file it cannot use.
  SetShowPictureNotes(ToStandardError);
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
