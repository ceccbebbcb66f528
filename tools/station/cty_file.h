#pragma once
// The country files that contest and logging programs share (Debian ships cty.dat and cty.csv in
// hamradio-files, /usr/share/hamradio-files). One reader takes every form they come in:
//
// cty.dat, and cty_wt.dat / cty_wt_mod.dat of the same layout: one entity is a header of eight
// fields, each ended by a colon,
//
//   name : CQ zone : ITU zone : continent : latitude : longitude : UTC offset : primary prefix :
//
// latitude positive north, longitude positive WEST, and the hours to add to local time for UTC
// (Germany has -1.0). A "*" before the primary prefix marks an entity that is not on the DXCC
// list. Then the entity's aliases follow, separated by commas and ended by a semicolon, over as
// many lines as it takes:
//
//   DL,DA,=DL0ABC,DR1(14)[28],=DF0XYZ/P<50.1/-8.2>{EU}~-1.0~;
//
// "=" marks a whole call (matched only as the complete call); without it the alias is a prefix.
// The bracketed parts override the entity's values for that alias alone: (CQ zone), [ITU zone],
// <latitude/longitude>, {continent}, ~UTC offset~. Blanks, tabs and line ends between the parts
// are ignored. A line whose first non-blank character is "#" is a comment ("# RELEASE ...",
// "# ADIF 291").
//
// wl_cty.dat: the same, and a "#   PFX:" line opens a block of further aliases of the entity
// above it (those with zone overrides), running to the block's own semicolon:
//
//   #   PFX: AA0(4)[7],AB0(4)[7],
//       K0(4)[7];
//
// cty.csv: one entity a line, the aliases separated by blanks,
//
//   DL,Fed. Rep. of Germany,230,EU,14,28,51.00,-10.00,-1.0,DA DB DL DR1(14)[28] =DL0ABC;
//   (primary prefix, name, DXCC code, continent, CQ, ITU, latitude, longitude, UTC offset, aliases)
//
// Whichever form a file has, the same entities read the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace station {

// The country file Debian ships in hamradio-files: the default of the import and the look-ups.
constexpr const char* kDebianCtyPath = "/usr/share/hamradio-files/cty.dat";

// Limits of what a country file may hold; a file beyond them is refused, not read.
constexpr size_t kCtyMaxFileBytes = 16u << 20;
constexpr size_t kCtyMaxEntities = 2000;
constexpr size_t kCtyMaxAliases = 1000000;
constexpr size_t kCtyMaxNameChars = 64;
constexpr size_t kCtyMaxAliasChars = 32;

struct CtyPosition {
  double latitude_deg = 0;   // positive north
  double longitude_deg = 0;  // positive west, as in the file
  bool operator==(const CtyPosition&) const = default;
};

// An alias's own values where it overrides the entity's.
struct CtyOverrides {
  std::optional<int> cq_zone;
  std::optional<int> itu_zone;
  std::optional<CtyPosition> position;
  std::optional<std::string> continent;
  std::optional<double> utc_offset_h;
  bool operator==(const CtyOverrides&) const = default;
};

struct CtyAlias {
  std::string text;  // in capitals, without the "=" and the overrides
  bool whole_call = false;
  CtyOverrides overrides;
};

struct CtyEntity {
  std::string name;
  int cq_zone = 0;
  int itu_zone = 0;
  std::string continent;  // AF AN AS EU NA OC SA
  CtyPosition position;
  double utc_offset_h = 0;
  std::string primary_prefix;  // without the "*"
  bool dxcc = true;            // false: "*" before the primary prefix
  std::vector<CtyAlias> aliases;
};

struct CtyFile {
  std::vector<CtyEntity> entities;
  size_t alias_count = 0;
};

// Parses a whole country file: its entities, or the failure naming the line and what is wrong
// there. A Ctrl-Z and anything after it is the end of the file.
pc::Result<CtyFile> ParseCty(std::string_view text);

}  // namespace station
