#include "platform/machine_clock.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/calendar.h"
#include "platform/exit_hooks.h"
#include "platform/vga.h"

namespace pc {
namespace {

using SteadyClock = std::chrono::steady_clock;
using SystemClock = std::chrono::system_clock;

constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kSecondsPerDay = 86400;

// The timer runs at 1193182 / 65536 Hz, so tick n falls at n * 65536 / 1193182 seconds. Times
// are computed from n every time (never by adding a rounded period), so no error builds up.
constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kPitDivisor = 65536;

uint64_t TickTimeUs(uint64_t n) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(n) * kPitDivisor * 1000000 / kPitHz);
}

SteadyClock::duration TickOffset(uint64_t n) {
  const auto ns =
      static_cast<int64_t>(static_cast<unsigned __int128>(n) * kPitDivisor * 1000000000 / kPitHz);
  return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(ns));
}

const SteadyClock::duration kTickPeriod = TickOffset(1);
// While the program idles in IdleWait it runs the timer ticks itself, on its own thread, so one
// thread wakes per tick instead of two; the tick thread then only looks in this often, and takes
// the ticks back when the program has stopped running them (it is busy, or waits elsewhere
// without saying so: see ProgramBlocksElsewhere).
constexpr auto kProgramTickWatch = std::chrono::seconds(1);
// Ticks left undelivered for longer than this past the one with an effect (quiet ticks run late
// by design, and the tick thread takes them back after a watch period) mean that the machine
// did not run at all meanwhile: the process was stopped, or virtual time was paused. They are
// passed over rather than run in a burst that would race the zone clock through the seconds it
// missed: the latest one due is delivered, and the ticks go on from there.
constexpr auto kTickStall = std::chrono::seconds(3);
constexpr uint64_t kTickStallUs = std::chrono::microseconds(kTickStall).count();

struct Slot {
  bool used = false;
  uint8_t vector = 0;
  InterruptHandler handler = nullptr;
  InterruptHandler previous = nullptr;
  uint64_t order = 0;  // when it was hooked; vectors are put back newest first
};

// Events are keyed by (due time, sequence number) so that events due at the same time run in
// the order they were scheduled.
using EventKey = std::pair<uint64_t, uint64_t>;

struct Machine {
  // `mutex` guards everything below it that is not atomic. It is never held while a handler
  // or an event runs, so handlers and events may call back into this service.
  std::mutex mutex;
  std::condition_variable tick_cv;  // the tick thread: new events, stop
  std::condition_variable idle_cv;  // idle waiters: ticks, events done, WakeIdle
  TimeMode mode = TimeMode::Virtual;
  // Virtual time that never runs ahead of the host clock (a window on virtual time).
  bool paced = false;
  uint64_t virtual_now_us = 0;
  SteadyClock::time_point real_start = SteadyClock::now();
  // The true time at platform time 0, and (real time) the host's calendar clock then: the true
  // time runs on as that clock does, jumps included.
  int64_t true_start_us = 0;
  SystemClock::time_point host_start = SystemClock::now();
  int64_t pc_minus_true_s = 0;
  bool pc_follows_host_zone = false;
  // The true second the real-time clock's interrupt last announced.
  int64_t rtc_second = 0;
  std::map<EventKey, std::function<void()>> events;
  uint64_t next_event_seq = 0;
  int events_running = 0;
  uint64_t wake_generation = 0;
  std::atomic<uint64_t> ticks{0};
  // Ticks the handler has said will change nothing but its own countdown
  // (AnnounceQuietTicks): an idle program sleeps through them and runs them all, in order,
  // when the tick after them falls due.
  uint64_t quiet_ticks = 0;

  // The real-time tick thread. Never destroyed (see TheMachine).
  std::thread* tick_thread = nullptr;
  std::thread::id tick_thread_id;
  bool stop_requested = false;
  bool tick_thread_finished = false;
  // Real time: the program's IdleWait runs the ticks (the tick thread stands by).
  bool program_ticking = false;
  // Held by whichever thread claims and runs a real-time tick, so ticks run one at a time and
  // in order. Taken before `mutex`, never while holding it.
  std::mutex delivery_mutex;

