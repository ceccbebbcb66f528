#include "clock/zone_time.h"

#include <optional>
#include <string>
#include <vector>

#include "clock/text_clock.h"
#include "platform/console.h"
#include "platform/dates.h"
#include "platform/dos.h"
#include "platform/machine_clock.h"

int16_t ZoneOffsetA = 0;
int16_t ZoneOffsetB = 0;
uint8_t TickCountdown = kTickCountdownLoad;
uint8_t StretchCountdown = kStretchCountdownLoad;
uint8_t LongStretchCountdown = kLongStretchCountdownLoad;

namespace {

constexpr int32_t kSecondsPerDay = 86400;

// Floor division and remainder, so negative sums land in the previous day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// 1 January 1970 as a day number (a function: the date library's own constants are set up at
// start-up like this one, in no fixed order).
int32_t Day1970() {
  static const int32_t day = pc::DayNumberFromDate(1970, 1, 1);
  return day;
}

// The counters for zone A's and zone B's wall times, as seconds since 1970 of each zone's own
// calendar. Offsets are 16-bit hours, so a wall time can lie many days away: floor division
// keeps both counters in 0..86399 and moves zone A's date by whole days with it.
ZoneStart FromWallTimes(int64_t wall_a, int64_t wall_b) {
  const int64_t day_a = FloorDiv(wall_a, kSecondsPerDay);
  ZoneStart start;
  start.seconds_a = static_cast<int32_t>(wall_a - day_a * kSecondsPerDay);
  start.seconds_b =
      static_cast<int32_t>(wall_b - FloorDiv(wall_b, kSecondsPerDay) * kSecondsPerDay);
  start.day_number = static_cast<int32_t>(day_a + Day1970());
  return start;
}

// What the handlers follow; set by StartTimekeeping before it hooks them and only read from
// then on.
ZoneRules g_rules;
// The counters are counted on by the tick (a file of offsets only), rather than worked out
// from the true time at every turn of the second (a file that names a zone).
bool g_counted_by_tick = true;

void StoreCounters(const ZoneStart& times) {
  DayNumber.store(times.day_number);
  SecondsA.store(times.seconds_a);
  SecondsB.store(times.seconds_b);
}

int64_t WholeSeconds(int64_t us) { return FloorDiv(us, 1000000); }

ZoneStart TimesAt(const pc::ClockReading& now) {
  return ComputeZoneTimes(g_rules, WholeSeconds(now.true_us), now.pc);
}

// The text-mode clock fields, when `ClockDisplayMode` asks for them.
void DrawTextClock() {
  const uint8_t mode = ClockDisplayMode.load();
  if (mode == 1) {
    const int32_t day = DayNumber.load(std::memory_order_relaxed);
    const int weekday = static_cast<int>(((day + 6) % 7 + 7) % 7);
    std::string text = WeekdayNames[weekday];
    text.push_back(',');
    WriteAt(text, 3, 53, 14);
    DrawClockFields(FullClockFields);
  } else if (mode == 2) {
    DrawClockFields(CompactClockFields);
  }
}

}  // namespace

ZoneStart ComputeZoneStart(int32_t pc_seconds, int32_t pc_day, ZoneOffsets offsets) {
  const int64_t pc = (int64_t{pc_day} - Day1970()) * kSecondsPerDay + pc_seconds;
  const int64_t a = pc + OffsetSecondsA(offsets);
  return FromWallTimes(a, a + OffsetSecondsB(offsets));
}

ZoneStart ComputeZoneTimes(const ZoneRules& rules, int64_t true_seconds,
                           const pc::DosDateTime& pc) {
  const int64_t a = rules.zone_a ? true_seconds + rules.zone_a->OffsetAt(true_seconds)
                                 : pc::SecondsSince1970(pc) + OffsetSecondsA(rules.offsets);
  const int64_t b = rules.zone_b ? true_seconds + rules.zone_b->OffsetAt(true_seconds)
                                 : a + OffsetSecondsB(rules.offsets);
  return FromWallTimes(a, b);
}

ZoneRules LoadZoneRules(const ZoneOffsetsReading& reading, const pc::Diagnostics& warn,
                        std::string_view file_name) {
  ZoneRules rules;
  rules.offsets = reading.offsets;
  const auto load = [&](const std::string& name, char zone, std::optional<pc::TimeZone>& out) {
    if (name.empty()) return;
    pc::Result<pc::TimeZone> loaded = pc::TimeZone::Load(name);
    if (loaded.ok()) {
      out = std::move(loaded).value();
    } else {
      const std::string offset = zone == 'A'
                                     ? OffsetText(reading.offsets.a, reading.offsets.a_minutes)
                                     : OffsetText(reading.offsets.b, reading.offsets.b_minutes);
      pc::Tell(warn, std::string(file_name) + ": ZONE-" + zone + "=" + name + ": " +
                         loaded.status().message() + "; zone " + zone + " uses " + zone + "= (" +
                         offset + ")");
    }
  };
  load(reading.names.a, 'A', rules.zone_a);
  load(reading.names.b, 'B', rules.zone_b);
  return rules;
}

