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
// The calls on single records return 0 or a status code: the writer's and the engine's codes
// (store/writer.h, store/status.h), or kFrequencyNotStorable. The calls on whole files answer in
// a pc::Status whose code is such a status (10310 / 10315: another program has the file), or
// pc::Status::kFailed for a refusal of their own. A failed call inside a transaction discards
// the whole transaction (the writer's rule), so a file is filled completely or not at all.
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
#include "platform/status.h"
#include "store/folder_hold.h"
#include "store/writer.h"

// The log record's frequency cannot be stored as a SixByteReal.
constexpr int16_t kFrequencyNotStorable = 20300;
// A file is there under the name, but this user may not read it (or it is no regular file).
constexpr int16_t kFileNotReadable = 20310;

// A short English text for a code these calls return.
std::string StationWriteStatusText(int16_t code);

// --- whole files
// ---------------------------------------------------------------------------------- Each needs the
// engine started (StoreStartup) and the file not open in the engine.
//
// A file that is there in any form (NAME.DAT, also one this user may not read) is never made
// anew: a file the user cannot read or write is refused, naming that ("cannot be read: ...",
// "cannot be written: ..."), and left as it is.

// Makes the empty station file `kind` under its name in the current folder (or under `name`),
// with the record length and the indexes of its layout. Refused when NAME.DAT, NAME.DIX or
// NAME.DIA is already there: a user's file is never replaced.
pc::Status CreateStationFile(StationFileKind kind, const std::string& name = "");

// A station file held for writing, in one transaction of the writer's journal, from Open to
// Finish: the way the tools fill the station files.
//
// A file that is missing is made whole before it gets its name. Open takes the folder (the
// lock creators of keyed files take, store/folder_hold.h), makes the file empty under a
// temporary name (NAME$.DAT, NAME$.DIX) and keeps the folder until Finish has committed the
// transaction there and renamed the files into place (the index first, the data file last).
// So a program that looks finds no file or the whole new one; a kill at any moment leaves no
// NAME.DAT (only temporary files, which the next creator removes); and when two programs find
// the file missing at once, the second waits for the folder, then finds the file the first
// made and works on that, or gives up with 10310 when the wait runs out. A failure removes
// only what this program made, while it still holds the folder.
class StationFileUpdate {
 public:
  StationFileUpdate() = default;
  ~StationFileUpdate();  // a transaction not finished is abandoned (a new file with it)
  StationFileUpdate(const StationFileUpdate&) = delete;
  StationFileUpdate& operator=(const StationFileUpdate&) = delete;

  // Holds the file (its layout's name when `name` is empty) and begins the transaction. A
  // failure says why; its code is the status (10310 / 10315 for a file in use).
  pc::Status Open(StationFileKind kind, const std::string& name = "");
  store::KeyedFileWriter& writer() { return writer_; }
  StationFileKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // The name the engine opens the held file by (read-only, without a lock of its own), to read
  // what the transaction starts from: NAME, or the temporary name of a file being made.
  const std::string& held_name() const { return held_name_; }
  bool created() const { return created_; }
  // Commits when `change` is ok, else abandons the transaction; gives a new file its name;
  // closes. Ok when the change is in the file: what went wrong after it was (the disk did not
  // confirm the end, a close failed) then goes to `notes`, in one line. A failure's message is
  // the change's own (or, for a commit that failed, the status's text) and what became of the
  // file: "the file is unchanged", "no file was made", or the recover command; its code is the
  // status.
  pc::Status Finish(const pc::Status& change, const pc::Diagnostics& notes = {});

 private:
  void Abandon();

  store::FolderHold folder_;
  store::KeyedFileWriter writer_;
  StationFileKind kind_ = StationFileKind::kPrefix;
  std::string name_;
  std::string held_name_;
  bool created_ = false;
};

// Replaces everything the station file holds with what `fill` adds (through AddPrefixRecord and
// the like on the writer it is given), in ONE transaction of the writer's journal: afterwards the
// file holds either all of its old contents or all of the new ones. A missing file is made
// (`created` tells). Refused, with the file unchanged, when the file has another record length or
// fewer indexes than the map modes search, or when `fill` returns a code other than 0. Old
// record slots become the file's free chain and are reused by the next replacement. A failure's
// code is the status (10310 / 10315: another program has the file).
using StationFill = std::function<int16_t(store::KeyedFileWriter&)>;
pc::Status ReplaceStationFile(StationFileKind kind, const StationFill& fill,
                              bool* created = nullptr, const std::string& name = "");
// The same inside an update the caller has opened (to read the file first): every record and
// entry goes, then `fill` adds the new ones. A failure names the file and carries the status;
// the update is not finished.
pc::Status ReplaceStationContents(StationFileUpdate& file, const StationFill& fill);

// Why a station file cannot be had, as the tools say it: "NAME cannot be read: ...",
// "NAME cannot be written: ...", "NAME is in use: ...; try again when it has finished", else
// "NAME: TEXT (CODE)".
std::string StationFileProblem(const std::string& name, int16_t code);

// --- single records (inside the caller's transaction) -------------------------------------------

int16_t AddPrefixRecord(store::KeyedFileWriter& w, const PrefixRecord& rec,
                        store::RecordRef* ref = nullptr);
int16_t AddLogRecord(store::KeyedFileWriter& w, const LogRecord& rec,
                     store::RecordRef* ref = nullptr);
int16_t AddMapPosition(store::KeyedFileWriter& w, const MapPositionRecord& rec,
                       store::RecordRef* ref = nullptr);
