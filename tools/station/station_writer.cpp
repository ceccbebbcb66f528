#include "tools/station/station_writer.h"

#include <optional>
#include <string_view>
#include <vector>

#include "maps/log_keys.h"
#include "platform/dos.h"
#include "store/dos_file.h"
#include "store/names.h"
#include "store/status.h"

namespace {

// Enters `key`, cut to the index's key length, for `ref`; an index the file does not have is
// skipped.
int16_t Enter(store::KeyedFileWriter& w, int key_no, std::string_view key, store::RecordRef ref) {
  if (key_no > w.KeyCount()) return 0;
  const size_t length = size_t(w.KeyLength(key_no));
  return w.InsertKey(key_no, key.substr(0, length), ref);
}

int16_t AddBytes(store::KeyedFileWriter& w, std::span<const uint8_t> bytes, store::RecordRef& ref) {
  ref = 0;
  if (!w.IsOpen()) return store::writer_status::kNotOpen;
  if (w.RecordLength() != int32_t(bytes.size())) return store::writer_status::kRecordTooLong;
  return w.AddRecord(bytes, ref);
}

std::string NameOf(const StationFileLayout& layout, const std::string& name) {
  return name.empty() ? std::string(layout.name) : name;
}

std::string Problem(const std::string& name, int16_t code) {
  return name + ": " + StationWriteStatusText(code) + " (" + std::to_string(code) + ")";
}

struct IndexEntry {
  int key_no;
  std::string key;
  store::RecordRef ref;
};

// A walk longer than this meets a damaged index, not a station file.
constexpr size_t kMaxEntriesPerIndex = 16'000'000;

// Opens the file with the engine, read-only, checks that the map modes can use it and gathers
// every index entry; the handle is closed again before the writer takes the files.
pc::Status CollectEntries(const StationFileLayout& layout, const std::string& name,
                          std::vector<IndexEntry>& entries) {
  store::KeyedFile file = nullptr;
  store::OpenKeyedFile(file, name, store::kReadOnly, store::kNotReadOnly2, store::kNoJournal,
                       store::kNotShared);
  if (!store::StoreOk) return pc::Failure(Problem(name, store::StoreError));
  pc::Status status;
  const int32_t length = store::RecordLength(file);
  const int keys = store::KeyCount(file);
  if (length != layout.record_length || keys < layout.keys_needed) {
    status = pc::Failure(name + " is not a " + layout.description + " (record length " +
                         std::to_string(length) + ", " + std::to_string(keys) +
                         " indexes; needed: " + std::to_string(layout.record_length) +
                         " and at least " + std::to_string(layout.keys_needed) + ")");
  }
  for (int k = 1; status.ok() && k <= keys; ++k) {
    store::RecordRef ref = 0;
    std::string key;
    store::ResetKeyCursor(file, k);
    size_t walked = 0;
    for (store::NextKeyEntry(file, k, ref, key); store::StoreOk;
         store::NextKeyEntry(file, k, ref, key)) {
      if (++walked > kMaxEntriesPerIndex) {
        status = pc::Failure(name + ": index " + std::to_string(k) + " does not end");
        break;
      }
      entries.push_back({k, key, ref});
    }
    if (status.ok() && store::StoreError != store::status::kEndOfIndex) {
      status = pc::Failure(name + ": index " + std::to_string(k) +
                           " cannot be read: " + store::StatusText(store::StoreError));
    }
  }
  store::CloseKeyedFile(file);
  return status;
}

}  // namespace

pc::Status CreateStationFile(StationFileKind kind, const std::string& name_in) {
  const StationFileLayout& layout = LayoutOf(kind);
  const std::string name = NameOf(layout, name_in);
  const store::FileNames files = store::DeriveFileNames(name);
  for (const std::string& path : {files.data, files.index, files.journal}) {
    if (store::DosNameTaken(path)) {
      return pc::Failure(path + " exists; the " + std::string(layout.description) +
                         " there is left as it is");
    }
  }
  // Never over a data file another program makes in the meantime.
  store::CreateNewKeyedFile(name, layout.record_length, uint16_t(layout.keys.size()), layout.keys);
  if (!store::StoreOk) {
    return pc::Failure(StationFileProblem(name, store::StoreError), store::StoreError);
  }
  return pc::Status();
}

namespace {

// The keyed name a file being made has until it is renamed into place: the data part and the
// index part of `name` each with a "$" added, in the same folders (ZIMLOG -> ZIMLOG$, giving
// ZIMLOG$.DAT, ZIMLOG$.DIX, ZIMLOG$.DIA). Empty when those names would not fit.
std::string TemporaryName(const std::string& name) {
  const store::FileNames files = store::DeriveFileNames(name);
  const auto base = [](const std::string& path) { return path.substr(0, path.size() - 4); };
  std::string temporary = base(files.data) + "$";
  if (name.find(';') != std::string::npos) temporary += ";" + base(files.index) + "$";
  const store::FileNames made = store::DeriveFileNames(temporary);
  if (!store::FileNamesFit(temporary) || made.data != base(files.data) + "$.DAT" ||
      made.index != base(files.index) + "$.DIX") {
    return "";
  }
  return temporary;
}

void DeleteFiles(const store::FileNames& files) {
  for (const std::string& path : {files.data, files.index, files.journal})
    store::DeleteDosFile(path);
}

}  // namespace

