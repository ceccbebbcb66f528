// zimtool maps: the map pictures and map positions of the prefix and locator field maps.
//
//   maps build [--dcw FILE] [--store NAME] [--prefixes NAME] [--positions NAME]
//
// Draws the world map W-AKTUEL, the Europe map E-AKTUEL and the locator field map LOC-FELD with
// their outlines W-UMRIS1, E-UMRIS1 and LOC-UMRI from the country polygons of the gmt-dcw
// package and stores them in the picture store ZIM20107 (one transaction; pictures of these
// names are replaced). Then writes the map position file ZIMPOS: every prefix of the prefix file
// ZIMPREF on the world and the Europe map, every square of the locator field map (one
// transaction; the positions of other pictures stay). Run it after `zimtool station
// import-cty`, and again whenever the prefix file changes.
#include <iomanip>
#include <iostream>

#include "store/status.h"
#include "tools/mapmake/map_build.h"
#include "tools/zimtool/command.h"
#include "tools/zimtool/engine_scope.h"

namespace zimtool {
namespace {

pc::Status ParseOptions(const Args& args, mapmake::BuildOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string* target = args[i] == "--dcw"         ? &o.dcw_path
                          : args[i] == "--store"     ? &o.picture_store
                          : args[i] == "--prefixes"  ? &o.prefix_file
                          : args[i] == "--positions" ? &o.position_file
                                                     : nullptr;
    if (!target) return pc::Failure("maps build: unknown argument \"" + args[i] + "\"");
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      return pc::Failure("maps build: " + args[i] + " needs a value");
    }
    *target = args[++i];
  }
  return pc::Status();
}

int Build(const Args& args) {
  mapmake::BuildOptions o;
  if (const pc::Status parsed = ParseOptions(args, o); !parsed.ok()) {
    return UsageError(parsed.message());
  }
  mapmake::BuildReport r;
  pc::Status built;
  {
    EngineScope engine;
    if (!engine.ok()) return 1;
    built = mapmake::BuildMaps(o, &r);
  }
  if (!built.ok()) {
    std::cerr << "zimtool: maps build: " << built.message() << "\n";
    return store::IsInUse(built.code()) ? 3 : 1;
  }
  std::cout << "stored W-AKTUEL, W-UMRIS1, E-AKTUEL, E-UMRIS1, LOC-FELD, LOC-UMRI in "
            << o.picture_store << "\n"
            << "wrote " << o.position_file << ": " << r.prefixes << " prefixes, "
            << r.world_positions << " on W-AKTUEL, " << r.europe_positions << " on E-AKTUEL, "
            << r.square_positions << " squares on LOC-FELD";
  if (r.kept_positions) std::cout << "; " << r.kept_positions << " other positions kept";
  std::cout << "\n"
            << std::fixed << std::setprecision(2) << "read " << r.read_s << " s, drawn " << r.draw_s
            << " s, stored " << r.store_s << " s\n";
  return 0;
}

int Maps(const Args& args) {
  if (args.empty() || args[0] != "build") return UsageError("maps needs the subcommand build");
  return Build(Args(args.begin() + 1, args.end()));
}

const CommandRegistration kMaps(
    {"maps", "maps build [--dcw FILE] [--store NAME] [--prefixes NAME] [--positions NAME]", Maps});

}  // namespace
}  // namespace zimtool
