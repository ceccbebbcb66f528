// Bringing keyed files into and out of use: create, open, close, flush.
#include <algorithm>

#include "platform/bytes.h"
#include "platform/heap.h"
#include "store/engine_files.h"
#include "store/folder_hold.h"
#include "store/journal.h"
#include "store/names.h"
#include "store/page_buffers.h"

namespace store {
namespace {

namespace fmt = format;

// Keeps the status of a failure while clean-up calls run.
class KeepStatus {
 public:
  KeepStatus() : ok_(StoreOk), error_(StoreError) {}
  ~KeepStatus() {
    StoreOk = ok_;
    StoreError = error_;
  }

 private:
  bool ok_;
  int16_t error_;
};

// A handle with `key_count` + 1 descriptors, charged to the heap; nullptr with 10030.
KeyedFileRecord* AllocateHandle(int key_count) {
  KeyedFileRecord* file = NewHandleRecord();
  file->key_count = static_cast<uint8_t>(key_count);
  if (!file->handle_charge.Take(kHandleHeapBytes) ||
      !file->array_charge.Take(kDescriptorPointerBytes * static_cast<uint32_t>(key_count + 1))) {
    FreeHandleMemory(file);
    Fail(status::kNoDescriptorMemory);
    return nullptr;
  }
  file->descriptors.resize(static_cast<size_t>(key_count) + 1);
  if (!file->descriptors[0].charge.Take(kDescriptorHeapBytes)) {
    FreeHandleMemory(file);
    Fail(status::kNoDescriptorMemory);
    return nullptr;
  }
  return file;
}

// Descriptors 1..key count of an open in progress (the header told how many).
bool AllocateIndexDescriptors(KeyedFileRecord& file) {
  file.array_charge.Give();
  if (!file.array_charge.Take(kDescriptorPointerBytes * static_cast<uint32_t>(file.key_count + 1)))
    return Fail(status::kNoDescriptorMemory);
  file.descriptors.resize(static_cast<size_t>(file.key_count) + 1);
  for (int k = 1; k <= file.key_count; ++k)
    if (!file.descriptors[k].charge.Take(kDescriptorHeapBytes))
      return Fail(status::kNoDescriptorMemory);
  return true;
}

bool ReadIndexHeader(KeyedFileRecord& file, int k) {
  uint8_t raw[fmt::kIndexHeaderSize];
  KeyDescriptor& d = file.descriptors[k];
  if (!DosReadAt(file.index, d.group_offset, raw, sizeof raw)) return false;
  const fmt::IndexHeader h = fmt::DecodeIndexHeader(raw);
  d.free_head = h.free_head;
  d.free_count = h.free_count;
  d.used_count = h.used_count;
  d.slot_size = h.page_size;
  d.root = h.root;
  d.allow_duplicates = h.allow_duplicates != 0;
  d.spare_counter = h.spare_counter;
  const fmt::DerivedKeyLength derived = fmt::KeyLengthFromPageSize(d.slot_size);
  if (derived.bad_form) return Fail(status::kBadPageSize);
  if (derived.key_length < fmt::kMinKeyLength || derived.key_length > fmt::kMaxKeyLength)
    return Fail(status::kBadDerivedKeyLength);
  d.key_length = static_cast<uint8_t>(derived.key_length);
  return true;
}

// Reads the headers of the data file `data` (open, and locked as the caller needs) and opens the
// index file, into a new handle, which is added to the open-file list. The handle takes `data`
// over, also when it fails. Cleans up after itself on failure.
KeyedFileRecord* OpenCore(const FileNames& names, bool read_only, FileRecord& data) {
  auto give_up_data = [&]() -> KeyedFileRecord* {
    KeepStatus keep;
    if (data.IsOpen()) {
      DosLockFile(data, pc::DosLock::kNone);
      DosClose(data);
    }
    return nullptr;
  };
  if (pc::HeapMaxAvail() < kHandleHeapBytes) {
    Fail(status::kNoOpenMemory);
    return give_up_data();
  }
  KeyedFileRecord* file = AllocateHandle(0);
  if (file == nullptr) return give_up_data();
  file->read_only = read_only;
  file->data = data;
  data.handle = pc::kNoDosHandle;
  file->index.SetPath(names.index);

  auto fail = [&]() -> KeyedFileRecord* {
    KeepStatus keep;
    if (file->index.IsOpen()) DosClose(file->index);
    if (file->data.IsOpen()) DosLockFile(file->data, pc::DosLock::kNone);
    if (file->data.IsOpen()) DosClose(file->data);
    FreeHandleMemory(file);
    return nullptr;
  };

  uint8_t status_byte = 0;
  if (!ReadDataHeader(*file, status_byte)) return fail();
  if (file->key_count > fmt::kMaxKeys) {
    Fail(status::kHeaderTooManyKeys);
    return fail();
  }
  // A record length below the smallest a file can be created with cannot come from a sound
  // header; reading slots of such a length would make no sense.
  if (file->descriptors[0].slot_size < fmt::kMinRecordLength) {
    Fail(status::kIndexUnusable);
    return fail();
  }
  if (!AllocateIndexDescriptors(*file)) return fail();
  if (file->key_count > 0 && !DosOpen(file->index, read_only)) {
    if (StoreError != status::kTooManyOpenFiles && StoreError != status::kDriveNotReady)
      Fail(status::kIndexUnusable);
    return fail();
  }
  file->group_size = 0;
  for (int k = 1; k <= file->key_count; ++k) {
    KeyDescriptor& d = file->descriptors[k];
    d.group_offset = file->group_size;
    if (!ReadIndexHeader(*file, k)) return fail();
    file->group_size += d.slot_size;
    d.depth = 0;
    d.header_changed = false;
    d.reposition_allowed = true;
    d.cursor_valid = false;
  }
  if (status_byte != 0) {
    Fail(status::kIndexUnusable);
    return fail();
  }
  file->changed = false;
  if (!file->list_node_charge.Take(kListNodeHeapBytes)) {
    Fail(status::kNoOpenMemory);
    return fail();
  }
  g_engine.open_files.push_back(file);
  return file;
}

bool IsOpenFile(const KeyedFileRecord* file) {
  return std::find(g_engine.open_files.begin(), g_engine.open_files.end(), file) !=
         g_engine.open_files.end();
}

// Headers read again by ResumeFile must describe the same file.
bool ReadHeadersAgain(KeyedFileRecord& file) {
  KeyDescriptor& d0 = file.descriptors[0];
  const int32_t record_length = d0.slot_size;
  const uint8_t key_count = file.key_count;
  uint8_t status_byte = 0;
  const bool read = ReadDataHeader(file, status_byte);
  const bool same = d0.slot_size == record_length && file.key_count == key_count;
  d0.slot_size = record_length;
  file.key_count = key_count;
  if (!read) return false;
  if (!same || status_byte != 0) return Fail(status::kIndexUnusable);
  for (int k = 1; k <= file.key_count; ++k) {
    const int32_t page_size = file.descriptors[k].slot_size;
    if (!ReadIndexHeader(file, k)) return false;
    if (file.descriptors[k].slot_size != page_size) return Fail(status::kIndexUnusable);
  }
  return true;
}

}  // namespace

bool ResumeFile(KeyedFileRecord& file) {
  if (!DosLockFile(file.data, pc::DosLock::kShared)) return false;
  if (!ReadHeadersAgain(file)) {
    KeepStatus keep;
    DosLockFile(file.data, pc::DosLock::kNone);
    return false;
  }
  file.lock = FileLock::kHeld;
  DropFile(file);
  for (int k = 1; k <= file.key_count; ++k) {
    KeyDescriptor& d = file.descriptors[k];
    // A cursor outside the entries (depth 0) means the same in any tree; one on an entry finds
    // it again from the key and RecordRef its caller passes with the next step.
    if (d.cursor_valid && d.depth > 0) d.cursor_valid = false;
  }
  return true;
}

void PauseKeyedFile(KeyedFile file) {
  ResetStatus();
  if (!g_engine.initialised) {
    Fail(status::kNotInitialised);
    return;
  }
  if (!IsOpenHandle(file)) {
    Fail(status::kBadHandle);
    return;
  }
  if (file->lock != FileLock::kHeld) return;
  if (DosLockFile(file->data, pc::DosLock::kNone)) file->lock = FileLock::kPaused;
}

bool WriteIndexHeader(KeyedFileRecord& file, int k) {
  const KeyDescriptor& d = file.descriptors[k];
  fmt::IndexHeader h;
  h.free_head = d.free_head;
  h.free_count = d.free_count;
  h.used_count = d.used_count;
  h.page_size = d.slot_size;
  h.root = d.root;
  h.allow_duplicates = d.allow_duplicates ? 1 : 0;
  h.reserved = 0;
  h.spare_counter = d.spare_counter;
  uint8_t raw[fmt::kIndexHeaderSize];
  fmt::EncodeIndexHeader(h, raw);
  if (!DosWriteAt(file.index, d.group_offset, raw, sizeof raw)) return false;
  file.descriptors[k].header_changed = false;
  return true;
}

bool WriteChangedIndexHeaders(KeyedFileRecord& file) {
  for (int k = 1; k <= file.key_count; ++k)
    if (file.descriptors[k].header_changed && !WriteIndexHeader(file, k)) return false;
  return true;
}

namespace {

// Where a new file is written before it gets its name: the same folder, the last character of
// the name replaced by "$" (ZIM20107.DA$, ZIM20107.DI$). Only the creator holding the folder lock
// uses these names; one left behind by a killed creator is removed by the next.
std::string TemporaryName(const std::string& path) {
  std::string name = path;
  if (!name.empty()) name.back() = '$';
  return name;
}

// Creates `file`'s path (a temporary name, removed before), writes it through `write` and
// brings it to disk. Anything else under the name (a link planted there) is refused, not followed.
template <typename WriteFn>
bool WriteNewFile(FileRecord& file, WriteFn write) {
  if (!DosCreateNew(file)) return false;
  bool reopened = false;
  if (!write() || !DosCommit(file, reopened)) return false;
  return DosClose(file);
}

// CreateKeyedFile and CreateNewKeyedFile. The files are written under temporary names, then
// named: a journal left under the name goes first (it belongs to no file any more), then the
// index file is named, and the data file last. A program reading the folder sees either no data
// file or a whole new one beside its whole index; a creator killed half-way leaves no data file,
// and the next create takes over whatever it left.
void CreateFiles(std::string_view name, int32_t record_length, uint16_t key_count,
                 std::span<const KeySpec> key_table, bool replace) {
  Operation op(OperationKind::kNoHandle, nullptr);
  if (!op.Entered()) return;
  // Every argument check runs; the last failing one's code stands.
  if (record_length < fmt::kMinRecordLength) Fail(status::kRecordLengthTooSmall);
  if (key_count > fmt::kMaxKeys) Fail(status::kTooManyKeys);
  if (pc::HeapMaxAvail() < kHandleHeapBytes) Fail(status::kNoCreateMemory);
  if (!StoreOk) return;
  // A name the file names would be cut from could name other files (and delete them below), or
  // give all three files one name. DOS has no such path: "path not found".
  if (!FileNamesFit(name)) {
    Fail(status::kPathNotFound);
    return;
  }

  const FileNames names = DeriveFileNames(name);
  // Between "is there a data file?" and the new one's arrival no other creator may come in; a
  // program that holds the folder already (a tool filling a new file) has that.
  FolderHold folder;
  if (!FolderHeldHere(name)) {
    if (const int16_t s = folder.Take(name)) {
      Fail(s);
      return;
    }
  }
  FileRecord old_data;
  old_data.SetPath(names.data);
  if (DosOpen(old_data, !replace)) {
    if (!replace) {
      DosClose(old_data);
      Fail(status::kFileExists);
      return;
    }
    // No program may be using the file that is about to go.
    if (!DosLockFile(old_data, pc::DosLock::kExclusive)) {
      KeepStatus keep;
      DosClose(old_data);
      return;
    }
  } else if (!replace && StoreError != status::kFileNotFound) {
    Fail(status::kFileExists);  // there is a data file, only it cannot be opened
    return;
  }
  ResetStatus();
  if (replace) {
    DosDelete(names.index.c_str());
    DosDelete(names.journal.c_str());
    DosDelete(names.data.c_str());
    if (old_data.IsOpen()) DosClose(old_data);
  }
  const std::string temporary_data = TemporaryName(names.data);
  const std::string temporary_index = TemporaryName(names.index);
  DosDelete(temporary_index.c_str());
  DosDelete(temporary_data.c_str());
  ResetStatus();

  KeyedFileRecord* file = AllocateHandle(key_count);
  if (file == nullptr) return;
  for (int k = 1; k <= key_count; ++k) {
    if (!file->descriptors[k].charge.Take(kDescriptorHeapBytes)) {
      FreeHandleMemory(file);
      Fail(status::kNoDescriptorMemory);
      return;
    }
  }
  file->data.SetPath(temporary_data);
  file->index.SetPath(temporary_index);
  auto fail = [&]() {
    KeepStatus keep;
    for (FileRecord* f : {&file->index, &file->data}) {
      if (f->IsOpen()) DosClose(*f);
      DosDelete(f->path);
    }
    FreeHandleMemory(file);
  };

  KeyDescriptor& d0 = file->descriptors[0];
  d0.free_head = fmt::kNoFreeSlot;
  d0.free_count = 0;
  d0.used_count = 0;
  d0.slot_size = record_length;
  if (key_count > 0) {
    file->group_size = 0;
    for (int k = 1; k <= key_count; ++k) {
      const KeySpec key_spec =
          static_cast<size_t>(k - 1) < key_table.size() ? key_table[k - 1] : KeySpec{};
      if (key_spec.key_length < fmt::kMinKeyLength || key_spec.key_length > fmt::kMaxKeyLength) {
        Fail(status::kBadKeyLength);
        return fail();
      }
      KeyDescriptor& d = file->descriptors[k];
      d.key_length = key_spec.key_length;
      d.slot_size = fmt::PageSize(key_spec.key_length);
      d.group_offset = file->group_size;
      file->group_size += d.slot_size;
      d.spare_counter = 0;
      d.free_head = fmt::kNoFreeSlot;
      d.free_count = 0;
      d.used_count = 0;
      d.root = 0;
      d.allow_duplicates = key_spec.allow_duplicates != 0;
      d.header_changed = true;
    }
    const bool index_written = WriteNewFile(file->index, [&] {
      if (!DosWriteZeros(file->index, 0, static_cast<uint32_t>(file->group_size))) return false;
      for (int k = 1; k <= key_count; ++k)
        if (!WriteIndexHeader(*file, k)) return false;
      return true;
    });
    if (!index_written) return fail();
  }
  const bool data_written = WriteNewFile(file->data, [&] {
    return DosWriteZeros(file->data, 0, static_cast<uint32_t>(record_length)) &&
           WriteDataHeader(*file);
  });
  if (!data_written) return fail();

  DosDelete(names.journal.c_str());
  if (key_count > 0) DosDelete(names.index.c_str());
  ResetStatus();
  const auto rename = [](const char* from, const std::string& to) {
    const uint16_t error = pc::Dos().Rename(from, to.c_str());
    if (error == pc::dos_error::kAccessDenied) return Fail(status::kFileExists);
    return error == pc::dos_error::kNone || Fail(status::kDosError);
  };
  if (key_count > 0 && !rename(file->index.path, names.index)) return fail();
  if (!rename(file->data.path, names.data)) return fail();
  FreeHandleMemory(file);
}

}  // namespace

void CreateKeyedFile(std::string_view name, int32_t record_length, uint16_t key_count,
                     std::span<const KeySpec> key_table) {
  CreateFiles(name, record_length, key_count, key_table, true);
}

void CreateNewKeyedFile(std::string_view name, int32_t record_length, uint16_t key_count,
                        std::span<const KeySpec> key_table) {
  CreateFiles(name, record_length, key_count, key_table, false);
}

void OpenKeyedFile(KeyedFile& result, std::string_view name, bool read_only, bool read_only_2,
                   bool journal, bool /*shared: the engine runs single-user*/) {
  Operation op(OperationKind::kNoHandle, nullptr);
  if (!op.Entered()) return;
  if (read_only_2) read_only = true;
  if (read_only) journal = false;
  // As for create: a name that would be cut names no file of this keyed file.
  if (!FileNamesFit(name)) {
    Fail(status::kFileNotFound);
    return;
  }
  const FileNames names = DeriveFileNames(name);

  // The data file and its lock come first: the journal beside it is looked at only while no
  // other program can be writing. A program that holds the file exclusively (a writer, recover)
  // opens it under that hold, without a lock of this handle's own.
  const bool held_here = HeldExclusivelyHere(names.data);
  FileRecord data_file;
  data_file.SetPath(names.data);
  if (!DosOpen(data_file, read_only)) return;
  auto close_data = [&]() {
    KeepStatus keep;
    if (data_file.IsOpen()) {
      DosLockFile(data_file, pc::DosLock::kNone);
      DosClose(data_file);
    }
  };
  if (!held_here && !DosLockFile(data_file, pc::DosLock::kShared)) return close_data();

  FileRecord journal_file;
  journal_file.SetPath(names.journal);
  bool journal_existed = false;
  bool journal_created = false;
  if (DosOpen(journal_file, read_only)) {
    journal_existed = true;
  } else {
    if (StoreError != status::kFileNotFound) return close_data();
    ResetStatus();
    if (journal) {
      if (!CreateJournal(journal_file)) return close_data();  // it leaves nothing of its own behind
      journal_created = true;
    }
  }
  // Clean-up of the journal after a failed open.
  auto drop_journal = [&]() {
    KeepStatus keep;
    if (journal_file.IsOpen()) DosClose(journal_file);
    if (journal_created) DosDelete(journal_file.path);
  };

  KeyedFileRecord* file = OpenCore(names, read_only, data_file);
  if (file == nullptr) return drop_journal();
  file->lock = held_here ? FileLock::kNone : FileLock::kHeld;
  auto release = [&]() {
    {
      KeepStatus keep;
      ReleaseHandle(file);
    }
    drop_journal();
  };

  JournalState state = JournalState::kClean;
  if (journal_existed) {
    if (!ClassifyJournal(journal_file, file->key_count, state)) return release();
    if (read_only && state != JournalState::kClean) {
      Fail(status::kJournalOnReadOnly);
      return release();
    }
  }
  bool exclusive = false;
  if (state == JournalState::kNeedsReplay && !held_here) {
    // Under the shared lock no writer is at work, so this journal was left by one that ended in
    // the middle of a change. The replay needs the file to itself: the shared lock becomes an
    // exclusive one without being let go, so no writer can come in between and the journal
    // stays the one classified. (Two programs doing this at once wait for each other until one
    // gives up after the lock wait.)
    if (!DosLockFile(file->data, pc::DosLock::kExclusive)) return release();
    exclusive = true;
  }
  file->journal = journal_file;
  file->read_only = read_only;
  file->journaled = journal;
  if (state == JournalState::kNeedsReplay) {
    const bool replayed = ReplayJournal(*file);
    journal_file = file->journal;  // a commit may have reopened it
    if (!replayed) return release();
  }
  if (!journal) {
    // The journal has done its work; a failure to close or delete it leaves only an empty or
    // clean journal behind, which the next open treats as clean, so it does not fail the open.
    KeepStatus keep;
    if (file->journal.IsOpen()) DosClose(file->journal);
    if (journal_existed && !read_only) DosDelete(file->journal.path);
    file->journal.handle = pc::kNoDosHandle;
  }
  if (exclusive && !DosLockFile(file->data, pc::DosLock::kShared)) return release();
  result = file;
  file->signature = fmt::kHandleSignature;
}

void CloseKeyedFile(KeyedFile& file) {
  Operation op(OperationKind::kClose, file);
  if (!op.Entered()) return;
  if (!IsOpenFile(file)) {
    Fail(status::kNotOpen);
    return;
  }
  KeyedFileRecord* record = file;
  CloseFile(record);
  // The handle is gone unless writing back failed; then the file stays open.
  if (StoreOk || StoreError == status::kCloseFailed) file = nullptr;
}

void FlushKeyedFile(KeyedFile file) {
  Operation op(OperationKind::kOnHandle, file);
  if (!op.Entered()) return;
  if (!file->changed || file->journaled) return;
  if (file->key_count > 0 && (!FlushFile(*file, false) || !WriteChangedIndexHeaders(*file))) return;
  if (!WriteDataHeader(*file)) return;
  bool reopened = false;
  if (!DosCommit(file->data, reopened)) return;
  if (file->key_count > 0 && !DosCommit(file->index, reopened)) return;
  file->changed = false;
}

}  // namespace store
