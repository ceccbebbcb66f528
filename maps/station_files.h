#pragma once
// The access modules of the three station files: each keeps its file's handle in a global and
// wraps every store call in the `ClockDisplayMode` bracket (clock/store_access_bracket.h).
// `StoreOk` and `StoreError` are left as the last store call set them.
//
// Callers tell a hit from a miss by Ref > 0, never by `StoreOk`:
//   FindPrefix, FindMapPosition  exact lookup; Ref 0 on a miss and on any store failure
//   SeekLogEntry                 first entry not less than the key; Ref 0 when there is none
//   StepLogEntry                 next / previous entry; Ref 0 at either end and on any failure
// The read operations leave the caller's record as it was when the store call fails (no file, a
// record number past the end, a damaged page).
#include <cstdint>
#include <string>
#include <vector>

#include "maps/station_records.h"
#include "store/store.h"

// Each is the empty handle (nullptr) while its file is not open, or when it could not be used.
extern store::KeyedFile PrefixFile;
extern store::KeyedFile LogFile;
extern store::KeyedFile MapPositionFile;

// Opens ZIMPREF, ZIMLOG and ZIMPOS of the current folder read-only. A file that is missing, that
// has another record length or fewer indexes than the map modes search, or that a journal left
// behind keeps from being read, leaves its handle empty: the modes then find nothing in it. The
// result holds one line for standard error per such file (and for a log file without record 1,
// the own station), naming the file and the command that makes or mends it. The engine must be
// started; files already open are closed first.
std::vector<std::string> OpenStationFiles();
// Closes the three files; an empty handle is left alone.
// Gives the open files' shared locks up while the map mode waits for a key, so that a mode
// left open for hours does not keep other programs from writing them; the next access operation
// takes its lock again and sees the file as it is then. `StoreOk` and `StoreError` are kept.
void PauseStationFiles();
void CloseStationFiles();

// Prefix module.
void ReadPrefixRecord(store::RecordRef ref, PrefixRecord& rec);
void FindPrefix(int16_t key_no, const std::string& key, store::RecordRef& ref);
void ResetPrefixCursor(int16_t key_no);

// Map position module.
void ReadMapPosition(store::RecordRef ref, MapPositionRecord& rec);
void FindMapPosition(int16_t key_no, const std::string& key, store::RecordRef& ref);
void ResetMapPositionCursor(int16_t key_no);

// Log module. The search texts are copies: the caller's key is never changed.
void ReadLogRecord(store::RecordRef ref, LogRecord& rec);
void SeekLogEntry(int16_t key_no, const std::string& key, store::RecordRef& ref);
void ResetLogCursor(int16_t key_no);
// Steps from the entry of `rec` (the record the cursor stands on, whose key text `LogKeyText`
// gives) to the next one, or the previous one when `backwards`.
void StepLogEntry(int16_t key_no, store::RecordRef& ref, const LogRecord& rec, bool backwards);
