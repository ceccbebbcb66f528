// zimtool zones set with the host's time-zone data, on fixed dates so the results do not move
// with the year: the file it writes (the zones' names, then whole hours for clocks that read
// only those; read back by the clock's own rules without a warning), the notes on coming
// summer-time changes, and refusals that leave the old file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clock/zone_file.h"

#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

using testfiles::ReadFileText;

class ZonesSet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time-zone data";
    ASSERT_FALSE(dir_.empty());
  }

  using Result = testrun::RunResult;
  // zimtool with TZ set to `host_zone` (the host's own zone for "local").
  Result Run(const std::string& host_zone, const std::string& args) {
    return testrun::RunZimtool(dir_, "zones set " + args, "TZ=" + testrun::Quoted(host_zone));
  }
  testdir::TempDir temp_{"zim_zones_set"};
  const fs::path& dir_ = temp_.path();
};

TEST_F(ZonesSet, WritesTheOffsetsAndSaysWhatTheyMean) {
  struct Case {
    const char* host_zone;
    const char* args;
    const char* file;
    std::vector<std::string> says;  // lines of the output that must be there
    bool summer_time = true;        // a change within the year is announced
  };
  const Case cases[] = {
      {"Europe/Berlin",
       "--a local --b UTC --date 2026-12-22",
       "ZONE-A=Europe/Berlin\r\nZONE-B=UTC\r\nA=0\r\nB=-1\r\n",
       {"PC clock: local time (Europe/Berlin, UTC+01:00)",
        "note: on 2027-03-28 local (Europe/Berlin) changes from UTC+01:00 to UTC+02:00: the clock "
        "follows at that moment",
        "note: on 2027-10-31 local (Europe/Berlin) changes from UTC+02:00 to UTC+01:00: the clock "
        "follows at that moment"}},
      {"Europe/Berlin",
       "--a UTC --b Europe/Berlin --pc-clock utc --date 2026-07-01",
       "ZONE-A=UTC\r\nZONE-B=Europe/Berlin\r\nA=0\r\nB=2\r\n",
       {"PC clock: UTC, for a clock started with ZIM_PC_CLOCK=utc",
        "note: on 2026-10-25 Europe/Berlin changes from UTC+02:00 to UTC+01:00: the clock follows "
        "at that moment"}},
      // Half an hour: the clock follows the named zone to the minute; A= and B= are whole hours
      // for clocks that read only those.
      {"UTC",
       "--a UTC --b Asia/Kolkata --date 2026-12-22",
       "ZONE-A=UTC\r\nZONE-B=Asia/Kolkata\r\nA=0\r\nB=6\r\n",
       {"zone B: Asia/Kolkata, UTC+05:30"},
       false},
      {"Europe/Berlin",
       "--a Asia/Kolkata --b UTC --date 2026-12-22",
       "ZONE-A=Asia/Kolkata\r\nZONE-B=UTC\r\nA=5\r\nB=-6\r\n",
       {"zone A: Asia/Kolkata, UTC+05:30"},
       false},
      {"UTC",
       "--a America/New_York --b UTC --pc-clock utc --date 2026-07-01",
       "ZONE-A=America/New_York\r\nZONE-B=UTC\r\nA=-4\r\nB=4\r\n",
       {"zone A: America/New_York, UTC-04:00",
        "note: on 2026-11-01 America/New_York changes from UTC-04:00 to UTC-05:00: the clock "
        "follows at that moment"}},
      {"America/New_York",
       "--a local --b Europe/Berlin --date 2026-12-22",
       "ZONE-A=America/New_York\r\nZONE-B=Europe/Berlin\r\nA=0\r\nB=6\r\n",
       {"zone A: local (America/New_York), UTC-05:00"}},
      // A host zone given as a rule rather than a name can only be an offset: zone A follows
      // the PC clock on local time through its changes; zone B, an offset from zone A on UTC,
      // stands an hour off in summer.
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       "--a local --b local --date 2026-12-22",
       "A=0\r\nB=0\r\n",
       {"note: the host's zone has no name in the time-zone data, so zone A is written as an "
        "offset only, A=0 from the PC clock",
        "changes from UTC+01:00 to UTC+02:00: zone A follows with the PC clock (A=0); zone B "
        "follows with zone A (B=0)\n"}},
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       "--a UTC --b local --pc-clock utc --date 2026-12-22",
       "ZONE-A=UTC\r\nA=0\r\nB=1\r\n",
       {"so zone B is written as an offset only, B=1 from zone A",
        "note: on 2027-03-28 local (CET-1CEST,M3.5.0,M10.5.0/3) changes from UTC+01:00 to "
        "UTC+02:00: zone B keeps B=1 and is then 1 h behind (B=2 would be right); run zimtool "
        "zones set again then\n",
        "changes from UTC+02:00 to UTC+01:00: zone B is right again with B=1\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.host_zone, c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string file = ReadFileText(dir_ / "ZIMTIME.DAT");
    EXPECT_EQ(file, c.file);
    for (const std::string& line : c.says) EXPECT_THAT(r.out, ::testing::HasSubstr(line));
    // What it writes the clock reads as written.
    const ZoneOffsetsReading reading = ReadZoneOffsetsWithWarnings(file);
    EXPECT_TRUE(reading.warnings.empty()) << reading.warnings.front();
    EXPECT_EQ(r.out.find(" changes from ") != std::string::npos, c.summer_time) << r.out;
    EXPECT_EQ(r.out.find("round"), std::string::npos) << r.out;
    // Only the file itself is left: the fresh file it was written as is renamed, not copied.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    EXPECT_THAT(names, ::testing::ElementsAre("ZIMTIME.DAT"));
  }
}

TEST_F(ZonesSet, RefusalsLeaveTheFileAsItWas) {
  std::ofstream(dir_ / "ZIMTIME.DAT", std::ios::binary) << "A=3\r\n";
  const char* const refused[] = {
      "--a local --b Europe/Berln",       "--a local",
      "--a local --b UTC --pc-clock gmt", "--a local --b UTC --date 2026-02-30",
      "--a ../../etc/passwd --b UTC",
  };
  for (const char* args : refused) {
    const Result r = Run("UTC", args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_THAT(r.err, ::testing::HasSubstr("zimtool: ")) << args;
    EXPECT_EQ(ReadFileText(dir_ / "ZIMTIME.DAT"), "A=3\r\n") << args;
  }
  EXPECT_THAT(Run("UTC", "--a local --b Europe/Berln").err,
              ::testing::HasSubstr("unknown zone \"Europe/Berln\""));
  // Asked explicitly, it replaces a file the user wrote.
  EXPECT_EQ(Run("UTC", "--a UTC --b UTC").code, 0);
  EXPECT_EQ(ReadFileText(dir_ / "ZIMTIME.DAT"), "ZONE-A=UTC\r\nZONE-B=UTC\r\nA=0\r\nB=0\r\n");
}

}  // namespace
