// zimclock: the analog dual clock over the picture "UHR" until a key is pressed.
#include <cstdio>
#include <cstring>

#include "platform/frontend/run.h"
#include "shell/life_cycle.h"
#include "show/show_picture.h"

namespace {

constexpr const char* kUsage =
    "usage: zimclock\n"
    "  Shows the dual clock over the picture UHR of the picture store ZIM20107 in the current\n"
    "  folder: the left dial zone A, the right dial zone B (offsets from ZIMTIME.DAT).\n"
    "  Any key ends it. Platform settings (ZIM_*) come from the environment; see zimclock(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Help counts only as the sole argument; with anything after it, the call is refused here.
  if (argc > 1) {
    std::fprintf(stderr, "zimclock: takes no arguments, not \"%s\"\n%s", argv[1], kUsage);
    return 2;
  }
  // For UHR the display goes straight to the dual clock, so the four zero coordinates draw no
  // line, and mode 0 leaves the grid out.
  return pc::RunProgram(
      [] { return shell::RunWithLifeCycle([] { ShowPicture("UHR", 0, 0, 0, 0, 0, "CALL"); }); });
}