std::string StationFileProblem(const std::string& name, int16_t code) {
  if (code == kFileNotReadable) {
    return name +
           " cannot be read: its files or its folder are not readable for this user, or "
           "not regular files; they are left as they are";
  }
  if (code == store::status::kAccessNotAllowed) {
    return name + " cannot be written: its files or its folder are read-only for this user (" +
           std::to_string(code) + ")";
  }
  if (store::IsInUse(code)) {
    return name + " is in use: " + store::StatusText(code) + " (" + std::to_string(code) +
           "); try again when it has finished";
  }
  return Problem(name, code);
}

StationFileUpdate::~StationFileUpdate() { Abandon(); }

pc::Status StationFileUpdate::Open(StationFileKind kind, const std::string& name_in) {
  Abandon();
  kind_ = kind;
  const StationFileLayout& layout = LayoutOf(kind);
  name_ = NameOf(layout, name_in);
  held_name_ = name_;
  created_ = false;
  const auto fail = [&](int16_t code, const std::string& text) {
    Abandon();
    return pc::Failure(text.empty() ? StationFileProblem(name_, code) : text, code);
  };
  if (const std::string problem = store::FileNameProblem(name_); !problem.empty()) {
    return fail(store::status::kPathNotFound, name_ + ": " + problem);
  }
  const store::FileNames files = store::DeriveFileNames(name_);
  if (!store::DosNameTaken(files.data)) {
    // Made here, unless another program makes it first: then its file is the one to work on.
    if (const int16_t s = folder_.Take(name_)) {
      return fail(s, store::IsInUse(s)
                         ? name_ + " is being made by another program: " + store::StatusText(s) +
                               " (" + std::to_string(s) + "); try again when it has finished"
                         : "");
    }
    if (!store::DosNameTaken(files.data)) {
      // An index or journal without its data file is what a creation cut short left; one this
      // user cannot read is nobody's leftover to remove.
      for (const std::string& path : {files.index, files.journal}) {
        if (store::DosNameTaken(path) && !store::DosFileExists(path)) {
          return fail(kFileNotReadable, "");
        }
      }
      held_name_ = TemporaryName(name_);
      if (held_name_.empty()) {
        return fail(store::status::kPathNotFound,
                    name_ + ": the name is too long for the temporary files it is made under");
      }
      // Files a creator killed half-way left under the temporary name go first.
      store::CreateKeyedFile(held_name_, layout.record_length, uint16_t(layout.keys.size()),
                             layout.keys);
      if (!store::StoreOk) {
        const int16_t s = store::StoreError;
        DeleteFiles(store::DeriveFileNames(held_name_));
        return fail(s, "");
      }
      created_ = true;
    } else {
      folder_.Release();
    }
  }
  if (!created_ && !store::DosFileExists(files.data)) return fail(kFileNotReadable, "");
  if (const int16_t s = writer_.Open(held_name_)) return fail(s, "");
  if (writer_.RecordLength() != layout.record_length || writer_.KeyCount() < layout.keys_needed) {
    const std::string text =
        name_ + " is not a " + layout.description + " (record length " +
        std::to_string(writer_.RecordLength()) + ", " + std::to_string(writer_.KeyCount()) +
        " indexes; needed: " + std::to_string(layout.record_length) + " and at least " +
        std::to_string(layout.keys_needed) + "); the file is unchanged";
    return fail(store::writer_status::kDamaged, text);
  }
  if (const int16_t s = writer_.Begin()) return fail(s, "");
  return pc::Status();
}

void StationFileUpdate::Abandon() {
  if (writer_.IsOpen()) writer_.Close();
  if (created_) {
    // Only what this program made, and while it holds the folder.
    DeleteFiles(store::DeriveFileNames(held_name_));
    created_ = false;
  }
  folder_.Release();
}

