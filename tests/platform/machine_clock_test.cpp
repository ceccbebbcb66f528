#include "platform/machine_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit_hooks.h"
#include "tests/dos_date_time.h"

namespace {

std::atomic<int> g_handler_calls{0};
void CountingHandler() { g_handler_calls.fetch_add(1); }
void OtherHandler() {}

using testclock::At;

class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetExitHooksForTest();
    pc::ResetMachineClockForTest(pc::TimeMode::Virtual, At(2024, 3, 1, 12, 0, 0));
    g_handler_calls = 0;
  }
};

TEST_F(VirtualClockTest, TickCountsFollowTheTimerRate) {
  pc::InitInterruptService();
  ASSERT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 16, CountingHandler));
  const struct {
    uint64_t ms;
    uint64_t ticks;  // floor(ms * 1193182 / 65536 / 1000)
  } cases[] = {{54, 0}, {55, 1}, {1000, 18}, {155000, 2822}, {3600000, 65543}};
  uint64_t elapsed = 0;
  for (const auto& c : cases) {
    pc::AdvanceVirtualMs(c.ms - elapsed);
    elapsed = c.ms;
    EXPECT_EQ(pc::TickCount(), c.ticks) << c.ms << " ms";
    EXPECT_EQ(static_cast<uint64_t>(g_handler_calls.load()), c.ticks) << c.ms << " ms";
    EXPECT_EQ(pc::MachineMs(), c.ms);
  }
  EXPECT_NEAR(static_cast<double>(pc::TickCount()), std::round(3600 * 18.2065), 1.0);
}

TEST_F(VirtualClockTest, EventsRunInTimeOrderThenScheduleOrder) {
  std::vector<std::string> log;
  pc::ScheduleEvent(300, [&] { log.push_back("c@" + std::to_string(pc::MachineMs())); });
  pc::ScheduleEvent(100, [&] { log.push_back("a@" + std::to_string(pc::MachineMs())); });
  pc::ScheduleEvent(300, [&] { log.push_back("d@" + std::to_string(pc::MachineMs())); });
  pc::ScheduleEvent(100, [&] {
    log.push_back("b@" + std::to_string(pc::MachineMs()));
    pc::ScheduleEvent(200, [&] { log.push_back("e@" + std::to_string(pc::MachineMs())); });
  });
  EXPECT_TRUE(pc::EventsPending());
  pc::SleepMs(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"a@100", "b@100", "e@200", "c@300", "d@300"}));
  EXPECT_FALSE(pc::EventsPending());
}

TEST_F(VirtualClockTest, IdleWaitStepsToTheNextTickOrEvent) {
  pc::ScheduleEvent(20, [] {});
  pc::IdleWait();
  EXPECT_EQ(pc::MachineMs(), 20u);
  EXPECT_EQ(pc::TickCount(), 0u);
  pc::IdleWait();
  EXPECT_EQ(pc::TickCount(), 1u);
  EXPECT_EQ(pc::MachineMs(), 54u);
}

TEST_F(VirtualClockTest, DosNowIsStartPlusElapsed) {
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, At(1999, 12, 31, 23, 59, 58));
  pc::AdvanceVirtualMs(2500);
  const pc::DosDateTime t = pc::DosNow();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 50);
}

std::vector<uint64_t> g_rtc_at_ms;
void RtcHandler() { g_rtc_at_ms.push_back(pc::MachineMs()); }

// The real-time clock's interrupt comes at every turn of the true second, before a tick or
// event due at the same moment, and once for a jump of the true time either way; the PC clock
// keeps its distance from the true time.
TEST_F(VirtualClockTest, RealTimeClockInterruptAtEveryTurnOfTheSecond) {
  pc::ClockStart start;
  start.true_us = (int64_t{1800000000} * 1000000) + 400000;  // 0.4 s into a second
  start.pc_minus_true_s = 3600;
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, start);
  g_rtc_at_ms.clear();
  pc::InitInterruptService();
  ASSERT_TRUE(pc::HookInterrupt(pc::kRtcVector, 16, RtcHandler));
  size_t seen_by_event = 0;
  pc::ScheduleEvent(1600, [&] { seen_by_event = g_rtc_at_ms.size(); });
  pc::AdvanceVirtualMs(599);
  EXPECT_TRUE(g_rtc_at_ms.empty());
  pc::AdvanceVirtualMs(10001);
  EXPECT_EQ(g_rtc_at_ms, (std::vector<uint64_t>{600, 1600, 2600, 3600, 4600, 5600, 6600, 7600, 8600,
                                                9600, 10600}));
  EXPECT_EQ(seen_by_event, 2u);
  EXPECT_EQ(pc::TrueTimeUs(), int64_t{1800000010} * 1000000 + 600000 + 400000);
  EXPECT_EQ(pc::SecondsSince1970(pc::DosNow()), int64_t{1800000011} + 3600);

  pc::StepTrueTimeForTest(int64_t{3600} * 1000000);  // ahead an hour: one interrupt, at once
  pc::AdvanceVirtualMs(1);
  pc::StepTrueTimeForTest(-int64_t{7200} * 1000000);  // back two: one more
  pc::AdvanceVirtualMs(1);
  EXPECT_EQ(g_rtc_at_ms.size(), 13u);
  EXPECT_EQ(g_rtc_at_ms.back(), 10601u);
  EXPECT_EQ(pc::SecondsSince1970(pc::DosNow()), int64_t{1800000011});
  pc::AdvanceVirtualMs(1000);
  EXPECT_EQ(g_rtc_at_ms.size(), 14u);
  pc::RunExitHooks();
  EXPECT_EQ(pc::CurrentVector(pc::kRtcVector), nullptr);
  pc::AdvanceVirtualMs(3000);
  EXPECT_EQ(g_rtc_at_ms.size(), 14u);
}

