#pragma once
// The DOS file services as the store sees them: a table of replaceable entry points.
//
// The host implementation maps them onto POSIX files; tests put a fault-injecting table
// (platform/dos_fault.h) in its place. Every call returns a DOS error code, 0 meaning success
// (the carry flag clear), and its results through out-parameters, the way the DOS functions
// return them in registers.
//
// Path names are DOS names: "\" separates directories, and a component that does not exist with
// its exact spelling is matched without regard to case, since files copied from DOS disks often
// arrive in lower case. A leading drive letter ("C:") is dropped; the host has no drives.
//
// Handles are 16-bit; -1 means closed. The critical-error interrupt (24h) is a handler the
// implementations call when a drive is not ready; the store installs one that answers "fail".
#include <cstdint>
#include <string>

namespace pc {

using DosHandle = int16_t;
constexpr DosHandle kNoDosHandle = -1;

// DOS error codes (AX after a call with carry set).
namespace dos_error {
constexpr uint16_t kNone = 0;
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kInvalidAccess = 12;
constexpr uint16_t kDriveNotReady = 21;
constexpr uint16_t kWriteFault = 29;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kLockViolation = 33;  // another handle holds a lock that conflicts
constexpr uint16_t kFileExists = 80;     // 5Bh: a file (or a link) of that name is there
constexpr uint16_t kFailOnInt24 = 83;    // the critical-error handler answered "fail"
}  // namespace dos_error

// Open access modes (AL of function 3Dh).
constexpr uint8_t kDosReadOnly = 0;
constexpr uint8_t kDosWriteOnly = 1;
constexpr uint8_t kDosReadWrite = 2;
// Added to an access mode (bit 3, reserved in DOS): a symbolic link under the name is refused
// (kAccessDenied) instead of followed. The store opens its files so: a link planted under a
// store's name must not lead its writes into a file of somebody else's.
constexpr uint8_t kDosNoLinks = 0x08;
constexpr uint8_t kDosAccessMask = 0x07;

// Seek origins (AL of function 42h).
constexpr uint8_t kDosSeekStart = 0;
constexpr uint8_t kDosSeekCurrent = 1;
constexpr uint8_t kDosSeekEnd = 2;

struct DosVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
};

// Kinds of lock of function 5Ch as the host grows it: the host's advisory locks know readers
// (shared) and writers (exclusive), where DOS knew only one kind.
enum class DosLock : uint8_t { kNone, kShared, kExclusive };

// How the host lays the locks of a regular file out (open-file-description locks, so each
// belongs to its handle and ends with it, also when the program is killed): the lock proper
// covers bytes 0 .. kLockTurnstileOffset - 1, far beyond any file's end; the one byte at
// kLockTurnstileOffset is the turnstile. A handle waiting for an exclusive lock holds the
// turnstile exclusively while it waits, and a shared lock is not granted while another handle
// holds it: a waiting writer goes before readers that come after it, however many keep coming.
constexpr int64_t kLockTurnstileOffset = int64_t{1} << 62;

// How long Lock waits for a lock that another handle holds; the platform settings set it.
constexpr uint32_t kDefaultLockWaitMs = 3000;
void SetLockWaitMs(uint32_t wait_ms);
uint32_t LockWaitMs();

// Critical-error codes (low byte of DI) and the handler's answers (AL).
constexpr uint16_t kCriticalDriveNotReady = 2;
enum class CriticalAction : uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };
using CriticalErrorHandler = CriticalAction (*)(uint16_t error_code);

