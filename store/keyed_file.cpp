// Bringing keyed files into and out of use: create, open, close, flush.
#include <algorithm>

#include "platform/heap.h"
#include "store/dos_layer.h"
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
    if (!file.descriptors[k].charge.Take(kDescriptorHeapBytes)) return Fail(status::kNoDescriptorMemory);
  return true;
}

bool ReadIndexHeader(KeyedFileRecord& file, int k) {
  uint8_t header[fmt::kIndexHeaderSize];
  KeyDescriptor& d = file.descriptors[k];
  if (!DosReadAt(file.index, d.group_offset, header, sizeof header)) return false;
  d.free_head = fmt::LoadS32(header + fmt::kIndexFreeHead);
  d.free_count = fmt::LoadS32(header + fmt::kIndexFreeCount);
  d.used_count = fmt::LoadS32(header + fmt::kIndexUsedCount);
  d.slot_size = fmt::LoadS32(header + fmt::kIndexPageSize);
  d.root = fmt::LoadS32(header + fmt::kIndexRoot);
  d.allow_duplicates = header[fmt::kIndexAllowDuplicates] != 0;
  d.spare_counter = fmt::LoadS32(header + fmt::kIndexSpareCounter);
  const fmt::DerivedKeyLength derived = fmt::KeyLengthFromPageSize(d.slot_size);
  if (derived.bad_form) return Fail(status::kBadPageSize);
  if (derived.key_length < fmt::kMinKeyLength || derived.key_length > fmt::kMaxKeyLength)
    return Fail(status::kBadDerivedKeyLength);
  d.key_length = static_cast<uint8_t>(derived.key_length);
  return true;
}

// Opens the data and index files and reads their headers into a new handle, which is added to
// the open-file list. Cleans up after itself on failure.
KeyedFileRecord* OpenCore(const FileNames& names, bool read_only) {
  if (pc::HeapMaxAvail() < kHandleHeapBytes) {
    Fail(status::kNoOpenMemory);
    return nullptr;
  }
  KeyedFileRecord* file = AllocateHandle(0);
  if (file == nullptr) return nullptr;
  file->read_only = read_only;
  file->data.SetPath(names.data);
  file->index.SetPath(names.index);

  auto fail = [&]() -> KeyedFileRecord* {
    KeepStatus keep;
    if (file->index.IsOpen()) DosClose(file->index);
    if (file->data.IsOpen()) DosClose(file->data);
    FreeHandleMemory(file);
    return nullptr;
  };

  if (!DosOpen(file->data, read_only)) return fail();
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

}  // namespace

bool WriteIndexHeader(KeyedFileRecord& file, int k) {
  uint8_t header[fmt::kIndexHeaderSize] = {};
  const KeyDescriptor& d = file.descriptors[k];
  fmt::StoreS32(header + fmt::kIndexFreeHead, d.free_head);
  fmt::StoreS32(header + fmt::kIndexFreeCount, d.free_count);
  fmt::StoreS32(header + fmt::kIndexUsedCount, d.used_count);
  fmt::StoreS32(header + fmt::kIndexPageSize, d.slot_size);
  fmt::StoreS32(header + fmt::kIndexRoot, d.root);
  header[fmt::kIndexAllowDuplicates] = d.allow_duplicates ? 1 : 0;
  fmt::StoreS32(header + fmt::kIndexSpareCounter, d.spare_counter);
  if (!DosWriteAt(file.index, d.group_offset, header, sizeof header)) return false;
  file.descriptors[k].header_changed = false;
  return true;
}

bool WriteChangedIndexHeaders(KeyedFileRecord& file) {
  for (int k = 1; k <= file.key_count; ++k)
    if (file.descriptors[k].header_changed && !WriteIndexHeader(file, k)) return false;
  return true;
}

void CreateKeyedFile(std::string_view name, int32_t record_length, uint16_t key_count,
                     std::span<const KeySpec> key_table) {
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
  DosDelete(names.index.c_str());
  DosDelete(names.journal.c_str());
  DosDelete(names.data.c_str());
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
  file->data.SetPath(names.data);
  file->index.SetPath(names.index);
  bool data_created = false;
  bool index_created = false;
  auto fail = [&]() {
    KeepStatus keep;
    if (index_created) {
      if (file->index.IsOpen()) DosClose(file->index);
      DosDelete(file->index.path);
    }
    if (data_created) {
      if (file->data.IsOpen()) DosClose(file->data);
      DosDelete(file->data.path);
    }
    FreeHandleMemory(file);
  };

  if (!DosCreate(file->data)) return fail();
  data_created = true;
  KeyDescriptor& d0 = file->descriptors[0];
  d0.free_head = fmt::kNoFreeSlot;
  d0.free_count = 0;
  d0.used_count = 0;
  d0.slot_size = record_length;
  if (!DosWriteZeros(file->data, 0, static_cast<uint32_t>(record_length)) || !WriteDataHeader(*file) ||
      !DosClose(file->data))
    return fail();
  if (key_count > 0) {
    if (!DosCreate(file->index)) return fail();
    index_created = true;
    file->group_size = 0;
    for (int k = 1; k <= key_count; ++k) {
      const KeySpec key_spec = static_cast<size_t>(k - 1) < key_table.size() ? key_table[k - 1] : KeySpec{};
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
    if (!DosWriteZeros(file->index, 0, static_cast<uint32_t>(file->group_size))) return fail();
    for (int k = 1; k <= key_count; ++k)
      if (!WriteIndexHeader(*file, k)) return fail();
    if (!DosClose(file->index)) return fail();
  }
  FreeHandleMemory(file);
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

  FileRecord journal_file;
  journal_file.SetPath(names.journal);
  bool journal_existed = false;
  bool journal_created = false;
  if (DosOpen(journal_file, read_only)) {
    journal_existed = true;
  } else {
    if (StoreError != status::kFileNotFound) return;
    ResetStatus();
    if (journal) {
      if (!CreateJournal(journal_file)) return;  // it leaves nothing of its own behind
      journal_created = true;
    }
  }
  // Clean-up of the journal after a failed open.
  auto drop_journal = [&]() {
    KeepStatus keep;
    if (journal_file.IsOpen()) DosClose(journal_file);
    if (journal_created) DosDelete(journal_file.path);
  };

  KeyedFileRecord* file = OpenCore(names, read_only);
  if (file == nullptr) return drop_journal();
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
