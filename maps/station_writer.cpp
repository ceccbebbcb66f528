/*
 * Creates station files, replaces their contents and adds single records together with their index
 * entries. A replacement first reads the old index entries through the engine, closes that handle,
 * and only then opens a writer, which deletes the entries and records and runs the caller's fill
 * in one transaction. The Add functions are the steps of such a fill: encode, add the record, then
 * enter its keys under the reference just obtained. Status codes pass upwards with 0 meaning "go
 * on"; the first other code skips the remaining steps, and the whole-file functions turn it into
 * an error text and false.
 */
#include "maps/station_writer.h"

#include <optional>
#include <string_view>
#include <vector>

#include "maps/log_keys.h"
#include "store/names.h"
#include "store/status.h"
#include "store/writer_file.h"

namespace {

// Enters `key`, cut to the index's key length, for `ref`; an index the file does not have is
// skipped.
int16_t Enter(store::KeyedFileWriter& w, int key_no, std::string_view key, store::RecordRef ref) {
  // Returning 0 rather than an error lets the callers run through their full list of keys: in a
  // file with 5 indexes, keys 6 to 12 of a log record simply do nothing.
  if (key_no > w.KeyCount()) return 0;
  const size_t length = size_t(w.KeyLength(key_no));
  return w.InsertKey(key_no, key.substr(0, length), ref);
}

// Adds the bare record without keys; `ref` stays 0 on the early returns. The length must match
// exactly, so a shorter record is refused under the same code as a longer one.
int16_t AddBytes(store::KeyedFileWriter& w, std::span<const uint8_t> bytes,
                 store::RecordRef& ref) {
  ref = 0;
  if (!w.IsOpen()) return store::writer_status::kNotOpen;
  if (w.RecordLength() != int32_t(bytes.size())) return store::writer_status::kRecordTooLong;
  return w.AddRecord(bytes, ref);
}

// Returns false in every case, so a caller can report and leave in one statement; a null `error`
// drops the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

std::string NameOf(const StationFileLayout& layout, const std::string& name) {
  return name.empty() ? std::string(layout.name) : name;
}

std::string Problem(const std::string& name, int16_t code) {
  return name + ": " + StationWriteStatusText(code) + " (" + std::to_string(code) + ")";
}

// Holds what DeleteKey is given to remove one entry: the index, the key text and the record
// reference.
struct IndexEntry {
  int key_no;
  std::string key;
  store::RecordRef ref;
};

// A walk longer than this meets a damaged index, not a station file.
constexpr size_t kMaxEntriesPerIndex = 16'000'000;

// Opens the file with the engine, read-only, checks that the map modes can use it and gathers
// every index entry; the handle is closed again before the writer takes the files.
bool CollectEntries(const StationFileLayout& layout, const std::string& name,
                    std::vector<IndexEntry>& entries, std::string* error) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, true, false, false, false);
  if (!store::StoreOk) return Fail(error, Problem(name, store::StoreError));
  bool ok = true;
  const int32_t length = store::RecordLength(file);
  const int keys = store::KeyCount(file);
  // The record length must be equal, but extra indexes are accepted.
  if (length != layout.record_length || keys < layout.keys_needed) {
    ok = Fail(error, name + " is not a " + layout.description + " (record length " +
                         std::to_string(length) + ", " + std::to_string(keys) +
                         " indexes; needed: " + std::to_string(layout.record_length) +
                         " and at least " + std::to_string(layout.keys_needed) + ")");
  }
  // Walks the extra indexes too, not just those the layout needs, because their entries refer to
  // records that are about to be deleted.
  for (int k = 1; ok && k <= keys; ++k) {
    store::RecordRef ref = 0;
    std::string key;
    store::ResetKeyCursor(file, k);
    size_t walked = 0;
    for (store::NextKeyEntry(file, k, ref, key); store::StoreOk;
         store::NextKeyEntry(file, k, ref, key)) {
      // The count starts again for each index; entry 16,000,000 is still taken and the next one
      // ends the walk.
      if (++walked > kMaxEntriesPerIndex) {
        ok = Fail(error, name + ": index " + std::to_string(k) + " does not end");
        break;
      }
      entries.push_back({k, key, ref});
    }
    // The walk ends when StoreOk turns false, which is normal only with the end-of-index status.
    // After the break above `ok` is already false, so the first error text is kept.
    if (ok && store::StoreError != store::status::kEndOfIndex) {
      ok = Fail(error, name + ": index " + std::to_string(k) + " cannot be read: " +
                           store::StatusText(store::StoreError));
    }
  }
  store::CloseKeyedFile(file);
  return ok;
}

}  // namespace

bool CreateStationFile(StationFileKind kind, std::string* error, const std::string& name_in) {
  const StationFileLayout& layout = LayoutOf(kind);
  const std::string name = NameOf(layout, name_in);
  const store::FileNames files = store::DeriveFileNames(name);
  // A journal alone is enough to refuse.
  for (const std::string& path : {files.data, files.index, files.journal}) {
    if (store::DosFileExists(path)) {
      return Fail(error, path + " exists; the " + std::string(layout.description) +
                             " there is left as it is");
    }
  }
  store::CreateKeyedFile(name, layout.record_length, uint16_t(layout.keys.size()), layout.keys);
  if (!store::StoreOk) return Fail(error, Problem(name, store::StoreError));
  return true;
}

