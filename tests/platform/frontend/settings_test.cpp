// Platform settings, the speaker log format and the printer file.
#include "platform/frontend/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/frontend/printer_file.h"
#include "platform/frontend/speaker_log.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

using Env = std::map<std::string, std::string>;

// Feeds ReadSettings from a map in place of the process environment. A name missing from the map
// gives a null pointer, while a name mapped to "" gives a pointer to an empty string, so the tests
// can tell unset from empty. The pointers come from c_str() and hold only while `env` lives, which
// for a braced argument is until the end of the calling statement.
bool Read(const Env& env, pc::Settings& out, std::string& error) {
  return pc::ReadSettings(
      [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      out, error);
}

TEST(Settings, DefaultsWhenNothingIsSet) {
  pc::Settings s;
  std::string error;
  ASSERT_TRUE(Read({}, s, error)) << error;
  EXPECT_EQ(s.frontend, pc::FrontendKind::Auto);
  EXPECT_EQ(s.printer, "LPT1.PRN");
  EXPECT_FALSE(s.time.has_value());
  EXPECT_FALSE(s.start.has_value());
  EXPECT_EQ(s.scale, 0);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_EQ(s.pc_clock, pc::PcClock::Local);
  // An empty value counts as not set.
  ASSERT_TRUE(Read({{"ZIM_FRONTEND", ""}, {"ZIM_TIME", ""}}, s, error)) << error;
  EXPECT_EQ(s.frontend, pc::FrontendKind::Auto);
}

TEST(Settings, GoodValuesAreTaken) {
  pc::Settings s;
  std::string error;
  ASSERT_TRUE(Read({{"ZIM_FRONTEND", "headless"},
                    {"ZIM_SCRIPT", "a.txt"},
                    {"ZIM_TIME", "virtual"},
                    {"ZIM_START", "2000-02-29T23:59:58"},
                    {"ZIM_SPEAKER_LOG", "spk.log"},
                    {"ZIM_PRINTER", "/dev/null"},
                    {"ZIM_HEAP_BYTES", "70000"},
                    {"ZIM_SCALE", "3"},
                    {"ZIM_FULLSCREEN", "1"},
                    {"ZIM_EMS_PAGES", "64"},
                    {"ZIM_PC_CLOCK", "utc"}},
                   s, error))
      << error;
  EXPECT_EQ(s.frontend, pc::FrontendKind::Headless);
  EXPECT_EQ(s.script, "a.txt");
  EXPECT_EQ(s.time, pc::TimeMode::Virtual);
  // Stops the test here if there is no start, since the lines below dereference the optional.
  ASSERT_TRUE(s.start.has_value());
  EXPECT_EQ(s.start->year, 2000);
  EXPECT_EQ(s.start->month, 2);
  // 2000 is divisible by 400 and so a leap year; 29 February is a real date.
  EXPECT_EQ(s.start->day, 29);
  EXPECT_EQ(s.start->hour, 23);
  EXPECT_EQ(s.start->minute, 59);
  EXPECT_EQ(s.start->second, 58);
  EXPECT_EQ(s.speaker_log, "spk.log");
  EXPECT_EQ(s.printer, "/dev/null");
  // 70000 is above 65535, so the value must not pass through a 16-bit type.
  EXPECT_EQ(s.heap_bytes, 70000u);
  EXPECT_EQ(s.scale, 3);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.ems_pages, 64);
  EXPECT_EQ(s.pc_clock, pc::PcClock::Utc);
  // The start had no Z. ZIM_PC_CLOCK=utc does not turn it into a UTC start; the two settings are
  // separate.
  EXPECT_FALSE(s.start_is_utc);
  ASSERT_TRUE(Read({{"ZIM_PC_CLOCK", "local"}}, s, error)) << error;
  EXPECT_EQ(s.pc_clock, pc::PcClock::Local);
  // With a Z the start is an instant in UTC.
  ASSERT_TRUE(Read({{"ZIM_START", "2027-03-28T00:59:50Z"}}, s, error)) << error;
  EXPECT_TRUE(s.start_is_utc);
  // 00:59:50 is 0 * 3600 + 59 * 60 + 50 = 3590 seconds into the day.
  EXPECT_EQ(s.start->hour * 3600 + s.start->minute * 60 + s.start->second, 3590);
}

