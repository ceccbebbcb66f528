#pragma once
// The store-access bracket: the tick handler must not draw on the text screen while the store
// works. Every access operation of the picture store and of the station files holds
// `ClockDisplayMode` at 0 for the whole of its store calls. Brackets never nest, so one saved
// byte serves them all.
#include "clock/zone_time.h"

class ClockBracket {
 public:
  ClockBracket() {
    SavedClockDisplayMode = uint8_t(ClockDisplayMode);
    ClockDisplayMode = 0;
  }
  ~ClockBracket() { ClockDisplayMode = uint8_t(SavedClockDisplayMode); }
  ClockBracket(const ClockBracket&) = delete;
  ClockBracket& operator=(const ClockBracket&) = delete;
};
