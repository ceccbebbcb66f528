#include "maps/station_files.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "clock/store_access_bracket.h"
#include "maps/log_keys.h"
#include "maps/station_layout.h"
#include "store/status.h"

store::KeyedFile PrefixFile = nullptr;
store::KeyedFile LogFile = nullptr;
store::KeyedFile MapPositionFile = nullptr;

namespace {

// Search texts are local copies of at most this many characters.
constexpr size_t kSearchTextMax = 255;

store::KeyedFile& HandleOf(StationFileKind kind) {
  switch (kind) {
    case StationFileKind::kPrefix: return PrefixFile;
    case StationFileKind::kLog: return LogFile;
    case StationFileKind::kMapPosition: break;
  }
  return MapPositionFile;
}

// Reads record `ref` into a buffer of the file's record length and copies what fits into `out`
// (a handle opened elsewhere on a file of another record length gets its bytes cut or padded
// with zeros).
// True when the store read it; `out` is untouched otherwise.
template <size_t N>
bool ReadRaw(store::KeyedFile file, store::RecordRef ref, std::array<uint8_t, N>& out) {
  const int32_t length = store::RecordLength(file);  // 0 for an empty handle
  // The engine writes whole records of the file's length.
  std::vector<uint8_t> record(std::max<size_t>(N, size_t(std::max(length, int32_t(0)))));
  store::ReadRecord(file, ref, record.data(), false);
  if (!store::StoreOk) return false;
  std::copy_n(record.begin(), N, out.begin());
  return true;
}

// Exact lookup, the shared rule of the prefix and map-position modules.
void FindExact(store::KeyedFile file, int16_t key_no, const std::string& key,
               store::RecordRef& ref) {
  StoreAccessBracket bracket;
  const std::string text = key.substr(0, kSearchTextMax);
  ref = 0;
  store::ResetKeyCursor(file, key_no);
  store::LookupKey(file, key_no, ref, text);
  // Not found (10200), and any other failure, is a miss.
  if (!store::StoreOk) ref = 0;
}

void ResetCursor(store::KeyedFile file, int16_t key_no) {
  StoreAccessBracket bracket;
  store::ResetKeyCursor(file, key_no);
}

std::string CurrentFolder() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string(".") : here.string();
}

std::string Title(const StationFileLayout& layout) {
  return std::string("station file ") + layout.name + " (" + layout.description + ")";
}