TEST(Settings, BadValueNamesVariableAndValue) {
  struct Case {
    const char* name;
    const char* value;
  };
  // Many of these are one step from a good value: the wrong case (Real, UTC, a small z), 29
  // February in 2026, which is no leap year, hour 24, a year just outside 1980 to 2099, a stray
  // space or suffix. The twenty nines do not fit in 64 bits, so overflow has to be refused and not
  // wrapped.
  const Case cases[] = {
      {"ZIM_FRONTEND", "Window"},
      {"ZIM_FRONTEND", "sdl"},
      {"ZIM_TIME", "fast"},
      {"ZIM_TIME", "Real"},
      {"ZIM_START", "2026-12-22"},
      {"ZIM_START", "2026-12-22 10:00:00"},
      {"ZIM_START", "2026-02-29T10:00:00"},
      {"ZIM_START", "2026-13-01T10:00:00"},
      {"ZIM_START", "2026-12-22T24:00:00"},
      {"ZIM_START", "1979-12-31T23:59:59"},
      {"ZIM_START", "2100-01-01T00:00:00"},
      {"ZIM_START", "2026-12-22T10:00:6x"},
      {"ZIM_START", "2026-12-22T10:00:00z"},
      {"ZIM_START", "2026-12-22T10:00:00ZZ"},
      {"ZIM_START", "2026-12-22T10:00:00+01:00"},
      {"ZIM_HEAP_BYTES", "-1"},
      {"ZIM_HEAP_BYTES", "1k"},
      {"ZIM_HEAP_BYTES", "99999999999999999999"},
      {"ZIM_SCALE", "0"},
      {"ZIM_SCALE", "17"},
      {"ZIM_SCALE", "2.5"},
      {"ZIM_FULLSCREEN", "yes"},
      {"ZIM_FULLSCREEN", "2"},
      {"ZIM_EMS_PAGES", "40000"},
      {"ZIM_EMS_PAGES", " 4"},
      {"ZIM_PC_CLOCK", "UTC"},
      {"ZIM_PC_CLOCK", "gmt"},
  };
  for (const Case& c : cases) {
    pc::Settings s;
    std::string error;
    EXPECT_FALSE(Read({{c.name, c.value}}, s, error)) << c.name << "=" << c.value;
    // rfind with position 0 can match only at the very start, so the message must begin with, for
    // example, ZIM_SCALE: bad value "17". Whatever follows that is left open.
    EXPECT_EQ(error.rfind(std::string(c.name) + ": bad value \"" + c.value + "\"", 0), 0u)
        << c.name << "=" << c.value << " gave: " << error;
  }
}

TEST(Settings, TimeModeFollowsFrontEndAndScript) {
  struct Case {
    pc::FrontendKind frontend;
    const char* script;
    std::optional<pc::TimeMode> time;
    pc::TimeMode expected;
  };
  using pc::FrontendKind;
  using pc::TimeMode;
  // A time mode that is set wins over everything. With none set, only a headless front end with a
  // script gets virtual time; a script in a window still runs in real time.
  const Case cases[] = {
      {FrontendKind::Window, "", std::nullopt, TimeMode::Real},
      {FrontendKind::Window, "s.txt", std::nullopt, TimeMode::Real},
      {FrontendKind::Headless, "", std::nullopt, TimeMode::Real},
      {FrontendKind::Headless, "s.txt", std::nullopt, TimeMode::Virtual},
      {FrontendKind::Headless, "s.txt", TimeMode::Real, TimeMode::Real},
      {FrontendKind::Window, "", TimeMode::Virtual, TimeMode::Virtual},
  };
  for (const Case& c : cases) {
    pc::Settings s;
    s.script = c.script;
    s.time = c.time;
    EXPECT_EQ(pc::ResolvedTimeMode(s, c.frontend), c.expected) << c.script;
  }
}

