/*
 * Wraps one DOS file handle for positioned access and turns each DOS error into a store status.
 * The open and create calls fill the handle, after closing a file that is still open, and the
 * other methods work on it until Close or the destructor gives it up. Reads, writes and truncation
 * each seek first, so no caller depends on where an earlier call left the file position.
 */
#include "store/writer_file.h"

#include <algorithm>

#include "store/status.h"

namespace store {
namespace {

// Transfers are split like the DOS layer splits them: 65 520 bytes, a multiple of 16 below 64 KB.
constexpr uint32_t kMaxPiece = 65520;

// Tested before the switches in the open and create calls, so a drive that does not answer gets
// the same status from every call here.
bool DriveNotReady(uint16_t error) {
  return error == pc::dos_error::kDriveNotReady || error == pc::dos_error::kFailOnInt24;
}

}  // namespace

int16_t StatusFromDosError(uint16_t error) {
  if (error == pc::dos_error::kNone) return status::kOk;
  if (DriveNotReady(error)) return status::kDriveNotReady;
  if (error == pc::dos_error::kInvalidHandle) return status::kInvalidHandle;
  // Lock violations and write faults would end here too, which is why Lock and Truncate pick them
  // out before they call this.
  return status::kDosError;
}

DosFile::~DosFile() {
  if (IsOpen()) pc::Dos().Close(handle_);
}

int16_t DosFile::Open(const std::string& path, bool writable) {
  // The object holds one handle; opening over it would leave the old one open with nothing left to
  // close it. The status of this close is not reported.
  if (IsOpen()) Close();
  path_ = path;
  const uint8_t access = (writable ? pc::kDosReadWrite : pc::kDosReadOnly) | pc::kDosNoLinks;
  const uint16_t error = pc::Dos().Open(path.c_str(), access, handle_);
  if (error == pc::dos_error::kNone) return status::kOk;
  // Whatever the failed call left in the handle is discarded, so IsOpen answers false and the
  // destructor closes nothing.
  handle_ = pc::kNoDosHandle;
  if (DriveNotReady(error)) return status::kDriveNotReady;
  switch (error) {
    case pc::dos_error::kFileNotFound:
    case pc::dos_error::kPathNotFound: return status::kFileNotFound;
    case pc::dos_error::kTooManyOpenFiles: return status::kTooManyOpenFiles;
    case pc::dos_error::kInvalidAccess: return status::kAccessNotAllowed;
    // Files the user may read but not write (another user's, or marked read-only).
    case pc::dos_error::kAccessDenied: return writable ? status::kAccessNotAllowed : status::kDosError;
    default: return status::kDosError;
  }
}

int16_t DosFile::Create(const std::string& path) {
  if (IsOpen()) Close();
  path_ = path;
  const uint16_t error = pc::Dos().Create(path.c_str(), handle_);
  if (error == pc::dos_error::kNone) return status::kOk;
  handle_ = pc::kNoDosHandle;
  if (DriveNotReady(error)) return status::kDriveNotReady;
  switch (error) {
    // A missing folder has its own status here, while Open reports it as a missing file.
    case pc::dos_error::kPathNotFound: return status::kPathNotFound;
    case pc::dos_error::kTooManyOpenFiles: return status::kTooManyOpenFiles;
    case pc::dos_error::kAccessDenied: return status::kAccessNotAllowed;  // a read-only folder
    default: return status::kDosError;
  }
}

int16_t DosFile::CreateNew(const std::string& path) {
  if (IsOpen()) Close();
  path_ = path;
  const uint16_t error = pc::Dos().CreateNew(path.c_str(), handle_);
  if (error == pc::dos_error::kNone) return status::kOk;
  handle_ = pc::kNoDosHandle;
  if (DriveNotReady(error)) return status::kDriveNotReady;
  switch (error) {
    case pc::dos_error::kPathNotFound: return status::kPathNotFound;
    case pc::dos_error::kTooManyOpenFiles: return status::kTooManyOpenFiles;
    // A name already taken ends here, as does a denied access, which Create reports separately.
    default: return status::kDosError;
  }
}

int16_t DosFile::Close() {
  if (!IsOpen()) return status::kOk;
  const uint16_t error = pc::Dos().Close(handle_);
  handle_ = pc::kNoDosHandle;  // a failed close leaves nothing we could use either
  return StatusFromDosError(error);
}

int16_t DosFile::SeekTo(uint32_t offset) {
  // The seek takes a signed 32-bit offset; anything above 2 147 483 647 would turn negative in the
  // cast.
  if (offset > static_cast<uint32_t>(INT32_MAX)) return status::kDosError;
  uint32_t position = 0;
  return StatusFromDosError(
      pc::Dos().Seek(handle_, pc::kDosSeekStart, static_cast<int32_t>(offset), position));
}

int16_t DosFile::Size(uint32_t& size) {
  size = 0;
  // Seeking zero bytes from the end yields the end position, which is the size. This moves the
  // file position.
  return StatusFromDosError(pc::Dos().Seek(handle_, pc::kDosSeekEnd, 0, size));
}

int16_t DosFile::ReadAt(uint32_t offset, void* buffer, uint32_t count) {
  if (const int16_t s = SeekTo(offset)) return s;
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // A count of 70 000 goes as 65 520 and then 4 480 bytes, each within 16 bits.
    const auto piece = static_cast<uint16_t>(std::min(count, kMaxPiece));
    uint16_t done = 0;
    if (const int16_t s = StatusFromDosError(pc::Dos().Read(handle_, out, piece, done))) return s;
    // The buffer may already hold the pieces read before this one, so its contents count only when
    // the status is kOk.
    if (done < piece) return status::kShortRead;
    out += piece;
    count -= piece;
  }
  return status::kOk;
}