// Why a file cannot be used, as one line; empty when it can.
std::string OpenOne(const StationFileLayout& layout, store::KeyedFile& handle) {
  const std::string name = layout.name;
  const std::string nothing = "; the map modes find nothing in it";
  store::OpenKeyedFile(handle, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) {
    const int16_t code = store::StoreError;
    handle = nullptr;
    if (code == store::status::kFileNotFound || code == store::status::kPathNotFound) {
      return Title(layout) + ": " + name + ".DAT / " + name + ".DIX not found in " +
             CurrentFolder() + nothing + ". Make it with: zimtool station create " + name;
    }
    if (code == store::status::kJournalOnReadOnly) {
      return Title(layout) + ": the journal " + name +
             ".DIA of an interrupted change is left behind" + nothing +
             ". Replay it with: zimtool recover " + name;
    }
    return Title(layout) + " cannot be opened: " + store::StatusText(code) + " (" +
           std::to_string(code) + ")" + nothing;
  }
  const int32_t length = store::RecordLength(handle);
  const int keys = store::KeyCount(handle);
  if (length != layout.record_length || keys < layout.keys_needed) {
    store::CloseKeyedFile(handle);
    handle = nullptr;
    return Title(layout) + " has records of " + std::to_string(length) + " bytes and " +
           std::to_string(keys) + " indexes; the map modes need " +
           std::to_string(layout.record_length) + " bytes and at least " +
           std::to_string(layout.keys_needed) + nothing +
           ". Move it away and make a new one with: zimtool station create " + name;
  }
  if (layout.kind == StationFileKind::kLog) {
    std::array<uint8_t, log_layout::kLength> own{};
    store::ReadRecord(handle, 1, own.data(), false);
    if (!store::StoreOk) {
      return Title(layout) +
             " has no record 1 (the own station, whose locator every distance "
             "and bearing starts from)";
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> OpenStationFiles() {
  CloseStationFiles();
  StoreAccessBracket bracket;
  std::vector<std::string> problems;
  for (const StationFileLayout& layout : kStationFiles) {
    std::string problem = OpenOne(layout, HandleOf(layout.kind));
    if (!problem.empty()) problems.push_back(std::move(problem));
    if (HandleOf(layout.kind) != nullptr) store::PauseKeyedFile(HandleOf(layout.kind));
  }
  return problems;
}

void PauseStationFiles() {
  StoreAccessBracket bracket;
  const bool ok = store::StoreOk;
  const int16_t error = store::StoreError;
  for (const StationFileLayout& layout : kStationFiles) {
    if (HandleOf(layout.kind) != nullptr) store::PauseKeyedFile(HandleOf(layout.kind));
  }
  store::StoreOk = ok;
  store::StoreError = error;
}

void CloseStationFiles() {
  StoreAccessBracket bracket;
  for (const StationFileLayout& layout : kStationFiles) {
    store::KeyedFile& handle = HandleOf(layout.kind);
    if (handle != nullptr) store::CloseKeyedFile(handle);
    handle = nullptr;
  }
}

// --- prefix module
// ---------------------------------------------------------------------------------

void ReadPrefixRecord(store::RecordRef ref, PrefixRecord& rec) {
  StoreAccessBracket bracket;
  std::array<uint8_t, prefix_layout::kLength> bytes{};
  if (ReadRaw(PrefixFile, ref, bytes)) rec = DecodePrefixRecord(bytes);
}

void FindPrefix(int16_t key_no, const std::string& key, store::RecordRef& ref) {
  FindExact(PrefixFile, key_no, key, ref);
}

void ResetPrefixCursor(int16_t key_no) { ResetCursor(PrefixFile, key_no); }

// --- map position module
// ---------------------------------------------------------------------------

void ReadMapPosition(store::RecordRef ref, MapPositionRecord& rec) {
  StoreAccessBracket bracket;
  std::array<uint8_t, position_layout::kLength> bytes{};
  if (ReadRaw(MapPositionFile, ref, bytes)) rec = DecodeMapPosition(bytes);
}

void FindMapPosition(int16_t key_no, const std::string& key, store::RecordRef& ref) {
  FindExact(MapPositionFile, key_no, key, ref);
}

void ResetMapPositionCursor(int16_t key_no) { ResetCursor(MapPositionFile, key_no); }

// --- log module
// ------------------------------------------------------------------------------------

void ReadLogRecord(store::RecordRef ref, LogRecord& rec) {
  StoreAccessBracket bracket;
  std::array<uint8_t, log_layout::kLength> bytes{};
  if (ReadRaw(LogFile, ref, bytes)) rec = DecodeLogRecord(bytes);
}

void SeekLogEntry(int16_t key_no, const std::string& key, store::RecordRef& ref) {
  StoreAccessBracket bracket;
  std::string text = key.substr(0, kSearchTextMax);
  ref = 0;
  store::ResetKeyCursor(LogFile, key_no);
  store::SeekKey(LogFile, key_no, ref, text);
  // No key at or after it (10210), and any other failure, is a miss.
  if (!store::StoreOk) ref = 0;
}

void ResetLogCursor(int16_t key_no) { ResetCursor(LogFile, key_no); }

void StepLogEntry(int16_t key_no, store::RecordRef& ref, const LogRecord& rec, bool backwards) {
  StoreAccessBracket bracket;
  const LogRecord current = rec;
  std::string key = LogKeyText(current, key_no);
  // The entry was stored cut to the index's key length; a cursor that has to find its place
  // again searches for the same text.
  const int key_length = store::KeyLength(LogFile, key_no);
  if (key_length > 0 && key.size() > size_t(key_length)) key.resize(size_t(key_length));
  if (backwards) {
    store::PrevKeyEntry(LogFile, key_no, ref, key);
  } else {
    store::NextKeyEntry(LogFile, key_no, ref, key);
  }
  // The end (10250) or the beginning (10260) of the index, or any other failure.
  if (!store::StoreOk) ref = 0;
}
