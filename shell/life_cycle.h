#pragma once
// The start-up and shut-down order shared by zimclock and zimshow: the platform libraries and the
// store's program-start hooks, the text screen, the file-handle count, zone time, the store's
// page buffers, graphics and the picture store; then, after the one display call, everything
// taken down again in reverse.
#include <functional>

namespace shell {

// Runs `show` (the one call of the picture display) between the start-up and the shut-down and
// returns the program's exit code, 0.
int RunWithLifeCycle(const std::function<void()>& show);

}  // namespace shell