  // Interrupt-hook service. `hooks_mutex` guards the slots; the timer vector itself is an
  // atomic read on every tick.
  std::mutex hooks_mutex;
  std::array<Slot, kInterruptSlots + 1> slots{};  // index 0 unused
  std::array<InterruptHandler, 256> vectors{};
  uint64_t hook_order = 0;
  bool exit_hook_pending = false;
  std::atomic<InterruptHandler> timer_vector{nullptr};
  std::atomic<InterruptHandler> rtc_vector{nullptr};
  // Held while the tick handler runs, so that unhooking can wait for a call in flight.
  std::mutex handler_mutex;

  // Serialises the advancing of virtual time between threads; recursive because an event may
  // itself wait (and so advance time) on the thread that runs it.
  std::recursive_mutex advance_mutex;
};

// Never destroyed: the tick thread and late callers may still use it during static destruction.
Machine& TheMachine() {
  static Machine* machine = new Machine;
  return *machine;
}

thread_local bool t_in_tick_handler = false;

// Runs the handler on `vector`, one handler at a time (the tick's and the real-time clock's).
void DeliverInterrupt(Machine& m, const std::atomic<InterruptHandler>& vector) {
  if (t_in_tick_handler) return;  // a handler that waits does not re-enter itself
  if (vector.load(std::memory_order_acquire) == nullptr) return;
  std::lock_guard lock(m.handler_mutex);
  // Checked again under the lock: once unhooking has passed the lock, no call may start.
  InterruptHandler handler = vector.load(std::memory_order_acquire);
  if (handler == nullptr) return;
  t_in_tick_handler = true;
  handler();
  t_in_tick_handler = false;
}

void DeliverTick(Machine& m) { DeliverInterrupt(m, m.timer_vector); }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t SystemUs(SystemClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// The true time now. Called with `mutex` held.
int64_t TrueNowLocked(const Machine& m) {
  if (m.mode == TimeMode::Virtual) return m.true_start_us + static_cast<int64_t>(m.virtual_now_us);
  return m.true_start_us +
         std::chrono::duration_cast<std::chrono::microseconds>(SystemClock::now() - m.host_start)
             .count();
}

// The PC clock at true time `true_us`. Called with `mutex` held.
DosDateTime PcReadingLocked(const Machine& m, int64_t true_us) {
  const int64_t second = FloorDiv(true_us, kUsPerSecond);
  int64_t pc_second = second + m.pc_minus_true_s;
  if (m.pc_follows_host_zone) {
    const time_t t = static_cast<time_t>(second);
    tm local{};
    if (localtime_r(&t, &local) != nullptr) pc_second = second + local.tm_gmtoff;
  }
  DosDateTime reading = DateTimeFromSeconds(pc_second);
  reading.hundredths = static_cast<int>((true_us - second * kUsPerSecond) / 10000);
  return reading;
}

// Whether the ticks do anything: with no handler on the timer vector nobody need wake for them
// (they are counted when the clock is next looked at).
bool TicksMatter(const Machine& m) {
  return m.timer_vector.load(std::memory_order_acquire) != nullptr;
}

// Virtual time: the platform time of the next real-time clock interrupt; at once when the true
// second is no longer the one last announced (the true time was set meanwhile).
uint64_t RtcDueVirtualUs(const Machine& m) {
  if (m.rtc_vector.load(std::memory_order_acquire) == nullptr) return UINT64_MAX;
  const int64_t second = FloorDiv(TrueNowLocked(m), kUsPerSecond);
  if (second != m.rtc_second) return m.virtual_now_us;
  return static_cast<uint64_t>((second + 1) * kUsPerSecond - m.true_start_us);
}

// Real time: when the next real-time clock interrupt falls due, on the platform clock. Worked
// out afresh at every wait, so a step of the host clock moves it at the next look.
SteadyClock::time_point RtcDueSteady(const Machine& m, SteadyClock::time_point now) {
  if (m.rtc_vector.load(std::memory_order_acquire) == nullptr)
    return SteadyClock::time_point::max();
  const int64_t true_now = TrueNowLocked(m);
  const int64_t second = FloorDiv(true_now, kUsPerSecond);
  if (second != m.rtc_second) return now;
  return now + std::chrono::microseconds((second + 1) * kUsPerSecond - true_now);
}

// Real time: raises the real-time clock's interrupt when the true second has changed since it
// was last raised. One call for any number of seconds gone by.
bool RunDueRtc(Machine& m) {
  {
    std::lock_guard lock(m.mutex);
    if (m.rtc_vector.load(std::memory_order_acquire) == nullptr) return false;
    const int64_t second = FloorDiv(TrueNowLocked(m), kUsPerSecond);
    if (second == m.rtc_second) return false;
    m.rtc_second = second;
  }
  DeliverInterrupt(m, m.rtc_vector);
  std::lock_guard lock(m.mutex);
  m.idle_cv.notify_all();
  return true;
}

// Virtual time: the number of ticks due by platform time `us`.
uint64_t VirtualTicksDueBy(uint64_t us) {
  uint64_t n = static_cast<uint64_t>(static_cast<unsigned __int128>(us) * kPitHz /
                                     (static_cast<unsigned __int128>(kPitDivisor) * 1000000));
  while (TickTimeUs(n + 1) <= us) ++n;
  while (n > 0 && TickTimeUs(n) > us) --n;
  return n;
}

// Real time: the number of ticks due by `now`.
uint64_t TicksDueBy(const Machine& m, SteadyClock::time_point now) {
  if (now <= m.real_start) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m.real_start).count();
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * kPitHz /
                               (static_cast<unsigned __int128>(kPitDivisor) * 1000000000));
}

