// Zone arithmetic at its edges, the tick handler's second lengths and the midnight wraps, and
// the counters on the virtual clock: named zones through changes of summer time, offsets to the
// minute, counted seconds kept in step through jumps of the time, pauses and drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "clock/zone_time.h"
#include "platform/dates.h"
#include "platform/exit_hooks.h"
#include "platform/machine_clock.h"
#include "tests/dos_date_time.h"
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

using testclock::At;
int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  return pc::SecondsSince1970(At(year, month, day, hour, minute, second));
}
std::string Clock(int32_t seconds) { return pc::FormatTime(seconds, "hh:mm:ss"); }

// The counters on the virtual clock, from a ZIMTIME.DAT in a folder of the test's own.
class ZoneClock : public ::testing::Test {
 protected:
  void TearDown() override {
    pc::RunExitHooks();
    pc::ResetExitHooksForTest();
    pc::ResetMachineClockForTest(pc::TimeMode::Virtual, pc::DosDateTime{});
  }
  // Starts timekeeping with `file` at the true instant `true_s` (and `us` more), the PC clock
  // `pc_minus_true_s` ahead of UTC; returns the file's warnings.
  std::vector<std::string> Start(const std::string& file, int64_t true_s,
                                 int64_t pc_minus_true_s = 0, int64_t us = 0) {
    std::ofstream(dir_ / "ZIMTIME.DAT", std::ios::binary) << file;
    pc::ResetExitHooksForTest();
    pc::ClockStart start;
    start.true_us = true_s * 1000000 + us;
    start.pc_minus_true_s = pc_minus_true_s;
    pc::ResetMachineClockForTest(pc::TimeMode::Virtual, start);
    pc::InitInterruptService();
    ResetTickCountdownsForTest();  // as in a program just loaded
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    std::vector<std::string> warnings;
    StartTimekeeping([&](const std::string& line) { warnings.push_back(line); });
    std::filesystem::current_path(old_cwd);
    return warnings;
  }
  testdir::TempDir dir_{"zim_zone_clock"};
};

// Named zones show their wall time, and a change of summer time shows at the second it
// happens; zones a fraction of an hour away show their minutes. Each row: milliseconds after
// the start, then both zones' clocks and zone A's date.
TEST_F(ZoneClock, NamedZonesFollowTheirRulesToTheSecond) {
  struct Step {
    uint64_t ms;
    const char* a;
    const char* b;
    pc::CivilDate date_a;
  };
  struct Case {
    const char* name;
    std::string file;
    int64_t start;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"Berlin into summer time",
       "ZONE-A=Europe/Berlin\r\nZONE-B=UTC\r\nA=1\r\nB=-1\r\n",
       Utc(2027, 3, 28, 0, 59, 58),
       {{0, "01:59:58", "00:59:58", {2027, 3, 28}},
        {1999, "01:59:59", "00:59:59", {2027, 3, 28}},
        {2000, "03:00:00", "01:00:00", {2027, 3, 28}},
        {3500, "03:00:01", "01:00:01", {2027, 3, 28}}}},
      {"New York out of summer time",
       "ZONE-A=America/New_York\nZONE-B=Europe/Berlin\n",
       Utc(2027, 11, 7, 5, 59, 59),
       {{0, "01:59:59", "06:59:59", {2027, 11, 7}}, {1000, "01:00:00", "07:00:00", {2027, 11, 7}}}},
      {"India and Nepal over India's midnight",
       "ZONE-A=Asia/Kolkata\nZONE-B=Asia/Kathmandu\n",
       Utc(2027, 1, 15, 18, 29, 59),
       {{0, "23:59:59", "00:14:59", {2027, 1, 15}}, {1000, "00:00:00", "00:15:00", {2027, 1, 16}}}},
      {"Newfoundland",
       "ZONE-A=UTC\nZONE-B=America/St_Johns\n",
       Utc(2027, 1, 15, 12, 0, 0),
       {{0, "12:00:00", "08:30:00", {2027, 1, 15}}}},
      {"Chatham Islands and Eucla",
       "ZONE-A=Pacific/Chatham\nZONE-B=Australia/Eucla\n",
       Utc(2027, 7, 1, 0, 0, 0),
       {{0, "12:45:00", "08:45:00", {2027, 7, 1}}}},
      // A zone without a name keeps its offset: A= from the PC clock (here UTC + 1 h), B= from
      // zone A; the other follows its name.
      {"only zone B named",
       "A=2\nZONE-B=Asia/Kolkata\n",
       Utc(2027, 1, 15, 9, 0, 0),
       {{0, "12:00:00", "14:30:00", {2027, 1, 15}}}},
      {"only zone A named",
       "ZONE-A=Asia/Kolkata\nB=-5:30\n",
       Utc(2027, 1, 15, 9, 0, 0),
       {{0, "14:30:00", "09:00:00", {2027, 1, 15}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Start(c.file, c.start, 3600).empty());
    uint64_t elapsed = 0;
    for (const Step& step : c.steps) {
      pc::AdvanceVirtualMs(step.ms - elapsed);
      elapsed = step.ms;
      EXPECT_EQ(Clock(SecondsA.load()), step.a) << step.ms << " ms";
      EXPECT_EQ(Clock(SecondsB.load()), step.b) << step.ms << " ms";
      const pc::CivilDate date = pc::DateFromDayNumber(DayNumber.load());
      EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day,
                step.date_a.year * 10000 + step.date_a.month * 100 + step.date_a.day);
    }
    TearDown();
  }
}

