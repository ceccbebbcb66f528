#pragma once
// The map position file: where each prefix of the prefix file lies on the world and the Europe
// map, and where each square lies on the locator field map, by the same projections that draw
// the pictures (projection.h).
//
//   key 2  "PREFIX/W-AKTUEL", "PREFIX/E-AKTUEL"  the place of the prefix record's Locator
//   key 3  "LOC-FELD/JO31"                      the centre of the square
//
// A prefix's place is the point its Locator stands for, as the distance and bearing read it:
// the south-west corner of the locator's subsquare (a 4-character locator stands for its
// subsquare LL, near the middle of the square). A prefix whose place is off a map, or whose
// Locator is not a locator, gets no position on that map.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "maps/station_records.h"
#include "platform/status.h"
#include "tools/mapmake/projection.h"

namespace mapmake {

struct NamedPosition {
  std::string name;
  int16_t x = 0;
  int16_t y = 0;
  bool operator==(const NamedPosition&) const = default;
};

// The place of a locator text on a map; nothing when it is no locator or lies off the map.
std::optional<Pixel> LocatorPlace(MapKind kind, const std::string& locator);

// Every position `zimtool maps build` writes for these prefix records: the prefixes on the
// world and the Europe map, then the squares of the locator field map.
std::vector<NamedPosition> MapPositions(const std::vector<PrefixRecord>& prefixes);

// True for the names `zimtool maps build` owns (and replaces): "*/W-AKTUEL", "*/E-AKTUEL" and
// "LOC-FELD/*". Other positions in the file are kept as they are.
bool IsMapBuildPosition(const std::string& name);

// Every record of the prefix file `name` (in the order of its index 1). Refused with a message
// when the file cannot be opened read-only or is not a prefix file; a failure to open it
// carries the store's status (10310, 10315: another program has the file).
pc::Result<std::vector<PrefixRecord>> ReadPrefixFile(const std::string& name);

// Replaces the positions `zimtool maps build` owns in the map position file `name` (made when
// it does not exist) with `positions`, keeping every other position, in one transaction.
// `kept` tells how many others there were. A failure the store reported carries its status.
pc::Status WriteMapPositions(const std::string& name, const std::vector<NamedPosition>& positions,
                             size_t* kept);

}  // namespace mapmake