void RunEvent(Machine& m, std::function<void()>& event) {
  if (event) event();
  std::lock_guard lock(m.mutex);
  --m.events_running;
  ++m.wake_generation;
  m.idle_cv.notify_all();
}

// Paced virtual time: waits until the host clock has caught up with platform time `at_us`.
void WaitForHostClock(Machine& m, std::unique_lock<std::mutex>& lock, uint64_t at_us) {
  if (!m.paced) return;
  const SteadyClock::time_point due = m.real_start + std::chrono::microseconds(at_us);
  while (SteadyClock::now() < due) m.idle_cv.wait_until(lock, due);
}

// Virtual time: runs the earliest tick or event due no later than `limit_us`, moving the clock
// to it. False (and nothing run) when nothing is due by then. A tick and an event due at the
// same microsecond: the tick first. Paced, it first waits for the host clock to reach that
// time; with `interruptible` a wake-up meanwhile (a key, a close request) ends the call
// early, with false.
bool RunNextVirtual(Machine& m, uint64_t limit_us, bool interruptible) {
  std::function<void()> event;
  enum class Next { Rtc, Tick, Event } next = Next::Tick;
  {
    std::unique_lock lock(m.mutex);
    const uint64_t generation = m.wake_generation;
    uint64_t tick_at, event_at, rtc_at, at;
    // Time that went by with nothing run (a pause): the ticks it held are passed over.
    if (m.virtual_now_us > TickTimeUs(m.ticks.load() + 1 + m.quiet_ticks) + kTickStallUs) {
      m.ticks.store(VirtualTicksDueBy(m.virtual_now_us) - 1);
      m.quiet_ticks = 0;
    }
    for (;;) {  // paced: looked at again after each wait, as an earlier event may have come
      tick_at = TickTimeUs(m.ticks.load() + 1);
      event_at = UINT64_MAX;
      if (!m.events.empty()) event_at = std::max(m.events.begin()->first.first, m.virtual_now_us);
      rtc_at = RtcDueVirtualUs(m);
      at = std::min({tick_at, event_at, rtc_at});
      if (at > limit_us) return false;
      // Ticks nobody listens to wake a paced wait no more than once a second.
      const uint64_t effect_tick_at = TicksMatter(m)
                                          ? TickTimeUs(m.ticks.load() + 1 + m.quiet_ticks)
                                          : tick_at + static_cast<uint64_t>(kUsPerSecond);
      const uint64_t wake_at = std::min({effect_tick_at, event_at, rtc_at, limit_us});
      const SteadyClock::time_point due = m.real_start + std::chrono::microseconds(wake_at);
      if (!m.paced || SteadyClock::now() >= due) break;
      m.idle_cv.wait_until(lock, due);
      if (interruptible && m.wake_generation != generation) return false;
    }
    m.virtual_now_us = std::max(m.virtual_now_us, at);
    if (rtc_at <= tick_at && rtc_at <= event_at) {
      m.rtc_second = FloorDiv(TrueNowLocked(m), kUsPerSecond);
      next = Next::Rtc;
    } else if (event_at < tick_at) {
      event = std::move(m.events.begin()->second);
      m.events.erase(m.events.begin());
      ++m.events_running;
      next = Next::Event;
    } else {
      m.ticks.fetch_add(1);
      if (m.quiet_ticks > 0) --m.quiet_ticks;
    }
  }
  if (next == Next::Event) {
    RunEvent(m, event);
    return true;
  }
  DeliverInterrupt(m, next == Next::Rtc ? m.rtc_vector : m.timer_vector);
  std::lock_guard lock(m.mutex);
  m.idle_cv.notify_all();
  return true;
}

