#pragma once
// The three station files as keyed files in the current folder (NAME.DAT + NAME.DIX), and the
// indexes `zimtool station create` gives them. Importers take the key lengths from here (or from
// the file they write to: files made by other programs of the suite may have other key lengths
// and duplicate settings, and the map modes read whatever the headers say).
//
//   ZIMPREF  prefix file        record length 81, at least 1 index used
//     1   6  unique      Prefix
//     2  12  duplicates  Country
//
//   ZIMLOG   log file           record length 651, indexes 1 to 12 used (texts: maps/log_keys.h)
//     1  10  unique      Number, right-aligned
//     2  22  duplicates  base call, padded to 14, + date + time
//     3   8  duplicates  date + time
//     4  21  duplicates  Locator + date + time
//     5  20  duplicates  Country + date + time
//     6  14  duplicates  IndexedTextB + date + time
//     7  21  duplicates  IndexedTextA + date + time
//     8  13  duplicates  Locator
//     9  12  duplicates  Country
//    10   6  duplicates  IndexedTextB
//    11  13  duplicates  IndexedTextA
//    12   7  duplicates  band label + first 4 characters of Locator
//
//   ZIMPOS   map position file  record length 33, indexes 1 to 3 used
//     1  24  unique      PositionName
//     2  24  unique      "PREFIX/PICTURE" (DL/W-AKTUEL): every name but the LOC-FELD ones
//     3  24  unique      "LOC-FELD/SQUARE" (LOC-FELD/JO31)
//
// Keys longer than an index's key length are cut to it when they are entered.
#include <array>
#include <cstdint>
#include <span>

#include "maps/station_records.h"
#include "store/store.h"

enum class StationFileKind { kPrefix, kLog, kMapPosition };

struct StationFileLayout {
  StationFileKind kind;
  const char* name;         // keyed-file name in the current folder
  const char* description;  // for messages
  int32_t record_length;
  int keys_needed;                       // indexes the map modes search
  std::span<const store::KeySpec> keys;  // the indexes `zimtool station create` makes
};

namespace station_layout {
constexpr std::array<store::KeySpec, 2> kPrefixKeys = {{{6, 0}, {12, 1}}};
constexpr std::array<store::KeySpec, 12> kLogKeys = {{{10, 0},
                                                      {22, 1},
                                                      {8, 1},
                                                      {21, 1},
                                                      {20, 1},
                                                      {14, 1},
                                                      {21, 1},
                                                      {13, 1},
                                                      {12, 1},
                                                      {6, 1},
                                                      {13, 1},
                                                      {7, 1}}};
constexpr std::array<store::KeySpec, 3> kPositionKeys = {{{24, 0}, {24, 0}, {24, 0}}};
// The prefix of a map-position name that belongs in index 3 instead of index 2.
constexpr const char* kLocatorFieldPrefix = "LOC-FELD/";
}  // namespace station_layout

constexpr std::array<StationFileLayout, 3> kStationFiles = {{
    {StationFileKind::kPrefix, "ZIMPREF", "prefix file", int32_t(prefix_layout::kLength), 1,
     station_layout::kPrefixKeys},
    {StationFileKind::kLog, "ZIMLOG", "log file", int32_t(log_layout::kLength), 12,
     station_layout::kLogKeys},
    {StationFileKind::kMapPosition, "ZIMPOS", "map position file",
     int32_t(position_layout::kLength), 3, station_layout::kPositionKeys},
}};

constexpr const StationFileLayout& LayoutOf(StationFileKind kind) {
  return kStationFiles[size_t(kind)];
}
