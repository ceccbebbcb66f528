#pragma once
// Running a program of the system on the emulated PC.
//
// `RunProgram` reads the platform settings (ZIM_*), starts the chosen front end (window or
// headless) and the time service, runs `program` on its own thread while the front end keeps the
// main thread, and ends the process through the exit hooks with the program's exit code. A bad
// setting stops with a message naming it (exit code 2) before anything runs.
#include <functional>

namespace pc {

int RunProgram(const std::function<int()>& program);

}  // namespace pc