void AdvanceVirtualTo(Machine& m, uint64_t target_us) {
  std::lock_guard advance(m.advance_mutex);
  while (RunNextVirtual(m, target_us, false)) {
  }
  std::unique_lock lock(m.mutex);
  WaitForHostClock(m, lock, target_us);
  m.virtual_now_us = std::max(m.virtual_now_us, target_us);
}

// Real time: claims and runs every tick that is due by now, on the calling thread. False when
// none was due (or the tick thread is stopping).
bool RunDueTicks(Machine& m) {
  std::lock_guard order(m.delivery_mutex);
  bool ran = false;
  for (;;) {
    {
      std::lock_guard lock(m.mutex);
      if (m.stop_requested || SteadyClock::now() < m.real_start + TickOffset(m.ticks.load() + 1)) {
        break;
      }
      const SteadyClock::time_point now = SteadyClock::now();
      if (!TicksMatter(m)) {  // nothing to deliver: only the count moves on
        m.ticks.store(std::max(m.ticks.load(), TicksDueBy(m, now)));
        m.quiet_ticks = 0;
        ran = true;
        break;
      }
      if (now > m.real_start + TickOffset(m.ticks.load() + 1 + m.quiet_ticks) + kTickStall) {
        m.ticks.store(TicksDueBy(m, now) - 1);  // a stall: only the latest tick due is run
        m.quiet_ticks = 0;
      }
      m.ticks.fetch_add(1);
      if (m.quiet_ticks > 0) --m.quiet_ticks;
    }
    DeliverTick(m);
    ran = true;
  }
  if (ran) {
    std::lock_guard lock(m.mutex);
    m.idle_cv.notify_all();
  }
  return ran;
}

void TickThreadMain(Machine& m) {
  std::unique_lock lock(m.mutex);
  constexpr SteadyClock::time_point kNever = SteadyClock::time_point::max();
  while (!m.stop_requested) {
    const SteadyClock::time_point now = SteadyClock::now();
    SteadyClock::time_point tick_at =
        TicksMatter(m) ? m.real_start + TickOffset(m.ticks.load() + 1) : kNever;
    SteadyClock::time_point event_at = kNever;
    if (!m.events.empty()) {
      event_at = m.real_start + std::chrono::microseconds(m.events.begin()->first.first);
    }
    SteadyClock::time_point rtc_at = RtcDueSteady(m, now);
    if (m.program_ticking) {
      // The idling program runs the ticks (the quiet ones late, by design) and the real-time
      // clock. Only a tick with an effect, or a turn of the second, left undone for a whole
      // watch period means it has stopped: then they are ours again.
      SteadyClock::time_point watch = rtc_at == kNever ? kNever : rtc_at + kProgramTickWatch;
      if (tick_at != kNever) {
        watch = std::min(watch, m.real_start + TickOffset(m.ticks.load() + 1 + m.quiet_ticks) +
                                    kProgramTickWatch);
      }
      if (now < watch) {
        tick_at = watch;
        rtc_at = kNever;
      } else {
        m.program_ticking = false;
      }
    }
    const SteadyClock::time_point due = std::min({tick_at, event_at, rtc_at});
    if (now < due) {
      if (due == kNever) {
        m.tick_cv.wait(lock);
      } else {
        m.tick_cv.wait_until(lock, due);
      }
      continue;  // woken early (new event, hook, stop) or on time: look again
    }
    if (rtc_at <= tick_at && rtc_at <= event_at) {
      // The ticks due by now came before this look at the true second.
      lock.unlock();
      RunDueTicks(m);
      RunDueRtc(m);
      lock.lock();
    } else if (event_at < tick_at) {
      std::function<void()> event = std::move(m.events.begin()->second);
      m.events.erase(m.events.begin());
      ++m.events_running;
      lock.unlock();
      RunEvent(m, event);
      lock.lock();
    } else {
      // A late tick (the host was busy) is delivered at once; the deadlines stay absolute.
      lock.unlock();
      RunDueTicks(m);
      lock.lock();
    }
  }
  m.tick_thread_finished = true;
  m.idle_cv.notify_all();
}

