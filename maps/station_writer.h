#pragma once
// Writing the station files, for the tools that make and fill them (zimtool, the importers):
// a record together with its entry in every index the station layout gives the file
// (maps/station_layout.h), through the store's writer and its journal.
//
//   store::KeyedFileWriter w;
//   w.Open("ZIMLOG");
//   w.Begin();                         // many records, one transaction
//   AddLogRecord(w, own_station);      // record 1: the own station
//   AddLogRecord(w, contact);
//   w.Commit();
//
// Every call returns 0 or a status code: the writer's and the engine's codes (store/writer.h,
// store/status.h), or kFrequencyNotStorable. A failed call inside a transaction discards the
// whole transaction (the writer's rule), so a file is filled completely or not at all.
//
// Keys are cut to the key length of the index they go into, as the file's header gives it. The
// prefix map looks prefixes up as typed and put in capitals (a to z only), so a prefix stored
// with small letters is never found: importers store them in capitals.
// Indexes: prefix file 1 Prefix, 2 Country; log file 1..12 the texts of `LogKeyText`; map
// position file 1 PositionName, and 3 for a name starting "LOC-FELD/", else 2. Indexes beyond
// those (in a file another program made) get no entries.
#include <cstdint>
#include <functional>
#include <string>

#include "maps/station_layout.h"
#include "maps/station_records.h"
#include "store/writer.h"

// The log record's frequency cannot be stored as a SixByteReal.
constexpr int16_t kFrequencyNotStorable = 20300;

// A short English text for a code these calls return.
std::string StationWriteStatusText(int16_t code);

// --- whole files ----------------------------------------------------------------------------------
// Each needs the engine started (StoreStartup) and the file not open in the engine.

// Makes the empty station file `kind` under its name in the current folder (or under `name`),
// with the record length and the indexes of its layout. Refused when NAME.DAT, NAME.DIX or
// NAME.DIA is already there: a user's file is never replaced.
bool CreateStationFile(StationFileKind kind, std::string* error, const std::string& name = "");

// Replaces everything the station file holds with what `fill` adds (through AddPrefixRecord and
// the like on the writer it is given), in ONE transaction of the writer's journal: afterwards the
// file holds either all of its old contents or all of the new ones. A missing file is made first
// (`created` tells). Refused, with the file unchanged, when the file has another record length or
// fewer indexes than the map modes search, or when `fill` returns a code other than 0. Old
// record slots become the file's free chain and are reused by the next replacement.
using StationFill = std::function<int16_t(store::KeyedFileWriter&)>;
bool ReplaceStationFile(StationFileKind kind, const StationFill& fill, bool* created,
                        std::string* error, const std::string& name = "");

// --- single records (inside the caller's transaction) -------------------------------------------

int16_t AddPrefixRecord(store::KeyedFileWriter& w, const PrefixRecord& rec,
                        store::RecordRef* ref = nullptr);
int16_t AddLogRecord(store::KeyedFileWriter& w, const LogRecord& rec,
                     store::RecordRef* ref = nullptr);
int16_t AddMapPosition(store::KeyedFileWriter& w, const MapPositionRecord& rec,
                       store::RecordRef* ref = nullptr);