class DosServices {
 public:
  virtual ~DosServices() = default;
  // 3Ch: creates or truncates a file with the normal attribute, open for reading and writing.
  // A symbolic link under the name is refused (kAccessDenied), never followed into the file it
  // names, and so is anything but a regular file.
  virtual uint16_t Create(const char* path, DosHandle& handle) = 0;
  // 5Bh: creates a new file, open for reading and writing; fails with kFileExists when anything
  // of that name is there, a symbolic link included (dangling or not: it is never followed).
  virtual uint16_t CreateNew(const char* path, DosHandle& handle) = 0;
  // 3Dh: opens an existing file; access is kDosReadOnly, kDosWriteOnly or kDosReadWrite, with
  // kDosNoLinks added when a symbolic link must not be followed. Only a regular file opens
  // (anything else is kAccessDenied), and the open never waits: a FIFO or a device under the
  // name is refused at once.
  virtual uint16_t Open(const char* path, uint8_t access, DosHandle& handle) = 0;
  // 3Eh
  virtual uint16_t Close(DosHandle handle) = 0;
  // 41h
  virtual uint16_t Delete(const char* path) = 0;
  // 42h: moves the file position; `position` receives the new position from the start.
  virtual uint16_t Seek(DosHandle handle, uint8_t origin, int32_t offset, uint32_t& position) = 0;
  // 3Fh: reads at the file position; `done` may be below `count` at the end of the file.
  virtual uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) = 0;
  // 40h: writes at the file position; a count of 0 cuts the file at the position. `done` below
  // `count` with no error is a short write: the caller writes the rest again, and a write that
  // lands nothing at all means the disk is full (or the file may grow no further).
  virtual uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) = 0;
  // 68h: brings the file's data and directory entry to the disk.
  virtual uint16_t Commit(DosHandle handle) = 0;
  // Not a DOS call: asks the host to start writing the file's changed data to the disk without
  // waiting for it, so that a later Commit finds less to do. Only a hint: a table without it
  // (the default) does nothing, and Commit alone is what makes the data safe.
  virtual uint16_t StartWriteback(DosHandle handle) {
    (void)handle;
    return dos_error::kNone;
  }
  // 45h
  virtual uint16_t Duplicate(DosHandle handle, DosHandle& copy) = 0;
  // 5Ch: locks the whole file behind `handle`, shared or exclusive (kNone unlocks). The lock
  // belongs to the handle, not to the process: two handles of one program exclude each other as
  // two programs do, and closing a handle gives its lock up. A conflicting lock of another handle
  // makes the call wait up to LockWaitMs() and then fail with 33, `holder` telling what the
  // other handle holds (kShared: readers, kExclusive: a writer, or one waiting for the file).
  // A handle waiting for an exclusive lock goes first: shared locks asked for after it began
  // to wait are granted only after it has had the file (kLockTurnstileOffset). A program that
  // holds a lock on the file already (through this handle or another) does not queue behind
  // waiting writers: it would wait for a writer that waits for it. A handle opened
  // for reading only can hold a shared lock only. On a folder handle (OpenFolder) the lock is
  // the folder's.
  // Where the file system has no locks, the call succeeds without one.
  virtual uint16_t Lock(DosHandle handle, DosLock kind, DosLock& holder) = 0;
  // Opens the folder that holds the file `path` names, for its lock; closed with Close.
  virtual uint16_t OpenFolder(const char* path, DosHandle& handle) = 0;
  // 56h: gives a file a new name in the same folder; fails with 5 when a file of the new name
  // exists (a rename never replaces a file).
  virtual uint16_t Rename(const char* from, const char* to) = 0;
  // 67h: lets the process hold `count` handles.
  virtual uint16_t SetHandleCount(uint16_t count) = 0;
  // 30h
  virtual DosVersion Version() = 0;
};

// The table in use; the host implementation unless a test replaced it.
DosServices& Dos();
// Replaces the table; nullptr puts the host implementation back. Returns the previous table.
DosServices* SetDosServices(DosServices* services);
// The POSIX implementation (reports DOS 5.0). Making it sets SIGXFSZ to be ignored, so that a
// file-size limit (ulimit -f) ends a write with a short count instead of the process.
DosServices& HostDos();

// The critical-error vector. Without a handler a critical error is answered with "fail".
CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler);  // returns previous
CriticalErrorHandler GetCriticalErrorHandler();
// Raises a critical error the way DOS does before failing a call: asks the installed handler.
CriticalAction RaiseCriticalError(uint16_t error_code);

// The host path a DOS path names: drive letter dropped, "\" turned into "/", and each component
// that does not exist under its own spelling replaced by a case-insensitive match if there is
// one. The last component keeps its spelling when nothing matches (so it can be created).
std::string HostPath(const std::string& dos_path);

// DOS error code for a host errno value.
uint16_t DosErrorFromErrno(int error_number);

}  // namespace pc