// Stops the real-time tick thread and waits for it. Called with no lock held.
void StopTickThread(Machine& m) {
  std::unique_lock lock(m.mutex);
  if (m.tick_thread == nullptr) return;
  m.stop_requested = true;
  m.tick_cv.notify_all();
  std::thread* thread = m.tick_thread;
  m.tick_thread = nullptr;
  if (m.tick_thread_id == std::this_thread::get_id()) {
    // Stopped from one of its own events: it ends after this event returns.
    thread->detach();
    return;
  }
  // An event that blocks forever would keep the thread from ending; do not hang the exit on it.
  const bool finished =
      m.idle_cv.wait_for(lock, std::chrono::seconds(2), [&] { return m.tick_thread_finished; });
  lock.unlock();
  if (finished) {
    thread->join();
    delete thread;
  } else {
    thread->detach();
  }
}

void StartTickThread(Machine& m) {
  std::lock_guard lock(m.mutex);
  m.stop_requested = false;
  m.tick_thread_finished = false;
  m.tick_thread = new std::thread([&m] { TickThreadMain(m); });
  m.tick_thread_id = m.tick_thread->get_id();
}

// Puts back every vector replaced, newest first, and waits for a handler call in flight.
void RestoreVectors(Machine& m) {
  {
    std::lock_guard lock(m.hooks_mutex);
    for (;;) {
      Slot* newest = nullptr;
      for (Slot& s : m.slots) {
        if (s.used && (newest == nullptr || s.order > newest->order)) newest = &s;
      }
      if (newest == nullptr) break;
      m.vectors[newest->vector] = newest->previous;
      *newest = Slot{};
    }
    m.timer_vector.store(m.vectors[kTimerTickVector], std::memory_order_release);
    m.rtc_vector.store(m.vectors[kRtcVector], std::memory_order_release);
  }
  if (!t_in_tick_handler) std::lock_guard wait_for_handler(m.handler_mutex);
  std::lock_guard lock(m.mutex);
  m.quiet_ticks = 0;  // what the handler said no longer holds
}

void UninstallInterruptService() {
  Machine& m = TheMachine();
  {
    std::lock_guard lock(m.hooks_mutex);
    m.exit_hook_pending = false;
  }
  RestoreVectors(m);
  StopTickThread(m);
}

}  // namespace

int64_t SecondsSince1970(const DosDateTime& t) {
  static const int32_t kDay1970 = DayNumberFromDate(1970, 1, 1);
  int32_t day = DayNumberFromDate(t.year, t.month, t.day);
  if (day < 0) day = DayNumberFromDate(1980, 1, 1);  // an impossible date: DOS's epoch
  return (int64_t{day} - kDay1970) * kSecondsPerDay + int64_t{t.hour} * 3600 +
         int64_t{t.minute} * 60 + t.second;
}

DosDateTime DateTimeFromSeconds(int64_t seconds_since_1970) {
  static const int32_t kDay1970 = DayNumberFromDate(1970, 1, 1);
  const int64_t days = FloorDiv(seconds_since_1970, kSecondsPerDay);
  int64_t rest = seconds_since_1970 - days * kSecondsPerDay;
  const CivilDate date = DateFromDayNumber(static_cast<int32_t>(days + kDay1970));
  DosDateTime t;
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  t.hour = static_cast<int>(rest / 3600);
  rest %= 3600;
  t.minute = static_cast<int>(rest / 60);
  t.second = static_cast<int>(rest % 60);
  t.hundredths = 0;
  return t;
}

