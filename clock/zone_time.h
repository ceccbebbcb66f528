#pragma once
// Zone time: the two zone clocks the dual clock shows, kept as seconds since midnight.
//
// A zone is either named in "ZIMTIME.DAT" (ZONE-A=Europe/Berlin): its wall time comes from the
// true time and the host's time-zone data, summer time included, at the moment it changes; or
// it is an offset (A= shifts the PC clock to zone A, B= shifts zone A to zone B, in hours or in
// hours and minutes).
//
// A file of offsets only is counted as the clock always counted it: `StartTimekeeping` works
// the zone times out once from the PC clock, and `TimerTickHandler` advances them once a second
// on the timer tick (seconds of 18, 19 and 20 ticks). At each turn of the true second
// `ClockSecondHandler` compares them with what a clock started at that moment would show, and
// sets them to that only when they are further off than tick counting ever is: the host slept,
// its clock was set, the PC clock changed to summer time, or the counting ran a second ahead
// (it runs 3.3 ppm fast, a second in three and a half days).
//
// A file that names a zone is not counted at all: `ClockSecondHandler` works the counters out
// afresh from the true time at every turn of the second, so at any moment they hold what a
// clock started at that moment would show.
//
// The counters and the text-clock switch are in clock/zone_counters.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/zone_counters.h"
#include "clock/zone_file.h"
#include "platform/machine_clock.h"
#include "platform/status.h"
#include "platform/time_zones.h"

// The hours of the offsets read from "ZIMTIME.DAT": A shifts the PC clock to zone A, B shifts
// zone A to zone B. Set by `StartTimekeeping`; the counters use `ZoneOffsets` with its minutes.
extern int16_t ZoneOffsetA;
extern int16_t ZoneOffsetB;

// The tick handler's second-length countdowns. They hold their load values when the program
// starts and are never reset by `StartTimekeeping`: seconds last 18 ticks, every 5th second 19,
// every 31st of those 20, which is 2822 ticks in 155 s = 18.2065 Hz, the PC timer's rate.
constexpr uint8_t kTickCountdownLoad = 18;
constexpr uint8_t kStretchCountdownLoad = 5;
constexpr uint8_t kLongStretchCountdownLoad = 31;
extern uint8_t TickCountdown;
extern uint8_t StretchCountdown;
extern uint8_t LongStretchCountdown;

// Slots of the interrupt-hook service: the timer tick's handler, the real-time clock's.
constexpr int kTimerTickSlot = 16;
constexpr int kClockSecondSlot = 17;

// What the counters follow: for each zone its named zone of the time-zone data, or else its
// offset.
struct ZoneRules {
  ZoneOffsets offsets;
  std::optional<pc::TimeZone> zone_a;
  std::optional<pc::TimeZone> zone_b;
};
// The rules of a reading: its named zones loaded from the host's time-zone data. A name the
// data does not hold is a line for `warn`, and that zone keeps its offset.
ZoneRules LoadZoneRules(const ZoneOffsetsReading& reading, const pc::Diagnostics& warn,
                        std::string_view file_name = "ZIMTIME.DAT");

// Builds the text-clock fields, reads the file and computes the zone times from the time now.
// For a file of offsets only it hooks `TimerTickHandler` on the timer tick (vector 1Ch, slot
// 16); in any case `ClockSecondHandler` on the real-time clock's vector 70h (slot 17). The
// file's warning lines are handed to `warn`, if given.
void StartTimekeeping(const pc::Diagnostics& warn = nullptr);

// Runs on every timer tick: counts the seconds, and draws the text-mode clock fields with each
// second counted when `ClockDisplayMode` asks for them.
void TimerTickHandler();

// Runs at every turn of the true second (and once after a jump of the time). Named zones: the
// counters to the time now, and the text-mode clock fields when `ClockDisplayMode` asks for
// them. Offsets only: the counters to the time now (and the fields redrawn) only when the
// counting has lost its step with the time.
void ClockSecondHandler();

// Zone values: both counters in 0..86399, the day number zone A's date.
struct ZoneStart {
  int32_t seconds_a = 0;
  int32_t seconds_b = 0;
  int32_t day_number = 0;
};
// From a PC time and date and the offsets.
ZoneStart ComputeZoneStart(int32_t pc_seconds, int32_t pc_day, ZoneOffsets offsets);
// From the true time (seconds since 1970, UTC) and the PC clock's reading at that moment.
ZoneStart ComputeZoneTimes(const ZoneRules& rules, int64_t true_seconds, const pc::DosDateTime& pc);
// Whether counters counted on by the tick still keep step with `now`, the values a clock
// started at this turn of the true second computes: equal, or one second behind (the counted
// seconds turn up to a second after the true ones, by where in its second the clock started).
bool CountedInStep(const ZoneStart& counted, const ZoneStart& now);

// Test support: the countdowns back to their load values.
void ResetTickCountdownsForTest();
