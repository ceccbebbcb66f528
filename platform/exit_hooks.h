#pragma once
// Program-exit hooks: one registry for every way out of the program.
//
// Hooks run in reverse order of registration, exactly once, whichever path ends the program:
// the normal end of the program body, the fatal messages, the graphics error stop, closing the
// window, the end of a script, or SIGINT/SIGTERM/SIGHUP.
#include <functional>
#include <string>
#include <vector>

namespace pc {

// Registers a hook; `name` is for diagnostics only.
void AddExitHook(std::string name, std::function<void()> hook);

// Runs every registered hook that has not run yet, newest first. Safe to call more than once
// and from any thread; a second caller waits until the first has finished.
void RunExitHooks();

// Runs the exit hooks, flushes standard output and ends the process with `code`.
[[noreturn]] void ExitProgram(int code);

// The names of the hooks still to run, in the order they will run (newest first).
std::vector<std::string> PendingExitHookNames();

// Test support: forgets every hook without running it.
void ResetExitHooksForTest();

}  // namespace pc