void StartMachineClock(TimeMode mode, const ClockStart& start, VirtualPace pace) {
  Machine& m = TheMachine();
  StopTickThread(m);
  {
    std::lock_guard lock(m.mutex);
    m.mode = mode;
    m.paced = mode == TimeMode::Virtual && pace == VirtualPace::HostClock;
    m.virtual_now_us = 0;
    m.real_start = SteadyClock::now();
    m.host_start = SystemClock::now();
    m.true_start_us = start.true_us ? *start.true_us : SystemUs(m.host_start);
    m.pc_minus_true_s = start.pc_minus_true_s;
    m.pc_follows_host_zone = start.pc_follows_host_zone && mode == TimeMode::Real;
    m.rtc_second = FloorDiv(m.true_start_us, kUsPerSecond);
    m.ticks.store(0);
    m.program_ticking = false;
    m.quiet_ticks = 0;
  }
  if (mode == TimeMode::Real) StartTickThread(m);
}

void StartMachineClock(TimeMode mode, const DosDateTime& start, VirtualPace pace) {
  ClockStart clock;
  clock.true_us = SecondsSince1970(start) * kUsPerSecond + int64_t{start.hundredths} * 10000;
  StartMachineClock(mode, clock, pace);
}

TimeMode CurrentTimeMode() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  return m.mode;
}

uint64_t MachineMs() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  if (m.mode == TimeMode::Virtual) return m.virtual_now_us / 1000;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - m.real_start)
          .count());
}

int64_t TrueTimeUs() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  return TrueNowLocked(m);
}

ClockReading ReadClocks() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  ClockReading reading;
  reading.true_us = TrueNowLocked(m);
  reading.pc = PcReadingLocked(m, reading.true_us);
  return reading;
}

DosDateTime DosNow() { return ReadClocks().pc; }

void ScheduleEvent(uint64_t at_ms, std::function<void()> event) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // Far-future times are held at about 35 years, where steady_clock arithmetic cannot overflow.
  constexpr uint64_t kLatestUs = uint64_t{1} << 50;
  const uint64_t at_us = at_ms >= kLatestUs / 1000 ? kLatestUs : at_ms * 1000;
  m.events.emplace(EventKey{at_us, m.next_event_seq++}, std::move(event));
  m.tick_cv.notify_all();
  m.idle_cv.notify_all();
}

bool EventsPending() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  return !m.events.empty() || m.events_running > 0;
}

void IdleWait() {
  NotifyProgramIdle();
  Machine& m = TheMachine();
  std::unique_lock lock(m.mutex);
  if (m.mode == TimeMode::Virtual) {
    lock.unlock();
    std::lock_guard advance(m.advance_mutex);
    RunNextVirtual(m, UINT64_MAX, true);  // a next tick always exists: it waits at most for that
    return;
  }
  const uint64_t generation = m.wake_generation;
  const uint64_t ticks = m.ticks.load();
  auto woken = [&] { return m.wake_generation != generation || m.ticks.load() != ticks; };
  if (t_in_tick_handler || m.tick_thread == nullptr || m.stop_requested) {
    m.idle_cv.wait_for(lock, kTickPeriod, woken);
    return;
  }
  // The next tick with an effect, or the turn of the true second, is run here when it falls
  // due, unless something else ends the wait first.
  m.program_ticking = true;
  const SteadyClock::time_point now = SteadyClock::now();
  const SteadyClock::time_point tick_due =
      TicksMatter(m) ? m.real_start + TickOffset(ticks + 1 + m.quiet_ticks)
                     : now + kProgramTickWatch;
  const SteadyClock::time_point due = std::min(tick_due, RtcDueSteady(m, now));
  if (m.idle_cv.wait_until(lock, due, woken)) return;
  lock.unlock();
  RunDueTicks(m);
  RunDueRtc(m);
}

void AnnounceQuietTicks(uint32_t count) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.quiet_ticks = count;
}

void ProgramBlocksElsewhere() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  if (!m.program_ticking) return;
  m.program_ticking = false;
  m.tick_cv.notify_all();
}

