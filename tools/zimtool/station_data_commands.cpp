// zimtool station: the station files filled from the operator's own files, and look-ups in them.
//
//   station import-cty [FILE]                the prefix file ZIMPREF from a cty.dat country file
//                                            (default: Debian's hamradio-files)
//   station import-adif FILE [--own LOCATOR] [--call CALL] [--cty FILE]
//                                            the contacts of an ADIF (.adi) log into ZIMLOG
//   station lookup | log | worked            look-ups: station_lookup_commands.cpp
//
// Every import is one transaction: when it fails, the files are exactly as they were.
#include "tools/zimtool/station_data_commands.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/station/adif.h"
#include "tools/station/cty_file.h"
#include "tools/station/station_import.h"
#include "tools/zimtool/engine_scope.h"
#include "tools/zimtool/input_file.h"
#include "tools/zimtool/station_command_support.h"

namespace zimtool {

const char* const kStationDataUsage =
    "station import-cty [FILE]   (the prefix file from a country file: cty.dat, cty_wt.dat, "
    "cty_wt_mod.dat, wl_cty.dat or cty.csv; default /usr/share/hamradio-files/cty.dat)\n"
    "station import-adif FILE [--own LOCATOR] [--call CALL] [--cty FILE]   (contacts of an "
    "ADIF log into the log file)\n"
    "station lookup CALL [--cty FILE]   (entity, locator, distance and bearing, contacts)\n"
    "station log [--band BAND] [--country COUNTRY] [--cty FILE]   (contacts, through the log's "
    "indexes; COUNTRY a name, Country text, call or prefix)\n"
    "station worked BAND   (the squares worked on a band, as the locator field map marks them)";

namespace {

// The ADIF reader's source: the input file, read piece by piece.
class FileSource final : public station::AdifSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  uint64_t Size() const override { return file_.size(); }
  pc::Result<size_t> Read(char* out, size_t room) override { return file_.Read(out, room); }

 private:
  InputFile& file_;
};

int ImportCty(const Args& args) {
  const pc::Result<Options> options = ParseOptions(args, {});
  if (!options.ok()) return UsageError(options.status().message());
  if (options->positional.size() > 1) return UsageError("station import-cty takes one FILE");
  const std::string path =
      options->positional.empty() ? station::kDebianCtyPath : options->positional[0];
  const pc::Result<station::CtyFile> read = ReadCty(path);
  if (!read.ok()) return Refuse(read.status().message());
  const station::CtyFile& cty = *read;
  EngineScope engine;
  if (!engine.ok()) return 1;
  const pc::Result<station::CtyImportResult> imported = station::ImportCty(cty);
  if (!imported.ok()) return Refuse(imported.status());
  const station::CtyImportResult& result = *imported;
  std::cout << path << ": " << result.entities << " entities, " << cty.alias_count << " aliases ("
            << result.whole_calls << " whole calls, used by the call rules)\n";
  if (result.created) std::cout << "ZIMPREF made\n";
  if (result.unchanged) std::cout << "ZIMPREF holds these prefixes already; left unchanged\n";
  std::cout << result.counts.Line() << "\n";
  return 0;
}

int ImportAdif(const Args& args) {
  const pc::Result<Options> options = ParseOptions(args, {"own", "call", "cty"});
  if (!options.ok()) return UsageError(options.status().message());
  if (options->positional.size() != 1) return UsageError("station import-adif needs one FILE");
  const std::string& path = options->positional[0];
  const std::string cty_path = options->Get("cty").value_or(station::kDebianCtyPath);
  const pc::Result<station::CtyFile> cty = ReadCty(cty_path);
  if (!cty.ok()) {
    return Refuse(cty.status().message() +
                  " (the country of each contact comes from it; give --cty FILE)");
  }
  // Read front to back while the contacts go into the log: never whole in memory.
  InputFile file;
  if (pc::Status opened =
          file.Open(path, station::kAdifMaxFileBytes, "an ADIF log (at most 256 MB)");
      !opened.ok()) {
    return Refuse(opened.message());
  }
  FileSource source(file);
  EngineScope engine;
  if (!engine.ok()) return 1;
  station::AdifImportOptions import_options;
  import_options.own_locator = options->Get("own").value_or("");
  import_options.own_call = options->Get("call").value_or("");
  const pc::Result<station::AdifImportResult> imported =
      station::ImportAdif(source, *cty, import_options);
  if (!imported.ok()) {
    const pc::Status& failure = imported.status();
    return Refuse(pc::Failure(path + ": " + failure.message(), failure.code()));
  }
  const station::AdifImportResult& result = *imported;
  for (const std::string& note : result.notes)
    std::cerr << "zimtool: " << path << ": " << note << "\n";
  if (result.created) std::cout << "ZIMLOG made, own station " << result.own_locator << "\n";
  std::cout << result.counts.Line() << "\n";
  return 0;
}

}  // namespace

int RunStationDataCommand(const Args& args) {
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "import-cty") return ImportCty(rest);
  if (args[0] == "import-adif") return ImportAdif(rest);
  return RunStationLookupCommand(args);
}

}  // namespace zimtool
