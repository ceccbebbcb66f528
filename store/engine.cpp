#include "store/engine.h"

#include <algorithm>

#include "platform/exit_hooks.h"
#include "store/ems_heap.h"
#include "store/ems_hooks.h"
#include "store/engine_files.h"
#include "store/page_buffers.h"

namespace store {

// --- entry check and exit step
// --------------------------------------------------------------------

Operation::Operation(OperationKind kind, KeyedFile file, int key_number)
    : kind_(kind), file_(file) {
  ResetStatus();
  g_engine.drive_not_ready = false;
  if (!g_engine.initialised) {
    Fail(status::kNotInitialised);
    return;  // no exit step without an engine
  }
  if (g_engine.call_in_progress) {
    // The flag belongs to the operation that is still running; this call leaves it alone.
    Fail(status::kCallInProgress);
    return;
  }
  if (kind != OperationKind::kNoHandle) {
    if (!IsOpenHandle(file)) {
      Fail(status::kBadHandle);
      return;  // no exit step for a handle that is not one
    }
    if (key_number != kNoKeyNumber && (key_number < 1 || key_number > file->key_count)) {
      Fail(status::kBadKeyNumber);
      run_exit_ = true;
      return;
    }
  }
  if (g_engine.buffers_in_expanded_memory) g_engine.call_in_progress = true;
  run_exit_ = true;
  if (kind == OperationKind::kOnHandle && file->lock == FileLock::kPaused && !ResumeFile(*file))
    return;
  entered_ = true;
}

Operation::~Operation() {
  if (!run_exit_) return;
  if (g_engine.buffers_in_expanded_memory) RestoreExpandedContext();
  g_engine.call_in_progress = false;
  if (kind_ == OperationKind::kOnHandle && StoreError == status::kDosError && IsOpenHandle(file_) &&
      file_->read_only)
    StoreError = status::kReadOnlyDosError;
}

// --- program hooks
// --------------------------------------------------------------------------------

namespace {

// Program end: close what is still open, without reporting, and put the critical-error
// handler back.
void ProgramEnd() {
  const bool saved_ok = StoreOk;
  const int16_t saved_error = StoreError;
  if (g_engine.initialised) {
    std::vector<KeyedFileRecord*> open = g_engine.open_files;
    for (KeyedFileRecord* file : open) CloseFile(file);
  }
  if (g_engine.hooks_installed) {
    pc::SetCriticalErrorHandler(g_previous_critical_handler);
    g_engine.hooks_installed = false;
  }
  StoreOk = saved_ok;
  StoreError = saved_error;
}

}  // namespace

void InstallProgramHooks() {
  if (g_engine.hooks_installed) return;
  g_engine.hooks_installed = true;
  g_previous_critical_handler = pc::SetCriticalErrorHandler(StoreCriticalErrorHook);
  // The expanded-memory page heap comes next. Its release hook is registered before the hook
  // that closes the files, so at program end the files (and their buffers in expanded memory)
  // are done with before the heap gives its handles back.
  EmsHeapSetUp(0);
  static bool exit_hook_added = false;
  if (!exit_hook_added) {
    exit_hook_added = true;
    pc::AddExitHook("store: close open keyed files", ProgramEnd);
  }
}

void StoreProgramStart() { InstallProgramHooks(); }

// --- handles
// --------------------------------------------------------------------------------------

KeyedFileRecord* NewHandleRecord() {
  auto* file = new KeyedFileRecord;
  g_engine.live_records.push_back(file);
  return file;
}

bool IsOpenHandle(const KeyedFileRecord* file) {
  if (file == nullptr) return false;
  for (const KeyedFileRecord* live : g_engine.live_records)
    if (live == file) return file->signature == format::kHandleSignature;
  return false;
}

void FreeHandleMemory(KeyedFileRecord* file) {
  auto& live = g_engine.live_records;
  live.erase(std::remove(live.begin(), live.end(), file), live.end());
  for (KeyDescriptor& d : file->descriptors) d.charge.Give();
  file->array_charge.Give();
  file->list_node_charge.Give();
  file->handle_charge.Give();
  file->signature = 0;
  delete file;
}

bool ReleaseHandle(KeyedFileRecord* file) {
  // The status of the operation that led here stays; only failing closes change it.
  bool closed_all = true;
  DropFile(*file);
  const bool saved_ok = StoreOk;
  const int16_t saved_error = StoreError;
  if (file->key_count > 0 && file->index.IsOpen() && !DosClose(file->index)) closed_all = false;
  // The lock is given up before the close, so that it ends even where a close fails.
  if (file->data.IsOpen() && file->lock == FileLock::kHeld)
    DosLockFile(file->data, pc::DosLock::kNone);
  if (file->data.IsOpen() && !DosClose(file->data)) closed_all = false;
  StoreOk = saved_ok;
  StoreError = saved_error;
  auto& list = g_engine.open_files;
  list.erase(std::remove(list.begin(), list.end(), file), list.end());
  FreeHandleMemory(file);
  return closed_all;
}

bool HeldExclusivelyHere(const std::string& data_path) {
  const auto& held = g_engine.held_exclusively;
  return std::find(held.begin(), held.end(), data_path) != held.end();
}

void CloseFile(KeyedFileRecord* file) {
  ResetStatus();
  // Only what this handle changed is written back: the headers on disk may be newer than the
  // ones read at the open, written by another program while this one kept the file open.
  if (!file->journaled && !file->read_only) {
    if (file->key_count > 0) {
      if (!FlushFile(*file, true)) return;
      if (!WriteChangedIndexHeaders(*file)) return;
    }
    if ((file->changed || file->descriptors[0].header_changed) && !WriteDataHeader(*file)) return;
  }
  bool closed_all = true;
  if (file->journaled && file->journal.IsOpen() && !DosClose(file->journal)) closed_all = false;
  ResetStatus();
  if (!ReleaseHandle(file)) closed_all = false;
  if (!closed_all) Fail(status::kCloseFailed);
}

// --- life cycle
// -----------------------------------------------------------------------------------

void SetFileHandleCount(uint16_t count) {
  InstallProgramHooks();
  ResetStatus();
  if (count <= 20) return;
  const pc::DosVersion version = pc::Dos().Version();
  if (version.major < 3 || (version.major == 3 && version.minor < 30)) {
    Fail(status::kOldDos);
    return;
  }
  count = std::min<uint16_t>(count, 254);
  // The host has no DOS memory arena to shrink for the handle table; the process's open-file
  // limit is the table. DOS sometimes wants one handle more than asked, hence the second try.
  if (pc::Dos().SetHandleCount(count) == pc::dos_error::kNone) return;
  ResetStatus();
  if (pc::Dos().SetHandleCount(static_cast<uint16_t>(count + 1)) == pc::dos_error::kNone) return;
  Fail(status::kHandleCountRefused);
}

int32_t StoreStartup(bool /*multi_user: the engine always runs single-user*/, int32_t heap_reserve,
                     uint16_t expanded_buffers) {
  InstallProgramHooks();
  ResetStatus();
  if (g_engine.initialised) {
    Fail(status::kAlreadyInitialised);
    return 0;
  }
  g_engine.call_in_progress = false;
  g_engine.open_files.clear();
  const pc::DosVersion version = pc::Dos().Version();
  g_engine.commit_supported = version.major > 3 || (version.major == 3 && version.minor >= 30);
  // Without an expanded-memory heap set up at program start there is no expanded memory.
  if (GetExpandedMemoryHeap() == nullptr) expanded_buffers = 0;
  int32_t counts = 0;
  if (!BuildPool(heap_reserve < 0 ? 0 : heap_reserve, expanded_buffers, counts)) return 0;
  g_engine.buffers_in_expanded_memory = (counts >> 16) != 0;
  g_engine.initialised = true;
  return counts;
}

void StoreShutdown() {
  ResetStatus();
  if (!g_engine.initialised) {
    Fail(status::kNotInitialised);
    return;
  }
  int16_t first_failure = 0;
  std::vector<KeyedFileRecord*> open = g_engine.open_files;
  for (KeyedFileRecord* file : open) {
    CloseFile(file);
    if (!StoreOk && first_failure == 0) first_failure = StoreError;
  }
  if (first_failure != 0) {
    Fail(first_failure);
    return;
  }
  g_engine.initialised = false;
  g_engine.buffers_in_expanded_memory = false;
  ReleasePool();
  ResetStatus();
}

void ResetEngineForTest() {
  for (KeyedFileRecord* file : g_engine.open_files) {
    DropFile(*file);
    for (FileRecord* f : {&file->data, &file->index, &file->journal})
      if (f->IsOpen()) pc::Dos().Close(f->handle);
    FreeHandleMemory(file);
  }
  g_engine.open_files.clear();
  ReleasePool();
  g_engine.initialised = false;
  g_engine.call_in_progress = false;
  g_engine.drive_not_ready = false;
  g_engine.commit_supported = true;
  g_engine.buffers_in_expanded_memory = false;
  g_engine.saved_context = 0;
  ResetStatus();
}

}  // namespace store
