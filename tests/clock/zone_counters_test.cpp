// Zone start-up arithmetic, the tick handler's second lengths and the midnight wraps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "clock/zone_time.h"
#include "platform/dates.h"
#include "platform/exit_hooks.h"
#include "platform/machine_clock.h"
#include "tests/temp_dir.h"

namespace {

constexpr int32_t kDay = 150000;  // any day number

struct StartCase {
  const char* name;
  int32_t pc_seconds;
  int16_t offset_a, offset_b;
  int32_t seconds_a, seconds_b, day_step;
};

TEST(ZoneStart, SumsAtTheEdges) {
  const StartCase cases[] = {
      {"A=-1 B=2 at 10:00", 36000, -1, 2, 32400, 39600, 0},
      {"A=10 at 12:00", 43200, 10, 0, 79200, 79200, 0},
      {"A=10 at 05:00 stays on the day", 18000, 10, 0, 54000, 54000, 0},
      {"A=10 at 20:00 goes to the next day", 72000, 10, 0, 21600, 21600, 1},
      {"A=-2 at 01:00 goes to the previous day", 3600, -2, 0, 82800, 82800, -1},
      {"A=-1 at midnight", 0, -1, 0, 82800, 82800, -1},
      {"A=1 at 23:00 is midnight of the next day", 82800, 1, 0, 0, 0, 1},
      {"no offsets", 86399, 0, 0, 86399, 86399, 0},
      {"B sum 90000 becomes 3600", 79200, 0, 3, 79200, 3600, 0},
      {"B below midnight", 3600, 0, -2, 3600, 82800, 0},
      {"B follows A, not the PC", 3600, -2, 3, 82800, 7200, -1},
  };
  for (const StartCase& c : cases) {
    ZoneStart s = ComputeZoneStart(c.pc_seconds, kDay, {c.offset_a, c.offset_b});
    EXPECT_EQ(s.seconds_a, c.seconds_a) << c.name;
    EXPECT_EQ(s.seconds_b, c.seconds_b) << c.name;
    EXPECT_EQ(s.day_number - kDay, c.day_step) << c.name;
  }
}

TEST(ZoneStart, ExtremeOffsetsStayInRange) {
  for (int16_t off : {int16_t(32767), int16_t(-32768), int16_t(25), int16_t(-25)}) {
    for (int32_t pc : {0, 43200, 86399}) {
      ZoneStart s = ComputeZoneStart(pc, kDay, {off, off});
      ASSERT_GE(s.seconds_a, 0);
      ASSERT_LE(s.seconds_a, 86399);
      ASSERT_GE(s.seconds_b, 0);
      ASSERT_LE(s.seconds_b, 86399);
      EXPECT_EQ(int64_t(s.day_number - kDay) * 86400 + s.seconds_a, pc + int64_t(off) * 3600)
          << off << " " << pc;
    }
  }
}

// Ticks until the next second is counted.
int TicksToNextSecond() {
  int32_t before = SecondsA.load();
  for (int ticks = 1; ticks <= 100; ++ticks) {
    TimerTickHandler();
    if (SecondsA.load() != before) return ticks;
  }
  return -1;
}

TEST(TimerTick, SecondLengthsOver155Seconds) {
  ResetTickCountdownsForTest();
  ClockDisplayMode = 0;
  SecondsA = 0;
  SecondsB = 0;
  std::vector<int> lengths;
  for (int s = 0; s < 310; ++s) lengths.push_back(TicksToNextSecond());
  EXPECT_EQ(lengths[0], 18);
  EXPECT_EQ(lengths[4], 18);
  EXPECT_EQ(lengths[5], 19);  // the sixth second
  // Seconds 1..155 hold 2820 ticks: the first second starts from the load value 18, where the
  // repeating pattern would have had the 20-tick second. Every later window of 155 consecutive
  // seconds holds one whole period, 2822 ticks.
  auto window = [&](int first_second) {
    int sum = 0;
    for (int s = first_second; s < first_second + 155; ++s) sum += lengths[s - 1];
    return sum;
  };
  EXPECT_EQ(window(1), 2820);
  for (int first_second : {2, 3, 77, 156}) EXPECT_EQ(window(first_second), 2822) << first_second;
  EXPECT_EQ(lengths[155], 20);  // second 156
  int n18 = 0, n19 = 0, n20 = 0;
  for (int s = 2; s <= 156; ++s) (lengths[s - 1] == 18 ? n18 : lengths[s - 1] == 19 ? n19 : n20)++;
  EXPECT_EQ(n18, 124);
  EXPECT_EQ(n19, 30);
  EXPECT_EQ(n20, 1);
}

TEST(TimerTick, MidnightWraps) {
  struct WrapCase {
    const char* name;
    int32_t a, b;
    int32_t a_after, b_after, day_step;
  };
  const WrapCase cases[] = {
      {"zone A midnight steps the day", 86399, 100, 0, 101, 1},
      {"zone B midnight leaves the day", 5, 86399, 6, 0, 0},
      {"both at once", 86399, 86399, 0, 0, 1},
  };
  for (const WrapCase& c : cases) {
    ResetTickCountdownsForTest();
    SecondsA = c.a;
    SecondsB = c.b;
    DayNumber = kDay;
    ASSERT_EQ(TicksToNextSecond(), 18);
    EXPECT_EQ(SecondsA.load(), c.a_after) << c.name;
    EXPECT_EQ(SecondsB.load(), c.b_after) << c.name;
    EXPECT_EQ(DayNumber.load() - kDay, c.day_step) << c.name;
  }
}

TEST(StartTimekeeping, ReadsFileAndHooksTheTick) {
  testdir::TempDir dir("zim_clock_start");
  std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    std::ofstream out("ZIMTIME.DAT", std::ios::binary);
    out << "A=-1\r\nB=2\r\n";
  }
  pc::ResetExitHooksForTest();
  pc::DosDateTime start;
  start.year = 2024;
  start.month = 3;
  start.day = 1;
  start.hour = 10;
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, start);
  pc::InitInterruptService();
  ResetTickCountdownsForTest();
  StartTimekeeping();
  std::filesystem::current_path(old_cwd);

  EXPECT_EQ(ZoneOffsetA, -1);
  EXPECT_EQ(ZoneOffsetB, 2);
  EXPECT_EQ(SecondsA.load(), 32400);
  EXPECT_EQ(SecondsB.load(), 39600);
  EXPECT_EQ(DayNumber.load(), pc::DayNumberFromDate(2024, 3, 1));
  EXPECT_EQ(pc::CurrentVector(pc::kTimerTickVector), &TimerTickHandler);

  // 18 ticks make the first second: 18 x 54.925 ms = 988.7 ms.
  pc::AdvanceVirtualMs(980);
  EXPECT_EQ(SecondsA.load(), 32400);
  pc::AdvanceVirtualMs(20);
  EXPECT_EQ(SecondsA.load(), 32401);
  EXPECT_EQ(SecondsB.load(), 39601);

  pc::RunExitHooks();
  EXPECT_EQ(pc::CurrentVector(pc::kTimerTickVector), nullptr);
  pc::ResetExitHooksForTest();
}

// Real time, kept short: the tick thread runs the handler, which counts the first second after
// 18 ticks (about one second) while the main line reads the counters.
TEST(StartTimekeeping, RealTickAdvancesTheSeconds) {
  pc::ResetExitHooksForTest();
  pc::DosDateTime start;
  start.year = 2024;
  start.month = 3;
  start.day = 1;
  start.hour = 23;
  start.minute = 59;
  start.second = 59;
  pc::ResetMachineClockForTest(pc::TimeMode::Real, start);
  pc::InitInterruptService();
  ResetTickCountdownsForTest();
  testdir::TempDir dir("zim_clock_real");
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  StartTimekeeping();  // no ZIMTIME.DAT: both zones follow the PC clock
  std::filesystem::current_path(old_cwd);
  const int32_t day = DayNumber.load();
  const auto began = std::chrono::steady_clock::now();  // a guard, not a timing check
  while (SecondsA.load() == 86399 &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pc::RunExitHooks();  // takes the handler off the tick
  EXPECT_EQ(SecondsA.load(), 0);
  EXPECT_EQ(SecondsB.load(), 0);
  EXPECT_EQ(DayNumber.load(), day + 1);
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
  pc::ResetExitHooksForTest();
}

}  // namespace