TEST_F(VirtualClockTest, HookSlotsAndExitHookPutVectorsBack) {
  pc::InitInterruptService();
  EXPECT_FALSE(pc::HookInterrupt(pc::kTimerTickVector, 0, CountingHandler));
  EXPECT_FALSE(pc::HookInterrupt(pc::kTimerTickVector, 21, CountingHandler));
  EXPECT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 16, CountingHandler));
  EXPECT_FALSE(pc::HookInterrupt(0x24, 16, OtherHandler));  // slot in use
  EXPECT_TRUE(pc::HookInterrupt(0x24, 17, OtherHandler));
  EXPECT_EQ(pc::CurrentVector(pc::kTimerTickVector), &CountingHandler);
  EXPECT_EQ(pc::CurrentVector(0x24), &OtherHandler);
  pc::AdvanceVirtualMs(1000);
  EXPECT_EQ(g_handler_calls.load(), 18);
  pc::RunExitHooks();
  EXPECT_EQ(pc::CurrentVector(pc::kTimerTickVector), nullptr);
  EXPECT_EQ(pc::CurrentVector(0x24), nullptr);
  pc::AdvanceVirtualMs(1000);
  EXPECT_EQ(g_handler_calls.load(), 18);  // never again after the exit hook

  // Starting the service again puts back what was hooked and frees the slots.
  pc::InitInterruptService();
  ASSERT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 16, CountingHandler));
  pc::InitInterruptService();
  EXPECT_EQ(pc::CurrentVector(pc::kTimerTickVector), nullptr);
  EXPECT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 16, OtherHandler));
}

// Real time, kept short: the tick thread delivers the ticks, never ahead of the platform clock,
// and after the exit hook of the interrupt service the handler is never called again.
TEST(RealClockTest, TickThreadRunsHandlerUntilExitHook) {
  pc::ResetExitHooksForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Real, At(2024, 3, 1, 12, 0, 0));
  g_handler_calls = 0;
  pc::InitInterruptService();
  ASSERT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 16, CountingHandler));
  // The wait is a guard against a tick thread that never ticks, not a timing check.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (g_handler_calls.load() < 3 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pc::RunExitHooks();
  const int calls = g_handler_calls.load();
  // Deadlines are absolute, so however late the host wakes us the count never runs ahead of
  // the platform clock.
  const double max_ticks = static_cast<double>(pc::MachineMs()) / 1000.0 * pc::kTickHz + 1;
  EXPECT_GE(calls, 3);
  EXPECT_LE(calls, max_ticks);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(g_handler_calls.load(), calls);
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
}

TEST(RealClockTest, EventsRunAndWakeIdleWaiters) {
  pc::ResetMachineClockForTest(pc::TimeMode::Real, pc::DosDateTime{});
  std::atomic<bool> ran{false};
  pc::ScheduleEvent(30, [&] { ran = true; });
  const auto start = std::chrono::steady_clock::now();  // a guard, not a timing check
  while (!ran.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    pc::IdleWait();
  }
  EXPECT_TRUE(ran.load());
  EXPECT_GE(pc::MachineMs(), 30u);
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
}

// A handler as the zone clock's: every fourth tick has an effect, the three before it only count
// down (and it says so). It notes the thread it runs on.
std::atomic<std::thread::id> g_handler_thread;
void QuietHandler() {
  g_handler_calls.fetch_add(1);
  g_handler_thread.store(std::this_thread::get_id());
  pc::AnnounceQuietTicks(3);
}

