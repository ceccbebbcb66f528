#pragma once
// Zone time: the two zone clocks the dual clock shows, kept as seconds since midnight and
// advanced once a second by the timer-tick handler.
//
// Writers: only `StartTimekeeping` (once, before the tick is hooked) and `TimerTickHandler` (on
// the tick) write `SecondsA`, `SecondsB` and `DayNumber`; the main line reads them as whole
// 32-bit values. `ClockDisplayMode` / `SavedClockDisplayMode` are written by the main line only
// and read by the handler to decide whether to draw the text-mode clock fields.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Whole-hour offsets read from "ZIMTIME.DAT": A shifts the PC clock to zone A, B shifts zone A
// to zone B. Used only during start-up.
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

// Slot of the interrupt-hook service the tick handler uses.
constexpr int kTimerTickSlot = 16;

struct ZoneOffsets {
  int16_t a = 0;
  int16_t b = 0;
};

// Parses the bytes of a zone offsets file. Any content is accepted: lines end at CR, LF or
// CR LF, only the first 80 characters of a line count, Ctrl-Z ends the file.
ZoneOffsets ReadZoneOffsets(std::string_view file_bytes);

// Reads "ZIMTIME.DAT" from the current directory; a missing or unreadable file gives both
// offsets 0. Streams the file, so a huge file costs no memory. Only a regular file is read, and
// opening it never waits (a FIFO under the name is refused at once).
ZoneOffsets ReadZoneOffsetsFile(const char* path = "ZIMTIME.DAT");

// The same readings, with one warning line for every line that the rules skip or read other
// than it looks ("ZIMTIME.DAT line 2: \"a=2\" is skipped: only a capital A= is read; zone A
// uses 0 h"), naming the offsets finally used, and one for a file that is missing or cannot be
// read. The lines are data; the program decides where they go.
struct ZoneOffsetsReading {
  ZoneOffsets offsets;
  std::vector<std::string> warnings;
};
ZoneOffsetsReading ReadZoneOffsetsWithWarnings(std::string_view file_bytes,
                                               std::string_view file_name = "ZIMTIME.DAT");
ZoneOffsetsReading ReadZoneOffsetsFileWithWarnings(const char* path = "ZIMTIME.DAT");

// The integer rule of the file: optional sign, decimal digits or "$" and hex digits, 32 bits;
// anything else (empty text, other characters, beyond 32 bits) is 0.
int32_t ZoneIntegerValue(std::string_view text);

// Builds the text-clock fields, reads the offsets, computes the zone times from the PC clock and
// hooks `TimerTickHandler` on vector 1Ch through slot 16. The offsets file's warning lines are
// handed to `warn`, if given.
void StartTimekeeping(const std::function<void(const std::string&)>& warn = nullptr);

// Runs on every timer tick.
void TimerTickHandler();

// Zone start values from a PC time and date; both counters end up in 0..86399 and the day
// number steps with zone A. Exposed so the start-up arithmetic can be tested at its edges.
struct ZoneStart {
  int32_t seconds_a = 0;
  int32_t seconds_b = 0;
  int32_t day_number = 0;
};
ZoneStart ComputeZoneStart(int32_t pc_seconds, int32_t pc_day, ZoneOffsets offsets);

// Test support: the countdowns back to their load values.
void ResetTickCountdownsForTest();