bool ReplaceStationFile(StationFileKind kind, const StationFill& fill, bool* created,
                        std::string* error, const std::string& name_in) {
  const StationFileLayout& layout = LayoutOf(kind);
  const std::string name = NameOf(layout, name_in);
  if (created) *created = false;
  const store::FileNames files = store::DeriveFileNames(name);
  // If even one of the three files exists, creation is skipped, since CreateStationFile would
  // refuse; CollectEntries then decides whether the file is usable.
  if (!store::DosFileExists(files.data) && !store::DosFileExists(files.index) &&
      !store::DosFileExists(files.journal)) {
    if (!CreateStationFile(kind, error, name)) return false;
    // Stays true if a later step fails: the newly made empty file is not removed.
    if (created) *created = true;
  }
  std::vector<IndexEntry> entries;
  if (!CollectEntries(layout, name, entries, error)) {
    if (error) *error += "; the file is unchanged";
    return false;
  }
  store::KeyedFileWriter w;
  int16_t code = w.Open(name);
  if (code == 0) code = w.Begin();
  // The entries were gathered beforehand, so no index is walked while it is being changed.
  for (size_t i = 0; code == 0 && i < entries.size(); ++i) {
    code = w.DeleteKey(entries[i].key_no, entries[i].key, entries[i].ref);
  }
  // Every record in use goes, also one that no index refers to; free slots answer "not a
  // record in use" and are passed over.
  for (store::RecordRef ref = 1; code == 0 && ref < w.RecordSlots(); ++ref) {
    code = w.DeleteRecord(ref);
    if (code == store::writer_status::kBadRecordRef) code = 0;
  }
  // Runs inside the open transaction and leaves commit and abort to the code below; any code other
  // than 0 prevents the commit.
  if (code == 0) code = fill(w);
  if (code == 0) {
    code = w.Commit();
  } else if (w.InTransaction()) {
    w.Abort();
  }
  // Kept apart from `code`, so that a failure on closing does not hide the earlier one.
  const int16_t close_code = w.IsOpen() ? w.Close() : int16_t(0);
  // Must be tested before the other failures: the code is not 0, yet the new contents stand, so
  // the texts below would be wrong. The result is still false.
  if (code == store::writer_status::kChangeMadeUnconfirmed) {
    return Fail(error, Problem(name, code) + "; the new contents are in place");
  }
  if (code != 0 && !w.FilesUnchanged()) {
    return Fail(error, Problem(name, code) +
                           "; the change could not be rolled back yet: run zimtool recover " + name);
  }
  if (code != 0) return Fail(error, Problem(name, code) + "; the file is unchanged");
  if (close_code != 0) {
    return Fail(error, Problem(name, close_code) + " when closing; the new contents are in place");
  }
  return true;
}

std::string StationWriteStatusText(int16_t code) {
  if (code == kFrequencyNotStorable) return "the frequency cannot be stored as a six-byte real";
  return store::WriterStatusText(code);
}

int16_t AddPrefixRecord(store::KeyedFileWriter& w, const PrefixRecord& rec,
                        store::RecordRef* ref_out) {
  store::RecordRef ref = 0;
  int16_t code = AddBytes(w, EncodePrefixRecord(rec), ref);
  // Cut twice: here to the field's width, as the record stores it, and in Enter to the key length
  // of the index.
  if (code == 0) code = Enter(w, 1, rec.Prefix.substr(0, prefix_layout::kPrefix.max), ref);
  if (code == 0) code = Enter(w, 2, rec.Country.substr(0, prefix_layout::kCountry.max), ref);
  // The caller gets a reference only when the record and its keys all went in; otherwise 0.
  if (ref_out) *ref_out = code == 0 ? ref : 0;
  return code;
}

int16_t AddLogRecord(store::KeyedFileWriter& w, const LogRecord& rec, store::RecordRef* ref_out) {
  // Cleared up front because the return for an unstorable frequency does not reach the assignment
  // at the end.
  if (ref_out) *ref_out = 0;
  const std::optional<std::array<uint8_t, log_layout::kLength>> bytes = EncodeLogRecord(rec);
  if (!bytes) return kFrequencyNotStorable;
  // The keys are made from the record as stored: texts cut to their fields, the frequency
  // rounded to a SixByteReal.
  const LogRecord stored = DecodeLogRecord(*bytes);
  store::RecordRef ref = 0;
  int16_t code = AddBytes(w, *bytes, ref);
  const std::array<std::string, kLogKeyCount> keys = LogKeyTexts(stored);
  // Indexes count from 1 and the array from 0, so index 1 takes keys[0]. The first failing entry
  // ends the loop.
  for (int k = 1; code == 0 && k <= kLogKeyCount; ++k) code = Enter(w, k, keys[size_t(k - 1)], ref);
  if (ref_out) *ref_out = code == 0 ? ref : 0;
  return code;
}

int16_t AddMapPosition(store::KeyedFileWriter& w, const MapPositionRecord& rec,
                       store::RecordRef* ref_out) {
  const std::string name = rec.PositionName.substr(0, position_layout::kPositionName.max);
  store::RecordRef ref = 0;
  int16_t code = AddBytes(w, EncodeMapPosition(rec), ref);
  if (code == 0) code = Enter(w, 1, name, ref);
  // Tested on the name as cut to its field. "LOC-FELD/AB" is entered in indexes 1 and 3, "HARBOUR"
  // in 1 and 2, so a name is never in both 2 and 3.
  const bool field = name.starts_with(station_layout::kLocatorFieldPrefix);
  if (code == 0) code = Enter(w, field ? 3 : 2, name, ref);
  if (ref_out) *ref_out = code == 0 ? ref : 0;
  return code;
}