bool CountedInStep(const ZoneStart& counted, const ZoneStart& now) {
  const int64_t a = (int64_t{counted.day_number} - now.day_number) * kSecondsPerDay +
                    counted.seconds_a - now.seconds_a;
  // Zone B has no date of its own: its difference is taken the short way round midnight.
  int32_t b = (counted.seconds_b - now.seconds_b) % kSecondsPerDay;
  if (b > kSecondsPerDay / 2) b -= kSecondsPerDay;
  if (b < -kSecondsPerDay / 2) b += kSecondsPerDay;
  return (a == 0 || a == -1) && (b == 0 || b == -1);
}

void StartTimekeeping(const pc::Diagnostics& warn) {
  BuildClockFields();
  const ZoneOffsetsReading reading = ReadZoneOffsetsFileWithWarnings();
  for (const std::string& line : reading.warnings) pc::Tell(warn, line);
  g_rules = LoadZoneRules(reading, warn);
  g_counted_by_tick = !g_rules.zone_a && !g_rules.zone_b;
  ZoneOffsetA = reading.offsets.a;
  ZoneOffsetB = reading.offsets.b;
  ClockDisplayMode.store(0);
  SavedClockDisplayMode.store(0);
  // One reading of the clocks for both date and time, so a start at midnight cannot pair
  // yesterday's time with today's date. For offsets that is the PC clock's reading, hundredths
  // ignored, shifted by them.
  const pc::ClockReading now = pc::ReadClocks();
  StoreCounters(TimesAt(now));
  if (g_counted_by_tick) {
    // The countdowns go on from where they stand (their load values in a fresh program), so
    // the first second ends 18 ticks from here, whatever the PC clock's hundredths.
    pc::HookInterrupt(pc::kTimerTickVector, kTimerTickSlot, TimerTickHandler);
    pc::HookInterrupt(pc::kRtcVector, kClockSecondSlot, ClockSecondHandler);
    return;
  }
  // A named zone is not counted by the tick, whose handler is therefore not hooked: a tick
  // comes every 54.9 ms at no fixed place in the true second, so seconds counted from ticks
  // turn up to a tick late or early against the true ones (and lose their step altogether
  // after a sleep or a step of the host clock), and a change of summer time would show that
  // late. The real-time clock's interrupt comes at the turn of the true second itself.
  pc::HookInterrupt(pc::kRtcVector, kClockSecondSlot, ClockSecondHandler);
  // The handler's first call comes at the first turn of the second after the hook; a turn
  // between the reading above and the hook is caught up here.
  const pc::ClockReading hooked = pc::ReadClocks();
  if (WholeSeconds(hooked.true_us) != WholeSeconds(now.true_us)) StoreCounters(TimesAt(hooked));
}

void TimerTickHandler() {
  if (--TickCountdown != 0) return;
  TickCountdown = kTickCountdownLoad;
  if (--StretchCountdown == 0) {
    StretchCountdown = kStretchCountdownLoad;
    TickCountdown = kTickCountdownLoad + 1;
    if (--LongStretchCountdown == 0) {
      LongStretchCountdown = kLongStretchCountdownLoad;
      TickCountdown = kTickCountdownLoad + 2;
    }
  }
  int32_t a = SecondsA.load(std::memory_order_relaxed) + 1;
  int32_t b = SecondsB.load(std::memory_order_relaxed) + 1;
  if (a > kSecondsPerDay - 1) {
    DayNumber.store(DayNumber.load(std::memory_order_relaxed) + 1);
    a = 0;
  }
  if (b > kSecondsPerDay - 1) b = 0;
  SecondsA.store(a);
  SecondsB.store(b);
  DrawTextClock();
  // Until the countdown runs out the ticks only count it down: the machine need not wake an
  // idle program for them.
  pc::AnnounceQuietTicks(TickCountdown - 1u);
}

void ClockSecondHandler() {
  const ZoneStart now = TimesAt(pc::ReadClocks());
  if (g_counted_by_tick) {
    const ZoneStart counted{SecondsA.load(), SecondsB.load(), DayNumber.load()};
    if (CountedInStep(counted, now)) return;
  }
  StoreCounters(now);
  DrawTextClock();
}

void ResetTickCountdownsForTest() {
  TickCountdown = kTickCountdownLoad;
  StretchCountdown = kStretchCountdownLoad;
  LongStretchCountdown = kLongStretchCountdownLoad;
}
