#pragma once
// The page-buffer pool shared by all open keyed files: index pages only, replaced least recently
// used first.
//
// The nodes form a ring doubly linked through `less_recent` / `more_recent`. The pool remembers
// the head, the least recently used node; the node the head's less-recent link leads to is the
// most recently used. A page is found through a hash from (file, index, page) to its node; the
// hash only finds, it never decides what is replaced, so the replacement order is exactly the
// ring's. At most one node holds a given (file, index, page).
//
// Node states and the functions that move between them:
//   no page --GetPage (miss, read ok)--> holds page, unchanged
//   holds page --GetPage (read fails)--> no page          (the head is reused for the read)
//   holds page, changed --WritePage--> holds page, unchanged
//   holds page --FlushFile(release) / DropFile / TakeHeadForReplay--> no page
//
// Buffers in expanded memory are reached through the table of store/ems_hooks.h; the first
// mapping in a public operation saves the mapping context, which the operation's exit step
// restores (RestoreExpandedContext).
#include <cstdint>
#include <vector>

#include "store/engine_state.h"

namespace store {

constexpr uint32_t kNoNode = UINT32_MAX;
constexpr int kMinBuffers = 8;
constexpr uint32_t kMaxBuffers = 65535;

struct BufferNode {
  uint32_t less_recent = kNoNode;
  uint32_t more_recent = kNoNode;
  KeyedFileRecord* owner = nullptr;
  int32_t page = 0;
  uint8_t* location = nullptr;  // conventional buffer; nullptr for expanded memory
  uint32_t expanded_block = 0;  // block of the expanded-memory heap
  uint16_t index = 0;
  bool changed = false;
  bool in_expanded_memory = false;
  bool journal_pending = false;
  uint32_t hash_next = kNoNode;     // next node in the same hash bucket
  void* node_heap_block = nullptr;  // the 25 heap bytes charged for the node
};

// Builds the pool. `heap_reserve` >= 0. Returns false with 10000 (and nothing allocated) when
// fewer than 8 buffers could be had; `counts` receives expanded << 16 | conventional.
bool BuildPool(int32_t heap_reserve, uint16_t expanded_count, int32_t& counts);
void ReleasePool();
bool PoolBuilt();

// The unpacked page p of index k of `file`, or nullptr with the status set. The address stays
// valid until the next GetPage. With `key_prefixes`, it also receives the page's key-prefix
// table (see KeyPrefix), valid as long as the page.
uint8_t* GetPage(KeyedFileRecord& file, int k, int32_t page,
                 const uint64_t** key_prefixes = nullptr);

// The first eight bytes of a key as one big-endian number, zero bytes after the key's end.
// When two keys' prefixes differ, they order the keys as the keys order themselves (a key that
// ends early has zeros where the other has bytes, and sorts first either way); when they are
// equal, only the whole keys can tell. Each buffered page keeps the prefixes of its entries in
// host memory beside the node, so that the halving search over a page reads one small array
// instead of entries spread over the whole buffer.
uint64_t KeyPrefix(const uint8_t* key, size_t length);
// Writes the node's page back (packed), unpacking it again when `keep_unpacked`.
bool WritePage(uint32_t node, bool keep_unpacked);
bool FlushFile(KeyedFileRecord& file, bool release);
void DropFile(KeyedFileRecord& file);

// The journal replay's use of the least recently used buffer: writes it back if changed,
// leaves it holding no page and returns its address (nullptr with the status set on failure).
uint8_t* TakeHeadForReplay();

// Restores the expanded-memory mapping saved during the running operation, if any.
void RestoreExpandedContext();

// --- inspection, for tests and debug checks ------------------------------------------------------

struct NodeView {
  const KeyedFileRecord* owner;
  uint16_t index;
  int32_t page;
  bool changed;
  bool in_expanded_memory;
};
// Nodes from the head (least recently used) to the most recently used.
std::vector<NodeView> RingFromLeastRecent();
uint32_t PoolSize();
// Checks the ring links, the count, the back references and the hash; false on the first fault.
bool PoolInvariantsHold();

}  // namespace store
