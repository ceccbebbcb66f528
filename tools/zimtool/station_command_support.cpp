/*
 * Splits a subcommand's arguments into positionals and option pairs, loads the country file, and
 * turns failures into a message and an exit code. ParseOptions and ReadCty print nothing
 * themselves; their callers decide how a failure is reported.
 */
#include "tools/zimtool/station_command_support.h"

#include <algorithm>
#include <iostream>

#include "store/status.h"
#include "tools/zimtool/input_file.h"

namespace zimtool {

int Refuse(const std::string& message) {
  std::cerr << "zimtool: " << message << "\n";
  return 1;
}

int Refuse(const pc::Status& failure) {
  Refuse(failure.message());
  return store::IsInUse(int16_t(failure.code())) ? 3 : 1;
}

std::optional<std::string> Options::Get(const std::string& name) const {
  for (const auto& [n, v] : named) {
    // The first match wins, so with "--band 20m --band 40m" the result is 20m.
    if (n == name) return v;
  }
  return std::nullopt;
}

pc::Result<Options> ParseOptions(const Args& args, const std::vector<std::string>& allowed) {
  Options out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].starts_with("--")) {
      out.positional.push_back(args[i]);
      continue;
    }
    const std::string name = args[i].substr(2);
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return pc::Failure("unknown option \"" + args[i] + "\"");
    }
    if (i + 1 >= args.size()) return pc::Failure("option \"" + args[i] + "\" needs a value");
    // The next argument is taken unexamined, even one starting with "--": "--cty --own" stores
    // "--own" as the value of cty. The increment keeps it from being parsed again.
    out.named.emplace_back(name, args[++i]);
  }
  return out;
}

pc::Result<station::CtyFile> ReadCty(const std::string& path) {
  const pc::Result<std::vector<uint8_t>> bytes =
      ReadInputFile(path, station::kCtyMaxFileBytes, "a country file (at most 16 MB)");
  if (!bytes.ok()) return bytes.status();
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  pc::Result<station::CtyFile> cty = station::ParseCty(text);
  // The parser gets only the text, so the path is added here.
  if (!cty.ok()) return pc::Failure(path + ": " + cty.status().message());
  return cty;
}

}  // namespace zimtool
