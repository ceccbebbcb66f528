// zimtool maps: the map pictures and map positions of the prefix and locator field maps.
//
//   maps build [--dcw FILE] [--store NAME]
//
// Draws the world map W-AKTUEL, the Europe map E-AKTUEL and the locator field map LOC-FELD with
// their outlines W-UMRIS1, E-UMRIS1 and LOC-UMRI from the country polygons of the gmt-dcw
// package, and stores them in the picture store (one transaction; existing pictures of these
// names are replaced).
#include <iomanip>
#include <iostream>

#include "display/picture_store.h"
#include "store/store.h"
#include "tools/maps/map_build.h"
#include "tools/zimtool/command.h"

namespace zimtool {
namespace {

struct Options {
  std::string dcw = mapmake::kDcwPath;
  std::string store = kPictureStoreName;
};

bool ParseOptions(const Args& args, Options& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string* target = args[i] == "--dcw" ? &o.dcw : args[i] == "--store" ? &o.store : nullptr;
    if (!target) {
      error = "maps build: unknown argument \"" + args[i] + "\"";
      return false;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = args[i] + " needs a value";
      return false;
    }
    *target = args[++i];
  }
  return true;
}

int Build(const Args& args) {
  Options o;
  std::string error;
  if (!ParseOptions(args, o, error)) return UsageError(error);
  store::StoreStartup(false, 70000, 0);
  if (!store::StoreOk) {
    std::cerr << "zimtool: the store engine cannot start (" << store::StoreError << ")\n";
    return 1;
  }
  mapmake::BuildTimes times;
  const bool ok = mapmake::BuildMapPictures(o.dcw, o.store, &error, &times);
  store::StoreShutdown();
  if (!ok) {
    std::cerr << "zimtool: maps build: " << error << "\n";
    return 1;
  }
  std::cout << std::fixed << std::setprecision(2) << "stored W-AKTUEL, W-UMRIS1, E-AKTUEL, "
            << "E-UMRIS1, LOC-FELD, LOC-UMRI in " << o.store << " (read " << times.read_s
            << " s, drawn " << times.draw_s << " s, stored " << times.store_s << " s)\n";
  return 0;
}

int Maps(const Args& args) {
  if (args.empty() || args[0] != "build") return UsageError("maps needs the subcommand build");
  return Build(Args(args.begin() + 1, args.end()));
}

const CommandRegistration kMaps({"maps", "maps build [--dcw FILE] [--store NAME]", Maps});

}  // namespace
}  // namespace zimtool
