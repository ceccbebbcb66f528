#pragma once
// Holding the folder a keyed file is made in. Whoever creates a keyed file takes the folder's
// exclusive lock first, so that between "is there a data file?" and the new file's arrival no
// other program makes one; the engine's CreateKeyedFile takes it for the few calls a creation
// needs, and a tool that fills a new file before it gets its name (under a temporary name,
// renamed into place at the end) holds it for the whole of that work. The lock goes with its
// handle, also when the program is killed, and while this program holds a folder the engine's
// creations in it do not take the lock again.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace store {

class FolderHold {
 public:
  FolderHold() = default;
  ~FolderHold() { Release(); }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  // Locks the folder that holds keyed file `name`, waiting as the DOS table waits. 0, or 9900
  // (no such folder), 10310 (another program creates files there), another status for other
  // DOS errors.
  int16_t Take(std::string_view name);
  void Release();

 private:
  pc::DosHandle handle_ = pc::kNoDosHandle;
  std::string folder_;
};

// True when this program holds the folder of keyed file `name` (a FolderHold).
bool FolderHeldHere(std::string_view name);

}  // namespace store
