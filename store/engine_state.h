#pragma once
// The engine's state: the handle of an open keyed file with its descriptors, and the engine's
// globals. At the bottom of the engine, beneath its file calls (store/engine_files.h), the page
// buffers and the entry check (store/engine.h). Internal to store/.
//
// Memory: the handle, its descriptor array, each descriptor and each open-file list node are
// charged to the program heap (pc::HeapGetMem) with the sizes the DOS engine used, so that the
// heap budget runs out where it ran out there; the C++ objects themselves live on the host heap.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "store/format.h"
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

extern EngineState g_engine;
// The critical-error handler that was installed before the engine's own.
extern pc::CriticalErrorHandler g_previous_critical_handler;

}  // namespace store
