/*
 * Runs DOS file calls on the engine's file records and funnels their status codes through Report
 * into StoreOk and StoreError. The critical-error hook shares g_engine.drive_not_ready with these
 * wrappers: the hook sets it while a DOS call runs, and the code after that call consumes it.
 * Committing is the one operation with fallbacks, tried in turn.
 */
#include "store/engine_files.h"

#include "store/dos_file.h"
#include "store/status.h"

namespace store {
namespace {

using pc::Dos;
namespace de = pc::dos_error;

// The end of every call: a drive that the critical-error hook reported not ready wins, then the
// call's own status. Returns StoreOk.
bool Report(int16_t s) {
  // Cleared as it is consumed, so that one failed drive access is not charged to the next call
  // too.
  if (g_engine.drive_not_ready) {
    g_engine.drive_not_ready = false;
    return Fail(status::kDriveNotReady);
  }
  // Success touches neither StoreOk nor StoreError, so a failure recorded earlier stays visible.
  return s == status::kOk || Fail(s);
}

}  // namespace

bool DosCreateNew(FileRecord& file) { return Report(dos_io::CreateNew(file.path, file.handle)); }

bool DosOpen(FileRecord& file, bool read_only) {
  return Report(dos_io::Open(file.path, !read_only, DosCall::kOpen, file.handle));
}

bool DosClose(FileRecord& file) {
  if (!Report(dos_io::Close(file.handle))) return false;
  file.handle = pc::kNoDosHandle;
  return true;
}

bool DosDelete(const char* path) { return Report(dos_io::Delete(path)); }

bool DosFileSize(FileRecord& file, uint32_t& size) {
  return Report(dos_io::Size(file.handle, size));
}

bool DosReadAtUpTo(FileRecord& file, int64_t offset, void* buffer, uint32_t length, uint32_t& got) {
  return Report(dos_io::ReadAtUpTo(file.handle, offset, buffer, length, got));
}

bool DosReadAt(FileRecord& file, int64_t offset, void* buffer, uint32_t length) {
  return Report(dos_io::ReadAt(file.handle, offset, buffer, length));
}

bool DosWriteAt(FileRecord& file, int64_t offset, const void* buffer, uint32_t length) {
  return Report(dos_io::WriteAt(file.handle, offset, buffer, length));
}

bool DosWriteZeros(FileRecord& file, int64_t offset, uint32_t length) {
  return Report(dos_io::WriteZeros(file.handle, offset, length));
}

bool DosLockFile(FileRecord& file, pc::DosLock kind) {
  return Report(dos_io::Lock(file.handle, kind));
}

bool DosTruncate(FileRecord& file, uint32_t offset) {
  return Report(dos_io::SetLength(file.handle, offset));
}

bool DosCommit(FileRecord& file, bool& reopened) {
  reopened = false;
  if (g_engine.commit_supported) {
    // The flag counts even if Commit returned no error; it is then cleared so that it cannot spoil
    // the next attempt.
    if (Dos().Commit(file.handle) == de::kNone && !g_engine.drive_not_ready) return true;
    g_engine.drive_not_ready = false;
  }
  // Closing a duplicate of the handle makes DOS bring the directory entry up to date.
  pc::DosHandle copy = pc::kNoDosHandle;
  if (Dos().Duplicate(file.handle, copy) == de::kNone && !g_engine.drive_not_ready)
    return Report(dos_io::Close(copy));
  g_engine.drive_not_ready = false;
  // No handle to spare: close the file and open it again.
  if (!DosClose(file)) return false;
  // Set before the reopening, so the caller learns that the old handle is gone even if DosOpen
  // fails.
  reopened = true;
  return DosOpen(file, false);
}

pc::CriticalAction StoreCriticalErrorHook(uint16_t error_code) {
  // Only the low byte is compared: 0x1302 is tested as 0x02.
  if ((error_code & 0xFF) == pc::kCriticalDriveNotReady) {
    g_engine.drive_not_ready = true;
    return pc::CriticalAction::kFail;
  }
  return g_previous_critical_handler != nullptr ? g_previous_critical_handler(error_code)
                                                : pc::CriticalAction::kFail;
}

}  // namespace store
