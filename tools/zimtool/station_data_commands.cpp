// zimtool station: the station files filled from the operator's own files, and look-ups in them.
//
//   station import-cty [FILE]                the prefix file ZIMPREF from a cty.dat country file
//                                            (default: Debian's hamradio-files)
//   station import-adif FILE [--own LOCATOR] [--call CALL] [--cty FILE]
//                                            the contacts of an ADIF (.adi) log into ZIMLOG
//
// Every import is one transaction: when it fails, the files are exactly as they were.
#include "tools/zimtool/station_data_commands.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"
#include "tools/station/adif.h"
#include "tools/station/cty_file.h"
#include "tools/station/station_import.h"
#include "tools/zimtool/input_file.h"

namespace zimtool {

const char* const kStationDataUsage =
    "station import-cty [FILE]   (the prefix file from a cty.dat country file; default "
    "/usr/share/hamradio-files/cty.dat)\n"
    "station import-adif FILE [--own LOCATOR] [--call CALL] [--cty FILE]   (contacts of an "
    "ADIF log into the log file)";

namespace {

int Refuse(const std::string& message) {
  std::cerr << "zimtool: " << message << "\n";
  return 1;
}

// The options after the positional arguments: "--NAME VALUE" pairs of the allowed names.
struct Options {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> named;
  std::optional<std::string> Get(const std::string& name) const {
    for (const auto& [n, v] : named) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
};

std::optional<Options> ParseOptions(const Args& args, const std::vector<std::string>& allowed,
                                    std::string& error) {
  Options out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].starts_with("--")) {
      out.positional.push_back(args[i]);
      continue;
    }
    const std::string name = args[i].substr(2);
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      error = "unknown option \"" + args[i] + "\"";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = "option \"" + args[i] + "\" needs a value";
      return std::nullopt;
    }
    out.named.emplace_back(name, args[++i]);
  }
  return out;
}

bool ReadCty(const std::string& path, station::CtyFile& cty, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadInputFile(path, station::kCtyMaxFileBytes, "a country file (at most 16 MB)", bytes,
                     error)) {
    return false;
  }
  if (!station::ParseCty(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                         cty, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Starts the engine for one command and shuts it down at the end of the scope.
class Engine {
 public:
  Engine() : ok_((store::StoreStartup(false, 70000, 0), store::StoreOk)) {}
  ~Engine() {
    if (ok_) store::StoreShutdown();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

int ImportCty(const Args& args) {
  std::string error;
  const auto options = ParseOptions(args, {}, error);
  if (!options) return UsageError(error);
  if (options->positional.size() > 1) return UsageError("station import-cty takes one FILE");
  const std::string path =
      options->positional.empty() ? station::kDebianCtyPath : options->positional[0];
  station::CtyFile cty;
  if (!ReadCty(path, cty, error)) return Refuse(error);
  Engine engine;
  if (!engine.ok()) return Refuse("the store engine cannot start");
  station::CtyImportResult result;
  if (!station::ImportCty(cty, result, error)) return Refuse(error);
  std::cout << path << ": " << result.entities << " entities, " << cty.alias_count
            << " aliases (" << result.whole_calls << " whole calls, used by the call rules)\n";
  if (result.created) std::cout << "ZIMPREF made\n";
  if (result.unchanged) std::cout << "ZIMPREF holds these prefixes already; left unchanged\n";
  std::cout << result.counts.Line() << "\n";
  return 0;
}

int ImportAdif(const Args& args) {
  std::string error;
  const auto options = ParseOptions(args, {"own", "call", "cty"}, error);
  if (!options) return UsageError(error);
  if (options->positional.size() != 1) return UsageError("station import-adif needs one FILE");
  const std::string& path = options->positional[0];
  station::CtyFile cty;
  const std::string cty_path = options->Get("cty").value_or(station::kDebianCtyPath);
  if (!ReadCty(cty_path, cty, error)) {
    return Refuse(error + " (the country of each contact comes from it; give --cty FILE)");
  }
  std::vector<uint8_t> bytes;
  if (!ReadInputFile(path, station::kAdifMaxFileBytes, "an ADIF log (at most 256 MB)", bytes,
                     error)) {
    return Refuse(error);
  }
  Engine engine;
  if (!engine.ok()) return Refuse("the store engine cannot start");
  station::AdifImportOptions import_options;
  import_options.own_locator = options->Get("own").value_or("");
  import_options.own_call = options->Get("call").value_or("");
  station::AdifImportResult result;
  const bool ok = station::ImportAdif(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), cty,
      import_options, result, error);
  if (!ok) return Refuse(path + ": " + error);
  for (const std::string& note : result.notes) std::cerr << "zimtool: " << path << ": " << note << "\n";
  if (result.created) std::cout << "ZIMLOG made, own station " << result.own_locator << "\n";
  std::cout << result.counts.Line() << "\n";
  return 0;
}

}  // namespace

int RunStationDataCommand(const Args& args) {
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "import-cty") return ImportCty(rest);
  if (args[0] == "import-adif") return ImportAdif(rest);
  return -1;
}

}  // namespace zimtool
