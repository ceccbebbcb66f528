#pragma once
// The store-access bracket: while the store works, the timer-tick handler must not draw on the
// text screen. Every application call into the store (picture store, station files) holds
// `ClockDisplayMode` at 0 for the length of the call and puts it back afterwards:
//
//   { StoreAccessBracket bracket; store::ReadRecord(...); }
//
// The saved copy is the one global `SavedClockDisplayMode`; brackets never nest, so one byte
// serves every access module.
#include <cstdint>

#include "clock/zone_counters.h"

class StoreAccessBracket {
 public:
  StoreAccessBracket() {
    SavedClockDisplayMode = uint8_t(ClockDisplayMode);
    ClockDisplayMode = 0;
  }
  ~StoreAccessBracket() { ClockDisplayMode = uint8_t(SavedClockDisplayMode); }
  StoreAccessBracket(const StoreAccessBracket&) = delete;
  StoreAccessBracket& operator=(const StoreAccessBracket&) = delete;
};
