/*
 * Defines the engine's globals, the heap accounting blocks and the bounded path copy.
 */
#include "store/engine_state.h"

#include <algorithm>
#include <cstring>

#include "platform/heap.h"

namespace store {

EngineState g_engine;
pc::CriticalErrorHandler g_previous_critical_handler = nullptr;

bool HeapCharge::Take(uint32_t bytes) {
  // An earlier block goes back first, so a repeated Take cannot leak it.
  Give();
  block_ = pc::HeapGetMem(bytes);
  bytes_ = block_ != nullptr ? bytes : 0;
  return block_ != nullptr;
}

void HeapCharge::Give() {
  if (block_ != nullptr) pc::HeapFreeMem(block_, bytes_);
  block_ = nullptr;
  bytes_ = 0;
}

void FileRecord::SetPath(std::string_view name) {
  // A 70-character name keeps its first 64, with the terminator in path[64].
  const size_t length = std::min(name.size(), kMaxPathLength);
  std::memcpy(path, name.data(), length);
  path[length] = '\0';
}

}  // namespace store
