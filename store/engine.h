#pragma once
// The engine's global state, the handle of an open keyed file with its descriptors, and the
// entry check / exit step that bracket every public operation. Internal to store/.
//
// Memory: the handle, its descriptor array, each descriptor and each open-file list node are
// charged to the program heap (pc::HeapGetMem) with the sizes the DOS engine used, so that the
// heap budget runs out where it ran out there; the C++ objects themselves live on the host heap.
#include <cstdint>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "store/format.h"
#include "store/status.h"
#include "store/store.h"

namespace store {

// Heap charges of the engine's own records.
constexpr uint32_t kHandleHeapBytes = 225;
constexpr uint32_t kDescriptorPointerBytes = 4;
constexpr uint32_t kDescriptorHeapBytes = 74;
constexpr uint32_t kListNodeHeapBytes = 8;
constexpr size_t kMaxPathLength = 64;

// A block of the program heap taken for accounting; given back by Give (or never taken).
class HeapCharge {
 public:
  bool Take(uint32_t bytes);
  void Give();
  bool Taken() const { return block_ != nullptr; }

 private:
  void* block_ = nullptr;
  uint32_t bytes_ = 0;
};

// One DOS file: its handle (-1 while closed) and its path, cut to 64 characters.
struct FileRecord {
  pc::DosHandle handle = pc::kNoDosHandle;
  char path[kMaxPathLength + 1] = {};

  void SetPath(std::string_view name);
  bool IsOpen() const { return handle != pc::kNoDosHandle; }
};

struct PathLevel {
  int32_t page = 0;
  int8_t slot = 0;
};

// Descriptor 0 describes the data file, descriptor k index k.
struct KeyDescriptor {
  int32_t spare_counter = 0;
  int32_t free_head = format::kNoFreeSlot;
  int32_t free_count = 0;
  int32_t used_count = 0;
  int32_t slot_size = 0;  // record length or page size
  int32_t root = 0;
  bool allow_duplicates = false;
  bool header_changed = false;
  bool reposition_allowed = false;
  bool cursor_valid = false;
  uint8_t key_length = 0;
  int32_t group_offset = 0;
  PathLevel path[format::kMaxTreeDepth];
  int8_t depth = 0;
  HeapCharge charge;
};

// The handle's lock on its data file (see store.h, "Sharing").
enum class FileLock : uint8_t {
  kNone,    // no lock of its own: this program holds the file exclusively (StoreHold)
  kHeld,    // the shared lock is held
  kPaused,  // given up by PauseKeyedFile; the next operation takes it again (ResumeFile)
};

struct KeyedFileRecord {
  uint32_t signature = 0;
  FileRecord data;
  FileRecord index;
  FileRecord journal;
  uint8_t key_count = 0;
  int32_t group_size = 0;
  std::vector<KeyDescriptor> descriptors;  // key count + 1 once allocated
  bool changed = false;
  bool read_only = false;
  bool journaled = false;
  FileLock lock = FileLock::kNone;

  HeapCharge handle_charge;
  HeapCharge array_charge;
  HeapCharge list_node_charge;
};

struct EngineState {
  bool initialised = false;
  bool call_in_progress = false;
  bool drive_not_ready = false;
  bool commit_supported = true;
  bool buffers_in_expanded_memory = false;
  // Context slot of the expanded-memory mapping saved by the running operation, 0 if none.
  int saved_context = 0;
  bool hooks_installed = false;
  std::vector<KeyedFileRecord*> open_files;  // in order of opening
  // Every handle record that exists. A caller's pointer is looked up here before it is used,
  // so that a pointer to a record that was closed and freed is refused without reading it.
  std::vector<KeyedFileRecord*> live_records;
  // Data files this program holds exclusively through a StoreHold (the writer, recover); the
  // engine's own opens of them take no lock, since the hold covers them.
  std::vector<std::string> held_exclusively;
};

bool HeldExclusivelyHere(const std::string& data_path);

extern EngineState g_engine;
// The critical-error handler that was installed before the engine's own.
extern pc::CriticalErrorHandler g_previous_critical_handler;

// --- entry check and exit step --------------------------------------------------------------------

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

// --- engine services ------------------------------------------------------------------------------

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
