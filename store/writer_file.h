#pragma once
// One DOS file as the writer and the checker use it: positioned reads and writes in pieces that
// fit a 16-bit transfer count, the file size, cutting, and commit, each returning a store status
// code (0 on success) instead of touching `StoreOk` / `StoreError`, so that tools can use them
// while the engine keeps its own status.
//
// Every call goes through the replaceable DOS service table, so tests can fail or cut any of them.
#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace store {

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
  int16_t Close();
  bool IsOpen() const { return handle_ != pc::kNoDosHandle; }
  const std::string& path() const { return path_; }

  int16_t Size(uint32_t& size);
  // Reads exactly `count` bytes at `offset`; fewer bytes in the file give 10070.
  int16_t ReadAt(uint32_t offset, void* buffer, uint32_t count);
  // Writes exactly `count` bytes at `offset`. A write call that lands part of its bytes is
  // continued with the rest; one that lands nothing (disk full, file-size limit) gives 10075.
  int16_t WriteAt(uint32_t offset, const void* buffer, uint32_t count);
  // Sets the file's length to `size` bytes: cuts it, or lengthens it with zero bytes (10075
  // when there is no room for that).
  int16_t Truncate(uint32_t size);
  // Brings the file's data to the disk.
  int16_t Commit();
  // Lets the host start bringing the data written so far to the disk while the program goes
  // on; a later Commit then waits for less. Changes nothing the program can read.
  int16_t StartWriteback();
  // Locks the whole file (pc::DosLock); another program's lock gives 10310 (it writes) or 10315
  // (it reads) after the DOS table's wait.
  int16_t Lock(pc::DosLock kind);

 private:
  int16_t SeekTo(uint32_t offset);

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

// The status code for a DOS error of a call other than create and open (those have their own
// mappings inside DosFile).
int16_t StatusFromDosError(uint16_t dos_error);

}  // namespace store
