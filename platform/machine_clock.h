#pragma once
// The machine's one time service: the PC clock, the timer tick and idle waiting.
//
// Real time: the host clock; the timer tick runs on its own thread at 1193182 / 65536 Hz on
// absolute deadlines (no drift); ticks a busy host delivered late follow at once, but after a
// stall of seconds (the process was stopped) only the latest one comes. Virtual time: nothing
// moves until the program waits (a blocking key read, `WaitMs`, an idle poll of `KeyWaiting`,
// `IdleWait`); the wait then jumps to the next timer tick or scheduled event and runs it right
// there, on the waiting thread, so runs are fast and repeatable.
#include <cstdint>
#include <functional>
#include <optional>

namespace pc {

enum class TimeMode { Real, Virtual };
// Virtual time as fast as the program waits (headless runs), or never ahead of the host clock:
// the same ticks and events in the same order, at the pace a person watching a window expects.
enum class VirtualPace { AsFastAsWaited, HostClock };

// The timer tick: 1193182 / 65536 Hz, about 54.9254 ms.
constexpr double kTickHz = 1193182.0 / 65536.0;

// Civil date and time of the PC clock (as DOS reports it).
struct DosDateTime {
  int year = 1980, month = 1, day = 1;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Two clocks run side by side. The platform clock (`MachineMs`) counts from program start and
// paces the ticks, events and sound; on real time it is the host's monotonic clock, which
// neither jumps when the host clock is set nor runs while the host is suspended. The true time
// (`TrueTimeUs`) is the instant in the world, what the host's calendar clock says: on real time
// it follows that clock through steps (NTP) and suspends; on virtual time it is the start
// instant plus the platform time. The PC clock (`DosNow`) is derived from the true time.
struct ClockStart {
  // The true instant at program start, microseconds since 1970-01-01 00:00:00 UTC; unset: the
  // host's clock when the time service starts.
  std::optional<int64_t> true_us;
  // The PC clock's reading less the true time, in whole seconds (0: the PC clock keeps UTC).
  int64_t pc_minus_true_s = 0;
  // Real time only: the PC clock shows the host's local time of the true time, so it moves
  // with the host's summer time; otherwise it keeps `pc_minus_true_s`.
  bool pc_follows_host_zone = false;
};

// Starts the time service. Called once by the front end before the program runs.
void StartMachineClock(TimeMode mode, const ClockStart& start,
                       VirtualPace pace = VirtualPace::AsFastAsWaited);
// The same with the PC clock's reading at start, taken as UTC (tests and tools).
void StartMachineClock(TimeMode mode, const DosDateTime& start,
                       VirtualPace pace = VirtualPace::AsFastAsWaited);
TimeMode CurrentTimeMode();

// Milliseconds on the platform clock since program start (virtual or real).
uint64_t MachineMs();
// The true time now, microseconds since 1970-01-01 00:00:00 UTC.
int64_t TrueTimeUs();
// The PC clock now.
DosDateTime DosNow();
// Both from one reading, so a caller at the turn of a second cannot pair two seconds.
struct ClockReading {
  int64_t true_us = 0;
  DosDateTime pc;
};
ClockReading ReadClocks();

// A civil reading as seconds since 1970-01-01 00:00:00 of its own zone (hundredths dropped),
// and back; day numbers as the date library counts them.
int64_t SecondsSince1970(const DosDateTime& t);
DosDateTime DateTimeFromSeconds(int64_t seconds_since_1970);

// Runs `event` at platform time `at_ms` (scripts: keys, snapshots, close). Events at the same
// time run in the order they were scheduled. Real time: on the tick thread, between ticks (a
// slow event delays the ticks behind it, which then follow at once). Virtual time: on the thread
// whose wait reaches that time; a tick and an event due at the same moment: the tick first.
// Virtual time with no event scheduled runs on from tick to tick as fast as the program waits,
// so a front end always schedules the event that ends a virtual run (a close).
void ScheduleEvent(uint64_t at_ms, std::function<void()> event);
// True while scheduled events remain.
bool EventsPending();

// Blocks until the next timer tick, keyboard event or scheduled event (never longer than one tick
// period); on the virtual clock it advances time to the earliest of them. On the real clock the
// waiting thread runs the tick itself when it falls due.
void IdleWait();
// Called by a timer-tick handler: the next `count` ticks will change nothing but the handler's
// own countdown. A program idling meanwhile is not woken for them: they all run, in order and
// on time as far as anything outside the handler can tell, when the tick after them falls due.
void AnnounceQuietTicks(uint32_t count);
// Real time: the program is about to block where no ticks are run for it (a key read, a sleep),
// so the tick thread takes them back at once.
void ProgramBlocksElsewhere();
// Sleeps `ms` milliseconds of platform time, running ticks and events that fall due meanwhile.
void SleepMs(uint32_t ms);
// Wakes any `IdleWait` (a key arrived, close was requested).
void WakeIdle();

// --- interrupt-hook service ------------------------------------------------------------------
using InterruptHandler = void (*)();
constexpr int kInterruptSlots = 20;
constexpr uint8_t kTimerTickVector = 0x1C;
// The real-time clock's update interrupt (IRQ 8): raised each time the true time's whole second
// changes. Virtual time: exactly at the turn of the second, before a tick or event due at the
// same moment. Real time: as soon as the host wakes the machine after the turn. When the true
// time jumps (the host clock is set, the host resumes from a suspend) it is raised once for the
// jump, never once for every second jumped over; its handler reads the time, it does not count.
constexpr uint8_t kRtcVector = 0x70;

// Clears the 20 slots (putting back what they had hooked) and registers the exit hook that puts
// back every vector replaced and stops the real-time tick thread; once it has run, no hooked
// handler is ever called again.
void InitInterruptService();
// Puts `handler` on `vector` through service slot `slot` (1..20). Only the timer-tick vector
// 1Ch and the real-time clock's 70h are ever raised by this machine. False when the slot is out of
// range or in use.
bool HookInterrupt(uint8_t vector, int slot, InterruptHandler handler);
// The handler currently on a vector (nullptr: the one that was there before the program).
InterruptHandler CurrentVector(uint8_t vector);
// Number of timer ticks since program start: delivered, or passed over with nobody hooked on
// the vector or after a stall (ticks left undelivered for seconds: the process was stopped,
// virtual time was paused), where only the latest one due is delivered and the rest are not.
uint64_t TickCount();

// Test support: stops the tick thread, forgets slots and events, virtual time back to 0.
void ResetMachineClockForTest(TimeMode mode, const DosDateTime& start,
                              VirtualPace pace = VirtualPace::AsFastAsWaited);
void ResetMachineClockForTest(TimeMode mode, const ClockStart& start,
                              VirtualPace pace = VirtualPace::AsFastAsWaited);
// Test support: the true time jumps by `us` while the platform clock runs on, as when the host
// clock is set or the host resumes from a suspend.
void StepTrueTimeForTest(int64_t us);
// Test support (virtual time): advances the clock by `ms`, running ticks and events.
void AdvanceVirtualMs(uint64_t ms);
// Test support (virtual time): `ms` go by with nothing run, as for a machine that was stopped
// (the platform and the true time move on; the ticks, interrupts and events due meanwhile
// come at the next wait).
void PauseVirtualMs(uint64_t ms);

}  // namespace pc