int16_t DosFile::WriteAt(uint32_t offset, const void* buffer, uint32_t count) {
  if (const int16_t s = SeekTo(offset)) return s;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const auto piece = static_cast<uint16_t>(std::min(count, kMaxPiece));
    uint16_t done = 0;
    if (const int16_t s = StatusFromDosError(pc::Dos().Write(handle_, in, piece, done))) return s;
    if (done == 0) return status::kShortWrite;  // not a byte landed: no room left
    // The cap keeps the unsigned count from wrapping below zero. If 40 000 bytes of a 65 520 piece
    // land out of 70 000, the next call starts 40 000 further on with 30 000 left.
    done = std::min(done, piece);               // a short count: the rest goes in the next call
    in += done;
    count -= done;
  }
  return status::kOk;
}

int16_t DosFile::Truncate(uint32_t size) {
  if (const int16_t s = SeekTo(size)) return s;
  uint16_t done = 0;
  // In DOS a write of zero bytes sets the file's length to the current position, hence the seek
  // before it.
  const uint16_t error = pc::Dos().Write(handle_, nullptr, 0, done);
  // The host reports a file that may not grow (disk full, size limit) as a write fault.
  if (error == pc::dos_error::kWriteFault) return status::kShortWrite;
  return StatusFromDosError(error);
}

int16_t DosFile::Commit() { return StatusFromDosError(pc::Dos().Commit(handle_)); }

int16_t DosFile::StartWriteback() { return StatusFromDosError(pc::Dos().StartWriteback(handle_)); }

int16_t DosFile::Lock(pc::DosLock kind) {
  pc::DosLock holder = pc::DosLock::kNone;
  const uint16_t error = pc::Dos().Lock(handle_, kind, holder);
  // Only a violation makes the holder meaningful; any kind other than shared is reported as
  // writing.
  if (error == pc::dos_error::kLockViolation)
    return holder == pc::DosLock::kShared ? status::kInUseReading : status::kInUseWriting;
  return StatusFromDosError(error);
}

int16_t DeleteDosFile(const std::string& path) {
  const uint16_t error = pc::Dos().Delete(path.c_str());
  if (error == pc::dos_error::kFileNotFound || error == pc::dos_error::kPathNotFound) {
    return status::kOk;
  }
  return StatusFromDosError(error);
}

bool DosFileExists(const std::string& path) {
  DosFile file;
  return file.Open(path, false) == status::kOk;
}

bool DosNameTaken(const std::string& path) {
  DosFile file;
  const int16_t s = file.Open(path, false);
  // An open that fails for another reason, such as a denied access, still counts as taken.
  return s != status::kFileNotFound && s != status::kPathNotFound;
}

}  // namespace store
