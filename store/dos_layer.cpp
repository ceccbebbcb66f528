#include "store/dos_layer.h"

#include <algorithm>
#include <cstring>

#include "store/status.h"

namespace store {
namespace {

using pc::Dos;
namespace de = pc::dos_error;

// Which mapping of DOS error codes an operation uses.
enum class Mapping : uint8_t { kCreate, kOpen, kDelete, kHandle };

// The pattern after every DOS call: a drive that was reported not ready wins, then the error
// code is mapped. Returns StoreOk.
bool Check(uint16_t error, Mapping mapping) {
  if (g_engine.drive_not_ready || error == de::kDriveNotReady) {
    g_engine.drive_not_ready = false;
    return Fail(status::kDriveNotReady);
  }
  if (error == de::kNone) return true;
  switch (mapping) {
    case Mapping::kCreate:
      if (error == de::kPathNotFound) return Fail(status::kPathNotFound);
      if (error == de::kTooManyOpenFiles) return Fail(status::kTooManyOpenFiles);
      break;
    case Mapping::kOpen:
      if (error == de::kFileNotFound || error == de::kPathNotFound) return Fail(status::kFileNotFound);
      if (error == de::kTooManyOpenFiles) return Fail(status::kTooManyOpenFiles);
      if (error == de::kInvalidAccess) return Fail(status::kAccessNotAllowed);
      break;
    case Mapping::kDelete:
      if (error == de::kFileNotFound || error == de::kPathNotFound) return Fail(status::kFileNotFound);
      break;
    case Mapping::kHandle:
      if (error == de::kInvalidHandle) return Fail(status::kInvalidHandle);
      break;
  }
  return Fail(status::kDosError);
}

// A position a DOS seek can reach (unsigned 32-bit); anything else cannot be read or written.
bool Reachable(int64_t offset, uint32_t length) {
  return offset >= 0 && offset + static_cast<int64_t>(length) <= int64_t{UINT32_MAX};
}

// Writes one piece at the file position. A short count is not a failure by itself: the rest is
// written again from where the last call stopped, until a call lands nothing at all.
bool WritePiece(FileRecord& file, const uint8_t* bytes, uint16_t count) {
  uint16_t written = 0;
  while (written < count) {
    uint16_t done = 0;
    const uint16_t rest = static_cast<uint16_t>(count - written);
    if (!Check(Dos().Write(file.handle, bytes + written, rest, done), Mapping::kHandle)) return false;
    if (done == 0) return Fail(status::kShortWrite);
    written = static_cast<uint16_t>(written + std::min(done, rest));
  }
  return true;
}

}  // namespace

bool DosCreateNew(FileRecord& file) {
  pc::DosHandle handle = pc::kNoDosHandle;
  if (!Check(Dos().CreateNew(file.path, handle), Mapping::kCreate)) return false;
  file.handle = handle;
  return true;
}

bool DosOpen(FileRecord& file, bool read_only) {
  pc::DosHandle handle = pc::kNoDosHandle;
  // A keyed file's files are never reached through a link planted under their names.
  const uint8_t access = (read_only ? pc::kDosReadOnly : pc::kDosReadWrite) | pc::kDosNoLinks;
  if (!Check(Dos().Open(file.path, access, handle), Mapping::kOpen)) return false;
  file.handle = handle;
  return true;
}

bool DosClose(FileRecord& file) {
  if (!Check(Dos().Close(file.handle), Mapping::kHandle)) return false;
  file.handle = pc::kNoDosHandle;
  return true;
}

bool DosDelete(const char* path) { return Check(Dos().Delete(path), Mapping::kDelete); }

bool DosSeek(FileRecord& file, uint32_t offset) {
  uint32_t position = 0;
  return Check(Dos().Seek(file.handle, pc::kDosSeekStart, static_cast<int32_t>(offset), position),
               Mapping::kHandle);
}

bool DosFileSize(FileRecord& file, uint32_t& size) {
  return Check(Dos().Seek(file.handle, pc::kDosSeekEnd, 0, size), Mapping::kHandle);
}

bool DosReadAtUpTo(FileRecord& file, int64_t offset, void* buffer, uint32_t length, uint32_t& got) {
  got = 0;
  if (!Reachable(offset, length)) return true;  // nothing there to read
  if (!DosSeek(file, static_cast<uint32_t>(offset))) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < length) {
    const uint16_t piece = static_cast<uint16_t>(std::min(length - got, kMaxTransferPiece));
    uint16_t done = 0;
    if (!Check(Dos().Read(file.handle, bytes + got, piece, done), Mapping::kHandle)) return false;
    got += std::min(done, piece);
    if (done < piece) break;
  }
  return true;
}

