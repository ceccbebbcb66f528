// zimclock: the analog dual clock over the picture "UHR" until a key is pressed.
#include "platform/run.h"
#include "shell/life_cycle.h"
#include "show/show_picture.h"

int main() {
  return pc::RunProgram([] {
    return shell::RunWithLifeCycle([] { ShowPicture("UHR", 0, 0, 0, 0, 0, "CALL"); });
  });
}