// Real time, kept short: a program idling in IdleWait runs the ticks on its own thread and is
// woken only for the ticks with an effect, yet every tick is delivered; once it sleeps
// elsewhere the tick thread takes the ticks back.
TEST(RealClockTest, IdleProgramRunsTheTicksAndSleepsThroughQuietOnes) {
  pc::ResetExitHooksForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Real, pc::DosDateTime{});
  g_handler_calls = 0;
  pc::InitInterruptService();
  ASSERT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 16, QuietHandler));
  int wakes = 0;
  bool all_here = true;
  uint64_t before_last_wait_ms = 0;
  const auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(700)) {
    before_last_wait_ms = pc::MachineMs();
    pc::IdleWait();
    ++wakes;
    if (g_handler_calls.load() > 0) {
      all_here = all_here && g_handler_thread.load() == std::this_thread::get_id();
    }
  }
  const int calls = g_handler_calls.load();
  // Every tick due when the last wait began has run by its end, quiet ones included, however
  // late the host woke us (the three quiet ones the handler announced may still wait, and one
  // tick may be on its way); none ran ahead of the platform clock.
  const double due_before = static_cast<double>(before_last_wait_ms) / 1000.0 * pc::kTickHz;
  const double due_now = static_cast<double>(pc::MachineMs()) / 1000.0 * pc::kTickHz;
  EXPECT_TRUE(all_here);
  EXPECT_GE(calls, due_before - 4);
  EXPECT_LE(calls, due_now + 1);
  EXPECT_LE(wakes, calls / 4 + 3) << calls << " ticks";

  // Asleep elsewhere, the program has the tick thread run the ticks (waited for as long as a
  // busy host takes: a guard, not a timing check).
  const int before_sleep = g_handler_calls.load();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    pc::SleepMs(100);
  } while ((g_handler_calls.load() - before_sleep < 3 ||
            g_handler_thread.load() == std::this_thread::get_id()) &&
           std::chrono::steady_clock::now() < give_up);
  EXPECT_GE(g_handler_calls.load() - before_sleep, 3);
  EXPECT_NE(g_handler_thread.load(), std::this_thread::get_id());
  pc::RunExitHooks();
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
}

std::atomic<int> g_rtc_calls{0};
void CountingRtcHandler() { g_rtc_calls.fetch_add(1); }

// Real time: a program idling with only the real-time clock hooked (the zone clock) wakes for
// the turns of the second, not for every tick; the ticks are still counted.
TEST(RealClockTest, IdleProgramWakesForTheTurnsOfTheSecond) {
  pc::ResetExitHooksForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Real, pc::DosDateTime{});
  g_rtc_calls = 0;
  pc::InitInterruptService();
  ASSERT_TRUE(pc::HookInterrupt(pc::kRtcVector, 16, CountingRtcHandler));
  int wakes = 0;
  const auto began = std::chrono::steady_clock::now();
  while (g_rtc_calls.load() < 2 &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(20)) {
    pc::IdleWait();
    ++wakes;
  }
  EXPECT_GE(g_rtc_calls.load(), 2);
  EXPECT_LE(wakes, 3 * g_rtc_calls.load());  // not the 18 a second of the ticks
  pc::RunExitHooks();
  EXPECT_GE(pc::TickCount(), 18u);
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
}

// A tick handler that holds the machine up for 3.5 s on its first call, as a process that was
// stopped and continued: the ticks due meanwhile are not run in a burst.
std::atomic<int> g_stall_calls{0};
void StallingHandler() {
  if (g_stall_calls.fetch_add(1) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3500));
}

// Real time: after a stall of seconds only the latest tick due is delivered, and the ticks go on
// from there; the others are counted as gone by.
TEST(RealClockTest, TicksMissedInAStallArePassedOver) {
  pc::ResetExitHooksForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Real, pc::DosDateTime{});
  g_stall_calls = 0;
  pc::InitInterruptService();
  ASSERT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 16, StallingHandler));
  const auto began = std::chrono::steady_clock::now();
  while ((g_stall_calls.load() < 2 || pc::TickCount() < 64) &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pc::RunExitHooks();
  const int calls = g_stall_calls.load();
  const uint64_t ticks = pc::TickCount();
  EXPECT_GE(ticks, 64u);  // 3.5 s of ticks, and the first
  EXPECT_LE(static_cast<uint64_t>(calls) + 50, ticks) << calls << " of " << ticks << " run";
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
}

// Virtual time paced by the host clock (a window): the same ticks, but no faster than real time,
// so a program polling for the time wakes once per tick instead of spinning.
TEST(PacedVirtualClockTest, KeepsToTheHostClockWithoutSpinning) {
  pc::ResetExitHooksForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{},
                               pc::VirtualPace::HostClock);
  g_handler_calls = 0;
  pc::InitInterruptService();
  ASSERT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 16, CountingHandler));
  int wakes = 0;
  const auto began = std::chrono::steady_clock::now();
  while (pc::MachineMs() < 400) {
    pc::IdleWait();
    ++wakes;
  }
  const auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began)
                           .count();
  EXPECT_GE(real_ms, 400);
  EXPECT_LE(wakes, 400 / 54 + 2);
  EXPECT_EQ(g_handler_calls.load(), wakes);
  // A wake-up ends a paced wait early without moving the time; a sleep keeps to its length.
  const uint64_t at = pc::MachineMs();
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pc::WakeIdle();
  }).join();
  pc::SleepMs(100);
  EXPECT_GE(pc::MachineMs(), at + 100);
  pc::RunExitHooks();
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
}

}  // namespace
