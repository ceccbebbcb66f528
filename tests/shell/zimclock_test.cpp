// The programs end to end, headless on the virtual clock: zimclock on the demo store with a
// script, a missing store, a picture that is not a PCX, and zimshow's argument checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/render/png_io.h"
#include "tests/run_program.h"
#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

using testfiles::ReadFileText;
using testrun::kZimclock;
using testrun::kZimshow;

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class ProgramTest : public ::testing::Test {
 protected:
  void CopyDemoStore() {
    for (const char* ext : {".DAT", ".DIX"}) {
      fs::copy_file(fs::path(ZIM_BINARY_DIR) / "demo" / (std::string("ZIM20107") + ext),
                    dir_ / (std::string("ZIM20107") + ext));
    }
  }
  void CopyDemoStoreOver() {
    for (const char* ext : {".DAT", ".DIX"}) fs::remove(dir_ / (std::string("ZIM20107") + ext));
    CopyDemoStore();
  }

  using Result = testrun::RunResult;
  // Runs a program of the build in the test folder, headless, with `script` as its script, the
  // clock started at `start` (ZIM_START) and `env` (shell words) added to the environment.
  Result Run(const std::string& program, const std::string& args, const std::string& script,
             const std::string& start = "2026-12-22T10:08:00", const std::string& env = "") {
    WriteAll(dir_ / "script", script);
    return testrun::RunShell(env + " " + testrun::Quoted(program) + " " + args,
                             {.folder = dir_,
                              .env = {{"ZIM_FRONTEND", "headless"},
                                      {"ZIM_TIME", "virtual"},
                                      {"ZIM_SCRIPT", "script"},
                                      {"ZIM_START", start},
                                      {"ZIM_SPEAKER_LOG", "speaker.log"}},
                              .unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
  }

  pc::PngImage Snapshot(const std::string& name) {
    return zimtest::ValueOf(pc::ReadPng((dir_ / name).string()));
  }

  testdir::TempDir temp_{"zim_shell"};
  const fs::path dir_ = temp_.path();
};

TEST_F(ProgramTest, ClockRunsOnTheDemoStoreUntilAKeyAndLeavesTheStoreAsItWas) {
  CopyDemoStore();
  WriteAll(dir_ / "ZIMTIME.DAT", "A=0\r\nB=-1\r\n");
  const std::string dat = ReadFileText(dir_ / "ZIM20107.DAT");
  const std::string dix = ReadFileText(dir_ / "ZIM20107.DIX");
  const std::string script =
      "2 snapshot first.png\n"
      "3 snapshot second.png\n"
      "3700 snapshot hour.png\n"
      "3701 key x\n"
      "3702 snapshot after.png\n";
  const Result r = Run(kZimclock, "", script);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFileText(dir_ / "ZIM20107.DAT"), dat);
  EXPECT_EQ(ReadFileText(dir_ / "ZIM20107.DIX"), dix);
  EXPECT_FALSE(fs::exists(dir_ / "ZIM20107.DIA"));

  const pc::PngImage first = Snapshot("first.png");
  const pc::PngImage second = Snapshot("second.png");
  const pc::PngImage hour = Snapshot("hour.png");
  ASSERT_EQ(first.width, 640);
  ASSERT_EQ(first.height, 480);
  EXPECT_NE(first.pixels, second.pixels) << "the second hands move once a second";
  EXPECT_NE(second.pixels, hour.pixels);
  // The key ended the program: the snapshot due after it was never taken.
  EXPECT_FALSE(fs::exists(dir_ / "after.png"));

  // The virtual clock makes the run repeatable to the byte.
  const std::string hour_png = ReadFileText(dir_ / "hour.png");
  const Result again = Run(kZimclock, "", script);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(ReadFileText(dir_ / "hour.png"), hour_png);
}

TEST_F(ProgramTest, AnExtendedKeyEndsTheClock) {
  CopyDemoStore();
  const Result r = Run(kZimclock, "", "1 snapshot before.png\n2 key F1\n30 snapshot late.png\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "before.png"));
  EXPECT_FALSE(fs::exists(dir_ / "late.png"));
}

TEST_F(ProgramTest, WithoutAStoreTheClockCreatesItEmptyAndSaysHowToFillIt) {
  const Result r = Run(kZimclock, "", "1 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "ZIM20107.DAT"));
  EXPECT_TRUE(fs::exists(dir_ / "ZIM20107.DIX"));
  EXPECT_NE(r.err.find("UHR"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zimtool picture import"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, APictureThatIsNotAPcxEndsTheProgramWithTheMessage) {
  WriteAll(dir_ / "junk.bin", std::string(1039, 'x'));
  ASSERT_EQ(testrun::RunZimtool(dir_, "create ZIM20107 1039 20 15:dup").code, 0);
  ASSERT_EQ(testrun::RunZimtool(dir_, "add ZIM20107 junk.bin").code, 0);
  ASSERT_EQ(testrun::RunZimtool(dir_, "insert ZIM20107 1 'UHR/     0' 1").code, 0);
  const Result r = Run(kZimclock, "", "5 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Keine g\xC3\xBCltige PCX-Datei\n");
}

TEST_F(ProgramTest, ZimshowRefusesBadNumbersWithUsage) {
  const struct {
    const char* args;
  } cases[] = {
      {""}, {"DEMO x"}, {"DEMO 1 2 3 40000"}, {"DEMO 0 0 0 0 256"}, {"DEMO 1 2 3 4 5 L extra"}};
  for (const auto& c : cases) {
    const Result r = Run(kZimshow, c.args, "1 key x\n");
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_THAT(r.err, ::testing::HasSubstr("usage: zimshow")) << c.args;
  }
}

// The README's own workflow: the clock runs (in real time, its store paused between reads)
// while pictures are imported; the imports are not held up, and the clock's end undoes none of
// them: the checker says ok, every picture comes back byte for byte, later imports go through.
TEST_F(ProgramTest, PicturesImportedWhileTheClockRunsSurviveItsEnd) {
  CopyDemoStore();
  const std::string tool = testrun::Quoted(testrun::kZimtool) + " ";
  WriteAll(dir_ / "script", "1.5 key x\n");
  const std::string script =
      "export ZIM_LOCK_WAIT_MS=20000; " + tool +
      "picture export UHR uhr.pcx > /dev/null || exit 1; "
      // Replacing the picture leaves free records, which the imports below take again.
      + tool +
      "picture import UHR uhr.pcx > /dev/null || exit 1; "
      "(env -u DISPLAY -u WAYLAND_DISPLAY ZIM_FRONTEND=headless ZIM_TIME=real ZIM_SCRIPT=script " +
      testrun::Quoted(kZimclock) +
      " > clock.out 2> clock.err; echo $? > clock.rc) & "
      "sleep 0.3; for i in 1 2 3 4; do " +
      tool +
      "picture import P$i uhr.pcx > /dev/null || exit 1; done; "
      "wait";
  ASSERT_EQ(testrun::RunShell(script, {.folder = dir_}).code, 0)
      << ReadFileText(dir_ / "clock.err");
  EXPECT_EQ(ReadFileText(dir_ / "clock.rc"), "0\n") << ReadFileText(dir_ / "clock.err");
  const testrun::RunResult check = testrun::RunZimtool(dir_, "check ZIM20107");
  EXPECT_EQ(check.code, 0);
  EXPECT_EQ(check.out, "ok\n");
  const std::string uhr = ReadFileText(dir_ / "uhr.pcx");
  for (const char* name : {"UHR", "P1", "P4"}) {
    const std::string args = std::string("picture export ") + name + " back.pcx";
    ASSERT_EQ(testrun::RunZimtool(dir_, args).code, 0) << name;
    EXPECT_TRUE(ReadFileText(dir_ / "back.pcx") == uhr) << name;
  }
  EXPECT_EQ(testrun::RunZimtool(dir_, "picture import P5 uhr.pcx").code, 0);
}

// A store whose files are there but cannot be opened is left exactly as it is; the line on
// standard error says why and names the commands that examine and repair it, and a heap too small
// for the store is called that, not a missing picture.
TEST_F(ProgramTest, AStoreTheClockCannotOpenIsLeftAsItIs) {
  CopyDemoStore();
  {
    std::fstream dix(dir_ / "ZIM20107.DIX", std::ios::in | std::ios::out | std::ios::binary);
    dix.seekp(12);
    dix.put('\x7f');  // index 1's page size no longer has the form 62 * (L + 9) + 6
  }
  const std::string dat = ReadFileText(dir_ / "ZIM20107.DAT");
  const std::string dix = ReadFileText(dir_ / "ZIM20107.DIX");
  Result r = Run(kZimclock, "", "1 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileText(dir_ / "ZIM20107.DAT"), dat);
  EXPECT_EQ(ReadFileText(dir_ / "ZIM20107.DIX"), dix);
  EXPECT_NE(r.err.find("10120"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zimtool check ZIM20107"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zimtool recover ZIM20107"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("is not in"), std::string::npos) << r.err;

  CopyDemoStoreOver();
  WriteAll(dir_ / "script", "1 key x\n");
  const testrun::RunResult small = testrun::Run(
      kZimclock, {},
      {.folder = dir_,
       .env = {{"ZIM_FRONTEND", "headless"}, {"ZIM_SCRIPT", "script"}, {"ZIM_HEAP_BYTES", "20000"}},
       .unset = {"DISPLAY"}});
  EXPECT_EQ(small.code, 0);
  const std::string err = small.err;
  EXPECT_NE(err.find("heap budget is too small"), std::string::npos) << err;
  EXPECT_EQ(err.find("is not in"), std::string::npos) << err;
}

// In a folder this user may only read, the clock shows a store it may only read, and says what
// it cannot do: create a missing store there, or replay a journal left behind (which needs
// writing). Nothing in the folder changes. Run as another user where the tests run as root
// (root may write anywhere).
TEST_F(ProgramTest, InAReadOnlyFolderTheClockReadsTheStoreAndSaysWhatItCannotDo) {
  std::string as_user;
  if (geteuid() == 0) {
    if (testrun::RunShell("command -v setpriv").code != 0) {
      GTEST_SKIP() << "running as root without setpriv: no other user to try a read-only folder as";
    }
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const fs::path folder = dir_ / "ro";
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string zimclock =
      as_user.empty() ? kZimclock : testrun::CopyForEveryUser(kZimclock, dir_);
  struct Case {
    const char* what;
    bool store;
    const char* journal;  // bytes of a journal left behind, or nullptr
    const char* says;     // on standard error ("" for nothing about the store)
  };
  const Case cases[] = {
      {"no store", false, nullptr,
       "and it cannot be created there: DOS error (10140), as when the folder is read-only"},
      {"a store it may only read", true, nullptr, ""},
      {"a journal to replay", true, "\0abc",
       "run zimtool recover ZIM20107 as a user who may write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (fs::exists(folder)) fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteAll(folder / "script", "1 key x\n");
    if (c.store) {
      for (const char* ext : {".DAT", ".DIX"}) {
        fs::copy_file(fs::path(ZIM_BINARY_DIR) / "demo" / (std::string("ZIM20107") + ext),
                      folder / (std::string("ZIM20107") + ext));
      }
    }
    if (c.journal != nullptr) WriteAll(folder / "ZIM20107.DIA", std::string(c.journal, 4));
    std::vector<std::pair<std::string, std::string>> before;
    for (const auto& entry : fs::directory_iterator(folder)) {
      fs::permissions(entry.path(),
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      before.push_back({entry.path().filename().string(), ReadFileText(entry.path())});
    }
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const testrun::RunResult r = testrun::RunShell(
        as_user + testrun::Quoted(zimclock),
        {.folder = folder,
         .env = {{"ZIM_FRONTEND", "headless"}, {"ZIM_TIME", "virtual"}, {"ZIM_SCRIPT", "script"}},
         .unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
    const std::string err = r.err;
    EXPECT_EQ(r.code, 0) << err;
    if (*c.says == '\0') {
      EXPECT_EQ(err.find("cannot be shown"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("its files are left as they are"), std::string::npos) << err;
    std::vector<std::pair<std::string, std::string>> after;
    for (const auto& entry : fs::directory_iterator(folder)) {
      after.push_back({entry.path().filename().string(), ReadFileText(entry.path())});
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_TRUE(before == after) << "the folder changed";
  }
  fs::permissions(folder, fs::perms::owner_all);
}

// The clock names what it made of ZIMTIME.DAT on standard error, and a FIFO under that name
// (which would hold an open for reading until something writes to it) does not hold the start.
TEST_F(ProgramTest, TheClockNamesZoneFileProblemsAndIsNotHeldByAFifo) {
  CopyDemoStore();
  WriteAll(dir_ / "ZIMTIME.DAT", "A = 2\r\nB=-1\r\n");
  Result r = Run(kZimclock, "", "2 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("ZIMTIME.DAT line 1: \"A = 2\" is skipped"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 2"), std::string::npos) << r.err;

  fs::remove(dir_ / "ZIMTIME.DAT");
  ASSERT_EQ(mkfifo((dir_ / "ZIMTIME.DAT").c_str(), 0644), 0);
  WriteAll(dir_ / "script", "2 key x\n");
  const testrun::RunResult fifo = testrun::Run(
      "timeout", {"120", kZimclock},
      {.folder = dir_,
       .env = {{"ZIM_FRONTEND", "headless"}, {"ZIM_TIME", "virtual"}, {"ZIM_SCRIPT", "script"}},
       .unset = {"DISPLAY", "WAYLAND_DISPLAY"}});
  EXPECT_EQ(fifo.code, 0) << fifo.err;
  EXPECT_THAT(fifo.err, ::testing::HasSubstr("ZIMTIME.DAT: cannot be read (not a regular file"));
}

// YYYY-MM-DDTHH:MM:SS of `seconds` after 1970-01-01 00:00:00, the calendar of any one zone.
std::string StartText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm civil{};
  gmtime_r(&t, &civil);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &civil);
  return text;
}
int64_t Seconds(int year, int month, int day, int hour, int minute, int second) {
  tm civil{};
  civil.tm_year = year - 1900;
  civil.tm_mon = month - 1;
  civil.tm_mday = day;
  civil.tm_hour = hour;
  civil.tm_min = minute;
  civil.tm_sec = second;
  return timegm(&civil);
}

// At any moment a running clock shows exactly what a clock started at that moment shows: across
// changes of summer time, in zones a fraction of an hour away, from named zones and from
// offsets. Each row runs one clock with a snapshot at every listed second and compares each,
// pixel for pixel, with a clock started then.
TEST_F(ProgramTest, ARunningClockShowsWhatAClockStartedThenShows) {
  CopyDemoStore();
  struct Case {
    const char* name;
    std::string file;
    int64_t start;  // UTC, or the PC clock's reading for a file without names
    bool utc;       // start given as an instant (ZIM_START=...Z)
    std::vector<int> at;
  };
  const Case cases[] = {
      {"Berlin into summer time",
       "ZONE-A=Europe/Berlin\r\nZONE-B=UTC\r\nA=1\r\nB=-1\r\n",
       Seconds(2027, 3, 28, 0, 59, 50),
       true,
       {9, 10, 11, 70}},
      {"New York out of summer time",
       "ZONE-A=America/New_York\r\nZONE-B=Europe/Berlin\r\n",
       Seconds(2027, 11, 7, 5, 59, 57),
       true,
       {2, 3}},
      {"India and Nepal",
       "ZONE-A=Asia/Kolkata\r\nZONE-B=Asia/Kathmandu\r\n",
       Seconds(2027, 1, 15, 18, 29, 58),
       true,
       {2}},
      {"Newfoundland",
       "ZONE-A=UTC\r\nZONE-B=America/St_Johns\r\n",
       Seconds(2027, 1, 15, 11, 59, 58),
       true,
       {2}},
      {"hand-written minutes",
       "A=5:30\r\nB=-3:30\r\n",
       Seconds(2027, 1, 15, 10, 29, 58),
       false,
       {2}},
      {"whole hours", "A=0\r\nB=-1\r\n", Seconds(2026, 12, 22, 10, 59, 58), false, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir_ / "ZIMTIME.DAT", c.file);
    const std::string zulu = c.utc ? "Z" : "";
    const std::string env = "ZIM_PC_CLOCK=utc";
    std::string script;
    for (int s : c.at) script += std::to_string(s) + " snapshot run" + std::to_string(s) + ".png\n";
    const Result run = Run(kZimclock, "", script, StartText(c.start) + zulu, env);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (int s : c.at) {
      const Result fresh =
          Run(kZimclock, "", "0 snapshot fresh.png\n", StartText(c.start + s) + zulu, env);
      ASSERT_EQ(fresh.code, 0) << fresh.err;
      EXPECT_TRUE(Snapshot("run" + std::to_string(s) + ".png").pixels ==
                  Snapshot("fresh.png").pixels)
          << "at " << StartText(c.start + s) << zulu;
    }
  }
}

TEST_F(ProgramTest, ZimshowShowsTheGridModeAndEndsOnAKey) {
  CopyDemoStore();
  const Result r = Run(kZimshow, "DEMO 0 0 0 0 1", "1 snapshot grid.png\n2 key x\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Snapshot("grid.png").width, 640);
}

}  // namespace
