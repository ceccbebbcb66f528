#pragma once
// The entry check / exit step that bracket every public operation of the engine, and the
// engine's services to its own files (headers, closing, handle records). The state they work on
// is in store/engine_state.h. Internal to store/.
#include <climits>
#include <cstdint>
#include <string>

#include "store/engine_state.h"
#include "store/status.h"
#include "store/store.h"

namespace store {

bool HeldExclusivelyHere(const std::string& data_path);

// --- entry check and exit step
// --------------------------------------------------------------------

enum class OperationKind : uint8_t {
  kOnHandle,  // operations on an open file: read, cursor steps, flush
  kClose,     // takes a handle, but the handle is gone afterwards
  kNoHandle,  // create and open
};

// Brackets one public operation. Construct, then test Entered(); the destructor runs the exit
// step when the rules say it runs.
class Operation {
 public:
  // Operations without a key number pass kNoKeyNumber.
  static constexpr int kNoKeyNumber = INT32_MIN;
  Operation(OperationKind kind, KeyedFile file, int key_number = kNoKeyNumber);
  ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  bool Entered() const { return entered_; }

 private:
  OperationKind kind_;
  KeyedFile file_;
  bool entered_ = false;
  bool run_exit_ = false;
};

// --- engine services
// ------------------------------------------------------------------------------

// Installs the critical-error hook and the program-end close once.
void InstallProgramHooks();

// Data file header (first 21 bytes) to and from descriptor 0 and the key count. Reading stores
// the status byte in `status_byte`.
bool ReadDataHeader(KeyedFileRecord& file, uint8_t& status_byte);
bool WriteDataHeader(KeyedFileRecord& file);
bool WriteIndexHeader(KeyedFileRecord& file, int k);
// Writes every index header marked changed and clears the marks.
bool WriteChangedIndexHeaders(KeyedFileRecord& file);

// Takes the shared lock of a paused handle again and, since another program may have written
// in the meantime, reads the headers anew, forgets the file's buffered pages and lets every
// positioned cursor find its place again from the caller's key (as after an open). A file whose
// record length, key count or page sizes changed is no longer the file that was opened: 10010.
bool ResumeFile(KeyedFileRecord& file);

// Closes an open file as CloseKeyedFile does after its entry check; `report` false for the
// program-end close. The record is freed; the status tells how it went.
void CloseFile(KeyedFileRecord* file);
// Releases a handle: buffers dropped, files closed, memory given back, taken off the list.
// Returns false if closing a DOS file failed.
bool ReleaseHandle(KeyedFileRecord* file);

// A new handle record, known to the live-record list; freed by FreeHandleMemory.
KeyedFileRecord* NewHandleRecord();
// Frees a handle's memory (descriptors, charges) without touching files or lists.
void FreeHandleMemory(KeyedFileRecord* file);
// The pointer names an existing record whose signature is set.
bool IsOpenHandle(const KeyedFileRecord* file);

// Test support: forgets every open file (closing its DOS files without writing), releases the
// pool and returns the engine to its program-start state.
void ResetEngineForTest();

}  // namespace store
