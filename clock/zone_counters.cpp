/*
 * Defines the shared clock state; mode 0 starts with drawing off.
 */
#include "clock/zone_counters.h"

std::atomic<int32_t> SecondsA{0};
std::atomic<int32_t> SecondsB{0};
std::atomic<int32_t> DayNumber{0};
std::atomic<uint8_t> ClockDisplayMode{0};
std::atomic<uint8_t> SavedClockDisplayMode{0};
