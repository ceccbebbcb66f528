#pragma once
// The store engine for one zimtool command: started with the heap reserve the clock program
// leaves free, shut down at the end of the scope. A start that fails is reported on standard
// error.
#include <iostream>

#include "platform/heap.h"
#include "store/status.h"
#include "store/store.h"

namespace zimtool {

class EngineScope {
 public:
  EngineScope() {
    store::StoreStartup(false, pc::kProgramHeapReserve, 0);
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