void SleepMs(uint32_t ms) {
  Machine& m = TheMachine();
  std::unique_lock lock(m.mutex);
  if (m.mode == TimeMode::Virtual) {
    const uint64_t target = m.virtual_now_us + uint64_t{ms} * 1000;
    lock.unlock();
    AdvanceVirtualTo(m, target);
    return;
  }
  lock.unlock();
  NotifyProgramIdle();
  ProgramBlocksElsewhere();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void WakeIdle() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  ++m.wake_generation;
  m.idle_cv.notify_all();
}

void InitInterruptService() {
  Machine& m = TheMachine();
  // A second start of the service first puts back what the first one hooked, so no replaced
  // vector is forgotten with its slot.
  RestoreVectors(m);
  bool register_hook = false;
  {
    std::lock_guard lock(m.hooks_mutex);
    register_hook = !m.exit_hook_pending;
    m.exit_hook_pending = true;
  }
  if (register_hook) AddExitHook("interrupt vectors", UninstallInterruptService);
}

bool HookInterrupt(uint8_t vector, int slot, InterruptHandler handler) {
  if (slot < 1 || slot > kInterruptSlots) return false;
  Machine& m = TheMachine();
  std::lock_guard lock(m.hooks_mutex);
  Slot& s = m.slots[slot];
  if (s.used) return false;
  s = Slot{true, vector, handler, m.vectors[vector], ++m.hook_order};
  m.vectors[vector] = handler;
  if (vector == kTimerTickVector) {
    std::lock_guard clock_lock(m.mutex);  // after hooks_mutex: nothing takes them the other way
    // Ticks nobody listened to were only counted when looked at: the count catches up first,
    // so the new handler gets the ticks from now on and no burst of old ones.
    if (m.mode == TimeMode::Real && !TicksMatter(m)) {
      m.ticks.store(std::max(m.ticks.load(), TicksDueBy(m, SteadyClock::now())));
    }
    m.timer_vector.store(handler, std::memory_order_release);
    m.quiet_ticks = 0;
    m.tick_cv.notify_all();
  }
  if (vector == kRtcVector) {
    std::lock_guard clock_lock(m.mutex);
    m.rtc_second = FloorDiv(TrueNowLocked(m), kUsPerSecond);  // the next turn is the first
    m.rtc_vector.store(handler, std::memory_order_release);
    m.tick_cv.notify_all();
  }
  return true;
}

InterruptHandler CurrentVector(uint8_t vector) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.hooks_mutex);
  return m.vectors[vector];
}

uint64_t TickCount() { return TheMachine().ticks.load(); }

void ResetMachineClockForTest(TimeMode mode, const DosDateTime& start, VirtualPace pace) {
  Machine& m = TheMachine();
  StopTickThread(m);
  {
    std::lock_guard lock(m.hooks_mutex);
    m.slots.fill(Slot{});
    m.vectors.fill(nullptr);
    m.timer_vector.store(nullptr);
    m.rtc_vector.store(nullptr);
    m.exit_hook_pending = false;
  }
  { std::lock_guard wait_for_handler(m.handler_mutex); }
  {
    std::lock_guard lock(m.mutex);
    m.events.clear();
    m.events_running = 0;
  }
  StartMachineClock(mode, start, pace);
}

void ResetMachineClockForTest(TimeMode mode, const ClockStart& start, VirtualPace pace) {
  ResetMachineClockForTest(mode, DosDateTime{}, pace);
  StartMachineClock(mode, start, pace);
}

void StepTrueTimeForTest(int64_t us) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.true_start_us += us;
  m.tick_cv.notify_all();
  m.idle_cv.notify_all();
}

void PauseVirtualMs(uint64_t ms) {
  Machine& m = TheMachine();
  std::lock_guard advance(m.advance_mutex);
  std::lock_guard lock(m.mutex);
  if (m.mode != TimeMode::Virtual) return;
  m.virtual_now_us += ms * 1000;
}

void AdvanceVirtualMs(uint64_t ms) {
  Machine& m = TheMachine();
  std::unique_lock lock(m.mutex);
  if (m.mode != TimeMode::Virtual) return;
  const uint64_t target = m.virtual_now_us + ms * 1000;
  lock.unlock();
  AdvanceVirtualTo(m, target);
}

}  // namespace pc
