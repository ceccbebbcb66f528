// The platform settings: defaults, good values, bad values named, the time mode.
#include "platform/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Env = std::map<std::string, std::string>;

// The returned function holds `env` by reference and hands out pointers into its strings, so the
// map must outlive the lookup and stay unchanged while it is used. A name that is absent gives
// nullptr, as getenv does, which keeps "not set" apart from "set to an empty text".
pc::EnvLookup Lookup(const Env& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// A map written in the call, as in `Read({...})`, lives until the full expression ends, so the
// lookup's reference holds while ReadSettings runs.
pc::Result<pc::Settings> Read(const Env& env) { return pc::ReadSettings(Lookup(env)); }

TEST(Settings, DefaultsWhenNothingIsSet) {
  const auto read = Read({});
  // Stops the test here on a failure, with the message shown, before the result is dereferenced.
  ASSERT_TRUE(read.ok()) << read.status().message();
  const pc::Settings& s = *read;
  EXPECT_EQ(s.frontend, pc::FrontendKind::Auto);
  EXPECT_EQ(s.printer, "LPT1.PRN");
  // Left empty rather than Real: an unset time mode is settled by ResolvedTimeMode, from the front
  // end and the script.
  EXPECT_FALSE(s.time.has_value());
  EXPECT_FALSE(s.start.has_value());
  // ReadSettings refuses "0" as a value of ZIM_SCALE, so a 0 here can only mean that no scale was
  // given.
  EXPECT_EQ(s.scale, 0);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_EQ(s.pc_clock, pc::PcClock::Local);
  // An empty value counts as not set.
  const auto empty = Read({{"ZIM_FRONTEND", ""}, {"ZIM_TIME", ""}});
  ASSERT_TRUE(empty.ok()) << empty.status().message();
  EXPECT_EQ(empty->frontend, pc::FrontendKind::Auto);
}

TEST(Settings, GoodValuesAreTaken) {
  const auto read = Read({{"ZIM_FRONTEND", "headless"},
                          {"ZIM_SCRIPT", "a.txt"},
                          {"ZIM_TIME", "virtual"},
                          {"ZIM_START", "2000-02-29T23:59:58"},
                          {"ZIM_SPEAKER_LOG", "spk.log"},
                          {"ZIM_PRINTER", "/dev/null"},
                          {"ZIM_HEAP_BYTES", "70000"},
                          {"ZIM_SCALE", "3"},
                          {"ZIM_FULLSCREEN", "1"},
                          {"ZIM_EMS_PAGES", "64"},
                          {"ZIM_PC_CLOCK", "utc"}});
  ASSERT_TRUE(read.ok()) << read.status().message();
  const pc::Settings& s = *read;
  EXPECT_EQ(s.frontend, pc::FrontendKind::Headless);
  EXPECT_EQ(s.script, "a.txt");
  EXPECT_EQ(s.time, pc::TimeMode::Virtual);
  ASSERT_TRUE(s.start.has_value());
  // 2000 is divisible by 400 and so a leap year, although it ends a century; a rule that stops at
  // "not every hundredth year" would refuse this day.
  EXPECT_EQ(s.start->year, 2000);
  EXPECT_EQ(s.start->month, 2);
  EXPECT_EQ(s.start->day, 29);
  EXPECT_EQ(s.start->hour, 23);
  EXPECT_EQ(s.start->minute, 59);
  EXPECT_EQ(s.start->second, 58);
  EXPECT_EQ(s.speaker_log, "spk.log");
  EXPECT_EQ(s.printer, "/dev/null");
  // 70000 does not fit in 16 bits: cut to them it would come back as 4464.
  EXPECT_EQ(s.heap_bytes, 70000u);
  EXPECT_EQ(s.scale, 3);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.ems_pages, 64);
  EXPECT_EQ(s.pc_clock, pc::PcClock::Utc);
  // The start has no Z, so it is not an instant in UTC even though ZIM_PC_CLOCK is utc: the two
  // settings are independent.
  EXPECT_FALSE(s.start_is_utc);
  const auto local = Read({{"ZIM_PC_CLOCK", "local"}});
  ASSERT_TRUE(local.ok()) << local.status().message();
  EXPECT_EQ(local->pc_clock, pc::PcClock::Local);
  // With a Z the start is an instant in UTC.
  const auto utc = Read({{"ZIM_START", "2027-03-28T00:59:50Z"}});
  ASSERT_TRUE(utc.ok()) << utc.status().message();
  EXPECT_TRUE(utc->start_is_utc);
  // Hour 0, minute 59, second 50: 0 + 3540 + 50 = 3590. The fields keep the digits as written,
  // without a shift to local time.
  EXPECT_EQ(utc->start->hour * 3600 + utc->start->minute * 60 + utc->start->second, 3590);
}

