#pragma once
// Running a program of the system on the emulated PC.
//
// `RunProgram` reads the platform settings (ZIM_*, see platform/settings.h), starts the
// chosen front end (window or headless) and the time service, runs `program` on its own thread
// while the front end keeps the main thread, and ends the process through the exit hooks with
// the program's exit code. It never returns.
//
// Exit codes of its own: 2 for a bad setting or script (a message naming it on standard error,
// before anything runs); 128 + the signal number when SIGINT, SIGTERM or SIGHUP asked the
// program to close (as closing the window does) and it had not ended two seconds later. A program
// that ends after such a close request ends with its own code.
#include <functional>

namespace pc {

int RunProgram(const std::function<int()>& program);

}  // namespace pc
