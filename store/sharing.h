#pragma once
// Holding a keyed file exclusively, for the programs that change it or judge its journal: the
// writer holds it from before it lets the engine replay a journal until it has closed, and
// `zimtool recover` holds it while it inspects and replays. See "Sharing" in store/store.h.
//
// The hold is the operating system's exclusive advisory lock on the data file, taken through a
// handle of its own (a handle's lock ends with the handle, so a killed program leaves no lock).
// While a hold is taken, the engine opens the file in this program without a lock of its own,
// and the checker reads it without one: the hold covers them.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/dos_file.h"

namespace store {

class StoreHold {
 public:
  StoreHold() = default;
  ~StoreHold() { Release(); }
  StoreHold(const StoreHold&) = delete;
  StoreHold& operator=(const StoreHold&) = delete;

  // Opens the data file of keyed file `name` for writing and locks it exclusively, waiting as
  // the DOS table waits. 0, or: 9903 no data file, 9908 a data file this user may not write,
  // 10310 / 10315 another program writes / reads it, another status for other DOS errors.
  int16_t Take(std::string_view name);
  void Release();

 private:
  DosFile data_;
  std::string path_;
};

// True when this program holds the data file `data_path` (a path as DeriveFileNames gives it).
bool HeldHere(const std::string& data_path);

// Takes a shared lock on `file` (the data file of a keyed file) unless this program holds the
// file exclusively; 0 or the DosFile::Lock status.
int16_t LockForReading(DosFile& file);

}  // namespace store
