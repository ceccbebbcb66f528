#pragma once
// The zone counters the dual clock and the text-mode clock fields show, and the switch that
// tells the tick whether to draw the fields (clock/zone_time.h keeps them going).
//
// Writers: only `StartTimekeeping` (once, before the handlers are hooked), `TimerTickHandler`
// and `ClockSecondHandler` (one at a time) write `SecondsA`, `SecondsB` and `DayNumber`; the
// main line reads them as whole 32-bit values. `ClockDisplayMode` / `SavedClockDisplayMode` are
// written by the main line only and read by the handlers to decide whether to draw the
// text-mode clock fields.
#include <atomic>
#include <cstdint>

// Seconds since midnight (0..86399) of zone A and zone B.
extern std::atomic<int32_t> SecondsA;
extern std::atomic<int32_t> SecondsB;
// Zone A's date as a day number of the date library (day 0 is 1 January 1600).
extern std::atomic<int32_t> DayNumber;

// 0: the tick draws nothing; 1: weekday and the full clock fields; 2: the compact fields.
extern std::atomic<uint8_t> ClockDisplayMode;
// Where a store-access bracket keeps `ClockDisplayMode` while it holds it at 0:
//   SavedClockDisplayMode = ClockDisplayMode; ClockDisplayMode = 0; <store calls>;
//   ClockDisplayMode = SavedClockDisplayMode;
extern std::atomic<uint8_t> SavedClockDisplayMode;
