/*
 * Carries out positioned reads, writes and other file operations through DOS calls and turns DOS
 * errors into the store's status codes. The dos_io functions work on bare handles, while DosFile
 * owns one handle and closes it when destroyed. A transfer first checks that its range can be
 * reached, then seeks, then moves the bytes in pieces small enough for a 16-bit count. The seek
 * has to come first because the file position belongs to the handle and other calls here move it
 * too.
 */
#include "store/dos_file.h"

#include <algorithm>

#include "store/status.h"

namespace store {
namespace {

using pc::Dos;
namespace de = pc::dos_error;

// A position a DOS seek can reach (unsigned 32-bit); anything else cannot be read or written.
bool Reachable(int64_t offset, uint32_t length) {
  // The sum is made in 64 bits so that it cannot wrap as a 32-bit one would: offset 4,294,967,290
  // with length 5 just fits, with length 10 it is refused.
  return offset >= 0 && offset + static_cast<int64_t>(length) <= int64_t{UINT32_MAX};
}

// The cast keeps the 32 bits unchanged: offset 3,000,000,000 is passed as -1,294,967,296 and
// stands for the same position when counted from the start.
int16_t SeekTo(pc::DosHandle handle, uint32_t offset) {
  uint32_t position = 0;
  return StatusFromDosError(
      Dos().Seek(handle, pc::kDosSeekStart, static_cast<int32_t>(offset), position));
}

// Writes one piece at the file position. A short count is not a failure by itself: the rest is
// written again from where the last call stopped, until a call lands nothing at all.
int16_t WritePiece(pc::DosHandle handle, const uint8_t* bytes, uint16_t count) {
  uint16_t written = 0;
  while (written < count) {
    uint16_t done = 0;
    const uint16_t rest = static_cast<uint16_t>(count - written);
    if (const int16_t s = StatusFromDosError(Dos().Write(handle, bytes + written, rest, done))) {
      return s;
    }
    // Without this exit a full disk, which DOS reports as zero bytes written and no error, would
    // keep the loop running forever.
    if (done == 0) return status::kShortWrite;
    // Of 1000 bytes with 600 landed, the next round asks for 400 from byte 600. The min keeps
    // written from passing count should a call report more than was asked.
    written = static_cast<uint16_t>(written + std::min(done, rest));
  }
  return status::kOk;
}

}  // namespace

// The same DOS error can mean different things for different operations, so the call kind selects
// the mapping. Drive errors are tested first and come out the same for all kinds; whatever no case
// claims ends as kDosError.
int16_t StatusFromDosError(uint16_t error, DosCall call) {
  if (error == de::kNone) return status::kOk;
  if (error == de::kDriveNotReady || error == de::kFailOnInt24) return status::kDriveNotReady;
  switch (call) {
    case DosCall::kCreate:
    case DosCall::kCreateNew:
      if (error == de::kPathNotFound) return status::kPathNotFound;
      if (error == de::kTooManyOpenFiles) return status::kTooManyOpenFiles;
      // A folder the user may not write in.
      if (call == DosCall::kCreate && error == de::kAccessDenied) return status::kAccessNotAllowed;
      break;
    case DosCall::kOpen:
    case DosCall::kOpenToWrite:
      // A missing folder counts as a missing file here, whereas the create calls report it as
      // kPathNotFound.
      if (error == de::kFileNotFound || error == de::kPathNotFound) return status::kFileNotFound;
      if (error == de::kTooManyOpenFiles) return status::kTooManyOpenFiles;
      if (error == de::kInvalidAccess) return status::kAccessNotAllowed;
      // A file the user may read but not write (another user's, or marked read-only).
      if (call == DosCall::kOpenToWrite && error == de::kAccessDenied) {
        return status::kAccessNotAllowed;
      }
      break;
    case DosCall::kDelete:
      if (error == de::kFileNotFound || error == de::kPathNotFound) return status::kFileNotFound;
      break;
    case DosCall::kOnHandle:
    case DosCall::kSetLength:
      if (error == de::kInvalidHandle) return status::kInvalidHandle;
      // The host reports a file that may not grow (disk full, size limit) as a write fault.
      if (call == DosCall::kSetLength && error == de::kWriteFault) return status::kShortWrite;
      break;
  }
  return status::kDosError;
}

namespace dos_io {

// The caller's handle is assigned on success alone, so a failed open leaves its old value in
// place. The caller picks the mapping, which decides whether a denied access becomes
// kAccessNotAllowed or kDosError.
int16_t Open(const char* path, bool writable, DosCall mapping, pc::DosHandle& handle) {
  pc::DosHandle opened = pc::kNoDosHandle;
  // A keyed file's files are never reached through a link planted under their names.
  const uint8_t access = (writable ? pc::kDosReadWrite : pc::kDosReadOnly) | pc::kDosNoLinks;
  const int16_t s = StatusFromDosError(Dos().Open(path, access, opened), mapping);
  if (s == status::kOk) handle = opened;
  return s;
}

int16_t Create(const char* path, pc::DosHandle& handle) {
  pc::DosHandle created = pc::kNoDosHandle;
  const int16_t s = StatusFromDosError(Dos().Create(path, created), DosCall::kCreate);
  if (s == status::kOk) handle = created;
  return s;
}

int16_t CreateNew(const char* path, pc::DosHandle& handle) {
  pc::DosHandle created = pc::kNoDosHandle;
  const int16_t s = StatusFromDosError(Dos().CreateNew(path, created), DosCall::kCreateNew);
  if (s == status::kOk) handle = created;
  return s;
}

int16_t Close(pc::DosHandle handle) { return StatusFromDosError(Dos().Close(handle)); }

int16_t Delete(const char* path) {
  return StatusFromDosError(Dos().Delete(path), DosCall::kDelete);
}

// Seeking to the end yields the size as the new position. This moves the file position, which the
// positioned transfers allow for by seeking themselves.
int16_t Size(pc::DosHandle handle, uint32_t& size) {
  size = 0;
  return StatusFromDosError(Dos().Seek(handle, pc::kDosSeekEnd, 0, size));
}

// Reaching the end of the file is not an error: asking for 50 bytes at offset 80 of a 100-byte
// file returns kOk with got at 20. After a failed read, got still counts the pieces that arrived
// before it.
int16_t ReadAtUpTo(pc::DosHandle handle, int64_t offset, void* buffer, uint32_t length,
                   uint32_t& got) {
  got = 0;
  if (!Reachable(offset, length)) return status::kOk;  // nothing there to read
  if (const int16_t s = SeekTo(handle, static_cast<uint32_t>(offset))) return s;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < length) {
    const auto piece = static_cast<uint16_t>(std::min(length - got, kMaxTransferPiece));
    uint16_t done = 0;
    if (const int16_t s = StatusFromDosError(Dos().Read(handle, bytes + got, piece, done))) {
      return s;
    }
    got += std::min(done, piece);
    // A piece shorter than asked means the end of the file, so no further read is tried.
    if (done < piece) break;
  }
  return status::kOk;
}

// On kShortRead the start of the buffer may already have been overwritten with the bytes that were
// there.
int16_t ReadAt(pc::DosHandle handle, int64_t offset, void* buffer, uint32_t length) {
  uint32_t got = 0;
  if (const int16_t s = ReadAtUpTo(handle, offset, buffer, length, got)) return s;
  return got < length ? status::kShortRead : status::kOk;
}

// An unreachable range is a failure here, while ReadAtUpTo treats it as having nothing to read.
// When a later piece fails, the earlier ones stay written.
int16_t WriteAt(pc::DosHandle handle, int64_t offset, const void* buffer, uint32_t length) {
  if (!Reachable(offset, length)) return status::kShortWrite;
  if (const int16_t s = SeekTo(handle, static_cast<uint32_t>(offset))) return s;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (uint32_t written = 0; written < length;) {
    const auto piece = static_cast<uint16_t>(std::min(length - written, kMaxTransferPiece));
    if (const int16_t s = WritePiece(handle, bytes + written, piece)) return s;
    written += piece;
  }
  return status::kOk;
}

// Works like WriteAt but sends the same static block again for each piece, so no buffer of the
// full length is needed.
int16_t WriteZeros(pc::DosHandle handle, int64_t offset, uint32_t length) {
  static const uint8_t zeros[kZeroBlockSize] = {};
  if (!Reachable(offset, length)) return status::kShortWrite;
  if (const int16_t s = SeekTo(handle, static_cast<uint32_t>(offset))) return s;
  for (uint32_t written = 0; written < length;) {
    const auto piece = static_cast<uint16_t>(std::min(length - written, kZeroBlockSize));
    if (const int16_t s = WritePiece(handle, zeros, piece)) return s;
    written += piece;
  }
  return status::kOk;
}

// A DOS write of zero bytes sets the file's length to the current position, cutting or extending
// it, hence the seek first. kSetLength lets a write fault come back as kShortWrite.
int16_t SetLength(pc::DosHandle handle, uint32_t length) {
  if (const int16_t s = SeekTo(handle, length)) return s;
  uint16_t done = 0;
  return StatusFromDosError(Dos().Write(handle, nullptr, 0, done), DosCall::kSetLength);
}

int16_t Commit(pc::DosHandle handle) { return StatusFromDosError(Dos().Commit(handle)); }

int16_t StartWriteback(pc::DosHandle handle) {
  return StatusFromDosError(Dos().StartWriteback(handle));
}

// On a conflict the holder's kind tells the caller whether readers or a writer are in the way;
// other errors take the usual mapping.
int16_t Lock(pc::DosHandle handle, pc::DosLock kind) {
  pc::DosLock holder = pc::DosLock::kNone;
  const uint16_t error = Dos().Lock(handle, kind, holder);
  if (error == de::kLockViolation) {
    return holder == pc::DosLock::kShared ? status::kInUseReading : status::kInUseWriting;
  }
  return StatusFromDosError(error);
}

}  // namespace dos_io