bool DosReadAt(FileRecord& file, int64_t offset, void* buffer, uint32_t length) {
  uint32_t got = 0;
  if (!DosReadAtUpTo(file, offset, buffer, length, got)) return false;
  if (got < length) return Fail(status::kShortRead);
  return true;
}

bool DosWriteAt(FileRecord& file, int64_t offset, const void* buffer, uint32_t length) {
  if (!Reachable(offset, length)) return Fail(status::kShortWrite);
  if (!DosSeek(file, static_cast<uint32_t>(offset))) return false;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t written = 0;
  while (written < length) {
    const uint16_t piece = static_cast<uint16_t>(std::min(length - written, kMaxTransferPiece));
    if (!WritePiece(file, bytes + written, piece)) return false;
    written += piece;
  }
  return true;
}

bool DosWriteZeros(FileRecord& file, int64_t offset, uint32_t length) {
  static const uint8_t zeros[kZeroBlockSize] = {};
  if (!Reachable(offset, length)) return Fail(status::kShortWrite);
  if (!DosSeek(file, static_cast<uint32_t>(offset))) return false;
  uint32_t written = 0;
  while (written < length) {
    const uint16_t piece = static_cast<uint16_t>(std::min(length - written, kZeroBlockSize));
    if (!WritePiece(file, zeros, piece)) return false;
    written += piece;
  }
  return true;
}

bool DosLockFile(FileRecord& file, pc::DosLock kind) {
  pc::DosLock holder = pc::DosLock::kNone;
  const uint16_t error = Dos().Lock(file.handle, kind, holder);
  if (error == de::kLockViolation)
    return Fail(holder == pc::DosLock::kShared ? status::kInUseReading : status::kInUseWriting);
  return Check(error, Mapping::kHandle);
}

bool DosTruncate(FileRecord& file, uint32_t offset) {
  if (!DosSeek(file, offset)) return false;
  uint16_t done = 0;
  return Check(Dos().Write(file.handle, nullptr, 0, done), Mapping::kHandle);
}

bool DosCommit(FileRecord& file, bool& reopened) {
  reopened = false;
  if (g_engine.commit_supported) {
    if (Dos().Commit(file.handle) == de::kNone && !g_engine.drive_not_ready) return true;
    g_engine.drive_not_ready = false;
  }
  // Closing a duplicate of the handle makes DOS bring the directory entry up to date.
  pc::DosHandle copy = pc::kNoDosHandle;
  if (Dos().Duplicate(file.handle, copy) == de::kNone && !g_engine.drive_not_ready)
    return Check(Dos().Close(copy), Mapping::kHandle);
  g_engine.drive_not_ready = false;
  // No handle to spare: close the file and open it again.
  if (!DosClose(file)) return false;
  reopened = true;
  return DosOpen(file, false);
}

pc::CriticalAction StoreCriticalErrorHook(uint16_t error_code) {
  if ((error_code & 0xFF) == pc::kCriticalDriveNotReady) {
    g_engine.drive_not_ready = true;
    return pc::CriticalAction::kFail;
  }
  return g_previous_critical_handler != nullptr ? g_previous_critical_handler(error_code)
                                                : pc::CriticalAction::kFail;
}

}  // namespace store