// A program that takes only some settings (zimtool) reads just those: a bad value of another
// does not stop it, a bad value of its own does.
TEST(Settings, OneSettingIsReadAlone) {
  // "sdl" and "x" are both bad values, so reading everything from this map would fail; only the
  // wait is good.
  const Env env = {{"ZIM_FRONTEND", "sdl"}, {"ZIM_LOCK_WAIT_MS", "250"}, {"ZIM_EMS_PAGES", "x"}};
  pc::Settings s;
  const pc::Status wait = pc::ReadSetting(Lookup(env), "ZIM_LOCK_WAIT_MS", s);
  ASSERT_TRUE(wait.ok()) << wait.message();
  EXPECT_EQ(s.lock_wait_ms, 250u);
  // Still the default: the bad front end was neither read nor reported.
  EXPECT_EQ(s.frontend, pc::FrontendKind::Auto);
  const pc::Status pages = pc::ReadSetting(Lookup(env), "ZIM_EMS_PAGES", s);
  EXPECT_EQ(pages.message(),
            "ZIM_EMS_PAGES: bad value \"x\" (expected a number of pages from 0 to 32767)");
}

TEST(Settings, BadValueNamesVariableAndValue) {
  struct Case {
    const char* name;
    const char* value;
  };
  // Many cases sit just past a rule. 2026 is no leap year, so it has no 29 February; the two full
  // dates in 1979 and 2100 are one second outside the years 1980 to 2099; the twenty nines exceed
  // 64 bits. Words are matched with their case, so "Real", "UTC" and a small z fail, and a number
  // may have no blank, sign, fraction or unit around it.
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
    // One variable at a time, so the error can come from no other setting.
    const auto read = Read({{c.name, c.value}});
    EXPECT_FALSE(read.ok()) << c.name << "=" << c.value;
    // Only the start is compared, because the expected form that follows it differs between
    // variables.
    EXPECT_THAT(read.status().message(),
                testing::StartsWith(std::string(c.name) + ": bad value \"" + c.value + "\""));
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
  // A mode that is set wins in both directions. Without one, the time is virtual only when a
  // headless front end has a script; either alone gives real time.
  const Case cases[] = {
      {FrontendKind::Window, "", std::nullopt, TimeMode::Real},
      {FrontendKind::Window, "s.txt", std::nullopt, TimeMode::Real},
      {FrontendKind::Headless, "", std::nullopt, TimeMode::Real},
      {FrontendKind::Headless, "s.txt", std::nullopt, TimeMode::Virtual},
      {FrontendKind::Headless, "s.txt", TimeMode::Real, TimeMode::Real},
      {FrontendKind::Window, "", TimeMode::Virtual, TimeMode::Virtual},
  };
  for (const Case& c : cases) {
    // `s.frontend` stays Auto; the kind that counts is the one passed as the argument.
    pc::Settings s;
    s.script = c.script;
    s.time = c.time;
    EXPECT_EQ(pc::ResolvedTimeMode(s, c.frontend), c.expected) << c.script;
  }
}

TEST(Settings, UnknownZimVariablesAreFound) {
  // Laid out like `environ`: writable strings, with a null pointer at the end. ZIM_TIME is known
  // and HOME lacks the prefix, so neither is listed; ZIM_X is found even without an equals sign.
  char a[] = "ZIM_FRONTED=headless", b[] = "ZIM_TIME=real", c[] = "HOME=/root", d[] = "ZIM_X";
  char* env[] = {a, b, c, d, nullptr};
  EXPECT_EQ(pc::UnknownSettings(env), (std::vector<std::string>{"ZIM_FRONTED", "ZIM_X"}));
}

}  // namespace