// The result of this close is lost; a caller that needs it must call Close() beforehand.
DosFile::~DosFile() {
  if (IsOpen()) Dos().Close(handle_);
}

// An object can be reused: a file still open is closed first and that close's status is dropped.
// The path is stored even when the open then fails.
int16_t DosFile::Open(const std::string& path, bool writable) {
  if (IsOpen()) Close();
  path_ = path;
  return dos_io::Open(path.c_str(), writable, writable ? DosCall::kOpenToWrite : DosCall::kOpen,
                      handle_);
}

int16_t DosFile::Create(const std::string& path) {
  if (IsOpen()) Close();
  path_ = path;
  return dos_io::Create(path.c_str(), handle_);
}

int16_t DosFile::CreateNew(const std::string& path) {
  if (IsOpen()) Close();
  path_ = path;
  return dos_io::CreateNew(path.c_str(), handle_);
}

// Closing twice is harmless, since the second call finds no handle and returns kOk.
int16_t DosFile::Close() {
  if (!IsOpen()) return status::kOk;
  const int16_t s = dos_io::Close(handle_);
  handle_ = pc::kNoDosHandle;  // a failed close leaves nothing we could use either
  return s;
}

// The goal is that the file is gone, so one that was already missing, or whose folder is, counts
// as success.
int16_t DeleteDosFile(const std::string& path) {
  const int16_t s = dos_io::Delete(path.c_str());
  return s == status::kFileNotFound ? status::kOk : s;
}

// Tests by opening for reading, and the destructor closes the file again. A file that is there but
// cannot be opened gives false.
bool DosFileExists(const std::string& path) {
  DosFile file;
  return file.Open(path, false) == status::kOk;
}

// Errs towards taken: a file that denies access fails with kDosError and gives true here, though
// DosFileExists gives false for it.
bool DosNameTaken(const std::string& path) {
  DosFile file;
  const int16_t s = file.Open(path, false);
  return s != status::kFileNotFound && s != status::kPathNotFound;
}

}  // namespace store
