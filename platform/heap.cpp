#include "platform/heap.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

namespace pc {
namespace {

constexpr uint32_t kGranule = 8;

uint32_t RoundUp(uint32_t size) {
  if (size == 0) size = 1;  // a zero-byte request still gets a block of its own
  if (size > UINT32_MAX - (kGranule - 1)) return 0;
  return (size + kGranule - 1) & ~(kGranule - 1);
}

struct Taken {
  uint32_t offset;
  uint32_t size;
};

// The budget is modelled as an address range [0, budget); `free_blocks` maps the offset of
// every free block to its size, kept coalesced (no two free blocks touch).
struct Heap {
  std::mutex mutex;
  uint32_t budget = kDefaultHeapBytes;
  std::map<uint32_t, uint32_t> free_blocks{{0, kDefaultHeapBytes}};
  std::unordered_map<void*, Taken> taken;
};

Heap& TheHeap() {
  static Heap* heap = new Heap;
  return *heap;
}

}  // namespace

void* HeapGetMem(uint32_t size) {
  const uint32_t rounded = RoundUp(size);
  if (rounded == 0) return nullptr;
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  for (auto it = h.free_blocks.begin(); it != h.free_blocks.end(); ++it) {
    if (it->second < rounded) continue;
    void* block = std::malloc(rounded);
    if (block == nullptr) return nullptr;
    const uint32_t offset = it->first;
    const uint32_t rest = it->second - rounded;
    h.free_blocks.erase(it);
    if (rest > 0) h.free_blocks.emplace(offset + rounded, rest);
    h.taken.emplace(block, Taken{offset, rounded});
    return block;
  }
  return nullptr;
}

void HeapFreeMem(void* block, uint32_t /*size*/) {
  if (block == nullptr) return;
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  auto found = h.taken.find(block);
  // A pointer this heap did not hand out (or gave back already) is ignored rather than
  // corrupting the free list. The size given back is the one recorded when the block was taken.
  if (found == h.taken.end()) return;
  uint32_t offset = found->second.offset;
  uint32_t size = found->second.size;
  h.taken.erase(found);
  std::free(block);

  auto next = h.free_blocks.lower_bound(offset);
  if (next != h.free_blocks.end() && offset + size == next->first) {
    size += next->second;
    next = h.free_blocks.erase(next);
  }
  if (next != h.free_blocks.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == offset) {
      prev->second += size;
      return;
    }
  }
  h.free_blocks.emplace(offset, size);
}

uint32_t HeapMemAvail() {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  uint32_t total = 0;
  for (const auto& [offset, size] : h.free_blocks) total += size;
  return total;
}

uint32_t HeapMaxAvail() {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  uint32_t largest = 0;
  for (const auto& [offset, size] : h.free_blocks) largest = std::max(largest, size);
  return largest;
}

bool HeapSetBudget(uint32_t bytes) {
  Heap& h = TheHeap();
  std::lock_guard lock(h.mutex);
  if (!h.taken.empty()) return false;
  h.budget = bytes & ~(kGranule - 1);
  h.free_blocks.clear();
  if (h.budget > 0) h.free_blocks.emplace(0, h.budget);
  return true;
}

}  // namespace pc