// Offsets from the PC clock, whole hours and hours with minutes; the date follows zone A over
// midnight, zone B wraps alone.
TEST_F(ZoneClock, OffsetsFromThePcClock) {
  struct Case {
    std::string file;
    pc::DosDateTime pc;
    uint64_t ms;
    const char* a;
    const char* b;
    int day_step;
  };
  const Case cases[] = {
      {"A=-1\r\nB=2\r\n", At(2024, 3, 1, 10, 0, 0), 0, "09:00:00", "11:00:00", 0},
      {"A=5:30\r\nB=-3:30\r\n", At(2024, 3, 1, 10, 0, 0), 0, "15:30:00", "12:00:00", 0},
      {"A=+12:45\nB=-4:00\n", At(2024, 3, 1, 11, 15, 0), 0, "00:00:00", "20:00:00", 1},
      {"A=-0:30\n", At(2024, 3, 1, 0, 29, 59), 1000, "00:00:00", "00:00:00", 0},
      {"", At(2024, 3, 1, 23, 59, 59), 1000, "00:00:00", "00:00:00", 1},
      {"B=1\n", At(2024, 3, 1, 22, 59, 59), 1000, "23:00:00", "00:00:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const int64_t pc = pc::SecondsSince1970(c.pc);
    EXPECT_TRUE(Start(c.file, pc - 7200, 7200).empty());  // the PC clock 2 h ahead of UTC
    pc::AdvanceVirtualMs(c.ms);
    EXPECT_EQ(Clock(SecondsA.load()), c.a);
    EXPECT_EQ(Clock(SecondsB.load()), c.b);
    EXPECT_EQ(DayNumber.load() - pc::DayNumberFromDate(c.pc.year, c.pc.month, c.pc.day),
              c.day_step);
    TearDown();
  }
}

// The host clock set ahead or back (NTP), or the host waking from a suspend: the counters show
// the time now at the next turn of the second, in one step, and count on from there.
TEST_F(ZoneClock, JumpsOfTheTimeShowWithinASecond) {
  Start("ZONE-A=Europe/Berlin\nZONE-B=UTC\n", Utc(2027, 3, 28, 0, 0, 0));
  pc::AdvanceVirtualMs(1500);
  EXPECT_EQ(Clock(SecondsA.load()), "01:00:01");
  pc::StepTrueTimeForTest(int64_t{3} * 3600 * 1000000);  // a suspend of three hours
  pc::AdvanceVirtualMs(1);
  EXPECT_EQ(Clock(SecondsA.load()), "05:00:01");  // across the change of summer time, too
  EXPECT_EQ(Clock(SecondsB.load()), "03:00:01");
  pc::StepTrueTimeForTest(-int64_t{3600} * 1000000 - 750000);  // set back by 1 h 0.75 s
  pc::AdvanceVirtualMs(1);
  EXPECT_EQ(Clock(SecondsA.load()), "04:00:00");
  pc::AdvanceVirtualMs(247);
  EXPECT_EQ(Clock(SecondsA.load()), "04:00:00");
  pc::AdvanceVirtualMs(1);  // the next turn on the new time line
  EXPECT_EQ(Clock(SecondsA.load()), "04:00:01");
}

// A file of offsets is counted by the tick, and kept in step with the time at each turn of the
// true second: after the host clock was set ahead or back, or the machine stood still (a
// suspend: time went by and no tick came), the counters show the time now at the next turn,
// in one step, with one tick delivered for all those missed, and count on from there. The PC
// clock keeps UTC + 1 h; the clock starts 0.4 s into a second.
int g_ticks_run = 0;
void CountedTick() {
  ++g_ticks_run;
  TimerTickHandler();
}

TEST_F(ZoneClock, CountedSecondsFollowJumpsAndPausesWithinASecond) {
  Start("A=1\r\nB=-3:30\r\n", Utc(2027, 1, 15, 10, 0, 0), 3600, 400000);
  ASSERT_TRUE(pc::HookInterrupt(pc::kTimerTickVector, 18, CountedTick));  // the same, counted
  EXPECT_EQ(Clock(SecondsA.load()), "12:00:00");
  // The true second turns at 0.6 s, the counted one at 18 ticks, 0.989 s: the counters lag the
  // true time by 0.4 s, as counting does, and are left alone.
  pc::AdvanceVirtualMs(900);
  EXPECT_EQ(Clock(SecondsA.load()), "12:00:00");
  pc::AdvanceVirtualMs(600);  // 1.5 s
  EXPECT_EQ(Clock(SecondsA.load()), "12:00:01");
  EXPECT_EQ(Clock(SecondsB.load()), "08:30:01");

  pc::StepTrueTimeForTest(int64_t{3} * 3600 * 1000000);  // ahead 3 h: UTC 13:00:01.9
  pc::AdvanceVirtualMs(1);
  EXPECT_EQ(Clock(SecondsA.load()), "15:00:01");
  EXPECT_EQ(Clock(SecondsB.load()), "11:30:01");
  pc::AdvanceVirtualMs(489);  // 1.99 s: the tick counts the second after the one set
  EXPECT_EQ(Clock(SecondsA.load()), "15:00:02");
  EXPECT_EQ(Clock(SecondsB.load()), "11:30:02");

  pc::StepTrueTimeForTest(-int64_t{3600} * 1000000 - 750000);  // back 1 h 0.75 s: 12:00:01.64
  pc::AdvanceVirtualMs(1);
  EXPECT_EQ(Clock(SecondsA.load()), "14:00:01");
  EXPECT_EQ(Clock(SecondsB.load()), "10:30:01");

  // Two hours with nothing run; the 18-tick second under way has its first tick still to come.
  ASSERT_EQ(TickCountdown, 18);
  const uint64_t ticks_before = pc::TickCount();
  const int run_before = g_ticks_run;
  pc::PauseVirtualMs(uint64_t{2} * 3600 * 1000);  // UTC 14:00:01.64
  pc::AdvanceVirtualMs(1);
  EXPECT_EQ(g_ticks_run - run_before, 1);  // one tick delivered, not 131 000
  EXPECT_EQ(TickCountdown, 17);
  EXPECT_GT(pc::TickCount(), ticks_before + 131000);  // the others passed over
  EXPECT_EQ(Clock(SecondsA.load()), "16:00:01");
  EXPECT_EQ(Clock(SecondsB.load()), "12:30:01");
  pc::AdvanceVirtualMs(1000);  // 17 ticks later the counted second turns
  EXPECT_EQ(Clock(SecondsA.load()), "16:00:02");
  EXPECT_EQ(Clock(SecondsB.load()), "12:30:02");
}

// Seconds counted by the tick run 3.3 ppm fast. Started at the turn of a second, the counted
// second turns a little ahead of the true one (0.01 to 0.12 s, by the 18, 19 and 20-tick
// seconds). Looked at 0.15 s before each full hour, the counters show the coming second once
// the counting has gained more than that; the whole second it gains by the fourth day is taken
// back at a turn of the true second. Just after each full hour they show the true second, or
// (the counting's turn now close to the true one) the one before.
TEST_F(ZoneClock, CountingThatRunsAheadIsTakenBack) {
  const int64_t start = Utc(2027, 1, 15, 0, 0, 0);
  Start("B=1\r\n", start);
  const int32_t day_1970 = pc::DayNumberFromDate(1970, 1, 1);
  const auto gained = [&](int64_t true_second) {
    const int64_t counted = (int64_t{DayNumber.load()} - day_1970) * 86400 + SecondsA.load();
    return counted - true_second;
  };
  std::vector<int64_t> before, after;  // at each full hour
  for (int64_t hour = 1; hour <= 96; ++hour) {
    pc::AdvanceVirtualMs(3600 * 1000 - 150 - 1);
    before.push_back(gained(start + hour * 3600 - 1));
    pc::AdvanceVirtualMs(151);
    after.push_back(gained(start + hour * 3600));
  }
  // Never a second off: before the hour the counters show the true second or the next one,
  // after it the true one or the one before.
  for (int64_t g : before) EXPECT_TRUE(g == 0 || g == 1) << g;
  for (int64_t g : after) EXPECT_TRUE(g == 0 || g == -1) << g;
  const auto at = [](const std::vector<int64_t>& v, int hour) { return v[hour - 1]; };
  for (int hour = 1; hour <= 3; ++hour) EXPECT_EQ(at(before, hour), 0) << hour;
  for (int hour = 10; hour <= 66; ++hour) EXPECT_EQ(at(before, hour), 1) << hour;  // 0.15..0.9 s
  int back = 67;
  while (back <= 96 && at(before, back) != 0) ++back;
  EXPECT_LE(back, 80);  // the second gained is taken back
  for (int hour = back; hour < back + 10 && hour <= 96; ++hour)
    EXPECT_EQ(at(before, hour), 0) << hour;
  for (int hour = 1; hour < back; ++hour) EXPECT_EQ(at(after, hour), 0) << hour;
}

TEST_F(ZoneClock, AZoneTheDataDoesNotKnowKeepsItsOffset) {
  const std::vector<std::string> warnings = Start(
      "ZONE-A=Europe/Berln\nA=1\nZONE-B=../../etc/passwd\nB=5:30\n", Utc(2027, 1, 15, 10, 0, 0));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0],
            "ZIMTIME.DAT: ZONE-A=Europe/Berln: zone \"Europe/Berln\" is not in the host's "
            "time-zone data; zone A uses A= (+1 h)");
  EXPECT_EQ(warnings[1],
            "ZIMTIME.DAT: ZONE-B=../../etc/passwd: \"../../etc/passwd\" is not a zone name such "
            "as Europe/Berlin; zone B uses B= (+5:30 h)");
  EXPECT_EQ(Clock(SecondsA.load()), "11:00:00");
  EXPECT_EQ(Clock(SecondsB.load()), "16:30:00");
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
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, At(2024, 3, 1, 10, 0, 0));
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
  EXPECT_EQ(pc::CurrentVector(pc::kRtcVector), &ClockSecondHandler);

  // 18 ticks make the first second: 18 x 54.925 ms = 988.7 ms.
  pc::AdvanceVirtualMs(980);
  EXPECT_EQ(SecondsA.load(), 32400);
  pc::AdvanceVirtualMs(20);
  EXPECT_EQ(SecondsA.load(), 32401);
  EXPECT_EQ(SecondsB.load(), 39601);

  pc::RunExitHooks();
  EXPECT_EQ(pc::CurrentVector(pc::kTimerTickVector), nullptr);
  EXPECT_EQ(pc::CurrentVector(pc::kRtcVector), nullptr);
  pc::ResetExitHooksForTest();
}

// The countdowns are not reset by the start: a clock started with one second under way (here
// 5 ticks left of it) counts its first second after those 5 ticks, 274.6 ms.
TEST(StartTimekeeping, GoesOnWithTheCountdownsAsTheyStand) {
  testdir::TempDir dir("zim_clock_countdown");
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  pc::ResetExitHooksForTest();
  pc::ResetMachineClockForTest(pc::TimeMode::Virtual, At(2024, 3, 1, 10, 0, 0));
  pc::InitInterruptService();
  ResetTickCountdownsForTest();
  TickCountdown = 5;
  StartTimekeeping();  // no ZIMTIME.DAT
  std::filesystem::current_path(old_cwd);
  EXPECT_EQ(TickCountdown, 5);
  pc::AdvanceVirtualMs(270);
  EXPECT_EQ(SecondsA.load(), 36000);
  pc::AdvanceVirtualMs(5);
  EXPECT_EQ(SecondsA.load(), 36001);
  EXPECT_EQ(StretchCountdown, 4);
  pc::RunExitHooks();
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
