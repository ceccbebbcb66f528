#pragma once
// zimtool's subcommands register themselves here; main() dispatches on the first argument.
//
// A command gets the arguments after its own name and returns the exit code: 0 success, 1 the
// thing asked for failed or was not found, 2 a usage error.
#include <string>
#include <vector>

namespace zimtool {

using Args = std::vector<std::string>;
using CommandFn = int (*)(const Args& args);

struct Command {
  const char* name;
  const char* usage;  // one line per form, without the leading "zimtool "
  CommandFn run;
};

// Registers a command; used through a static `CommandRegistration` in each command file.
void RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

struct CommandRegistration {
  explicit CommandRegistration(const Command& command) { RegisterCommand(command); }
};

// Prints "zimtool: " + message to standard error and returns 2, for usage errors.
int UsageError(const std::string& message);

}  // namespace zimtool
