#pragma once
// The seam between the buffer pool and the expanded-memory page heap.
//
// The pool keeps buffers in expanded memory only through this table of functions. The
// expanded-memory heap fills it in when it has been set up at program start and hands it to
// SetExpandedMemoryHeap; without a table (the default) there is no expanded memory and the pool
// is entirely conventional. Blocks are the heap's 32-bit block references, 0 meaning none.
#include <cstdint>

namespace store {

struct ExpandedMemoryHeap {
  // A block of `bytes` bytes, or 0 when the heap has none left.
  uint32_t (*allocate)(uint32_t bytes) = nullptr;
  void (*free)(uint32_t block, uint32_t bytes) = nullptr;
  // Maps the block into the page frame and returns its address there; valid until the next map.
  uint8_t* (*map)(uint32_t block) = nullptr;
  // Saves the current mapping and returns its context slot (1..8); restores a saved one.
  int (*save_context)() = nullptr;
  void (*restore_context)(int slot) = nullptr;
  // Switches the heap's out-of-memory callback off (false) and back on (true).
  void (*enable_out_of_memory_callback)(bool enabled) = nullptr;
};

// Installs the heap's table (nullptr: no expanded memory). The table must outlive its use.
void SetExpandedMemoryHeap(const ExpandedMemoryHeap* heap);
const ExpandedMemoryHeap* GetExpandedMemoryHeap();

}  // namespace store
