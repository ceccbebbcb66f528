#pragma once
// The store's one way to its DOS files, beneath the engine and the tools alike: every call goes
// through the replaceable DOS service table (so tests can fail or cut any of them), transfers are
// split into pieces that fit a 16-bit count, writes are continued until they land, and DOS error
// codes become store status codes in one place. Each call returns a status code, 0 on success.
// The engine reports them through `StoreOk` / `StoreError` (store/engine_files.h); the tools'
// code (the writer, the checker, recovery) takes them as they come, through DosFile below.
//
// Transfers at a position seek first and then move pieces of at most 65 520 bytes, each
// continuing at the next byte of the caller's buffer. A write that lands only part of a piece is
// continued with the rest; only a write that lands nothing (disk full) fails, with 10075.
// Positions are 64-bit, so that one beyond what a DOS seek can name (4 GB) is refused instead of
// wrapping: a read there finds nothing, a write gives 10075.
#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace store {

constexpr uint32_t kMaxTransferPiece = 65520;  // a multiple of 16 below 64 KB
constexpr uint32_t kZeroBlockSize = 1536;      // zero bytes go out in pieces of this size

// The kinds of call whose DOS errors mean different things.
enum class DosCall : uint8_t {
  kCreate,       // 3Ch: creates or empties a file
  kCreateNew,    // 5Bh: creates a file that must not exist yet
  kOpen,         // 3Dh
  kOpenToWrite,  // 3Dh by a tool that means to write: "access denied" is a file it may only read
  kDelete,       // 41h
  kOnHandle,     // any call on an open handle
  kSetLength,    // a zero-length write, which may lengthen the file: a write fault means no room
};

// The status code for DOS error `error` of a call of kind `call`, 0 for no error:
//   every call   21 (drive not ready) and 83 (the critical-error handler failed the call) 10110
//   create       3 -> 9900, 4 -> 9901, 5 -> 9908
//   create new   3 -> 9900, 4 -> 9901
//   open         2, 3 -> 9903, 4 -> 9901, 12 -> 9908 (open to write: 5 -> 9908 too)
//   delete       2, 3 -> 9903
//   on a handle  6 -> 9904 (set length: 29 -> 10075 too)
// and 10140 for every other error.
int16_t StatusFromDosError(uint16_t error, DosCall call = DosCall::kOnHandle);

// The calls, on a path or a handle.
namespace dos_io {
// Opens a regular file (for reading and writing when `writable`); a symbolic link under the name
// is refused, never followed. `handle` is set only when the open succeeds.
int16_t Open(const char* path, bool writable, DosCall mapping, pc::DosHandle& handle);
int16_t Create(const char* path, pc::DosHandle& handle);
// A file or a symbolic link of that name, even a dangling one, is refused (10140) and left alone.
int16_t CreateNew(const char* path, pc::DosHandle& handle);
int16_t Close(pc::DosHandle handle);
int16_t Delete(const char* path);
int16_t Size(pc::DosHandle handle, uint32_t& size);  // leaves the position at the end
// Reads up to `length` bytes at `offset`; an end of file is not a failure: `got` tells how many.
int16_t ReadAtUpTo(pc::DosHandle handle, int64_t offset, void* buffer, uint32_t length,
                   uint32_t& got);
// Reads exactly `length` bytes at `offset`; fewer in the file give 10070.
int16_t ReadAt(pc::DosHandle handle, int64_t offset, void* buffer, uint32_t length);
int16_t WriteAt(pc::DosHandle handle, int64_t offset, const void* buffer, uint32_t length);
int16_t WriteZeros(pc::DosHandle handle, int64_t offset, uint32_t length);
// Sets the file's length: cuts it, or lengthens it with zero bytes (10075 when there is no room).
int16_t SetLength(pc::DosHandle handle, uint32_t length);
int16_t Commit(pc::DosHandle handle);
int16_t StartWriteback(pc::DosHandle handle);
// Locks the whole file (pc::DosLock); another program's lock gives 10310 (it writes) or 10315
// (it reads) after the DOS table's wait.
int16_t Lock(pc::DosHandle handle, pc::DosLock kind);
}  // namespace dos_io

// One DOS file of the tools' code: the handle and its path, closed when it goes.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();  // closes the handle if it is still open; errors are ignored here
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens a regular file; a symbolic link under the name is refused (10140, or 9908 for writing)
  // and left as it is, never followed.
  int16_t Open(const std::string& path, bool writable);
  int16_t Create(const std::string& path);  // creates or empties the file
  // Creates a file that must not exist yet; a file or symbolic link of that name is refused
  // (10140) and not followed.
  int16_t CreateNew(const std::string& path);
  int16_t Close();  // the handle is gone afterwards, also when the close failed
  bool IsOpen() const { return handle_ != pc::kNoDosHandle; }
  const std::string& path() const { return path_; }

  int16_t Size(uint32_t& size) { return dos_io::Size(handle_, size); }
  // Reads exactly `count` bytes at `offset`; fewer bytes in the file give 10070.
  int16_t ReadAt(uint32_t offset, void* buffer, uint32_t count) {
    return dos_io::ReadAt(handle_, offset, buffer, count);
  }
  // Writes exactly `count` bytes at `offset`; a disk without room gives 10075.
  int16_t WriteAt(uint32_t offset, const void* buffer, uint32_t count) {
    return dos_io::WriteAt(handle_, offset, buffer, count);
  }
  // Sets the file's length to `size` bytes: cuts it, or lengthens it with zero bytes (10075
  // when there is no room for that).
  int16_t Truncate(uint32_t size) { return dos_io::SetLength(handle_, size); }
  // Brings the file's data to the disk.
  int16_t Commit() { return dos_io::Commit(handle_); }
  // Lets the host start bringing the data written so far to the disk while the program goes
  // on; a later Commit then waits for less. Changes nothing the program can read.
  int16_t StartWriteback() { return dos_io::StartWriteback(handle_); }
  int16_t Lock(pc::DosLock kind) { return dos_io::Lock(handle_, kind); }

 private:
  pc::DosHandle handle_ = pc::kNoDosHandle;
  std::string path_;
};

// Deletes a file; a file that does not exist is not an error.
int16_t DeleteDosFile(const std::string& path);
// True when the file can be opened for reading.
bool DosFileExists(const std::string& path);
// True when anything is there under the name, whether this user may read it or not (another
// user's file, a folder, a FIFO): a name that is taken, which nothing may be created over.
bool DosNameTaken(const std::string& path);

}  // namespace store