pc::Status StationFileUpdate::Finish(const pc::Status& change, const pc::Diagnostics& notes) {
  int16_t code = int16_t(change.code());
  if (!writer_.IsOpen() && code == 0) code = store::writer_status::kNotOpen;
  if (code == 0) {
    code = writer_.Commit();
  } else if (writer_.InTransaction()) {
    writer_.Abort();
  }
  const bool change_in = code == 0 || code == store::writer_status::kChangeMadeUnconfirmed;
  std::string late;  // what went wrong once the change was in
  if (code == store::writer_status::kChangeMadeUnconfirmed) late = Problem(name_, code);
  if (change_in && created_) {
    // Into place while the writer still holds the data file: whoever opens it now waits for
    // the close below. Leftovers of a creation cut short under the name go first.
    const store::FileNames files = store::DeriveFileNames(name_);
    const store::FileNames made = store::DeriveFileNames(held_name_);
    store::DeleteDosFile(files.journal);
    store::DeleteDosFile(files.index);
    const uint16_t index_error = pc::Dos().Rename(made.index.c_str(), files.index.c_str());
    const uint16_t data_error =
        index_error ? index_error : pc::Dos().Rename(made.data.c_str(), files.data.c_str());
    if (data_error) {
      if (!index_error) pc::Dos().Rename(files.index.c_str(), made.index.c_str());
      const int16_t rename_code = data_error == pc::dos_error::kAccessDenied
                                      ? store::status::kFileExists
                                      : store::StatusFromDosError(data_error);
      Abandon();
      return pc::Failure(Problem(name_, rename_code) +
                             ": the new file could not be given its "
                             "name; no file was made",
                         rename_code);
    }
    created_ = false;  // it is the user's file now
  }
  const int16_t close_code = writer_.IsOpen() ? writer_.Close() : int16_t(0);
  folder_.Release();
  if (change_in) {
    if (close_code != 0)
      late += (late.empty() ? "" : "; ") + Problem(name_, close_code) + " when closing";
    if (!late.empty()) pc::Tell(notes, late);
    return pc::Status();
  }
  std::string text = change.message().empty() ? StationFileProblem(name_, code) : change.message();
  if (created_) {
    Abandon();
    text += "; no file was made";
  } else if (writer_.FilesUnchanged()) {
    text += "; the file is unchanged";
  } else {
    text += "; the change could not be rolled back yet: run zimtool recover " + name_;
  }
  return pc::Failure(text, code);
}

pc::Status ReplaceStationContents(StationFileUpdate& file, const StationFill& fill) {
  std::vector<IndexEntry> entries;
  if (!file.created()) {
    const pc::Status collected = CollectEntries(LayoutOf(file.kind()), file.held_name(), entries);
    if (!collected.ok()) return pc::Failure(collected.message(), store::writer_status::kDamaged);
  }
  store::KeyedFileWriter& w = file.writer();
  int16_t code = 0;
  for (size_t i = 0; code == 0 && i < entries.size(); ++i) {
    code = w.DeleteKey(entries[i].key_no, entries[i].key, entries[i].ref);
  }
  // Every record in use goes, also one that no index refers to; free slots answer "not a
  // record in use" and are passed over.
  for (store::RecordRef ref = 1; code == 0 && ref < w.RecordSlots(); ++ref) {
    code = w.DeleteRecord(ref);
    if (code == store::writer_status::kBadRecordRef) code = 0;
  }
  if (code == 0) code = fill(w);
  if (code != 0) return pc::Failure(StationFileProblem(file.name(), code), code);
  return pc::Status();
}

pc::Status ReplaceStationFile(StationFileKind kind, const StationFill& fill, bool* created,
                              const std::string& name) {
  if (created) *created = false;
  StationFileUpdate file;
  if (pc::Status opened = file.Open(kind, name); !opened.ok()) return opened;
  const bool made = file.created();
  const pc::Status replaced = ReplaceStationContents(file, fill);
  std::string note;
  pc::Status finished = file.Finish(replaced, [&](const std::string& line) { note = line; });
  if (!finished.ok()) return finished;
  if (created) *created = made;
  // A change that is in but was not confirmed is reported as a failure of its own, naming it.
  if (!note.empty()) return pc::Failure(note + "; the new contents are in place");
  return pc::Status();
}

std::string StationWriteStatusText(int16_t code) {
  if (code == kFrequencyNotStorable) return "the frequency cannot be stored as a six-byte real";
  if (code == kFileNotReadable) return "the file cannot be read by this user";
  return store::WriterStatusText(code);
}

int16_t AddPrefixRecord(store::KeyedFileWriter& w, const PrefixRecord& rec,
                        store::RecordRef* ref_out) {
  store::RecordRef ref = 0;
  int16_t code = AddBytes(w, EncodePrefixRecord(rec), ref);
  if (code == 0) code = Enter(w, 1, rec.Prefix.substr(0, prefix_layout::kPrefix.max), ref);
  if (code == 0) code = Enter(w, 2, rec.Country.substr(0, prefix_layout::kCountry.max), ref);
  if (ref_out) *ref_out = code == 0 ? ref : 0;
  return code;
}

int16_t AddLogRecord(store::KeyedFileWriter& w, const LogRecord& rec, store::RecordRef* ref_out) {
  if (ref_out) *ref_out = 0;
  const std::optional<std::array<uint8_t, log_layout::kLength>> bytes = EncodeLogRecord(rec);
  if (!bytes) return kFrequencyNotStorable;
  // The keys are made from the record as stored: texts cut to their fields, the frequency
  // rounded to a SixByteReal.
  const LogRecord stored = DecodeLogRecord(*bytes);
  store::RecordRef ref = 0;
  int16_t code = AddBytes(w, *bytes, ref);
  const std::array<std::string, kLogKeyCount> keys = LogKeyTexts(stored);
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
  const bool field = name.starts_with(station_layout::kLocatorFieldPrefix);
  if (code == 0) code = Enter(w, field ? 3 : 2, name, ref);
  if (ref_out) *ref_out = code == 0 ? ref : 0;
  return code;
}
