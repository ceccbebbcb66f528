#pragma once
// The store engine for one zimtool command, the one way the commands start it: with the heap
// reserve the clock program leaves free (a keyed-file command's options may ask for another
// reserve and for page buffers in expanded memory), shut down at the end of the scope. A start
// that fails is reported on standard error.
#include <cstdint>
#include <iostream>

#include "platform/heap.h"
#include "store/status.h"
#include "store/store.h"

namespace zimtool {

class EngineScope {
 public:
  explicit EngineScope(int32_t heap_reserve = pc::kProgramHeapReserve,
                       uint16_t expanded_buffers = 0) {
    store::StoreStartup(false, heap_reserve, expanded_buffers);
    ok_ = store::StoreOk;
    if (!ok_) {
      std::cerr << "zimtool: the store engine cannot start: "
                << store::StatusText(store::StoreError) << " (" << store::StoreError << ")\n";
    }
  }
  ~EngineScope() {
    if (ok_) store::StoreShutdown();
  }
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace zimtool
