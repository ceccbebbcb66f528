#pragma once
// What the station subcommands share: options and the country file.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "tools/station/cty_file.h"
#include "tools/zimtool/command.h"

namespace zimtool {

// Prints "zimtool: " + message to standard error and returns 1.
int Refuse(const std::string& message);
// Prints "zimtool: " + the failure's message to standard error and returns 3 when its code says
// that another program has the file (the store's status, store::IsInUse), else 1.
int Refuse(const pc::Status& failure);

// The positional arguments and the "--NAME VALUE" pairs of the allowed names.
struct Options {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> named;
  std::optional<std::string> Get(const std::string& name) const;
};
// A failure names the option that is not allowed or has no value.
pc::Result<Options> ParseOptions(const Args& args, const std::vector<std::string>& allowed);

// Reads and parses a country file (size-limited); a failure names the file.
pc::Result<station::CtyFile> ReadCty(const std::string& path);

}  // namespace zimtool
