// zimtool station: the station files the map modes read, in the current directory.
//
//   station create [ZIMPREF|ZIMLOG|ZIMPOS ...]   the named files (all three without names), empty,
//                                               with the indexes of maps/station_layout.h
//
// A file that exists (NAME.DAT, NAME.DIX or a journal NAME.DIA) is never replaced: when one of
// the named files is there, nothing is made and the command ends with exit code 1.
#include <algorithm>
#include <iostream>
#include <vector>

#include "maps/station_layout.h"
#include "store/dos_file.h"
#include "store/names.h"
#include "tools/station/station_writer.h"
#include "tools/zimtool/command.h"
#include "tools/zimtool/engine_scope.h"
#include "tools/zimtool/station_data_commands.h"

namespace zimtool {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

int Create(const Args& names) {
  std::vector<const StationFileLayout*> wanted;
  for (const std::string& name : names) {
    const auto it = std::find_if(kStationFiles.begin(), kStationFiles.end(),
                                 [&](const StationFileLayout& l) { return Upper(name) == l.name; });
    if (it == kStationFiles.end()) {
      return UsageError("\"" + name + "\" is not a station file (ZIMPREF, ZIMLOG or ZIMPOS)");
    }
    if (std::find(wanted.begin(), wanted.end(), &*it) == wanted.end()) wanted.push_back(&*it);
  }
  if (wanted.empty()) {
    for (const StationFileLayout& l : kStationFiles) wanted.push_back(&l);
  }

  // Every file is checked before the first one is made, so a refusal makes nothing.
  std::vector<std::string> existing;
  for (const StationFileLayout* l : wanted) {
    const store::FileNames files = store::DeriveFileNames(l->name);
    for (const std::string& path : {files.data, files.index, files.journal}) {
      if (store::DosFileExists(path)) existing.push_back(path);
    }
  }
  if (!existing.empty()) {
    std::string list;
    for (const std::string& path : existing) list += (list.empty() ? "" : ", ") + path;
    std::cerr << "zimtool: " << list << (existing.size() == 1 ? " exists" : " exist")
              << "; nothing was made (an existing station file is never replaced; name only the "
                 "missing files, or move the old ones away first)\n";
    return 1;
  }

  EngineScope engine;
  if (!engine.ok()) return 1;
  int result = 0;
  for (const StationFileLayout* l : wanted) {
    if (const pc::Status made = CreateStationFile(l->kind); !made.ok()) {
      std::cerr << "zimtool: " << made.message() << "\n";
      result = 1;
      break;
    }
    std::cout << l->name << ".DAT + " << l->name << ".DIX: " << l->description << ", record length "
              << l->record_length << ", " << l->keys.size() << " indexes\n";
  }
  return result;
}

int Run(const Args& args) {
  if (args.empty()) return UsageError("station needs a subcommand: create");
  if (args[0] == "create") return Create(Args(args.begin() + 1, args.end()));
  if (const int code = RunStationDataCommand(args); code >= 0) return code;
  return UsageError("unknown station subcommand \"" + args[0] + "\"");
}

const std::string kUsage =
    std::string(
        "station create [ZIMPREF|ZIMLOG|ZIMPOS ...]   (empty station files; an existing "
        "one is never replaced)\n") +
    kStationDataUsage;
const CommandRegistration registration({"station", kUsage.c_str(), Run});

}  // namespace
}  // namespace zimtool