TEST(Settings, UnknownZimVariablesAreFound) {
  // The null pointer ends the list, as in environ. ZIM_TIME is a known name and HOME lacks the
  // prefix, so neither is reported; ZIM_X has no equals sign and counts as a name by itself.
  char a[] = "ZIM_FRONTED=headless", b[] = "ZIM_TIME=real", c[] = "HOME=/root", d[] = "ZIM_X";
  char* env[] = {a, b, c, d, nullptr};
  EXPECT_EQ(pc::UnknownSettings(env), (std::vector<std::string>{"ZIM_FRONTED", "ZIM_X"}));
}

TEST(SpeakerLog, LinesAndFrequencies) {
  struct Case {
    uint64_t ms;
    pc::SpeakerState state;
    const char* line;
  };
  // The frequency is 1193180 divided by the divisor, as a whole number: 1193180 / 1491 = 800.3
  // gives 800, and 1193180 / 65536 = 18.2 gives 18. When the speaker is off the divisor plays no
  // part.
  const Case cases[] = {
      {0, {true, 1491}, "0 800"},  // 1193180 / 800 = 1491.475: the divisor StartTone(800) sets
      {12345, {true, 1193}, "12345 1000"},
      {7, {true, 2}, "7 596590"},
      {7, {true, 0}, "7 18"},  // divisor 0 counts 65536
      {99, {false, 1491}, "99 off"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::SpeakerLogLine(c.ms, c.state), c.line);
}

// A file in this test program's own folder, removed with it when the program ends.
std::string TempPath(const std::string& name) {
  // Made on the first call and shared by every later one, so each test needs a file name of its
  // own.
  static testdir::TempDir dir("zim_frontend");
  return (dir / name).string();
}

using testfiles::ReadFileText;

TEST(SpeakerLog, OnlyChangesAreWritten) {
  const std::string path = TempPath("speaker.log");
  pc::SpeakerLog log;
  std::string error;
  ASSERT_TRUE(log.Open(path, error)) << error;
  log.Record(0, {false, 0});  // already off
  log.Record(10, {true, 1491});
  log.Record(20, {true, 1491});  // same tone
  log.Record(30, {true, 1193});
  // Only the on flag differs from the state before, and that is enough for a line.
  log.Record(40, {false, 1193});
  // The divisor changes, but the speaker stays off, so nothing is written.
  log.Record(50, {false, 0});
  log.Close();
  EXPECT_EQ(ReadFileText(path), "10 800\n30 1000\n40 off\n");
  std::filesystem::remove(path);
  EXPECT_FALSE(log.Open("/nonexistent/dir/speaker.log", error));
  EXPECT_NE(error.find("ZIM_SPEAKER_LOG"), std::string::npos) << error;
  EXPECT_NE(error.find("/nonexistent/dir/speaker.log"), std::string::npos) << error;
}

TEST(PrinterFile, CreatedAtFirstByteAndAppended) {
  const std::string path = TempPath("lpt1.prn");
  // Makes sure no file is there beforehand, or the check for its absence below would fail.
  std::filesystem::remove(path);
  {
    pc::PrinterFile printer(path);
    printer.Flush();
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing printed, no file
    printer.Put('A');
    printer.Put(0x1B);
    printer.Close();
  }
  {
    pc::PrinterFile printer(path);
    // A zero byte is data like any other and must reach the file.
    printer.Put(0);
    // No Close here: the destructor at the end of the block has to leave both bytes in the file.
    printer.Put('B');
  }
  // The length 4 is needed because the text holds a zero byte; without it the string would end
  // after the first two. The first printer's two bytes come first, which shows that the second one
  // appended.
  EXPECT_EQ(ReadFileText(path), std::string("A\x1B\0B", 4));
  std::filesystem::remove(path);
}

}  // namespace
