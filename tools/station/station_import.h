#pragma once
// Filling the station files from the operator's files, through the store's writer: the prefix
// file from a country file, the log file from an ADIF log. The engine must be started
// (StoreStartup) and the files must not be open in it. Each import is one transaction of the
// writer's journal: when it fails, the files are exactly as they were, and the failure says why;
// its code is the store's status (10310, 10315: the file is in use) where the store gave one.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "tools/station/adif.h"
#include "tools/station/cty_file.h"

namespace station {

struct ImportCounts {
  size_t imported = 0;
  size_t duplicates = 0;
  size_t bad = 0;
  // "imported N, skipped M (duplicates D, bad B)"
  std::string Line() const;
};

struct CtyImportResult {
  ImportCounts counts;  // prefix records; bad: prefixes longer than the Prefix field
  size_t entities = 0;
  size_t whole_calls = 0;  // used by the call rules, not stored
  bool created = false;    // the prefix file was made
  bool unchanged = false;  // it held these very records already and was not written
};

// Replaces the prefix file's contents with the prefix records of `cty` (prefix_records.h). A
// file that already holds exactly these records is left untouched, so importing the same
// country file again gives the same bytes. A missing file is made. A country file without a
// single entity (an empty file, a download that failed) is refused: it would empty the file.
pc::Result<CtyImportResult> ImportCty(const CtyFile& cty, const std::string& name = "ZIMPREF");

struct AdifImportOptions {
  std::string own_locator;  // --own; else MY_GRIDSQUARE of the header or the first record
  std::string own_call;     // --call; else STATION_CALLSIGN (OPERATOR) of the header or record
  // Memory for the new index entries: half gathers them (and sorts them, when they have
  // filled it), half keeps the sorted runs; runs beyond go to a temporary file (KeyRuns).
  size_t key_memory_bytes = 48u << 20;
};

struct AdifImportResult {
  ImportCounts counts;
  // "record 7: no CALL", one per bad record (the first kMaxBadRecordNotes, then their count),
  // and what the import had to say about the log.
  std::vector<std::string> notes;
  bool created = false;     // the log file was made
  std::string own_locator;  // of record 1 after the import
};
constexpr size_t kMaxBadRecordNotes = 1000;

// Adds the contacts of the ADIF file to the log file, reading it front to back: the import holds
// a few slices of contacts, a table of 8 bytes for each contact of the log and the file, and up
// to key_memory_bytes of index entries (key_runs.h), whatever the file's size; the rest is the
// writer's.
//
// Record 1, the own station, is made when the log has none (refused without a locator for it):
// --own, else MY_GRIDSQUARE of the header or the first record (the call: --call, else
// STATION_CALLSIGN or OPERATOR). A record 1 without a locator (or call) takes the file's. One
// that holds another locator or call than the file names keeps them, and a note says so; --own
// and --call change them.
//
// A contact with the call, date, time, band and mode of one already in the log (or earlier in
// the file) is a duplicate and skipped; its mode is the one InfoText shows (SUBMODE, else MODE),
// compared without regard to case. A record without a contact is bad and skipped. `Country`
// comes from the call by the rules of `cty` (call_entity.h) and is the Country text of the
// prefix records made from the same file. The log is read only while the import holds it.
pc::Result<AdifImportResult> ImportAdif(AdifSource& adif, const CtyFile& cty,
                                        const AdifImportOptions& options,
                                        const std::string& name = "ZIMLOG");
// The same for an ADIF text in memory.
pc::Result<AdifImportResult> ImportAdif(std::string_view adif, const CtyFile& cty,
                                        const AdifImportOptions& options,
                                        const std::string& name = "ZIMLOG");

}  // namespace station
